// The board: an SVG of 8 x 8 unit squares with coordinates, the pieces of the
// current position, the squares of the last move highlighted, and the arrows
// and coloured squares of the move's comments.

import { s, replaceChildren } from '../dom.js';
import { FILES, squareName } from '../codes.js';

const NO_SHAPES = [];

// The outline of an arrow between the centres of two squares (shown indexes).
function arrowPoints(from, to) {
  const [x1, y1] = [(from % 8) + 0.5, (from >> 3) + 0.5];
  const [x2, y2] = [(to % 8) + 0.5, (to >> 3) + 0.5];
  const length = Math.hypot(x2 - x1, y2 - y1);
  const [ux, uy] = [(x2 - x1) / length, (y2 - y1) / length];
  const [nx, ny] = [-uy, ux];
  const shaft = 0.09;
  const head = 0.22;
  const headLength = 0.4;
  const bx = x2 - ux * headLength;
  const by = y2 - uy * headLength;
  const sx = x1 + ux * 0.2;
  const sy = y1 + uy * 0.2;
  const p = [
    [sx + nx * shaft, sy + ny * shaft],
    [bx + nx * shaft, by + ny * shaft],
    [bx + nx * head, by + ny * head],
    [x2 - ux * 0.08, y2 - uy * 0.08],
    [bx - nx * head, by - ny * head],
    [bx - nx * shaft, by - ny * shaft],
    [sx - nx * shaft, sy - ny * shaft],
  ];
  return p.map(([x, y]) => `${x.toFixed(3)},${y.toFixed(3)}`).join(' ');
}

export function createBoard() {
  const squares = s('g', { class: 'squares' });
  const marks = s('g', { class: 'marks' });
  const coords = s('g', { class: 'coords', 'aria-hidden': 'true' });
  const pieces = s('g', { class: 'pieces' });
  const arrows = s('g', { class: 'arrows', 'aria-hidden': 'true' });
  const svg = s('svg', { class: 'board', viewBox: '0 0 8 8', role: 'img', 'aria-label': 'Board' }, squares, marks, pieces, coords, arrows);
  for (let i = 0; i < 64; i++) {
    const x = i % 8;
    const y = i >> 3;
    squares.append(s('rect', { x, y, width: 1, height: 1, class: (x + y) % 2 ? 'dark' : 'light' }));
  }
  let drawn = { board: null, flipped: null, squares: null, shapes: null };

  /**
   * Draws board (64 piece letters) seen from black when flipped, with shapes
   * (arrows and squares); label is its text alternative.
   */
  function render(board, flipped, moveSquares, shapes = NO_SHAPES, label = 'Board') {
    svg.setAttribute('aria-label', label);
    if (drawn.board === board && drawn.flipped === flipped && drawn.squares === moveSquares && drawn.shapes === shapes) return;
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
        .map((sq) => s('rect', { x: at(sq) % 8, y: at(sq) >> 3, width: 1, height: 1, class: 'last-move' }))
        .concat(
          shapes
            .filter((m) => 'square' in m)
            .map((m) => s('rect', { x: at(m.square) % 8, y: at(m.square) >> 3, width: 1, height: 1, class: `shape ${m.color}` })),
        ),
    );
    replaceChildren(
      arrows,
      shapes
        .filter((m) => 'from' in m && m.from !== m.to)
        .map((m) =>
          s('polygon', {
            class: `arrow ${m.color}`,
            points: arrowPoints(at(m.from), at(m.to)),
            'data-from': squareName(m.from),
            'data-to': squareName(m.to),
          }),
        ),
    );
    const list = [];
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
    }
    replaceChildren(pieces, list);
    drawn = { board, flipped, squares: moveSquares, shapes };
  }
  return { el: svg, render };
}
