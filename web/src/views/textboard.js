// The text board, for screen readers: the position as a grid of squares with
// file and rank headers (arrow keys move between squares), keys that answer
// questions about the position, a command box, and how moves are spoken. It
// stays out of sight until the focus enters it, and then covers the board.

import { h, afterNextFrame } from '../dom.js';
import { FILES, squareName } from '../codes.js';
import { pieceWords, SPEECH_MODES } from '../speech.js';
import { squareText, piecesOf, lastMove, clocks, runCommand, COMMAND_HELP } from '../boardtext.js';

export const TEXT_BOARD_KEYS =
  'Arrow keys: squares. Enter: read the square. K, Q, R, B, N, P: where those pieces stand. ' +
  'L: the last move. T: the clocks. Page Up, Page Down: previous and next move.';

/**
 * @param {{say: (text: string) => void, play: (action: string) => void, speech: () => string, setSpeech: (mode: string) => void}} options
 *   say speaks in the live region, play makes a move of the controller ('prev', 'next'), speech is how moves are spoken
 */
export function createTextBoard({ say, play, speech, setSpeech }) {
  const fileHeads = FILES.split('').map(() => h('th', { scope: 'col' }));
  const rankHeads = [];
  const cells = [];
  const rows = [];
  for (let r = 0; r < 8; r++) {
    rankHeads.push(h('th', { scope: 'row' }));
    const row = [];
    for (let c = 0; c < 8; c++) row.push(h('td', { tabindex: '-1', 'data-cell': r * 8 + c }));
    cells.push(...row);
    rows.push(h('tr', {}, rankHeads[r], row));
  }
  const keys = h('p', { class: 'tb-keys', id: 'qv-tb-keys' }, TEXT_BOARD_KEYS);
  const grid = h(
    'table',
    { class: 'tb-grid', role: 'grid', 'aria-labelledby': 'qv-tb-title', 'aria-describedby': 'qv-tb-keys' },
    h('thead', {}, h('tr', {}, h('td'), fileHeads)),
    h('tbody', {}, rows),
  );
  const command = h('input', {
    type: 'text',
    class: 'tb-command',
    autocomplete: 'off',
    spellcheck: 'false',
    'aria-describedby': 'qv-tb-help',
  });
  const output = h('p', { class: 'tb-output' });
  const mode = h(
    'select',
    { class: 'tb-speech' },
    SPEECH_MODES.map((m) => h('option', { value: m }, m === 'san' ? 'SAN (Nxf3+)' : 'words (knight takes f3, check)')),
  );
  const el = h(
    'section',
    { class: 'text-board', 'aria-labelledby': 'qv-tb-title' },
    h('h2', { id: 'qv-tb-title' }, 'Text board'),
    grid,
    keys,
    h('label', { class: 'tb-field' }, 'Command ', command),
    h('p', { class: 'tb-help', id: 'qv-tb-help' }, COMMAND_HELP),
    output,
    h('label', { class: 'tb-field' }, 'Announce moves in ', mode),
  );

  let game = null;
  let cursor = 0;
  let flipped = false;
  let active = 56; // a1 as seen from white
  const squareAt = (cell) => (flipped ? 63 - cell : cell);
  const board = () => game?.nodes[cursor]?.board ?? Array(64).fill('');

  function focusCell(index) {
    cells[active].tabIndex = -1;
    active = index;
    cells[active].tabIndex = 0;
    cells[active].focus();
  }

  grid.addEventListener('keydown', (e) => {
    const cell = e.target.closest('td[data-cell]');
    if (!cell || e.altKey || e.metaKey) return;
    const [r, c] = [active >> 3, active & 7];
    const move = {
      ArrowUp: r > 0 ? active - 8 : active,
      ArrowDown: r < 7 ? active + 8 : active,
      ArrowLeft: c > 0 ? active - 1 : active,
      ArrowRight: c < 7 ? active + 1 : active,
      Home: e.ctrlKey ? 0 : r * 8,
      End: e.ctrlKey ? 63 : r * 8 + 7,
    }[e.key];
    const letter = e.key.length === 1 && !e.ctrlKey ? e.key.toLowerCase() : '';
    if (move !== undefined) focusCell(move);
    else if (e.key === 'Enter' || e.key === ' ') say(squareText(board(), squareAt(active)));
    else if (e.key === 'PageUp') play('prev');
    else if (e.key === 'PageDown') play('next');
    else if ('kqrbnp'.includes(letter) && letter) say(piecesOf(board(), letter));
    else if (letter === 'l' && game) say(lastMove(game.nodes[cursor], speech()));
    else if (letter === 't' && game) say(clocks(game, cursor));
    else if (letter === 'h' || letter === '?') say(TEXT_BOARD_KEYS);
    else return;
    e.preventDefault();
  });
  command.addEventListener('keydown', (e) => {
    if (e.key !== 'Enter') return;
    e.preventDefault();
    output.textContent = runCommand(command.value, game, cursor, speech());
    say(output.textContent);
    command.select();
  });
  mode.addEventListener('change', () => setSpeech(mode.value));

  // The grid is laid out once it has a position; out of sight (the focus
  // elsewhere) it follows the board a frame later, so that its 64 cells do
  // not hold up the board's own drawing.
  grid.hidden = true;
  let shown = null; // [board, flipped] in the cells
  let queued = false;
  function update() {
    queued = false;
    const b = board();
    if (shown && shown[0] === b && shown[1] === flipped) return;
    if (!shown || shown[1] !== flipped) {
      fileHeads.forEach((th, c) => (th.textContent = FILES[flipped ? 7 - c : c]));
      rankHeads.forEach((th, r) => (th.textContent = String(flipped ? r + 1 : 8 - r)));
    }
    shown = [b, flipped];
    cells.forEach((td, i) => {
      const p = b[squareAt(i)];
      const name = squareName(squareAt(i));
      td.className = p ? (p === p.toUpperCase() ? 'white' : 'black') : '';
      td.replaceChildren(
        h('span', { 'aria-hidden': 'true' }, p || '·'),
        h('span', { class: 'sr-only' }, `${name} ${p ? pieceWords(p) : 'empty'}`),
      );
    });
    grid.hidden = false;
  }

  /** Shows the position at node `at` of game (or an empty board), seen from black when flipped. */
  function render(shownGame, at, isFlipped) {
    game = shownGame;
    cursor = at;
    flipped = isFlipped;
    cells[active].tabIndex = 0;
    mode.value = speech();
    if (el.contains(document.activeElement)) update();
    else if (!queued) {
      queued = true;
      afterNextFrame(() => queued && update());
    }
  }
  el.addEventListener('focusin', () => queued && update());
  return { el, render };
}
