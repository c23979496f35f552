import { test } from 'node:test';
import assert from 'node:assert/strict';
import { teamTables } from '../../src/teams.js';

let id = 0;
const g = (round, white, whiteTeam, black, blackTeam, result) => ({
  id: ++id,
  event: 'League',
  round,
  white,
  black,
  result,
  whiteTeam,
  blackTeam,
});

test('a team event: match points from board points, an unfinished match counts only its board points', () => {
  const games = [
    // Round 1: Fjord 1½–½ North; Oak 1–1 Pine.
    g('1.1', 'F1', 'Fjord', 'N1', 'North', '1-0'),
    g('1.2', 'N2', 'North', 'F2', 'Fjord', '1/2-1/2'),
    g('1.1', 'O1', 'Oak', 'P1', 'Pine', '0-1'),
    g('1.2', 'P2', 'Pine', 'O2', 'Oak', '0-1'),
    // Round 2: Fjord 1½–½ Oak (its board 2, listed first, makes Fjord the home team); North 1–1 Pine with board 3 still playing
    // (board 2 a forfeit won by Pine).
    g('2.2', 'F2', 'Fjord', 'O2', 'Oak', '1-0'),
    g('2.1', 'O1', 'Oak', 'F1', 'Fjord', '1/2-1/2'),
    g('2.1', 'N1', 'North', 'P1', 'Pine', '1-0'),
    g('2.2', 'P2', 'Pine', 'N2', 'North', '+-'),
    g('2.3', 'N3', 'North', 'P3', 'Pine', '*'),
    // Without both teams a game is no part of a match.
    g('2.4', 'X', '', 'Y', 'Pine', '1-0'),
  ];
  const t = teamTables(games);
  assert.deepEqual(
    t.teams.map((x) => [x.rank, x.name, x.matchPoints, x.boardPoints, x.played, x.won, x.drawn, x.lost]),
    [
      [1, 'Fjord', 4, 3, 2, 2, 0, 0],
      [2, 'Pine', 1, 2, 1, 0, 1, 0],
      [3, 'Oak', 1, 1.5, 2, 0, 1, 1],
      [4, 'North', 0, 1.5, 1, 0, 0, 1],
    ],
  );
  assert.deepEqual(
    t.rounds.map((r) => [
      r.name,
      r.matches.map((m) => [m.home, m.homePoints, m.awayPoints, m.away, m.finished, m.games.map((x) => x.board)]),
    ]),
    [
      [
        '1',
        [
          ['Fjord', 1.5, 0.5, 'North', true, [1, 2]],
          ['Oak', 1, 1, 'Pine', true, [1, 2]],
        ],
      ],
      [
        '2',
        [
          ['Fjord', 1.5, 0.5, 'Oak', true, [1, 2]],
          ['North', 1, 1, 'Pine', false, [1, 2, 3]],
        ],
      ],
    ],
  );
  assert.equal(teamTables(games.map((x) => ({ ...x, whiteTeam: undefined }))), null);
});
