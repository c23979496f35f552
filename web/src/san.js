// Move names. The game data files hold positions only, so the move of a ply is
// found again: the legal move (chess.js) that turns one position into the next.
// Positions carry no castling rights or en-passant square; both are inferred
// from the two boards. When no legal move explains the change (no kings, a
// castling the converter played anyway, ...) the move is named by its squares.

import { Chess } from 'chess.js';
import { placement, squareName } from './codes.js';

/** @typedef {import('./types.js').Board} Board */

const isWhite = (p) => p !== '' && p === p.toUpperCase();
const colorOf = (p) => (p === '' ? '' : isWhite(p) ? 'w' : 'b');
const chess = new Chess();

function castlingRights(b) {
  let r = '';
  if (b[60] === 'K') r += (b[63] === 'R' ? 'K' : '') + (b[56] === 'R' ? 'Q' : '');
  if (b[4] === 'k') r += (b[7] === 'r' ? 'k' : '') + (b[0] === 'r' ? 'q' : '');
  return r || '-';
}

// The en-passant square that would explain a pawn of `side` landing on an
// empty square diagonally with an enemy pawn vanishing behind it.
function enPassantSquare(before, after, side) {
  const [pawn, foe, row, back] = side === 'w' ? ['P', 'p', 2, 8] : ['p', 'P', 5, -8];
  for (let sq = row * 8; sq < row * 8 + 8; sq++) {
    if (before[sq] === '' && after[sq] === pawn && before[sq + back] === foe && after[sq + back] === '') {
      return squareName(sq);
    }
  }
  return '-';
}

function countKings(b) {
  let white = 0;
  let black = 0;
  for (const p of b) {
    if (p === 'K') white++;
    else if (p === 'k') black++;
  }
  return white === 1 && black === 1;
}

function legalMove(before, after, side, target) {
  const fen = `${placement(before)} ${side} ${castlingRights(before)} ${enPassantSquare(before, after, side)} 0 1`;
  try {
    chess.load(fen, { skipValidation: true });
  } catch {
    return null;
  }
  // Only a square that the side to move left can be the origin.
  for (let sq = 0; sq < 64; sq++) {
    if (colorOf(before[sq]) !== side || after[sq] === before[sq]) continue;
    for (const m of chess.moves({ square: squareName(sq), verbose: true })) {
      if (m.after.split(' ')[0] === target) return m;
    }
  }
  return null;
}

// Names a change no legal move explains: "e2–e4", "Ng1–f3", "O-O".
function describeChange(before, after) {
  const left = [];
  const reached = [];
  for (let sq = 0; sq < 64; sq++) {
    if (before[sq] === after[sq]) continue;
    if (after[sq] === '') left.push(sq);
    else reached.push(sq);
  }
  const king = reached.find((sq) => after[sq] === 'K' || after[sq] === 'k');
  if (king !== undefined) {
    const from = left.find((sq) => before[sq] === after[king]);
    if (from !== undefined && Math.abs(from - king) === 2 && from >> 3 === king >> 3) {
      return { san: king > from ? 'O-O' : 'O-O-O', from, to: king, color: colorOf(after[king]) };
    }
  }
  const to = king ?? reached[0];
  if (to === undefined) return { san: left.map(squareName).join(' '), from: left[0] ?? -1, to: -1, color: '' };
  const piece = after[to];
  const from =
    left.find((sq) => before[sq] === piece) ?? left.find((sq) => colorOf(before[sq]) === colorOf(piece)) ?? left[0];
  const moved = from === undefined ? piece : before[from];
  const letter = moved.toUpperCase() === 'P' ? '' : moved.toUpperCase();
  const promotion = moved === piece ? '' : `=${piece.toUpperCase()}`;
  const capture = before[to] !== '' ? '×' : '–';
  const origin = from === undefined ? '' : squareName(from);
  const san = `${letter}${origin}${capture}${squareName(to)}${promotion}`;
  return { san, from: from ?? -1, to, color: colorOf(piece) };
}

/**
 * The move from `before` to `after`, made by `side` if any legal move of that
 * side explains it, else by the other side (the converter drops a ply it could
 * not play, a null move for one), else named by its squares.
 * @param {Board} before
 * @param {Board} after
 * @param {'w'|'b'} side the side expected to move
 * @returns {{san: string, color: 'w'|'b', from: number, to: number, legal: boolean}}
 */
export function deriveMove(before, after, side) {
  if (countKings(before)) {
    const target = placement(after);
    const other = side === 'w' ? 'b' : 'w';
    for (const s of [side, other]) {
      const m = legalMove(before, after, s, target);
      if (m) return { san: m.san, color: s, from: squareIndex(m.from), to: squareIndex(m.to), legal: true };
    }
  }
  const d = describeChange(before, after);
  return { san: d.san, color: d.color || side, from: d.from, to: d.to, legal: false };
}

function squareIndex(name) {
  return (8 - Number(name[1])) * 8 + (name.charCodeAt(0) - 97);
}
