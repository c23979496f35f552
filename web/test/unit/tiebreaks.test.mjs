import { test } from 'node:test';
import assert from 'node:assert/strict';
import { eventTables, roundBoard } from '../../src/tournament.js';
import { ratingDifference, parseOrder, DEFAULT_ORDER } from '../../src/tiebreaks.js';
import { parseHeaders } from '../../src/headers.js';

const game = (id, white, black, result) => `<game id="${id}" whiteplayer="${white}" blackplayer="${black}" result="${result}"   />\n`;
// One event; rounds as [name, [[white, black, result], ...]], games numbered in order.
function event(rounds) {
  let id = 0;
  const body = rounds
    .map(([name, games]) => `<round roundname="${name}"  >\n${games.map((g) => game(++id, ...g)).join('')}</round>\n`)
    .join('');
  return parseHeaders(`<chessgames gamesperfile="5"><tourney event="Open"  >\n${body}</tourney>\n</chessgames>`).events[0];
}
const rows = (t, keys) => t.standings.map((p) => [p.rank, p.name, p.points, ...keys.map((k) => p.tb[k])]);

test('round-robins: direct encounter, then Sonneborn-Berger, then wins with Black', () => {
  // A and B drew and tie on 2: DE (½ each) cannot part them; SB: A = ½·2 + 1·C(1½) + ½·D(½)
  // = 2.75, B = ½·2 + 1·D(½) + ½·C(1½) = 2.25.
  const drawn = eventTables(
    event([
      [
        '1',
        [
          ['A', 'B', '1/2-1/2'],
          ['C', 'D', '1-0'],
        ],
      ],
      [
        '2',
        [
          ['A', 'C', '1-0'],
          ['B', 'D', '1-0'],
        ],
      ],
      [
        '3',
        [
          ['D', 'A', '1/2-1/2'],
          ['C', 'B', '1/2-1/2'],
        ],
      ],
    ]),
  );
  assert.equal(drawn.format, 'roundRobin');
  assert.deepEqual(drawn.order, DEFAULT_ORDER.roundRobin);
  assert.deepEqual(rows(drawn, ['DE', 'SB']), [
    [1, 'A', 2, 0.5, 2.75],
    [2, 'B', 2, 0.5, 2.25],
    [3, 'C', 1.5, null, 1.5],
    [4, 'D', 0.5, null, 1],
  ]);
  // A beat B, B beat C, C beat A, all beat D: DE, SB and wins are equal; C
  // won no game with Black, A and B one each and stay tied.
  const cycle = event([
    [
      '1',
      [
        ['A', 'B', '1-0'],
        ['C', 'D', '1-0'],
      ],
    ],
    [
      '2',
      [
        ['B', 'C', '1-0'],
        ['D', 'A', '0-1'],
      ],
    ],
    [
      '3',
      [
        ['C', 'A', '1-0'],
        ['D', 'B', '0-1'],
      ],
    ],
  ]);
  assert.deepEqual(rows(eventTables(cycle), ['DE', 'SB', 'WON', 'BWG']), [
    [1, 'A', 2, 1, 2, 2, 1],
    [1, 'B', 2, 1, 2, 2, 1],
    [3, 'C', 2, 1, 2, 2, 0],
    [4, 'D', 0, null, 0, 0, 0],
  ]);
  // Direct encounter parts two players who met: A beat B in a 4-player event.
  const met = eventTables(
    event([
      [
        '1',
        [
          ['A', 'B', '1-0'],
          ['C', 'D', '1/2-1/2'],
        ],
      ],
      [
        '2',
        [
          ['C', 'A', '1-0'],
          ['B', 'D', '1-0'],
        ],
      ],
      [
        '3',
        [
          ['A', 'D', '1/2-1/2'],
          ['B', 'C', '1-0'],
        ],
      ],
    ]),
    new Map(),
    { order: ['DE'] },
  );
  assert.deepEqual(rows(met, ['DE']), [
    [1, 'B', 2, null],
    [2, 'C', 1.5, 1],
    [3, 'A', 1.5, 0],
    [4, 'D', 1, null],
  ]);
});

// Seven players, three rounds: G has a full-point bye, then wins by forfeit;
// D takes a half-point bye; C loses by forfeit and is absent in round 3.
const SWISS = [
  [
    '1',
    [
      ['A', 'B', '1-0'],
      ['C', 'D', '1/2-1/2'],
      ['E', 'F', '0-1'],
      ['G', 'BYE', '1-0'],
    ],
  ],
  [
    '2',
    [
      ['F', 'A', '1/2-1/2'],
      ['G', 'C', '+-'],
      ['B', 'E', '1-0'],
      ['D', 'bye', '1/2-1/2'],
    ],
  ],
  [
    '3',
    [
      ['A', 'G', '1-0'],
      ['F', 'B', '0-1'],
      ['E', 'D', '1-0'],
    ],
  ],
];

test('a Swiss with byes, a forfeit and an absence: every tie-break worked by hand', () => {
  // Adjusted scores (unplayed rounds as draws): A 2½, B 2, C 1½, D 1, E 1, F 1½, G 1.
  // Own unplayed rounds count the player's own score; voluntary ones are cut first.
  const ratings = new Map(Object.entries({ A: '2000', B: '1900', C: '1800', D: '1700', E: '1600', F: '1500' }));
  const t = eventTables(event(SWISS), ratings);
  assert.equal(t.format, 'swiss');
  assert.deepEqual(t.order, DEFAULT_ORDER.swiss);
  assert.deepEqual(rows(t, ['BH-C1', 'BH', 'BH-M1', 'SB', 'WON', 'BWG', 'PS', 'ARO', 'TPR']), [
    // A: B 2, F 1½, G 1; SB 2 + ¾ + 1; ARO (1900 + 1500) / 2, 75 % -> +193
    [1, 'A', 2.5, 3.5, 4.5, 1.5, 3.75, 2, 0, 5, 1700, 1893],
    // G: two unplayed rounds won, each counted as an opponent of 2 points, then A 2½
    [2, 'G', 2, 4.5, 6.5, 2, 4, 0, 0, 5, 2000, 1200],
    // B: A 2½, E 1, F 1½; 2/3 -> 67 % -> +125
    [3, 'B', 2, 4, 5, 1.5, 2.5, 2, 1, 3, 1700, 1825],
    // F: 1½ of 3 against 1600, 2000, 1900: 50 % -> the average itself
    [4, 'F', 1.5, 4.5, 5.5, 2, 2.25, 1, 1, 4, 1833, 1833],
    // E and D tie on 1; D's half-point bye (his own 1) is cut first.
    [5, 'E', 1, 3.5, 4.5, 1.5, 1, 1, 0, 1, 1700, 1575],
    [6, 'D', 1, 2.5, 3.5, 1, 1.25, 0, 0, 2.5, 1700, 1507],
    // C: D 1, then two unplayed rounds of his own ½.
    [7, 'C', 0.5, 1.5, 2, 0.5, 0.5, 0, 0, 1.5, 1700, 1700],
  ]);
  // Another order: games won part B from G and E from D the other way.
  assert.deepEqual(
    eventTables(event(SWISS), ratings, { order: ['WON'] }).standings.map((p) => [p.rank, p.name]),
    [
      [1, 'A'],
      [2, 'B'],
      [3, 'G'],
      [4, 'F'],
      [5, 'E'],
      [6, 'D'],
      [7, 'C'],
    ],
  );
});

test('standings after round 2 leave the later rounds out, and a bye is not a player', () => {
  // After two rounds: G 2 (two unplayed rounds of his own 2); A and F 1½ tie on BH-C1
  // (1½), A leads on BH (2½ to 1½); B and D 1: B's BH-C1 is A 1½ (E's 0 cut), D's is
  // C 1 (his bye cut); C's forfeit loss (his own ½) is cut before D's 1.
  const t = eventTables(event(SWISS), new Map(), { upto: 2 });
  assert.equal(t.upto, 2);
  assert.deepEqual(rows(t, ['BH-C1', 'BH']), [
    [1, 'G', 2, 2, 4],
    [2, 'A', 1.5, 1.5, 2.5],
    [3, 'F', 1.5, 1.5, 1.5],
    [4, 'B', 1, 1.5, 1.5],
    [5, 'D', 1, 1, 2],
    [6, 'C', 0.5, 1, 1.5],
    [7, 'E', 0, 1.5, 2.5],
  ]);
  assert.deepEqual(t.standings.find((p) => p.name === 'A').progress, [1, 1.5]);
  assert.equal(t.players.has('BYE'), false);
});

test('round names with boards, the rating table and chosen orders', () => {
  assert.deepEqual(['3.5', ' 12.01 ', '3', 'Final', '1.2.3'].map(roundBoard), [
    { round: '3', board: 5 },
    { round: '12', board: 1 },
    { round: '3', board: null },
    { round: 'Final', board: null },
    { round: '1.2.3', board: null },
  ]);
  assert.deepEqual([1, 0.995, 0.75, 0.666, 0.5, 0.25, 0].map(ratingDifference), [800, 800, 193, 125, 0, -193, -800]);
  assert.deepEqual(parseOrder('SB,XX,BH,SB'), ['SB', 'BH']);
  // Boards of a round come in board order, whatever the file's order.
  const t = eventTables(
    event([
      ['1.2', [['C', 'D', '1-0']]],
      ['1.1', [['A', 'B', '0-1']]],
    ]),
  );
  assert.deepEqual(
    t.rounds.map((r) => [r.name, r.games.map((g) => [g.board, g.white])]),
    [
      [
        '1',
        [
          [1, 'A'],
          [2, 'C'],
        ],
      ],
    ],
  );
});
