// Move names. The game data files hold positions only, so the move of a ply is
// found again: the legal move that turns one position into the next, named in
// SAN. Positions carry no castling rights or en-passant square: along a line
// they follow from the moves named before; elsewhere (a variation's start, a
// ply no legal move explained) they are inferred from the two boards. When no
// legal move explains the change (no kings, a castling the converter played
// anyway, ...) the move is named by its squares.

import { squareName } from './codes.js';

/** @typedef {import('./types.js').Board} Board */

const isWhite = (p) => p !== '' && p === p.toUpperCase();
const colorOf = (p) => (p === '' ? '' : isWhite(p) ? 'w' : 'b');
const OTHER = { w: 'b', b: 'w' };
const LETTERS = { w: { p: 'P', n: 'N', b: 'B', r: 'R', q: 'Q', k: 'K' }, b: { p: 'p', n: 'n', b: 'b', r: 'r', q: 'q', k: 'k' } };
// Steps as [rows, columns]; squares are numbered a8 = 0 ... h1 = 63, row 0
// being the eighth rank.
const KNIGHT_STEPS = [-2, -1, -2, 1, -1, -2, -1, 2, 1, -2, 1, 2, 2, -1, 2, 1];
const STRAIGHT = [-1, 0, 1, 0, 0, -1, 0, 1];
const DIAGONAL = [-1, -1, -1, 1, 1, -1, 1, 1];
const KING_STEPS = [...STRAIGHT, ...DIAGONAL];
const PAWN_SIDES = [0, -1, 0, 1];
const PIECE_STEPS = { n: KNIGHT_STEPS, b: DIAGONAL, r: STRAIGHT, q: KING_STEPS, k: KING_STEPS };
const onBoard = (row, col) => row >= 0 && row < 8 && col >= 0 && col < 8;

// Whether piece `p` stands a step (dr, dc) of `steps` away from (row, col).
function stepsHold(b, row, col, steps, p) {
  for (let i = 0; i < steps.length; i += 2) {
    const r = row + steps[i];
    const c = col + steps[i + 1];
    if (onBoard(r, c) && b[r * 8 + c] === p) return true;
  }
  return false;
}

// Whether the first piece along one of the `rays` from (row, col) is `p` or `q`.
function raysHold(b, row, col, rays, p, q) {
  for (let i = 0; i < rays.length; i += 2) {
    const dr = rays[i];
    const dc = rays[i + 1];
    for (let r = row + dr, c = col + dc; onBoard(r, c); r += dr, c += dc) {
      const found = b[r * 8 + c];
      if (found === p || found === q) return true;
      if (found) break;
    }
  }
  return false;
}

/** Whether a piece of `by` attacks square sq of board b. */
function attacked(b, sq, by) {
  const L = LETTERS[by];
  const row = sq >> 3;
  const col = sq & 7;
  const pawnRow = by === 'w' ? row + 1 : row - 1; // where a pawn attacking sq stands
  return (
    stepsHold(b, pawnRow, col, PAWN_SIDES, L.p) ||
    stepsHold(b, row, col, KNIGHT_STEPS, L.n) ||
    stepsHold(b, row, col, KING_STEPS, L.k) ||
    raysHold(b, row, col, STRAIGHT, L.r, L.q) ||
    raysHold(b, row, col, DIAGONAL, L.b, L.q)
  );
}

const inCheck = (b, side) => {
  const king = b.indexOf(LETTERS[side].k);
  return king >= 0 && attacked(b, king, OTHER[side]);
};

// Whether the knight, bishop, rook, queen or king on `from` reaches `to` by
// its moves (castling aside), the squares between empty.
function reaches(b, from, to) {
  const kind = b[from].toLowerCase();
  const dr = (to >> 3) - (from >> 3);
  const dc = (to & 7) - (from & 7);
  const adr = Math.abs(dr);
  const adc = Math.abs(dc);
  if (kind === 'n') return adr * adc === 2;
  if (kind === 'k') return Math.max(adr, adc) === 1;
  const straight = (dr === 0) !== (dc === 0);
  const diagonal = adr === adc && adr > 0;
  if (!((kind === 'r' && straight) || (kind === 'b' && diagonal) || (kind === 'q' && (straight || diagonal)))) return false;
  const step = Math.sign(dr) * 8 + Math.sign(dc);
  for (let sq = from + step; sq !== to; sq += step) if (b[sq]) return false;
  return true;
}

// Whether the pawn of `side` on `from` moves to `to`: a step or, from its
// first rank, two onto empty squares; a capture, or one en passant onto `ep`.
function pawnReaches(b, from, to, side, ep) {
  const dir = side === 'w' ? -1 : 1;
  const dr = (to >> 3) - (from >> 3);
  const dc = (to & 7) - (from & 7);
  if (dc === 0) {
    if (b[to]) return false;
    return dr === dir || (dr === 2 * dir && from >> 3 === (side === 'w' ? 6 : 1) && !b[from + 8 * dir]);
  }
  return Math.abs(dc) === 1 && dr === dir && (b[to] !== '' || squareName(to) === ep);
}

function castlingRights(b) {
  let r = '';
  if (b[60] === 'K') r += (b[63] === 'R' ? 'K' : '') + (b[56] === 'R' ? 'Q' : '');
  if (b[4] === 'k') r += (b[7] === 'r' ? 'k' : '') + (b[0] === 'r' ? 'q' : '');
  return r;
}

// The rights left after a move from -> to: a king's move ends its side's,
// a move from or onto a rook's corner that corner's.
const RIGHTS_AT = { 60: 'KQ', 4: 'kq', 63: 'K', 56: 'Q', 7: 'k', 0: 'q' };
function rightsAfter(rights, b, from, to) {
  let left = rights;
  for (const sq of [from, to]) for (const r of RIGHTS_AT[sq] ?? '') left = left.replace(r, '');
  if (b[from] === 'K') left = left.replace(/[KQ]/g, '');
  if (b[from] === 'k') left = left.replace(/[kq]/g, '');
  return left;
}

// Whether the king of `side` castles from -> to: the right, the squares
// between empty, and neither its square nor the one it crosses attacked (where
// it lands, the check after the move tells).
function castles(b, from, to, side, rights) {
  const home = side === 'w' ? 60 : 4;
  if (from !== home || Math.abs(to - from) !== 2) return false;
  const kingSide = to > from;
  if (!rights.includes(side === 'w' ? (kingSide ? 'K' : 'Q') : kingSide ? 'k' : 'q')) return false;
  const between = kingSide ? [from + 1, from + 2] : [from - 1, from - 2, from - 3];
  const foe = OTHER[side];
  return between.every((sq) => !b[sq]) && !attacked(b, from, foe) && !attacked(b, kingSide ? from + 1 : from - 1, foe);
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

// One king of each side. (The array's own searches: a board is read for
// every ply, mostly by code not yet compiled.)
const oneKingEach = (b) => ['K', 'k'].every((k) => b.indexOf(k) >= 0 && b.indexOf(k) === b.lastIndexOf(k));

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

const sameBoard = (a, b) => a.join() === b.join();

// SAN's disambiguation among the other pieces of the kind that legally reach `to`.
function disambiguation(b, from, to, side) {
  let rivals = 0;
  let sameRow = false;
  let sameCol = false;
  for (let sq = 0; sq < 64; sq++) {
    if (sq === from || b[sq] !== b[from] || !reaches(b, sq, to) || inCheck(play(b, sq, to), side)) continue;
    rivals++;
    sameRow ||= sq >> 3 === from >> 3;
    sameCol ||= (sq & 7) === (from & 7);
  }
  const name = squareName(from);
  if (!rivals) return '';
  return sameRow && sameCol ? name : sameCol ? name[1] : name[0];
}

// Whether `side` has a legal move on board b (en passant onto ep; castling
// aside: this is asked of a side in check).
function canMove(b, side, ep) {
  const legal = (from, to) => colorOf(b[to]) !== side && !inCheck(play(b, from, to), side);
  for (let from = 0; from < 64; from++) {
    if (colorOf(b[from]) !== side) continue;
    const kind = b[from].toLowerCase();
    const row = from >> 3;
    const col = from & 7;
    if (kind === 'p') {
      const dir = side === 'w' ? -8 : 8;
      for (const to of [from + dir - 1, from + dir, from + dir + 1, from + 2 * dir]) {
        if (to >= 0 && to < 64 && Math.abs((to & 7) - col) <= 1 && pawnReaches(b, from, to, side, ep) && legal(from, to)) return true;
      }
      continue;
    }
    const steps = PIECE_STEPS[kind];
    const slides = 'rbq'.includes(kind);
    for (let i = 0; i < steps.length; i += 2) {
      for (let r = row + steps[i], c = col + steps[i + 1]; onBoard(r, c); r += steps[i], c += steps[i + 1]) {
        if (legal(from, r * 8 + c)) return true;
        if (b[r * 8 + c] || !slides) break;
      }
    }
  }
  return false;
}

// "+" or "#" after a move of `side` that left board b, the foe to move
// (en passant possible onto ep).
const checkSuffix = (b, side, ep) => (!inCheck(b, OTHER[side]) ? '' : canMove(b, OTHER[side], ep) ? '+' : '#');

// The rights and en-passant square of the position a line stands on after
// its last move named (`board`, `side` to move), when known.
let lineState = null;

/** The legal move of `side` from before to after (which differ on squares `changed`), with its SAN, or null. */
function legalMove(before, after, side, changed) {
  // The squares the side left and reached; a king that moved names a castling.
  const left = changed.filter((sq) => colorOf(before[sq]) === side);
  const reached = changed.filter((sq) => colorOf(after[sq]) === side);
  const king = LETTERS[side].k;
  const from = left.find((sq) => before[sq] === king) ?? (left.length === 1 ? left[0] : undefined);
  if (from === undefined) return null;
  const to = reached.find((sq) => after[sq] === before[from]) ?? (reached.length === 1 ? reached[0] : undefined);
  if (to === undefined) return null;
  const promotion = after[to] !== before[from] ? after[to].toLowerCase() : undefined;
  if (!sameBoard(play(before, from, to, promotion), after)) return null;

  // Along a line the rights and en-passant square follow from its moves.
  const known = lineState?.board === before && lineState.side === side ? lineState : null;
  const rights = known ? known.rights : castlingRights(before);
  const ep = known ? known.ep : enPassantSquare(before, after, side);
  lineState = null;

  const kind = before[from].toLowerCase();
  const lastRow = side === 'w' ? 0 : 7;
  if (colorOf(before[to]) === side || inCheck(after, side)) return null;
  const castling = kind === 'k' && castles(before, from, to, side, rights);
  if (kind === 'p') {
    if (!pawnReaches(before, from, to, side, ep)) return null;
    if ((to >> 3 === lastRow) !== Boolean(promotion) || (promotion && !'qrbn'.includes(promotion))) return null;
  } else if (promotion || !(castling || reaches(before, from, to))) return null;

  const capture = before[to] !== '' || (kind === 'p' && from % 8 !== to % 8);
  let san;
  if (castling) san = to > from ? 'O-O' : 'O-O-O';
  else if (kind === 'p')
    san = `${capture ? `${squareName(from)[0]}x` : ''}${squareName(to)}${promotion ? `=${promotion.toUpperCase()}` : ''}`;
  else san = `${kind.toUpperCase()}${disambiguation(before, from, to, side)}${capture ? 'x' : ''}${squareName(to)}`;
  const doubleStep = kind === 'p' && Math.abs(to - from) === 16;
  const nextEp = doubleStep ? squareName((from + to) / 2) : '-';
  san += checkSuffix(after, side, nextEp);
  lineState = { board: after, side: OTHER[side], rights: rightsAfter(rights, before, from, to), ep: nextEp };
  return { san, from, to };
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
  const changed = [];
  for (let sq = 0; sq < 64; sq++) if (before[sq] !== after[sq]) changed.push(sq);
  // A ply that changes nothing is a null move: only the side to move changes.
  if (!changed.length) return { san: '--', color: side, from: -1, to: -1, legal: true };
  if (oneKingEach(before)) {
    for (const s of [side, OTHER[side]]) {
      const m = legalMove(before, after, s, changed);
      if (m) return { san: m.san, color: s, from: m.from, to: m.to, legal: true };
    }
  }
  const d = describeChange(before, after);
  return { san: d.san, color: d.color || side, from: d.from, to: d.to, legal: false };
}
