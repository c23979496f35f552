// The catalogue: a search box and a tree of events, rounds and games, drawn
// as a virtual list. Only the rows in view (and a few around them) exist in
// the page, so a file of 100,000 games scrolls as lightly as one of ten. The
// tree itself keeps the keyboard focus and points at its active row
// (aria-activedescendant), so redrawing rows never loses the focus.

import { h, replaceChildren } from '../dom.js';
import { ROW_HEIGHT, MISSING_TAG } from '../config.js';
import { searchWords } from '../pages.js';
import { formatDate } from '../tags.js';
import { hasDates } from '../rows.js';

const OVERSCAN = 8;

export const playerName = (name) => (!name || name === MISSING_TAG ? '?' : name);
export const shownResult = (entry) => (!entry?.result || entry.result === MISSING_TAG ? '*' : entry.result);

/**
 * @param actions the controller
 * @param {() => void} onOpen called after a game was opened from the list
 */
export function createCatalogue(actions, onOpen) {
  const input = h('input', {
    type: 'search',
    class: 'search',
    placeholder: 'Search players or events',
    'aria-label': 'Search players or events',
    autocomplete: 'off',
    spellcheck: 'false',
  });
  const summary = h('p', { class: 'summary', 'aria-live': 'polite' });
  // Offered once the games have dates.
  const newest = h('button', { type: 'button', class: 'newest-first', 'aria-pressed': 'false', hidden: true }, 'Newest first');
  newest.addEventListener('click', () => actions.setNewestFirst(newest.getAttribute('aria-pressed') !== 'true'));
  const tree = h('ul', { class: 'rows', role: 'tree', 'aria-label': 'Games', tabindex: '0' });
  const viewport = h('div', { class: 'rows-scroll' }, tree);
  const el = h(
    'div',
    { class: 'catalogue-inner' },
    h('h2', { class: 'sr-only' }, 'Games'),
    h('div', { class: 'search-box' }, input),
    h('div', { class: 'summary-line' }, summary, newest),
    viewport,
  );

  let pending = 0;
  input.addEventListener('input', () => {
    cancelAnimationFrame(pending);
    pending = requestAnimationFrame(() => actions.search(input.value));
  });

  let rows = [];
  let selected = 0;
  let drawn = '';
  let active = -1; // the row the keyboard is on
  // The list's geometry as last laid out: its height from the resize observer
  // (0 while hidden or not yet laid out) and its scroll offset. Reading or
  // setting the element's own in the middle of a drawing would lay the whole
  // page out once more; an offset to set waits for the next frame.
  let height = 0;
  let scrollTop = 0;
  let scrollQueued = false;
  let revealQueued = false;
  viewport.addEventListener(
    'scroll',
    () => {
      if (!scrollQueued) scrollTop = viewport.scrollTop; // else the offset about to be set
      draw(false);
    },
    { passive: true },
  );
  new ResizeObserver(() => {
    height = viewport.clientHeight; // laid out: reading costs nothing here
    if (!scrollQueued) scrollTop = viewport.scrollTop;
    if (revealQueued) revealSelected();
    draw(false);
  }).observe(viewport);

  // An offset within the list's range, as the browser keeps it.
  const withinList = (top) => Math.max(0, Math.min(top, rows.length * ROW_HEIGHT - height));
  function scrollListTo(top) {
    scrollTop = withinList(top);
    if (scrollQueued) return;
    scrollQueued = true;
    requestAnimationFrame(() => {
      scrollQueued = false;
      viewport.scrollTop = scrollTop;
    });
  }

  // A game opened by its address or from elsewhere comes into sight in the
  // list, once the list has a height.
  function revealSelected() {
    revealQueued = !height;
    if (revealQueued) return;
    const at = rows.findIndex(isSelected);
    const top = at * ROW_HEIGHT;
    if (at >= 0 && (top < scrollTop || top + ROW_HEIGHT > scrollTop + height)) scrollListTo(top - height / 2);
  }

  const rowId = (index) => `qv-row-${index}`;
  const isSelected = (r) => r.type === 'game' && r.game.id === selected;
  const selectedIndex = () => Math.max(0, rows.findIndex(isSelected));

  function open(row) {
    if (row.type !== 'game') actions.toggleFold(row.key);
    else {
      actions.openGame(row.game.id);
      onOpen();
    }
  }

  // One delegated listener for every row; a click also makes the row active.
  tree.addEventListener('click', (e) => {
    const item = e.target.closest('[data-index]');
    if (!item) return;
    setActive(Number(item.dataset.index));
    open(rows[active]);
  });
  // Focus from the keyboard shows the active row; a click picks its own.
  tree.addEventListener('focus', () => setActive(active < 0 ? selectedIndex() : active, tree.matches(':focus-visible')));
  tree.addEventListener('keydown', (e) => {
    if (e.altKey || e.ctrlKey || e.metaKey || !rows.length) return;
    const row = rows[active] ?? rows[0];
    const page = Math.max(1, Math.floor(height / ROW_HEIGHT) - 1);
    const parent = () => {
      let i = active;
      while (i > 0 && rows[i].level >= row.level) i--;
      return i;
    };
    const folds = row.type !== 'game';
    let to = {
      ArrowDown: active + 1,
      ArrowUp: active - 1,
      PageDown: active + page,
      PageUp: active - page,
      Home: 0,
      End: rows.length - 1,
    }[e.key];
    if (e.key === 'ArrowRight' && folds) {
      if (row.folded) actions.toggleFold(row.key);
      else to = active + 1;
    } else if (e.key === 'ArrowLeft') {
      if (folds && !row.folded) actions.toggleFold(row.key);
      else to = parent();
    } else if (e.key === 'Enter' || e.key === ' ') open(row);
    else if (to === undefined) return;
    e.preventDefault();
    if (to !== undefined) setActive(to);
  });

  /** Makes row `index` the active one, scrolled into view unless `scroll` is false. */
  function setActive(index, scroll = true) {
    if (!rows.length) return;
    active = Math.min(Math.max(index, 0), rows.length - 1);
    const top = active * ROW_HEIGHT;
    if (scroll && top < scrollTop) scrollListTo(top);
    else if (scroll && top + ROW_HEIGHT > scrollTop + height) scrollListTo(top + ROW_HEIGHT - height);
    draw(!document.getElementById(rowId(active)));
    for (const item of tree.querySelectorAll('.row.active')) item.classList.remove('active');
    document.getElementById(rowId(active))?.classList.add('active');
    tree.setAttribute('aria-activedescendant', rowId(active));
  }

  // The players of a game row, with its date and opening under them when the catalogue has them.
  function withMeta(players, g) {
    const meta = [formatDate(g.date ?? ''), [g.eco, g.opening].filter(Boolean).join(' ')].filter(Boolean).join(' · ');
    return meta ? h('span', { class: 'game-text' }, players, h('span', { class: 'meta' }, meta)) : players;
  }

  function rowView(row, index) {
    const props = {
      id: rowId(index),
      role: 'treeitem',
      'data-index': index,
      'aria-level': row.level,
      'aria-posinset': row.pos,
      'aria-setsize': row.size,
    };
    let item;
    if (row.type === 'game' && row.game.pending) {
      // Its page is on its way.
      item = h(
        'div',
        { ...props, class: 'row game pending', 'data-game': row.game.id, 'aria-busy': 'true' },
        h('span', { class: 'skeleton' }, 'Loading…'),
      );
    } else if (row.type === 'game') {
      const g = row.game;
      item = h(
        'div',
        { ...props, class: 'row game', 'data-game': g.id, 'aria-selected': g.id === selected ? 'true' : null },
        withMeta(
          h(
            'span',
            { class: 'players' },
            h('span', { class: 'white' }, playerName(g.white)),
            h('span', { class: 'dash' }, ' – '),
            h('span', { class: 'black' }, playerName(g.black)),
          ),
          g,
        ),
        h('span', { class: 'result' }, shownResult(g)),
      );
    } else {
      const chevron = h('span', { class: 'chevron', 'aria-hidden': 'true' }, row.folded ? '▸' : '▾');
      const folding = { ...props, 'aria-expanded': String(!row.folded) };
      item =
        row.type === 'event'
          ? h(
              'div',
              { ...folding, class: 'row event', 'data-event': row.event.name },
              chevron,
              h('span', { class: 'event-name' }, row.event.name),
              h('span', { class: 'count' }, `${row.count} ${row.count === 1 ? 'game' : 'games'}`),
            )
          : h('div', { ...folding, class: 'row round' }, chevron, `Round ${row.round.name}`);
    }
    if (index === active) item.classList.add('active');
    const li = h('li', { class: `slot ${row.type}`, role: 'none' }, item);
    li.style.transform = `translateY(${index * ROW_HEIGHT}px)`;
    li.style.height = `${ROW_HEIGHT}px`;
    return li;
  }

  function draw(force) {
    const first = Math.max(0, Math.floor(scrollTop / ROW_HEIGHT) - OVERSCAN);
    const last = height ? Math.min(rows.length, Math.ceil((scrollTop + height) / ROW_HEIGHT) + OVERSCAN) : 0;
    // The active row stays drawn, so that the tree's pointer to it holds.
    const key = `${first}:${last}`;
    if (!force && key === drawn) return;
    drawn = key;
    const items = [];
    const waiting = [];
    for (let i = first; i < last; i++) {
      items.push(rowView(rows[i], i));
      if (rows[i].game?.pending) waiting.push(rows[i].game.id);
    }
    if (waiting.length) actions.showGames(waiting);
    if (active >= 0 && active < rows.length && (active < first || active >= last)) items.push(rowView(rows[active], active));
    replaceChildren(tree, items);
  }

  /** Shows the rows of state and marks the open game. */
  function render(state, prev) {
    if (state.rows === prev.rows && state.gameId === prev.gameId && state.status === prev.status && state.pageError === prev.pageError)
      return;
    if (state.rows !== prev.rows) {
      rows = state.rows;
      tree.style.height = `${rows.length * ROW_HEIGHT}px`;
      scrollTop = withinList(scrollTop);
      if (state.query !== prev.query) {
        scrollListTo(0);
        active = -1;
      }
    }
    selected = state.gameId;
    newest.hidden = !state.catalogue || !hasDates(state.catalogue);
    newest.setAttribute('aria-pressed', String(state.newestFirst));
    if (active >= rows.length) active = rows.length - 1;
    tree.hidden = !rows.length;
    if (state.gameId !== prev.gameId || (state.rows !== prev.rows && prev.rows && !prev.rows.length)) revealSelected();
    if (active >= 0) tree.setAttribute('aria-activedescendant', rowId(active));
    else tree.removeAttribute('aria-activedescendant');
    const total = state.catalogue?.total ?? state.catalogue?.games.length ?? 0;
    summary.textContent =
      state.pageError ||
      (state.status === 'loading' || (state.catalogue?.paged && !state.catalogue.events.length && total)
        ? 'Loading games…'
        : state.status === 'error' || state.status === 'empty'
          ? ''
          : state.searching
            ? 'Searching…'
            : state.query && state.catalogue?.paged && !searchWords(state.query).some((w) => w.length > 1)
              ? 'Type two letters or more to search'
              : state.query
                ? `${state.shown} of ${total} games`
                : `${total} ${total === 1 ? 'game' : 'games'}`);
    summary.classList.toggle('error', Boolean(state.pageError));
    if (state.rows !== prev.rows) draw(true);
    else {
      // The same rows: only the open game's mark moves.
      for (const item of tree.querySelectorAll('[aria-selected]')) item.removeAttribute('aria-selected');
      tree.querySelector(`.row.game[data-game="${selected}"]:not(.pending)`)?.setAttribute('aria-selected', 'true');
      draw(false);
    }
  }
  return { el, render, input, tree };
}
