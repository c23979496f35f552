// The whole viewer: top bar (with the desktop app's commands), catalogue,
// the view tabs, and either a game (header, board, navigation and move list)
// or a tournament view. Embedded, only board, navigation and moves show.
// render(state, prev) brings the page up to date with a new state.

import { h } from '../dom.js';
import { COMMANDS, DEFAULT_EVENT } from '../config.js';
import { tagValue } from '../tags.js';
import { createCatalogue, shownResult } from './catalogue.js';
import { createHeader } from './header.js';
import { createBoard } from './board.js';
import { createToolbar } from './toolbar.js';
import { createMoveList } from './moves.js';
import { createTournament } from './tournament.js';
import { catalogueEntry } from '../controller.js';

/**
 * @param {HTMLElement} root
 * @param actions the controller
 * @param {{title: string, send: ((label: string) => void)|null, embed: boolean}} options
 *   title is the site's name, shown unless the site holds a single event
 */
export function createApp(root, actions, { title, send, embed }) {
  const catalogue = createCatalogue(actions);
  const header = createHeader();
  const board = createBoard();
  const toolbar = createToolbar(actions, { embeddable: !send && !embed });
  const tournament = createTournament(actions);
  const moves = createMoveList();
  const status = h('div', { class: 'status', role: 'alert' });

  const commands = send
    ? h(
        'div',
        { class: 'commands' },
        COMMANDS.map((label) =>
          h('button', { type: 'button', class: 'command', 'data-command': label, onclick: () => send(label) }, label),
        ),
      )
    : null;
  const backButton = h('button', { type: 'button', class: 'back', onclick: () => actions.showPanel('list') }, '‹ Games');
  const gameButton = h('button', { type: 'button', class: 'forward', onclick: () => actions.showPanel('game') }, 'Game ›');

  const aside = h('aside', { class: 'catalogue', 'aria-label': 'Games list' }, catalogue.el);
  const gameView = h(
    'div',
    { class: 'game-only' },
    header.el,
    h(
      'div',
      { class: 'game-body' },
      h('div', { class: 'board-col' }, h('div', { class: 'board-wrap' }, board.el), toolbar.el),
      h('div', { class: 'moves-col' }, moves.el),
    ),
  );
  const section = h('section', { class: 'game-view', 'aria-label': 'Game' }, tournament.tabs, gameView, tournament.el);
  const heading = h('span', { class: 'title-text' }, title);
  const layout = h('main', { class: 'layout' }, aside, section);
  root.append(
    h(
      'header',
      { class: commands ? 'topbar with-commands' : 'topbar' },
      backButton,
      h('h1', { class: 'title' }, h('span', { class: 'logo', 'aria-hidden': 'true' }, '♞'), heading),
      gameButton,
      commands,
    ),
    status,
    layout,
  );

  // Keyboard: arrows, Home and End move through the game unless typing.
  document.addEventListener('keydown', (e) => {
    if (e.altKey || e.ctrlKey || e.metaKey) return;
    const t = e.target;
    if (t instanceof HTMLInputElement || t instanceof HTMLTextAreaElement) return;
    const key = { ArrowLeft: 'prev', ArrowRight: 'next', Home: 'first', End: 'last' }[e.key];
    if (!key || !actions.state.game) return;
    e.preventDefault();
    actions[key]();
  });
  // One delegated listener for the move list.
  moves.el.addEventListener('click', (e) => {
    const b = e.target.closest('button[data-node]');
    if (b) actions.go(Number(b.dataset.node));
  });

  if (embed) document.body.dataset.embed = 'true';
  let named = null;

  return function render(state, prev) {
    document.body.dataset.panel = state.panel;
    document.body.dataset.view = state.view;
    // The page is named after its event when the site holds just one.
    const events = state.catalogue?.events ?? [];
    const name = events.length === 1 && events[0].name !== DEFAULT_EVENT ? events[0].name : title;
    if (name !== named) {
      named = name;
      heading.textContent = name;
      document.title = name;
    }
    const empty = state.status === 'ready' && !state.catalogue.games.length;
    const none = state.status === 'empty';
    status.textContent =
      state.status === 'error' ? state.error : none ? 'No games yet — Open PGN to load a file' : empty ? 'This file holds no games.' : '';
    status.className = none ? 'status info empty-state' : empty ? 'status info' : 'status';
    status.hidden = !status.textContent;
    layout.hidden = none; // nothing converted yet: the empty state alone
    catalogue.render(state, prev);
    const entry = catalogueEntry(state.catalogue, state.gameId);
    header.render(state.gameStatus === 'ready' ? state.game : null, entry, state.gameStatus, state.gameError);
    const game = state.gameStatus === 'ready' ? state.game : null;
    const node = game?.nodes[state.cursor];
    board.render(node ? node.board : Array(64).fill(''), state.flipped, node?.squares, node?.marks);
    moves.render(game, state.cursor, game ? tagValue(game.tags, 'Result') || shownResult(entry) : '');
    toolbar.render(game, state.cursor, actions.permalink());
    tournament.render(state, actions.permalink());
    gameView.hidden = state.view !== 'game';
    gameButton.hidden = !game && state.view === 'game';
  };
}
