// The board: an SVG of 8 x 8 unit squares with coordinates, the pieces of the
// current position and the squares of the last move highlighted.

import { s, replaceChildren } from '../dom.js';
import { FILES, squareName } from '../codes.js';

const PIECE_NAMES = { p: 'pawn', n: 'knight', b: 'bishop', r: 'rook', q: 'queen', k: 'king' };

export function createBoard() {
  const squares = s('g', { class: 'squares' });
  const marks = s('g', { class: 'marks' });
  const coords = s('g', { class: 'coords', 'aria-hidden': 'true' });
  const pieces = s('g', { class: 'pieces' });
  const svg = s('svg', { class: 'board', viewBox: '0 0 8 8', role: 'img', 'aria-label': 'Board' }, squares, marks, pieces, coords);
  for (let i = 0; i < 64; i++) {
    const x = i % 8;
    const y = i >> 3;
    squares.append(s('rect', { x, y, width: 1, height: 1, class: (x + y) % 2 ? 'dark' : 'light' }));
  }
  let drawn = { board: null, flipped: null, squares: null };

  /** Draws board (64 piece letters) seen from black when flipped. */
  function render(board, flipped, moveSquares) {
    if (drawn.board === board && drawn.flipped === flipped && drawn.squares === moveSquares) return;
    const at = (i) => (flipped ? 63 - i : i);
    if (drawn.flipped !== flipped) {
      replaceChildren(coords, [
        ...[...Array(8)].map((_, c) =>
          s('text', { x: c + 0.96, y: 7.94, class: c % 2 ? 'on-light' : 'on-dark', 'text-anchor': 'end' }, FILES[flipped ? 7 - c : c]),
        ),
        ...[...Array(8)].map((_, r) =>
          s('text', { x: 0.05, y: r + 0.22, class: r % 2 ? 'on-dark' : 'on-light' }, String(flipped ? r + 1 : 8 - r)),
        ),
      ]);
    }
    replaceChildren(
      marks,
      (moveSquares ?? [])
        .filter((sq) => sq >= 0)
        .map((sq) => s('rect', { x: at(sq) % 8, y: at(sq) >> 3, width: 1, height: 1, class: 'last-move' })),
    );
    const list = [];
    const names = [];
    for (let i = 0; i < 64; i++) {
      const p = board[i];
      if (!p) continue;
      const color = p === p.toUpperCase() ? 'w' : 'b';
      const v = at(i);
      list.push(
        s('use', {
          href: `#qp-${color}${p.toLowerCase()}`,
          x: v % 8,
          y: v >> 3,
          width: 1,
          height: 1,
          'data-square': squareName(i),
          'data-piece': p,
        }),
      );
      names.push(`${color === 'w' ? 'white' : 'black'} ${PIECE_NAMES[p.toLowerCase()]} ${squareName(i)}`);
    }
    replaceChildren(pieces, list);
    svg.setAttribute('aria-label', `Board${flipped ? ', seen from black' : ''}: ${names.join(', ') || 'empty'}`);
    drawn = { board, flipped, squares: moveSquares };
  }
  return { el: svg, render };
}
