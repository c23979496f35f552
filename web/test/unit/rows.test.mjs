// The catalogue's rows as a tree: levels, places among siblings, folding.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { parseHeaders } from '../../src/headers.js';
import { catalogueRows, searchKeys, roundKey, hasDates } from '../../src/rows.js';

const catalogue = parseHeaders(readFileSync(join(import.meta.dirname, '..', 'fixtures', 'games', 'headers.xml'), 'utf8'));
const keys = new Map(catalogue.games.map((g, i) => [g.id, searchKeys(catalogue)[i]]));
const name = (r) => (r.type === 'event' ? r.event.name : r.type === 'round' ? `Round ${r.round.name}` : `game ${r.game.id}`);
const shape = (query, collapsed = []) =>
  catalogueRows(catalogue, keys, query, new Set(collapsed)).rows.map((r) => [name(r), r.level, `${r.pos}/${r.size}`, r.folded ?? null]);

test('events, rounds and games as tree levels with their places among siblings', () => {
  assert.deepEqual(shape(''), [
    ['Club', 1, '1/3', false],
    ['Round 1', 2, '1/1', false],
    ['game 1', 3, '1/1', null],
    ['Kings Tournament', 1, '2/3', false],
    ['Round 1', 2, '1/2', false],
    ['game 2', 3, '1/1', null],
    ['Round 2', 2, '2/2', false],
    ['game 3', 3, '1/2', null],
    ['game 4', 3, '2/2', null],
    ['Open', 1, '3/3', false],
    ['Round 1', 2, '1/1', false],
    ['game 5', 3, '1/2', null],
    ['game 6', 3, '2/2', null],
  ]);
});

test('folded events and rounds hide what they hold, except while searching', () => {
  const kings = catalogue.events[1];
  const folded = ['Club', roundKey(kings, { name: '2' })];
  assert.deepEqual(shape('', folded).slice(0, 6), [
    ['Club', 1, '1/3', true],
    ['Kings Tournament', 1, '2/3', false],
    ['Round 1', 2, '1/2', false],
    ['game 2', 3, '1/1', null],
    ['Round 2', 2, '2/2', true],
    ['Open', 1, '3/3', false],
  ]);
  assert.deepEqual(shape('gus', folded), [
    ['Kings Tournament', 1, '1/1', false],
    ['Round 2', 2, '1/1', false],
    ['game 4', 3, '1/1', null],
  ]);
});

test('an event without named rounds holds its games at the second level', () => {
  const flat = parseHeaders(
    '<?xml version="1.0" encoding="UTF-8" ?>\n<chessgames gamesperfile="5">' +
      '<game id="1" whiteplayer="A" blackplayer="B" result="1-0" roundname="0" event="Club"   />\n' +
      '<game id="2" whiteplayer="C" blackplayer="D" result="0-1" roundname="0" event="Club"   />\n</chessgames>',
  );
  const { rows } = catalogueRows(flat, new Map(), '', new Set());
  assert.deepEqual(
    rows.map((r) => [r.type, r.level, r.pos, r.size]),
    [
      ['event', 1, 1, 1],
      ['game', 2, 1, 2],
      ['game', 2, 2, 2],
    ],
  );
});

test('newest first: events by their latest date, undated ones by the file order reversed; the last round first', () => {
  const g = (id, event, round, date) => ({ id, white: 'A', black: 'B', result: '*', event, round, ...(date ? { date } : {}) });
  const games = [
    g(1, 'Spring', '1', '2026.03.01'),
    g(2, 'Spring', '2', '2026.03.02'),
    g(3, 'Summer', '1.1', '2026.06.01'),
    g(4, 'Summer', '1.2', '2026.06.01'),
    g(5, 'Old', '1'),
    g(6, 'Older', '1'),
  ];
  const events = [];
  for (const x of games) {
    let e = events.find((e) => e.name === x.event);
    if (!e) events.push((e = { name: x.event, rounds: [], count: 0 }));
    let r = e.rounds.find((r) => r.name === x.round);
    if (!r) e.rounds.push((r = { name: x.round, games: [] }));
    r.games.push(x);
    e.count++;
  }
  const catalogue = { gamesPerFile: 5, events, games };
  const shapeOf = (newest) => catalogueRows(catalogue, new Map(), '', new Set(), newest).rows.map(name);
  assert.deepEqual(shapeOf(true), [
    'Summer',
    'Round 1',
    'game 3',
    'game 4',
    'Spring',
    'Round 2',
    'game 2',
    'Round 1',
    'game 1',
    'Older',
    'Round 1',
    'game 6',
    'Old',
    'Round 1',
    'game 5',
  ]);
  assert.deepEqual(shapeOf(false).slice(0, 3), ['Spring', 'Round 1', 'game 1']);
  assert.equal(hasDates(catalogue), true);
  assert.equal(hasDates({ games: games.slice(4) }), false);
});
