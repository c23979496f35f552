// Position codes of the game data files. "ffen" lists a whole board and
// "ffenu" the squares changed since the previous ply: a decimal number skips
// that many squares (a8 ... h8, a7 ... h1), a letter puts that piece on the
// square under the cursor ('.' empties it) and moves on by one.

/** @typedef {import('./types.js').Board} Board */

export const FILES = 'abcdefgh';
const PIECES = 'PNBRQKpnbrqk';

/** @returns {Board} */
export function emptyBoard() {
  return new Array(64).fill('');
}

/** Plays an update code on a copy of board. Unknown characters are skipped. */
export function applyCode(board, code) {
  const next = board.slice();
  let sq = 0;
  for (let i = 0; i < code.length && sq < 64;) {
    const c = code[i];
    if (c >= '0' && c <= '9') {
      let n = 0;
      while (i < code.length && code[i] >= '0' && code[i] <= '9') n = n * 10 + (code.charCodeAt(i++) - 48);
      sq += n;
      continue;
    }
    if (c === '.') next[sq++] = '';
    else if (PIECES.includes(c)) next[sq++] = c;
    i++;
  }
  return next;
}

/** The board a full-board code describes. */
export function decodeFfen(code) {
  return applyCode(emptyBoard(), code);
}

/** Square name of index i (0 = a8, 63 = h1). */
export function squareName(i) {
  return FILES[i % 8] + (8 - (i >> 3));
}

/** The piece placement field of a FEN text. */
export function placement(board) {
  let out = '';
  for (let row = 0; row < 8; row++) {
    let empty = 0;
    for (let col = 0; col < 8; col++) {
      const p = board[row * 8 + col];
      if (!p) {
        empty++;
        continue;
      }
      if (empty) out += empty;
      empty = 0;
      out += p;
    }
    if (empty) out += empty;
    if (row < 7) out += '/';
  }
  return out;
}

/**
 * Which side moves first after a FEN tag, decided as the converter decides it:
 * black, unless a "w" stands in the text after the board field (a letter a-h
 * there takes the next character along, as an en-passant square).
 */
export function fenSideToMove(fen) {
  let i = 0;
  for (let sq = 0, n = 0; i < fen.length && sq < 64; i++) {
    const c = fen[i];
    if (c >= '0' && c <= '9') {
      sq += c.charCodeAt(0) - 48;
      n += c.charCodeAt(0) - 48;
      continue;
    }
    n++;
    if (c === '/' || c === '\\' || c === '|') {
      if (n <= 8) sq = ((sq >> 3) + 1) * 8;
      n = 0;
    } else if (PIECES.includes(c)) {
      sq++;
    }
  }
  for (; i < fen.length; i++) {
    const c = fen[i];
    if (c >= 'a' && c <= 'h') i++;
    else if (c === 'w') return 'w';
  }
  return 'b';
}

/** The full move number of a FEN text, 1 when absent or unreadable. */
export function fenMoveNumber(fen) {
  const fields = fen.trim().split(/\s+/);
  const n = fields.length >= 6 ? parseInt(fields[5], 10) : NaN;
  return n > 0 ? n : 1;
}
