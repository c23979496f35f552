import { test } from 'node:test';
import assert from 'node:assert/strict';
import { parseEval, whiteShare, parseClock, clockText, gameSeries, evalAt, evalText } from '../../src/charts.js';

test('evaluations and clocks as numbers', () => {
  assert.deepEqual(['0.25', '-1.5', '#3', '#-2', '−0.4', '+2', 'abc', '', '1.2.3'].map(parseEval), [
    { pawns: 0.25 },
    { pawns: -1.5 },
    { mate: 3 },
    { mate: -2 },
    { pawns: -0.4 },
    { pawns: 2 },
    null,
    null,
    null,
  ]);
  assert.equal(whiteShare({ pawns: 0 }), 0.5);
  assert.ok(whiteShare({ pawns: 3 }) > 0.8 && whiteShare({ pawns: -3 }) < 0.2);
  assert.deepEqual([{ mate: 2 }, { mate: -1 }].map(whiteShare), [1, 0]);
  assert.deepEqual(['1:02:03', '5:07.2', '0:00:09', '90', '1:2', ''].map(parseClock), [3723, 307.2, 9, null, null, null]);
  assert.deepEqual([3723, 307, 9].map(clockText), ['1:02:03', '5:07', '0:09']);
  assert.deepEqual([{ pawns: 0.5 }, { pawns: -1.25 }, { pawns: 0 }, { mate: -3 }].map(evalText), ['+0.50', '−1.25', '0.00', '#−3']);
});

test("the main line's evaluations and clocks; variations and elapsed times are left out", () => {
  // Nodes 1-3 on the main line, node 4 in a variation.
  const node = (id, ply, color, depth = 0) => ({ id, ply, color, depth });
  const game = {
    nodes: [node(0, 0, 'b'), node(1, 1, 'w'), node(2, 2, 'b'), node(3, 3, 'w'), node(4, -1, 'w', 1)],
    mainLine: [0, 1, 2, 3],
    entries: [
      { move: 1 },
      { note: {}, node: 1, raw: '[%eval 0.3] [%clk 1:30:00]' },
      { move: 2 },
      { note: {}, node: 2, raw: '[%emt 0:00:05] good' },
      { variation: [{ move: 4 }, { note: {}, node: 4, raw: '[%eval 9]' }] },
      { move: 3 },
      { note: {}, node: 3, raw: '[%eval #-2,20] [%clk 1:29:00]' },
    ],
  };
  const series = gameSeries(game);
  assert.deepEqual(
    series.plies.map((p) => [p.node, p.color, p.eval, p.clock]),
    [
      [1, 'w', { pawns: 0.3 }, 5400],
      [2, 'b', null, null],
      [3, 'w', { mate: -2 }, 5340],
    ],
  );
  assert.equal(series.hasEval && series.hasClock, true);
  // Before any move there is no evaluation; after the second the first still holds.
  assert.deepEqual(
    [0, 2, 3].map((ply) => evalAt(series, ply)),
    [null, { pawns: 0.3 }, { mate: -2 }],
  );
});
