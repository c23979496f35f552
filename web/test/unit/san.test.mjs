// Move names against chess.js: random games (seeded) played by chess.js, their
// positions given to deriveMove ply by ply, along the line and, for every
// ply, once more from a copy of the position (a variation's start: castling
// rights and en passant inferred from the boards). Random play reaches
// checks, mates, castlings, en passant, promotions and pieces that need
// disambiguating.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Chess } from 'chess.js';
import { deriveMove } from '../../src/san.js';

// The board of a chess.js position as the viewer holds it: a8 ... h1, '' for empty.
const boardOf = (chess) => chess.board().flatMap((row) => row.map((sq) => (!sq ? '' : sq.color === 'w' ? sq.type.toUpperCase() : sq.type)));

// A small seeded generator, so that a failure comes back.
function random(seed) {
  let s = seed;
  return () => {
    s = (s * 1103515245 + 12345) % 2147483648;
    return s / 2147483648;
  };
}

// The plies of a random game: boards before and after, the side, chess.js's SAN and flags.
function randomGame(next) {
  const chess = new Chess();
  const plies = [];
  let before = boardOf(chess);
  for (let ply = 0; ply < 300; ply++) {
    const moves = chess.moves();
    if (!moves.length) break;
    // Captures, promotions and checks a little more often than by chance.
    const pick = moves.find((san) => /[x=+#]/.test(san) && next() < 0.3) ?? moves[Math.floor(next() * moves.length)];
    const side = chess.turn();
    const { san, flags } = chess.move(pick);
    const after = boardOf(chess);
    plies.push({ before, after, side, san, flags });
    before = after;
  }
  return plies;
}

test('every move of 100 random games is named as chess.js names it, along the line and from copies', () => {
  const next = random(7);
  const seen = new Set();
  for (let g = 0; g < 100; g++) {
    const plies = randomGame(next);
    plies.forEach(({ before, after, side, san }, i) => {
      const named = deriveMove(before, after, side);
      assert.deepEqual([named.san, named.color, named.legal], [san, side, true], `game ${g}, ply ${i}`);
    });
    // Positions not reached along a line: rights and en passant from the boards.
    plies.forEach(({ before, after, side, san, flags }, i) => {
      assert.equal(deriveMove(before.slice(), after.slice(), side).san, san, `game ${g}, ply ${i}, from copies`);
      for (const mark of ['x', '=', '+', '#', 'O-O']) if (san.includes(mark)) seen.add(mark);
      if (flags.includes('e')) seen.add('en passant');
      if (/^[NBRQ]([a-h]|[1-8]|[a-h][1-8])x?[a-h][1-8]/.test(san)) seen.add('disambiguated');
    });
  }
  assert.deepEqual([...seen].sort(), ['#', '+', '=', 'O-O', 'disambiguated', 'en passant', 'x'].sort());
});
