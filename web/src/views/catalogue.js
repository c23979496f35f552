// The catalogue: a search box and a virtual list of events, rounds and games.
// Only the rows in view (and a few around them) exist in the page, so a file
// of 100,000 games scrolls as lightly as one of ten.

import { h, replaceChildren } from '../dom.js';
import { ROW_HEIGHT, MISSING_TAG } from '../config.js';

const OVERSCAN = 8;

export const playerName = (name) => (!name || name === MISSING_TAG ? '?' : name);
export const shownResult = (entry) => (!entry?.result || entry.result === MISSING_TAG ? '*' : entry.result);

export function createCatalogue(actions) {
  const input = h('input', {
    type: 'search',
    class: 'search',
    placeholder: 'Search players or events',
    'aria-label': 'Search players or events',
    autocomplete: 'off',
    spellcheck: 'false',
  });
  const summary = h('p', { class: 'summary', 'aria-live': 'polite' });
  const spacer = h('ul', { class: 'rows', 'aria-label': 'Games' });
  const viewport = h('div', { class: 'rows-scroll' }, spacer);
  const el = h('div', { class: 'catalogue-inner' }, h('div', { class: 'search-box' }, input), summary, viewport);

  let pending = 0;
  input.addEventListener('input', () => {
    cancelAnimationFrame(pending);
    pending = requestAnimationFrame(() => actions.search(input.value));
  });
  // One delegated listener for every row.
  spacer.addEventListener('click', (e) => {
    const row = e.target.closest('[data-game],[data-event]');
    if (!row) return;
    if (row.dataset.game) actions.openGame(Number(row.dataset.game));
    else actions.toggleEvent(row.dataset.event);
  });

  let rows = [];
  let selected = 0;
  let drawn = '';
  viewport.addEventListener('scroll', () => draw(false), { passive: true });
  new ResizeObserver(() => draw(false)).observe(viewport);

  function rowView(row, index) {
    let item;
    if (row.type === 'event') {
      item = h(
        'button',
        { type: 'button', class: 'row event', 'data-event': row.event.name, 'aria-expanded': String(!row.folded) },
        h('span', { class: 'chevron', 'aria-hidden': 'true' }, row.folded ? '▸' : '▾'),
        h('span', { class: 'event-name' }, row.event.name),
        h('span', { class: 'count' }, `${row.count} ${row.count === 1 ? 'game' : 'games'}`),
      );
    } else if (row.type === 'round') {
      item = h('div', { class: 'row round' }, `Round ${row.round.name}`);
    } else {
      const g = row.game;
      item = h(
        'button',
        {
          type: 'button',
          class: 'row game',
          'data-game': g.id,
          'aria-current': g.id === selected ? 'true' : null,
          'aria-label': `${playerName(g.white)} against ${playerName(g.black)}, ${shownResult(g)}`,
        },
        h(
          'span',
          { class: 'players' },
          h('span', { class: 'white' }, playerName(g.white)),
          h('span', { class: 'dash' }, ' – '),
          h('span', { class: 'black' }, playerName(g.black)),
        ),
        h('span', { class: 'result' }, shownResult(g)),
      );
    }
    const li = h('li', { class: `slot ${row.type}` }, item);
    li.style.transform = `translateY(${index * ROW_HEIGHT}px)`;
    li.style.height = `${ROW_HEIGHT}px`;
    return li;
  }

  function draw(force) {
    const first = Math.max(0, Math.floor(viewport.scrollTop / ROW_HEIGHT) - OVERSCAN);
    const last = Math.min(rows.length, Math.ceil((viewport.scrollTop + viewport.clientHeight) / ROW_HEIGHT) + OVERSCAN);
    const key = `${first}:${last}`;
    if (!force && key === drawn) return;
    drawn = key;
    const items = [];
    for (let i = first; i < last; i++) items.push(rowView(rows[i], i));
    replaceChildren(spacer, items);
  }

  /** Shows the rows of state and marks the open game. */
  function render(state, prev) {
    if (state.rows === prev.rows && state.gameId === prev.gameId && state.status === prev.status) return;
    if (state.rows !== prev.rows) {
      rows = state.rows;
      spacer.style.height = `${rows.length * ROW_HEIGHT}px`;
      if (state.query !== prev.query) viewport.scrollTop = 0;
    }
    selected = state.gameId;
    const total = state.catalogue?.games.length ?? 0;
    summary.textContent =
      state.status === 'loading'
        ? 'Loading games…'
        : state.status === 'error' || state.status === 'empty'
          ? ''
          : state.query
            ? `${state.shown} of ${total} games`
            : `${total} ${total === 1 ? 'game' : 'games'}`;
    draw(true);
  }
  return { el, render, input };
}
