import { test } from 'node:test';
import assert from 'node:assert/strict';
import { parseCatalogueIndex, pagedCatalogue, fillPage, expandRuns, pageOf } from '../../src/pages.js';
import { createController } from '../../src/controller.js';

globalThis.requestAnimationFrame ??= (step) => setTimeout(step, 0);

const DECLARATION = '<?xml version="1.0" encoding="UTF-8" ?>\n';
const indexXml = (games, perFile = 5, pageGames = 2, events = 2) =>
  `${DECLARATION}<catalogue format="1" games="${games}" gamesperfile="${perFile}" pagegames="${pageGames}" pages="${Math.ceil(games / pageGames)}" events="${events}" />`;
const row = (id, event, round, extra = '') =>
  `<g id="${id}" white="W${id}" black="B${id}" result="1-0" event="${event}" round="${round}"${extra} />\n`;

test('the index, the runs of ids and the rows of a page with their optional fields', () => {
  assert.deepEqual(parseCatalogueIndex(indexXml(5)), { games: 5, gamesPerFile: 5, pageGames: 2, pages: 3, events: 2 });
  assert.equal(parseCatalogueIndex(indexXml(5).replace('format="1"', 'format="2"')).games, 5);
  for (const bad of ['', '<catalogue games="5" />', indexXml(5).replace('format="1"', 'format="3"'), indexXml(5, 0)]) {
    assert.equal(parseCatalogueIndex(bad), null, bad);
  }
  assert.deepEqual(expandRuns('1-3 7 9-10'), [1, 2, 3, 7, 9, 10]);
  assert.equal(pageOf(250, 250), 0);
  assert.equal(pageOf(251, 250), 1);

  const catalogue = pagedCatalogue(
    parseCatalogueIndex(indexXml(3)),
    `${DECLARATION}<events>\n<event name="A &amp; B" games="2"><round name="1" games="2" ids="1 3" /></event>\n` +
      `<event name="C" games="1"><round name="0" games="1" ids="2" /></event>\n</events>`,
  );
  assert.deepEqual(
    catalogue.events.map((e) => [e.name, e.count, e.rounds.map((r) => [r.name, r.games.map((g) => g.id)])]),
    [
      ['A & B', 2, [['1', [1, 3]]]],
      ['C', 1, [['0', [2]]]],
    ],
  );
  // Rounds without ids go on where the one before ended, the first at the event's first.
  const implicit = pagedCatalogue(
    parseCatalogueIndex(indexXml(12)),
    `${DECLARATION}<events>\n<event name="D" games="6" first="4"><round name="1" games="2" /><round name="2" games="1" ids="9" />` +
      `<round name="3" games="2" /><round name="4" games="1" /></event>\n</events>`,
  );
  assert.deepEqual(
    implicit.events[0].rounds.map((r) => r.games.map((g) => g.id)),
    [[4, 5], [9], [10, 11], [12]],
  );
  assert.equal(implicit.events[0].count, 6);
  assert.equal(catalogue.entry(3).pending, true);
  assert.equal(catalogue.total, 3);
  fillPage(
    catalogue,
    `<page first="1">\n${row(1, 'A &amp; B', '1', ' date="2024.05.01" whiteelo="2500" whitefed="NOR" blacktitle="GM"')}${row(2, 'C', '0')}</page>`,
  );
  const first = catalogue.entry(1);
  assert.deepEqual(
    { ...first },
    {
      id: 1,
      white: 'W1',
      black: 'B1',
      result: '1-0',
      event: 'A & B',
      round: '1',
      date: '2024.05.01',
      whiteElo: '2500',
      whiteFed: 'NOR',
      blackTitle: 'GM',
    },
  );
  assert.equal(catalogue.events[0].rounds[0].games[0], first, 'filled in place');
  assert.deepEqual(
    catalogue.games.map((g) => g.id),
    [1, 2],
  );
});

// A site of 7 games in pages of 2: two events.
function pagedSite() {
  const files = new Map([
    ['g/catalogue.xml', indexXml(7, 3)],
    [
      'g/events.xml',
      `${DECLARATION}<events>\n<event name="Open" games="4"><round name="1" games="4" ids="1-4" /></event>\n` +
        `<event name="Blitz" games="3"><round name="1" games="3" ids="5-7" /></event>\n</events>`,
    ],
    ['g/catalogue0.xml', `<page first="1">\n${row(1, 'Open', '1')}${row(2, 'Open', '1')}</page>`],
    ['g/catalogue1.xml', `<page first="3">\n${row(3, 'Open', '1')}${row(4, 'Open', '1')}</page>`],
    ['g/catalogue2.xml', `<page first="5">\n${row(5, 'Blitz', '1')}${row(6, 'Blitz', '1')}</page>`],
    ['g/catalogue3.xml', `<page first="7">\n${row(7, 'Blitz', '1')}</page>`],
  ]);
  const gameFile = (ids) => `<gamedata>${ids.map((id) => `<game id="${id}"><ply ffen="x"/></game>`).join('')}</gamedata>`;
  files.set('g/gamedata0.xml', gameFile([1, 2, 3]));
  files.set('g/gamedata1.xml', gameFile([4, 5, 6]));
  files.set('g/gamedata2.xml', gameFile([7]));
  const reads = [];
  const load = async (url) => {
    reads.push(url);
    if (!files.has(url)) throw new Error('404 Not Found');
    return files.get(url);
  };
  return { files, load, reads };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 20));

test('a game by its address reads the index, its file and its page; an embed no list at all', async () => {
  for (const embed of [false, true]) {
    const { load, reads } = pagedSite();
    const controller = createController({ folderUrl: 'g/', load, onChange: () => {}, embed });
    await controller.start('#game=6');
    await settle();
    assert.equal(controller.state.gameStatus, 'ready', controller.state.gameError);
    const entry = controller.state.catalogue.entry(6);
    assert.deepEqual([entry.white, entry.black, entry.result, entry.event], ['W6', 'B6', '1-0', 'Blitz']);
    const expected = ['g/catalogue.xml', 'g/catalogue2.xml', 'g/gamedata1.xml'];
    if (!embed) expected.push('g/events.xml');
    assert.deepEqual([...reads].sort(), expected.sort(), embed ? 'embed' : 'full page');
  }
});

test('a game by its address in an archive opened folded keeps its own event unfolded', async () => {
  const { files, load } = pagedSite();
  files.set('g/catalogue.xml', indexXml(30000, 3)); // folded above 20,000 games
  const controller = createController({ folderUrl: 'g/', load, onChange: () => {} });
  await controller.start('#game=6');
  await settle();
  assert.deepEqual([...controller.state.collapsed], ['Open']);
  assert.ok(controller.state.rows.some((r) => r.type === 'game' && r.game.id === 6));
});

test('rows on screen read their pages; a view link reads its event; an old site reads headers.xml', async () => {
  const { load, reads } = pagedSite();
  const controller = createController({ folderUrl: 'g/', load, onChange: () => {} });
  await controller.start('#view=standings&event=Blitz');
  await settle();
  assert.equal(controller.state.eventName, 'Blitz');
  assert.ok(
    controller.state.catalogue.events[1].rounds[0].games.every((g) => !g.pending),
    'the event is read',
  );
  assert.ok(!reads.includes('g/catalogue0.xml') && !reads.includes('g/catalogue1.xml'), reads.join());
  assert.ok(!reads.includes('g/headers.xml'));
  controller.showGames([3]);
  await settle();
  assert.equal(controller.state.catalogue.entry(3).white, 'W3');
  assert.equal(reads.filter((url) => url === 'g/catalogue1.xml').length, 1);

  // A missing page says which file.
  const broken = pagedSite();
  broken.files.delete('g/catalogue1.xml');
  const c2 = createController({ folderUrl: 'g/', load: broken.load, onChange: () => {} });
  await c2.start('');
  c2.showGames([4]);
  await settle();
  assert.match(c2.state.pageError, /catalogue1\.xml \(404 Not Found\)/);

  // Without catalogue.xml: headers.xml, as before.
  const old = pagedSite();
  old.files.delete('g/catalogue.xml');
  old.files.set(
    'g/headers.xml',
    `${DECLARATION}<chessgames gamesperfile="3"><game id="1" whiteplayer="A" blackplayer="B" result="*" event="E" roundname="1" /></chessgames>`,
  );
  const c3 = createController({ folderUrl: 'g/', load: old.load, onChange: () => {} });
  await c3.start('');
  assert.equal(c3.state.catalogue.games[0].white, 'A');
});

test('a live cycle that appended games reads the index, the events and the last pages again', async () => {
  const { files, load, reads } = pagedSite();
  const controller = createController({ folderUrl: 'g/', load, onChange: () => {} });
  await controller.start('#game=1');
  controller.showGames([1, 2, 3, 4, 5, 6, 7]);
  await settle();
  files.set('g/catalogue.xml', indexXml(8, 3));
  files.set('g/events.xml', files.get('g/events.xml').replace('games="3" ids="5-7"', 'games="4" ids="5-8"'));
  files.set('g/catalogue3.xml', `<page first="7">\n${row(7, 'Blitz', '1')}${row(8, 'Blitz', '1')}</page>`);
  reads.length = 0;
  await controller.update({ index: files.get('g/catalogue.xml') });
  controller.showGames([8]);
  await settle();
  assert.equal(controller.state.catalogue.total, 8);
  assert.equal(controller.state.catalogue.entry(8).white, 'W8');
  assert.deepEqual(reads.sort(), ['g/catalogue3.xml', 'g/events.xml']);
});

test('a paged catalogue is searched through the shards of the words typed', async () => {
  const { files, load, reads } = pagedSite();
  files.set('g/search-w5.xml', '<search key="w5">\n<n name="W5" ids="5" />\n</search>');
  files.set('g/search-bl.xml', '<search key="bl">\n<n name="Blitz" ids="5-7" />\n</search>');
  files.set('g/search-b5.xml', '<search key="b5">\n<n name="B5" ids="5" />\n</search>');
  const controller = createController({ folderUrl: 'g/', load, onChange: () => {} });
  await controller.start('');
  await settle();
  const found = async (query) => {
    controller.search(query);
    await settle();
    return controller.state.rows.filter((r) => r.type === 'game').map((r) => r.game.id);
  };
  assert.deepEqual(await found('blitz'), [5, 6, 7]);
  assert.deepEqual(await found('Bli w5'), [5]);
  assert.deepEqual(await found('zz'), [], 'a key without a shard finds nothing');
  assert.deepEqual(await found('b'), [], 'one letter does not search');
  assert.equal(controller.state.searching, false);
  assert.ok(!reads.includes('g/headers.xml'));
  assert.equal(reads.filter((url) => url === 'g/search-bl.xml').length, 1, 'a shard is read once');
  controller.search('');
  await settle();
  assert.equal(controller.state.rows.filter((r) => r.type === 'game').length, 7);
});
