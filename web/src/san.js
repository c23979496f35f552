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
let chessAt = null; // the board the engine stands on, when known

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

// The board after moving from -> to by the rules (castling moves its rook,
// en passant takes the pawn behind, a promotion changes the piece).
function play(before, from, to, promotion) {
  const b = before.slice();
  const piece = b[from];
  b[from] = '';
  const lower = piece.toLowerCase();
  if (lower === 'k' && Math.abs(to - from) === 2) {
    const [rookFrom, rookTo] = to > from ? [from + 3, from + 1] : [from - 4, from - 1];
    b[rookTo] = b[rookFrom];
    b[rookFrom] = '';
  } else if (lower === 'p' && (to - from) % 8 !== 0 && b[to] === '') {
    b[to + (piece === 'P' ? 8 : -8)] = '';
  }
  b[to] = promotion ? (piece === 'P' ? promotion.toUpperCase() : promotion) : piece;
  return b;
}

const sameBoard = (a, b) => a.every((p, i) => p === b[i]);

// Plays from -> to on the engine and returns its SAN, or null when illegal.
// chess.js's move() also writes two FEN texts and lists the legal moves three
// times; its internal steps (which its own Move class uses the same way) list
// only the moving piece's kind, enough for SAN. The public call remains the
// fallback should a release change them (the lock file pins the version).
const internals = ['_moves', '_moveToSan', '_makeMove', '_undoMove', '_isKingAttacked'].every((f) => typeof chess[f] === 'function');
const ox88 = (sq) => ((sq >> 3) << 4) | (sq & 7);

function playOnEngine(from, to, promotion) {
  if (!internals) {
    try {
      return chess.move({ from: squareName(from), to: squareName(to), promotion }).san;
    } catch {
      return null;
    }
  }
  // Pseudo-legal moves of the moving piece's kind; legality is tested only
  // for the move itself and for rivals reaching the same square (for SAN's
  // disambiguation), not for every move of the position.
  const piece = chess.get(squareName(from))?.type;
  const legal = (m) => {
    chess._makeMove(m);
    const ok = !chess._isKingAttacked(m.color);
    chess._undoMove();
    return ok;
  };
  const pseudo = chess._moves({ legal: false, piece });
  const move = pseudo.find((m) => m.from === ox88(from) && m.to === ox88(to) && (m.promotion ?? undefined) === promotion);
  if (!move || !legal(move)) return null;
  const rivals = pseudo.filter((m) => m.to === move.to && m.from !== move.from && legal(m));
  const san = chess._moveToSan(move, [move, ...rivals]);
  chess._makeMove(move);
  return san;
}

function legalMove(before, after, side) {
  // The squares the side left and reached; a king that moved names a castling.
  const left = [];
  const reached = [];
  for (let sq = 0; sq < 64; sq++) {
    if (before[sq] === after[sq]) continue;
    if (colorOf(before[sq]) === side) left.push(sq);
    if (colorOf(after[sq]) === side) reached.push(sq);
  }
  const king = side === 'w' ? 'K' : 'k';
  const from = left.find((sq) => before[sq] === king) ?? (left.length === 1 ? left[0] : undefined);
  if (from === undefined) return null;
  const to = reached.find((sq) => after[sq] === before[from]) ?? (reached.length === 1 ? reached[0] : undefined);
  if (to === undefined) return null;
  const promotion = after[to] !== before[from] ? after[to].toLowerCase() : undefined;
  if (!sameBoard(play(before, from, to, promotion), after)) return null;

  try {
    // Along a line the engine already stands on `before`; load it otherwise.
    if (chessAt !== before || chess.turn() !== side) {
      chessAt = null;
      chess.load(`${placement(before)} ${side} ${castlingRights(before)} ${enPassantSquare(before, after, side)} 0 1`, {
        skipValidation: true,
      });
    }
    const san = playOnEngine(from, to, promotion);
    chessAt = san ? after : null;
    return san ? { san, from, to } : null;
  } catch {
    chessAt = null; // an illegal move leaves the engine where it was
    return null;
  }
}

// The converter castles onto fixed squares whatever stood where: the king on
// g1/c1 (g8/c8) and its rook beside it on f1/d1 (f8/d8).
const CASTLINGS = [
  [62, 61, 'K', 'O-O'],
  [58, 59, 'K', 'O-O-O'],
  [6, 5, 'k', 'O-O'],
  [2, 3, 'k', 'O-O-O'],
];

// Names a change no legal move explains: "e2–e4", "Ng1–f3", "O-O", "d8=R"
// (a piece that appeared from nowhere on the last rank).
function describeChange(before, after) {
  const left = [];
  const reached = [];
  for (let sq = 0; sq < 64; sq++) {
    if (before[sq] === after[sq]) continue;
    if (after[sq] === '') left.push(sq);
    else reached.push(sq);
  }
  for (const [kingTo, rookTo, king, san] of CASTLINGS) {
    const rook = king === 'K' ? 'R' : 'r';
    if (after[kingTo] === king && before[kingTo] !== king && after[rookTo] === rook) {
      const from = left.find((sq) => before[sq] === king) ?? -1;
      return { san, from, to: kingTo, color: colorOf(king) };
    }
  }
  const to = reached.find((sq) => after[sq] === 'K' || after[sq] === 'k') ?? reached[0];
  if (to === undefined) return { san: left.map(squareName).join(' '), from: left[0] ?? -1, to: -1, color: '' };
  const piece = after[to];
  const from = left.find((sq) => before[sq] === piece) ?? left.find((sq) => colorOf(before[sq]) === colorOf(piece));
  if (from === undefined) {
    const lastRank = to < 8 || to >= 56;
    const san = lastRank ? `${squareName(to)}=${piece.toUpperCase()}` : `${piece.toUpperCase()}@${squareName(to)}`;
    return { san, from: -1, to, color: colorOf(piece) };
  }
  const moved = before[from];
  const letter = moved.toUpperCase() === 'P' ? '' : moved.toUpperCase();
  const promotion = moved === piece ? '' : `=${piece.toUpperCase()}`;
  const capture = before[to] !== '' ? '×' : '–';
  const san = `${letter}${squareName(from)}${capture}${squareName(to)}${promotion}`;
  return { san, from, to, color: colorOf(piece) };
}

/**
 * The move from `before` to `after`, made by `side` if any legal move of that
 * side explains it, else by the other side (the converter drops a ply it could
 * not play), else named by its squares. A ply that leaves the board as it was
 * is a null move of `side`, named "--".
 * @param {Board} before
 * @param {Board} after
 * @param {'w'|'b'} side the side expected to move
 * @returns {{san: string, color: 'w'|'b', from: number, to: number, legal: boolean}}
 */
export function deriveMove(before, after, side) {
  // A ply that changes nothing is a null move: only the side to move changes.
  if (sameBoard(before, after)) return { san: '--', color: side, from: -1, to: -1, legal: true };
  if (countKings(before)) {
    const other = side === 'w' ? 'b' : 'w';
    for (const s of [side, other]) {
      const m = legalMove(before, after, s);
      if (m) return { san: m.san, color: s, from: m.from, to: m.to, legal: true };
    }
  }
  const d = describeChange(before, after);
  return { san: d.san, color: d.color || side, from: d.from, to: d.to, legal: false };
}
