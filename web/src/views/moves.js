// The move list: main line moves with their numbers, comments in place,
// clocks and evaluations as small labels beside their move, variations nested
// and clickable. Its moves are no tab stops: the keyboard plays them from the board.

import { h, s, replaceChildren, afterNextFrame } from '../dom.js';

// A stopwatch: drawn by the page itself, as no font can be relied on for one.
const CLOCK_ICON = 'M9 1h6v2H9zM12 4a9 9 0 1 0 0 18 9 9 0 0 0 0-18zm0 2a7 7 0 1 1 0 14 7 7 0 0 1 0-14zm-1 2v5.6l4.2 2.5 1-1.7-3.2-1.9V8z';

// Clock and evaluation of a move: small labels beside it.
function chips(note) {
  return [
    note.clock
      ? h(
          'span',
          { class: 'clock', title: 'Clock' },
          s(
            'svg',
            { viewBox: '0 0 24 24', 'aria-hidden': 'true', focusable: 'false' },
            s('path', { d: CLOCK_ICON, 'fill-rule': 'evenodd' }),
          ),
          note.clock,
        )
      : null,
    note.eval ? h('span', { class: 'eval', title: 'Evaluation' }, note.eval) : null,
  ].filter(Boolean);
}

// Entries of the main line drawn at once: more than a screenful of moves
// (some 11 a hundred pixels of the screen's height; the window's would lay
// the page out to be read). A longer game's rest follows a frame later, so
// that its board and first moves are not held up by hundreds of moves out of
// sight.
const firstEntries = () => Math.max(60, Math.ceil((globalThis.screen?.availHeight || 1200) / 9));

// Whether a move after entries[0..k) shows its number: after a comment with
// text or a variation, as at a line's start.
function numberAfter(entries, k) {
  for (let i = k - 1; i >= 0; i--) {
    const e = entries[i];
    if ('move' in e) return false;
    if ('variation' in e || ('note' in e && e.note.text)) return true;
  }
  return true;
}

function label(node, showBlackNumber) {
  if (node.color === 'w') return `${node.moveNumber}.`;
  return showBlackNumber ? `${node.moveNumber}…` : '';
}

export function createMoveList() {
  const list = h('ol', { class: 'moves', 'aria-label': 'Moves' });
  const scroller = h('div', { class: 'moves-scroll', role: 'region', 'aria-label': 'Move list' }, list);
  // A list taller than its box is a tab stop of its own, so that the keyboard can scroll it.
  const syncScrolling = () => {
    if (scroller.scrollHeight > scroller.clientHeight + 1) scroller.tabIndex = 0;
    else scroller.removeAttribute('tabindex');
  };
  if (typeof ResizeObserver === 'function') new ResizeObserver(syncScrolling).observe(scroller);
  // Scrolled to the top and measured once the page's changes are all made:
  // setting scrollTop while they are made would lay the page out in between.
  let toTop = false;
  const scrollToTop = () => {
    if (toTop) return;
    toTop = true;
    queueMicrotask(() => {
      if (toTop) scroller.scrollTop = 0;
      toTop = false;
      syncScrolling();
    });
  };
  let buttons = new Map();
  let shownGame = null;
  let current = null;

  function lineView(game, entries, depth, needNumber = true) {
    const items = [];
    for (const entry of entries) {
      if ('move' in entry) {
        const node = game.nodes[entry.move];
        const number = label(node, needNumber);
        const text = node.san + node.nags.filter((g) => /^[!?]+$/.test(g)).join('');
        const other = node.nags.filter((g) => !/^[!?]+$/.test(g)).join(' ');
        const button = h(
          'button',
          {
            type: 'button',
            class: 'move',
            tabindex: '-1', // the board is the tab stop: arrows play the moves
            'data-node': node.id,
            'data-san': node.san,
            'aria-label': `${node.moveNumber}${node.color === 'w' ? '.' : '…'} ${text}`,
          },
          text,
        );
        buttons.set(node.id, button);
        items.push(
          h(
            'li',
            { class: 'ply' },
            number ? h('span', { class: 'num' }, number) : null,
            button,
            other ? h('span', { class: 'glyph' }, other) : null,
          ),
        );
        needNumber = false;
      } else if ('note' in entry) {
        const { note } = entry;
        if (note.clock || note.eval) {
          // Beside the move they belong to, so the line flows on.
          const ply = items.at(-1);
          if (ply?.classList.contains('ply')) ply.append(...chips(note));
          else items.push(h('li', { class: 'chips' }, chips(note)));
        }
        if (!note.text) continue;
        items.push(h('li', { class: 'note' }, h('span', { class: 'note-text' }, note.text)));
        needNumber = true;
      } else if ('variation' in entry) {
        items.push(
          h(
            'li',
            { class: 'variation' },
            h(
              'ol',
              { class: `line depth-${Math.min(depth + 1, 3)}`, 'aria-label': 'Variation' },
              lineView(game, entry.variation, depth + 1),
            ),
          ),
        );
        needNumber = true;
      }
    }
    return items;
  }

  // The main line's entries not drawn yet, and the result after them.
  let rest = null;
  function drawRest() {
    if (!rest) return;
    const { game, from, result } = rest;
    rest = null;
    const items = lineView(game, game.entries.slice(from), 0, numberAfter(game.entries, from));
    if (result) items.push(h('li', { class: 'result' }, result));
    list.append(...items);
    syncScrolling();
  }

  /** Shows game's moves and marks the move at cursor as the current one. */
  function render(game, cursor, result) {
    if (game !== shownGame) {
      buttons = new Map();
      current = null;
      rest = null;
      const entries = game?.entries ?? [];
      // Cut before a move, so that a move's clock and evaluation stay beside it.
      let cut = Math.min(entries.length, firstEntries());
      while (cut < entries.length && !('move' in entries[cut])) cut++;
      const items = game ? lineView(game, entries.slice(0, cut), 0) : [];
      if (cut < entries.length) {
        rest = { game, from: cut, result };
        afterNextFrame(drawRest);
      } else if (game && result) items.push(h('li', { class: 'result' }, result));
      if (game && !entries.some((e) => 'move' in e || 'variation' in e)) items.unshift(h('li', { class: 'empty' }, 'No moves.'));
      replaceChildren(list, items);
      shownGame = game;
      scrollToTop();
    }
    if (cursor && !buttons.has(cursor)) drawRest(); // the move to mark is further on
    const button = buttons.get(cursor) ?? null;
    if (button === current) return;
    current?.removeAttribute('aria-current');
    button?.setAttribute('aria-current', 'step');
    current = button;
    if (button) {
      toTop = false;
      const top = button.offsetTop; // the scroller is the offset parent
      if (top < scroller.scrollTop + 8 || top + button.offsetHeight > scroller.scrollTop + scroller.clientHeight - 8) {
        scroller.scrollTop = top - scroller.clientHeight / 3;
      }
    } else if (cursor === 0) scrollToTop();
  }
  return { el: scroller, render };
}
