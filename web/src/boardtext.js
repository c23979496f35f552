// The text board's answers about a position: what stands on a square, where
// the pieces of a kind stand, a file or rank read in order, the last move and
// the clocks; and the little language of its command box.

import { FILES, squareName } from './codes.js';
import { PIECE_NAMES, pieceWords, moveName, sideToMove } from './speech.js';

/** Square index (0 = a8) of a square name such as "e4". */
export const squareIndex = (name) => (8 - Number(name[1])) * 8 + FILES.indexOf(name[0]);

/** "e4, white pawn" or "e4, empty". */
export function squareText(board, sq) {
  return `${squareName(sq)}, ${board[sq] ? pieceWords(board[sq]) : 'empty'}`;
}

/** Where the pieces of one kind (a letter of either case) stand: "Knights: white c3, f3; black c6.". */
export function piecesOf(board, letter) {
  const kind = letter.toLowerCase();
  const at = (p) => board.flatMap((x, i) => (x === p ? [squareName(i)] : [])).sort();
  const [white, black] = [at(kind.toUpperCase()), at(kind)];
  const plural = `${PIECE_NAMES[kind]}s`;
  if (!white.length && !black.length) return `No ${plural}.`;
  return `${plural[0].toUpperCase()}${plural.slice(1)}: white ${white.join(', ') || 'none'}; black ${black.join(', ') || 'none'}.`;
}

/** A file ("e", read from rank 8 down) or rank ("4", read from a to h), empty squares in runs. */
export function scan(board, line) {
  const isFile = FILES.includes(line);
  const names = isFile ? [8, 7, 6, 5, 4, 3, 2, 1].map((r) => line + r) : [...FILES].map((f) => f + line);
  const parts = [];
  let empty = [];
  const flush = () => {
    if (empty.length) parts.push(empty.length === 1 ? `${empty[0]} empty` : `${empty[0]} to ${empty.at(-1)} empty`);
    empty = [];
  };
  for (const name of names) {
    const p = board[squareIndex(name)];
    if (!p) empty.push(name);
    else {
      flush();
      parts.push(`${name} ${pieceWords(p)}`);
    }
  }
  flush();
  return `${isFile ? `${line}-file` : `Rank ${line}`}: ${parts.join(', ')}.`;
}

/** The last move and the side to move. */
export function lastMove(node, mode) {
  return `${node.san ? `Last move ${moveName(node, mode)}.` : 'Start position.'} ${sideToMove(node)} to move.`;
}

/** The latest clock time of each side up to node `cursor` of a game. */
export function clocks(game, cursor) {
  const found = {};
  for (let id = cursor; id >= 0 && !(found.w && found.b); id = game.nodes[id].prev) {
    const node = game.nodes[id];
    const clock = node.notes.find((n) => n.clock)?.clock;
    if (clock && node.san && !found[node.color]) found[node.color] = clock;
  }
  if (!found.w && !found.b) return 'No clock times up to this move.';
  return `Clocks: White ${found.w ?? 'not recorded'}, Black ${found.b ?? 'not recorded'}.`;
}

export const COMMAND_HELP =
  'Commands: p and a piece letter lists where those pieces stand (p N: the knights); ' +
  's and a file or rank scans it (s e, s 4); a square name reads it (e4); l: the last move; t: the clocks; h: this help.';

/**
 * The answer to one command of the command box about the position at node
 * `cursor` of game; mode is how moves are spoken.
 */
export function runCommand(text, game, cursor, mode) {
  const t = text.trim().toLowerCase();
  if (!t) return '';
  if (/^(h|help|\?)$/.test(t)) return COMMAND_HELP;
  const node = game?.nodes[cursor];
  if (!node) return 'No game is shown.';
  let m;
  if ((m = /^p\s*([kqrbnp])$/.exec(t))) return piecesOf(node.board, m[1]);
  if ((m = /^s\s*([a-h1-8])$/.exec(t))) return scan(node.board, m[1]);
  if (/^[a-h][1-8]$/.test(t)) return squareText(node.board, squareIndex(t));
  if (t === 'l') return lastMove(node, mode);
  if (t === 't') return clocks(game, cursor);
  return `Unknown command "${text.trim()}". ${COMMAND_HELP}`;
}
