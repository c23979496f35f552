import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  eventTables,
  crossGrid,
  roundGrid,
  playerIndex,
  playerEvents,
  whiteScore,
  roundKey,
  compareRounds,
  pointsText,
} from '../../src/tournament.js';
import { parseHeaders } from '../../src/headers.js';
import { parseNote } from '../../src/annotations.js';
import { buildGame } from '../../src/model.js';
import { parseGameElement } from '../../src/gamedata.js';
import { gamePgn, pgnFileName } from '../../src/pgn.js';

const game = (id, white, black, result) => `<game id="${id}" whiteplayer="${white}" blackplayer="${black}" result="${result}"   />\n`;
const headers = (rounds) =>
  `<?xml version="1.0" encoding="UTF-8" ?>\n<chessgames gamesperfile="5"><tourney event="Club Championship"  >\n${rounds
    .map(([name, games]) => `<round roundname="${name}"  >\n${games.map((g) => game(...g)).join('')}</round>\n`)
    .join('')}</tourney>\n</chessgames>`;

test('results: finished ones score, anything else is unfinished', () => {
  for (const [result, score] of [
    ['1-0', 1],
    ['0-1', 0],
    ['1/2-1/2', 0.5],
    ['*', null],
    ['(null)', null],
    ['', null],
    ['1-1', null],
  ])
    assert.equal(whiteScore(result), score, result);
  assert.deepEqual(['10', '2', '1', 'x', '3.1'].map(roundKey).sort(compareRounds), ['1', '2', '3', '10', 'x']);
  assert.deepEqual([0, 0.5, 2, 2.5].map(pointsText), ['0', '½', '2', '2½']);
});

test('a double round-robin: points, Sonneborn-Berger, shared ranks, a square grid', () => {
  // A beats B twice, B and C draw twice, A and C draw then C wins; one game unfinished.
  const catalogue = parseHeaders(
    headers([
      ['1', [[1, 'A', 'B', '1-0']]],
      ['2', [[2, 'B', 'C', '1/2-1/2']]],
      ['3', [[3, 'C', 'A', '1/2-1/2']]],
      ['4', [[4, 'B', 'A', '0-1']]],
      ['5', [[5, 'C', 'B', '1/2-1/2']]],
      ['6', [[6, 'A', 'C', '*']]],
    ]),
  );
  const t = eventTables(catalogue.events[0], new Map([['A', '2400']]));
  assert.equal(t.roundRobin, true);
  const rows = t.standings.map((p) => [p.rank, p.name, p.rating, p.points, p.played, p.sb]);
  // SB: A = 1*B(1) + 1*B(1) + ½*C(1½) = 2.75; C = ½*B + ½*B + ½*A(2½) = 2.25; B = ½*C + ½*C = 1.5
  assert.deepEqual(rows, [
    [1, 'A', '2400', 2.5, 3, 2.75],
    [2, 'C', '', 1.5, 3, 2.25],
    [3, 'B', '', 1, 4, 1.5],
  ]);
  const grid = crossGrid(t);
  assert.equal(grid[0][0], null);
  assert.deepEqual(
    grid[0][1].map((r) => [r.game.id, r.score, r.color]),
    [
      [3, 0.5, 'b'],
      [6, null, 'w'],
    ],
  );
  assert.deepEqual(
    grid[0][2].map((r) => r.game.id),
    [1, 4],
  );
});

test('a Swiss: player x round with opponent, colour and result; "2.3" is round 2', () => {
  const catalogue = parseHeaders(
    headers([
      [
        '1',
        [
          [1, 'A', 'B', '1-0'],
          [2, 'C', 'D', '0-1'],
          [3, 'E', 'F', '1/2-1/2'],
        ],
      ],
      ['2.1', [[4, 'D', 'A', '1/2-1/2']]],
      ['2.2', [[5, 'B', 'E', '1-0']]],
      ['2.3', [[6, 'F', 'C', '*']]],
    ]),
  );
  const t = eventTables(catalogue.events[0], new Map(), { order: ['SB'] });
  assert.equal(t.roundRobin, false);
  assert.deepEqual(
    t.rounds.map((r) => [r.name, r.games.map((g) => g.id)]),
    [
      ['1', [1, 2, 3]],
      ['2', [4, 5, 6]],
    ],
  );
  // SB: A = 1*B(1) + ½*D(1½) = 1.75; D = 1*C(0) + ½*A(1½) = 0.75; E and F tie.
  assert.deepEqual(
    t.standings.map((p) => [p.rank, p.name, p.points, p.played, p.sb]),
    [
      [1, 'A', 1.5, 2, 1.75],
      [2, 'D', 1.5, 2, 0.75],
      [3, 'B', 1, 2, 0.5],
      [4, 'E', 0.5, 2, 0.25],
      [4, 'F', 0.5, 1, 0.25],
      [6, 'C', 0, 1, 0],
    ],
  );
  const grid = roundGrid(t);
  assert.deepEqual(
    grid[0].map((cell) => cell.map((r) => [r.opponent, r.color, r.score])),
    [[['B', 'w', 1]], [['D', 'b', 0.5]]],
  );
  assert.deepEqual(
    grid[4].map((cell) => cell.map((r) => [r.opponent, r.color, r.score])),
    [[['E', 'b', 0.5]], [['C', 'w', null]]],
  );
});

test('the players index spans events', () => {
  const catalogue = parseHeaders(
    `<chessgames gamesperfile="5"><game id="1" whiteplayer="Ann" blackplayer="Bob" result="1-0" roundname="1" event="One"   />\n` +
      `<game id="2" whiteplayer="Bob" blackplayer="Ann" result="1/2-1/2" roundname="1" event="Two"   />\n` +
      `<game id="3" whiteplayer="(null)" blackplayer="Ann" result="*" roundname="2" event="Two"   />\n</chessgames>`,
  );
  const index = playerIndex(catalogue);
  assert.deepEqual(
    index.map((p) => [p.name, p.points, p.played, p.games.length, [...p.events]]),
    [
      ['?', 0, 0, 1, ['Two']],
      ['Ann', 1.5, 2, 3, ['One', 'Two']],
      ['Bob', 0.5, 2, 2, ['One', 'Two']],
    ],
  );
});

test('arrows and coloured squares are read from comments and kept out of the text', () => {
  const note = parseNote('[%cal Gc2c3,Rc3d4] Strong. [%csl Ge4,Yx9] [%clk 0:01:00]');
  assert.equal(note.text, 'Strong.');
  assert.equal(note.clock, '0:01:00');
  assert.deepEqual(note.arrows, [
    { color: 'green', from: 50, to: 42 },
    { color: 'red', from: 42, to: 35 },
  ]);
  assert.deepEqual(note.squares, [{ color: 'green', square: 36 }]);
});

test('PGN of a game: tags, numbers, glyphs, comments as written, variations', () => {
  const element =
    '<game id="1"><plies type="ffenu">rnbqkbnrpppppppp32PPPPPPPPRNBQKBNR </plies><comment>[Event "x"]\n[White "Ann Co"]\n\n</comment>' +
    '<plies type="ffenu">36P15. </plies><comment>$1</comment><plies type="ffenu">12.15p </plies><comment> good [%cal Ge2e4] </comment><plies type="ffenu"></plies>' +
    '<variation ffen="rnbqkbnrpppppppp20P11PPPP1PPPRNBQKBNR"><plies type="ffenu">10.15p 45N16. </plies></variation>' +
    '<plies type="ffenu">45N16. </plies></game>';
  const g = buildGame(1, parseGameElement(element));
  assert.equal(g.nodes[g.mainLine[2]].marks.length, 1);
  assert.equal(gamePgn(g), '[Event "x"]\n[White "Ann Co"]\n\n1. e4 $1 e5 { good [%cal Ge2e4] } (1... c5 2. Nf3) 2. Nf3 *\n\n');
  assert.equal(pgnFileName('Linares 2002 / R1: "A"'), 'Linares_2002_R1_A.pgn');
  assert.equal(pgnFileName('¿?'), 'games.pgn');
});

test("a player's facts come from the catalogue's optional fields; results by event with performance", () => {
  const g = (id, event, white, black, result, more = {}) => ({ id, event, round: '1', white, black, result, ...more });
  const catalogue = {
    games: [
      g(1, 'One', 'Ann', 'Bob', '1-0', { whiteElo: '2400', blackElo: '2200', whiteTitle: 'GM', whiteFideId: '1503014', whiteFed: 'NOR' }),
      g(2, 'One', 'Cid', 'Ann', '1/2-1/2', { whiteElo: '2300', blackElo: '2400', blackTeam: 'Fjord' }),
      g(3, 'Two', 'Ann', 'BYE', '1-0'),
      g(4, 'Two', 'Ann', 'Dan', '*'),
    ],
  };
  const index = playerIndex(catalogue);
  assert.deepEqual(
    index.map((p) => p.name),
    ['Ann', 'Bob', 'Cid', 'Dan'],
  );
  const ann = index[0];
  assert.deepEqual(ann.info, { rating: '2400', title: 'GM', fideId: '1503014', fed: 'NOR', team: 'Fjord' });
  assert.deepEqual(index[3].info, {});
  // One: opponents 2200 and 2300 average 2250; 75 % -> +193. Change with K 10:
  // 10 × ((1 − 0.7597) + (½ − 0.6401)) = +1.0. Two: a bye scores but is no game played.
  assert.deepEqual(playerEvents(ann), [
    { event: 'One', games: 2, played: 2, points: 1.5, aro: 2250, performance: 2443, change: 1 },
    { event: 'Two', games: 2, played: 0, points: 1, aro: null, performance: null, change: null },
  ]);
  // Without ratings in the records, the ratings read from the games serve.
  const bob = index[1];
  assert.deepEqual(
    playerEvents(
      { ...bob, games: bob.games.map((r) => ({ ...r, game: { ...r.game, whiteElo: undefined, blackElo: undefined } })) },
      new Map([
        ['Ann', '2000'],
        ['Bob', '2000'],
      ]),
    ),
    [{ event: 'One', games: 1, played: 1, points: 0, aro: 2000, performance: 1200, change: -10 }],
  );
});
