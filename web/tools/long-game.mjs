// Prints a PGN game of N plies (default 300) of pseudo-random legal moves,
// with a comment every ten plies and a variation every twenty, for the
// window's benchmark (bench/viewer.sh).
//   node long-game.mjs [PLIES]

import { Chess } from 'chess.js';

const plies = Number(process.argv[2] ?? 300);
const chess = new Chess();
let seed = 12345;
const rand = (n) => (seed = (seed * 1103515245 + 12345) % 2 ** 31) % n;
let text = '';
for (let i = 0; i < plies; i++) {
  const moves = chess.moves();
  if (!moves.length) break; // a game over early is shorter
  const fen = chess.fen();
  const move = chess.move(moves[rand(moves.length)]);
  const number = Math.floor(i / 2) + 1;
  text += `${i % 2 === 0 ? `${number}. ` : ''}${move.san} `;
  // After Black's moves only, so that no move number is needed after them.
  if (i % 10 === 5) text += `{Comment ${i} [%clk 0:10:00] [%eval 0.3]} `;
  if (i % 20 === 7) {
    const alt = new Chess(fen);
    alt.move(moves[rand(moves.length)]);
    text += `(${number}... ${alt.history()[0]}) `;
  }
}
process.stdout.write(`[Event "Long game"]\n[White "Long, A"]\n[Black "Game, B"]\n[Result "*"]\n\n${text}*\n\n`);
