// Navigation buttons under the board, and taking the game away: one toolbar,
// one tab stop (arrow keys move between its buttons).

import { h, s } from '../dom.js';
import { roving, lineMove } from './roving.js';
import { tagValue } from '../tags.js';
import { pgnFileName } from '../pgn.js';
import { download, embedSnippet, copyText } from './share.js';

const ICONS = {
  first: 'M6 5h2v14H6zM18 5v14l-9-7z',
  prev: 'M16 5v14l-9-7z',
  next: 'M8 5v14l9-7z',
  last: 'M16 5h2v14h-2zM6 5v14l9-7z',
  flip: 'M7 4l-4 4h3v7h2V8h3zM17 20l4-4h-3V9h-2v7h-3z',
  link: 'M10.6 13.4a1 1 0 0 1 0-1.4l3.5-3.5a3 3 0 0 1 4.2 4.2l-2 2-1.4-1.4 2-2a1 1 0 0 0-1.4-1.4L12 13.4a1 1 0 0 1-1.4 0zM13.4 10.6a1 1 0 0 1 0 1.4l-3.5 3.5a3 3 0 0 1-4.2-4.2l2-2 1.4 1.4-2 2a1 1 0 0 0 1.4 1.4l3.5-3.5a1 1 0 0 1 1.4 0z',
  pgn: 'M11 4h2v8.2l3.3-3.3 1.4 1.4L12 16l-5.7-5.7 1.4-1.4 3.3 3.3zM5 18h14v2H5z',
  embed: 'M8.6 7.4 4 12l4.6 4.6L10 15.2 6.8 12 10 8.8zm6.8 0L14 8.8l3.2 3.2-3.2 3.2 1.4 1.4L20 12z',
};

const icon = (name) => s('svg', { viewBox: '0 0 24 24', 'aria-hidden': 'true', focusable: 'false' }, s('path', { d: ICONS[name] }));

/** @param {{embeddable: boolean}} options whether the page can be embedded elsewhere (not inside the app) */
export function createToolbar(actions, { embeddable }) {
  // Unavailable buttons stay focusable (aria-disabled), so the focus is not lost when one becomes so.
  const button = (name, label, onclick) =>
    h(
      'button',
      {
        type: 'button',
        class: `tool ${name}`,
        'aria-label': label,
        title: label,
        onclick: (e) => e.currentTarget.getAttribute('aria-disabled') !== 'true' && onclick(),
      },
      icon(name),
    );
  const buttons = {
    first: button('first', 'First move (Home)', () => actions.first()),
    prev: button('prev', 'Previous move (←)', () => actions.prev()),
    next: button('next', 'Next move (→)', () => actions.next()),
    last: button('last', 'Last move (End)', () => actions.last()),
  };
  const link = h('a', { class: 'tool link', href: '#', 'aria-label': 'Link to this move', title: 'Link to this move' }, icon('link'));
  const message = h('p', { class: 'share-message', role: 'status' });
  const snippet = h('input', { class: 'snippet', readonly: true, 'aria-label': 'Embed code', hidden: true });
  let shownGame = null;
  const title = () => {
    const t = shownGame.tags;
    return `Chess game: ${tagValue(t, 'White') || '?'} – ${tagValue(t, 'Black') || '?'}`;
  };
  const savePgn = button('pgn', 'Download PGN of this game', () => {
    if (!shownGame) return;
    const t = shownGame.tags;
    download(actions.gamePgn(), pgnFileName(`${tagValue(t, 'White') || 'game'}-${tagValue(t, 'Black') || shownGame.id}`));
  });
  const embed = button('embed', 'Embed: copy the code that shows this game in another page', async () => {
    if (!shownGame) return;
    snippet.value = embedSnippet(location.href, shownGame.id, title());
    snippet.hidden = false;
    snippet.select();
    message.textContent = (await copyText(snippet.value)) ? 'Embed code copied.' : 'Copy the embed code above.';
  });
  embed.hidden = !embeddable;
  const el = h(
    'div',
    { class: 'toolbar', role: 'toolbar', 'aria-label': 'Moves and game' },
    button('flip', 'Flip board', () => actions.flip()),
    h('div', { class: 'nav-group' }, buttons.first, buttons.prev, buttons.next, buttons.last),
    h('div', { class: 'share-group' }, link, savePgn, embed),
    snippet,
    message,
  );
  const tools = roving(el, () => [...el.querySelectorAll('.tool')], lineMove());
  // A click leaves the focus where it was, so that arrow keys go on playing moves.
  el.addEventListener('mousedown', (e) => e.target.closest('.tool') && e.preventDefault());
  const disable = (b, off) => b.setAttribute('aria-disabled', String(off));

  function render(game, cursor, permalink) {
    if (game !== shownGame) {
      snippet.hidden = true;
      message.textContent = '';
    }
    shownGame = game;
    const node = game?.nodes[cursor];
    for (const b of [savePgn, embed]) disable(b, !game);
    for (const b of [buttons.first, buttons.prev]) disable(b, !node || node.prev < 0);
    for (const b of [buttons.next, buttons.last]) disable(b, !node || node.next < 0);
    link.setAttribute('href', permalink || '#');
    tools.sync();
  }
  return { el, render };
}
