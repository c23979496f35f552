// A live event played into a PGN file the way relay software writes it: every
// board of the current round plays one ply a step, results at the end of each
// round, the whole file rewritten each time. Shared by the live-event test and
// its benchmark.

import { createRequire } from 'node:module';
import { renameSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { WEB } from '../../web/test/browser/harness.mjs';

const { Chess } = createRequire(join(WEB, 'package.json'))('chess.js');

// A deterministic event: every board of the current round plays one ply a step.
export class Event {
  constructor(boards) {
    this.boards = boards;
    this.games = [];
    this.seed = 12345;
  }
  random(n) {
    this.seed = (this.seed * 1103515245 + 12345) % 2147483648;
    return this.seed % n;
  }
  startRound(round) {
    for (let board = 1; board <= this.boards; board++) {
      this.games.push({ round, board, chess: new Chess(), result: '*' });
    }
  }
  // boards: the boards that move (all when not given).
  step(round, boards = null) {
    for (const game of this.games.filter((g) => g.round === round && g.result === '*' && (!boards || boards.has(g.board)))) {
      const moves = game.chess.moves();
      if (!moves.length) game.result = game.chess.isCheckmate() ? (game.chess.turn() === 'w' ? '0-1' : '1-0') : '1/2-1/2';
      else game.chess.move(moves[this.random(moves.length)]);
    }
  }
  endRound(round) {
    for (const game of this.games.filter((g) => g.round === round && g.result === '*')) {
      game.result = ['1-0', '0-1', '1/2-1/2'][this.random(3)];
    }
  }
  text() {
    return this.games
      .map((g) => {
        const tags = [
          ['Event', 'Club Live Open'],
          ['Round', String(g.round)],
          ['White', `White ${g.round}.${g.board}`],
          ['Black', `Black ${g.round}.${g.board}`],
          ['Result', g.result],
        ];
        const moves = g.chess.history().map((san, i) => (i % 2 === 0 ? `${i / 2 + 1}. ${san}` : san));
        return `${tags.map(([k, v]) => `[${k} "${v}"]`).join('\n')}\n\n${[...moves, g.result].join(' ')}\n`;
      })
      .join('\n');
  }
}

// Writes as relay software does: in place, by a rename, or in two bursts.
export async function writePgn(pgn, text, step) {
  if (step % 3 === 1) {
    writeFileSync(`${pgn}.new`, text);
    renameSync(`${pgn}.new`, pgn);
  } else if (step % 3 === 2) {
    const half = Math.floor(text.length / 2);
    writeFileSync(pgn, text.slice(0, half));
    await sleep(300); // a file mid-write: the quiet second keeps it from being published
    writeFileSync(pgn, text);
  } else {
    writeFileSync(pgn, text);
  }
}

