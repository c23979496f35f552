// A real Swiss event from the shared corpus: the Women's World Rapid
// Championship 2024 (110 players, 11 rounds, boards written "1.1" ... "1.28").
// Its top places are worked out below by hand from the games' tags.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { eventTables } from '../../src/tournament.js';

const CORPUS = process.env.QUORVEL_CORPUS_DIR || join(import.meta.dirname, '..', '..', '..', '..', 'shared', 'corpus');
const FILE = join(CORPUS, 'real', 'lichess-org__scalachess', 'FWWRC.pgn');

// The event as the catalogue holds it: rounds by name, each game with its
// players, result and the ratings its tags give.
function readEvent(text) {
  const rounds = new Map();
  let id = 0;
  for (const section of text.split(/\n(?=\[Event )/)) {
    const tag = (name) => new RegExp(`\\[${name} "([^"]*)"\\]`).exec(section)?.[1] ?? '';
    const round = tag('Round');
    if (!rounds.has(round)) rounds.set(round, { name: round, games: [] });
    rounds.get(round).games.push({
      id: ++id,
      white: tag('White'),
      black: tag('Black'),
      result: tag('Result'),
      round,
      whiteElo: tag('WhiteElo'),
      blackElo: tag('BlackElo'),
    });
  }
  return { name: 'FIDE Women’s World Rapid Championships 2024', rounds: [...rounds.values()], count: id };
}

test(
  'Women’s World Rapid 2024: the top places by Buchholz cut 1, then Buchholz',
  { skip: existsSync(FILE) ? false : `no corpus file ${FILE}` },
  () => {
    const t = eventTables(readEvent(readFileSync(FILE, 'utf8')));
    assert.equal(t.format, 'swiss');
    assert.equal(t.standings.length, 110);
    assert.equal(t.rounds.length, 11);
    // Koneru 8½ alone. Her opponents ended on 6, 5, 4, 4, 6, 5, 7, 6½, 8, 8 and 7½:
    // Buchholz 67, cut 1 (one of the 4s) 63.
    // On 8: Ju's opponents 5½ 7 7½ 6 6½ 8 8 8 8½ 8 7½ = 80½, cut 75; Lagno's 6 6½ 6 6½ 5 7 7½ 8 8 8½ 8
    // = 77, cut 72; Tan's 5½ 6½ 6 7½ 6½ 8 6½ 5 6 6½ 8 = 72, cut 67; Dronavalli's 5 6 6 4½ 6½ 7 5 6½ 7 8 8
    // = 69½, cut 65; Khamdamova's 5½ 5 4 7 5½ 6½ 5 7½ 7 7 8 = 68, cut 64; Kosteniuk's 4 4½ 6 6 5 6½ 8
    // 6½ 8 7 6 = 67½, cut 63½.
    assert.deepEqual(
      t.standings.slice(0, 7).map((p) => [p.rank, p.name, p.points, p.tb['BH-C1'], p.tb.BH]),
      [
        [1, 'Koneru, Humpy', 8.5, 63, 67],
        [2, 'Ju, Wenjun', 8, 75, 80.5],
        [3, 'Lagno, Kateryna', 8, 72, 77],
        [4, 'Tan, Zhongyi', 8, 67, 72],
        [5, 'Dronavalli, Harika', 8, 65, 69.5],
        [6, 'Khamdamova, Afruza', 8, 64, 68],
        [7, 'Kosteniuk, Alexandra', 8, 63.5, 67.5],
      ],
    );
    // Koneru: 7 wins, 4 of them with Black.
    const koneru = t.standings[0];
    assert.deepEqual([koneru.tb.WON, koneru.tb.BWG], [7, 4]);
    // Boards of a round come in order, "1.2" after "1.1" whatever the file's order.
    assert.ok(t.rounds[0].games.every((g, i, all) => i === 0 || g.board >= all[i - 1].board));
  },
);
