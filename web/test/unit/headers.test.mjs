import { test } from 'node:test';
import assert from 'node:assert/strict';
import { parseHeaders, gameFileIndex } from '../../src/headers.js';

const shape = (c) => c.events.map((e) => [e.name, e.rounds.map((r) => [r.name, r.games.map((g) => g.id)])]);

test('enclosing round inside a flat tourney', () => {
  const xml =
    '<?xml version="1.0" encoding="UTF-8" ?>\n<chessgames gamesperfile="5"><round roundname="1" event="Open"  >\n' +
    '<game id="1" whiteplayer="Ann" blackplayer="Bob" result="1-0"   />\n' +
    '<game id="2" whiteplayer="Cid" blackplayer="Dan" result="0-1"   />\n</round>\n</chessgames>';
  const c = parseHeaders(xml);
  assert.equal(c.gamesPerFile, 5);
  assert.deepEqual(shape(c), [['Open', [['1', [1, 2]]]]]);
  assert.deepEqual(c.games[1], { id: 2, white: 'Cid', black: 'Dan', result: '0-1', event: 'Open', round: '1' });
});

test('flat games, enclosing tourney and entities all read the same', () => {
  const xml =
    '<?xml version="1.0" encoding="UTF-8" ?>\n<chessgames gamesperfile="2">' +
    '<game id="1" whiteplayer="A &amp; B" blackplayer="&lt;i&gt;x" result="1-0" roundname="1" event="Club"   />\n' +
    '<tourney event="Kings Tournament"  >\n' +
    '<game id="2" whiteplayer="A" blackplayer="B" result="1-0" roundname="1"   />\n' +
    '<round roundname="2"  >\n<game id="3" whiteplayer="(null)" blackplayer="D" result="*"   />\n' +
    '<game id="4" whiteplayer="E" blackplayer="F" result="1/2-1/2"   />\n</round>\n</tourney>\n' +
    '<game id="5" whiteplayer="G" blackplayer="H" result="0-1" roundname="3" event="Club"   />\n</chessgames>';
  const c = parseHeaders(xml);
  assert.deepEqual(shape(c), [
    [
      'Club',
      [
        ['1', [1]],
        ['3', [5]],
      ],
    ],
    [
      'Kings Tournament',
      [
        ['1', [2]],
        ['2', [3, 4]],
      ],
    ],
  ]);
  assert.equal(c.games[0].white, 'A & B');
  assert.equal(c.games[0].black, '<i>x');
  assert.equal(c.games.length, 5);
  assert.equal(c.events[1].count, 3);
});

test('an empty catalogue and game file indexes', () => {
  const c = parseHeaders('<?xml version="1.0" encoding="UTF-8" ?>\n<chessgames gamesperfile="5"></chessgames>');
  assert.deepEqual(c.events, []);
  assert.deepEqual(
    [1, 5, 6, 10, 11, 12].map((id) => gameFileIndex(id, 5)),
    [0, 0, 1, 1, 2, 2],
  );
});
