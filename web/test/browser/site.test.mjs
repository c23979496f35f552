// The site as a tournament site, in Chromium over folders quorvel-convert
// made: standings and crosstables equal those computed here from the PGN
// itself, links open their games, PGN downloads convert back to the same
// games, arrows are drawn, the embed fits 400 x 300, and axe finds no
// accessibility fault.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { makeSite, serve, launch, openPage, axe, CONVERTER, WEB, FIXTURES } from './harness.mjs';

const CORPUS = process.env.QUORVEL_CORPUS_DIR || join(WEB, '..', '..', 'shared', 'corpus');
const LINARES = join(CORPUS, 'real', 'bhlangonijr__chesslib', 'linares_2002.pgn');
const SWISS = join(FIXTURES, 'pgn', 'swiss.pgn');
const skip = existsSync(CONVERTER) ? false : `no converter at ${CONVERTER}`;
const skipLinares = skip || (existsSync(LINARES) ? false : `no corpus file ${LINARES}`);

let site, server, browser, work;
before(async () => {
  if (skip) return;
  site = makeSite();
  work = mkdtempSync(join(tmpdir(), 'quorvel-site-'));
  const convert = (pgn, folder) => execFileSync(CONVERTER, ['--games-per-file', '4', pgn, join(site.root, folder)], { stdio: 'ignore' });
  if (!skipLinares) convert(LINARES, 'linares');
  convert(SWISS, 'swiss');
  site.add(join(FIXTURES, 'games'), 'vyr_quorvel_games');
  server = await serve(site.root);
  browser = await launch();
});
after(async () => {
  await browser?.close();
  server?.stop();
  site?.remove();
  if (work) rmSync(work, { recursive: true, force: true });
});

const url = (folder, hash) => `${server.url}quorvel_gui.html?xmlpath=${folder}/${hash}`;

// --- The tables computed here, from the PGN text alone -------------------

function pgnGames(text) {
  return text
    .replace(/\r\n/g, '\n')
    .split(/\n(?=\[Event )/)
    .map((g, i) => {
      const tag = (name) => new RegExp(`\\[${name} "([^"]*)"\\]`).exec(g)?.[1] ?? '';
      return {
        id: i + 1,
        white: tag('White'),
        black: tag('Black'),
        result: tag('Result'),
        round: tag('Round'),
        we: tag('WhiteElo'),
        be: tag('BlackElo'),
      };
    });
}

function expectedTables(games) {
  const score = { '1-0': [1, 0], '0-1': [0, 1], '1/2-1/2': [0.5, 0.5] };
  const players = new Map();
  const get = (name) => players.get(name) ?? players.set(name, { name, points: 0, played: 0, sb: 0, elo: '', games: [] }).get(name);
  for (const g of games) {
    const [w, b] = [get(g.white), get(g.black)];
    w.elo = g.we || w.elo;
    b.elo = g.be || b.elo;
    const s = score[g.result];
    w.games.push({ g, opp: b.name, color: 'w', s: s ? s[0] : null });
    b.games.push({ g, opp: w.name, color: 'b', s: s ? s[1] : null });
    if (s) {
      w.points += s[0];
      b.points += s[1];
      w.played++;
      b.played++;
    }
  }
  for (const p of players.values()) for (const r of p.games) if (r.s !== null) p.sb += r.s * players.get(r.opp).points;
  const order = [...players.values()].sort((a, b) => b.points - a.points || b.sb - a.sb || a.name.localeCompare(b.name));
  return order;
}

const half = (x) => (x === null ? '*' : x === 0.5 ? '½' : String(x));
const points = (x) => (Number.isInteger(x) ? String(x) : `${Math.floor(x) || ''}½`);
const sb = (x) => String(Math.round(x * 100) / 100);

// The text a table shows (without what only screen readers hear).
const tableText = (page, selector) =>
  page.$$eval(`${selector} tbody tr`, (rows) =>
    rows.map((r) =>
      [...r.children].map((c) => {
        const shown = c.cloneNode(true);
        for (const hidden of shown.querySelectorAll('.sr-only')) hidden.remove();
        return shown.textContent.trim();
      }),
    ),
  );

async function checkEvent(folder, pgnFile, roundRobin) {
  const games = pgnGames(readFileSync(pgnFile, 'utf8'));
  const order = expectedTables(games);
  const { page, problems, close } = await openPage(browser, url(folder, '#view=standings'));
  await page.waitForFunction(
    () =>
      document.querySelectorAll('.standings tbody tr').length > 0 &&
      /\d/.test(document.querySelector('.standings tbody td:nth-child(3)').textContent),
    null,
    { timeout: 15000 },
  );
  // Sonneborn-Berger alone, chosen in the page: each other tie-break removed.
  await page.click('.tb-editor summary');
  // By locator: the table may be drawn again between finding a button and clicking it.
  const others = page.locator('.tb-order li:not([data-tb="SB"]) button[aria-label^="Remove"]');
  while (await others.count()) await others.first().click();
  await page.waitForFunction(
    () =>
      document.querySelectorAll('.standings thead th abbr[title]').length ===
      [...document.querySelectorAll('.standings thead th')].filter((th) => /^R\d/.test(th.textContent)).length + 1,
  );
  const standings = await tableText(page, '.standings');
  const rank = new Map(order.map((p, i) => [p.name, i + 1]));
  const roundOf = (g) => Number(g.round.split('.')[0]);
  const rounds = [...new Set(games.map(roundOf))].sort((a, b) => a - b);
  const byRound = (p) =>
    rounds.map(
      (n) =>
        p.games
          .filter((r) => roundOf(r.g) === n)
          .map((r) => `${rank.get(r.opp)}${r.color}${half(r.s)}`)
          .join('') || (roundRobin ? '' : '–'),
    );
  assert.deepEqual(
    standings.map((r) => r.slice(1)),
    order.map((p) => [p.name, p.elo, ...byRound(p), points(p.points), String(p.played), sb(p.sb)]),
  );
  await page.click('.view-tabs a:has-text("Crosstable")');
  await page.waitForSelector('.crosstable tbody tr');
  assert.equal(await page.$eval('.crosstable', (t) => t.classList.contains('round-robin')), roundRobin);
  const cross = await tableText(page, '.crosstable');
  const expected = order.map((p, i) => {
    const cells = roundRobin
      ? order.map((q) =>
          p === q
            ? ''
            : p.games
                .filter((r) => r.opp === q.name)
                .sort((a, b) => roundOf(a.g) - roundOf(b.g))
                .map((r) => half(r.s))
                .join(''),
        )
      : byRound(p);
    return [String(i + 1), p.name, ...cells, points(p.points)];
  });
  assert.deepEqual(cross, expected);
  return { page, problems, close, games };
}

// --- Tests ---------------------------------------------------------------

test('standings and round-robin crosstable of Linares 2002; a result opens its game', { skip: skipLinares }, async () => {
  const { page, problems, close, games } = await checkEvent('linares', LINARES, true);
  await page.screenshot({ path: join(work, 'crosstable.png') });
  // Row 1 against column 2: the first of their games, by round.
  const link = await page.$('.crosstable tbody tr:nth-child(1) td.cell >> nth=0');
  const a = await link.$('a');
  const id = Number(await a.getAttribute('data-game'));
  await a.click();
  await page.waitForFunction((n) => window.quorvel.shown?.game?.id === n && !document.querySelector('.game-only').hidden, id);
  const game = games[id - 1];
  assert.equal(await page.textContent('.game-head .player.white .name'), game.white);
  assert.equal(await page.textContent('.game-head .player.black .name'), game.black);
  assert.match(page.url(), new RegExp(`#game=${id}$`));
  assert.equal(await page.title(), 'SuperGM');
  assert.deepEqual(problems, []);
  await close();
});

test('standings and player x round crosstable of a Swiss event; rounds and players', { skip }, async () => {
  const { page, problems, close } = await checkEvent('swiss', SWISS, false);
  await page.click('.view-tabs a:has-text("Rounds")');
  await page.waitForSelector('.round-block');
  assert.deepEqual(await page.$$eval('.round-block', (els) => els.map((e) => [e.dataset.round, e.querySelectorAll('tbody tr').length])), [
    ['1', 3],
    ['2', 3],
    ['3', 3],
  ]);
  await page.click('.view-tabs a:has-text("Players")');
  await page.fill('.player-filter', 'aster');
  await page.waitForFunction(() => document.querySelectorAll('.player-list details').length === 1);
  assert.match(await page.textContent('.player-list summary'), /Aster, Ann\s*2 \/ 2\s*3 games/);
  assert.deepEqual(problems, []);
  await close();
});

test('arrows and coloured squares of a comment are drawn, not shown as text', { skip }, async () => {
  const { page, problems, close } = await openPage(browser, url('swiss', '#game=1&ply=1'));
  await page.waitForSelector('.board .arrow');
  const arrows = await page.$$eval('.board .arrow', (els) => els.map((e) => [e.getAttribute('class'), e.dataset.from, e.dataset.to]));
  assert.deepEqual(arrows, [
    ['arrow green', 'c2', 'c3'],
    ['arrow red', 'c3', 'd4'],
  ]);
  assert.equal(await page.$$eval('.board .shape.green', (els) => els.length), 1);
  assert.equal(await page.textContent('.note-text'), 'The centre.');
  await page.screenshot({ path: join(work, 'arrows.png') });
  await page.keyboard.press('ArrowRight');
  await page.waitForFunction(() => !document.querySelector('.board .arrow'));
  assert.deepEqual(problems, []);
  await close();
});

test('PGN downloads of a game and of an event convert back to the same games', { skip }, async () => {
  const { page, problems, close } = await openPage(browser, url('swiss', '#game=1'));
  await page.waitForSelector('.game-head .players-line');
  const [gameFile] = await Promise.all([page.waitForEvent('download', { timeout: 10000 }), page.click('.tool.pgn')]);
  assert.equal(gameFile.suggestedFilename(), 'Aster_Ann-Dorn_Dan.pgn');
  await gameFile.saveAs(join(work, 'game.pgn'));
  await page.click('.view-tabs a:has-text("Standings")');
  const [eventFile] = await Promise.all([page.waitForEvent('download', { timeout: 10000 }), page.click('.download-event')]);
  assert.equal(eventFile.suggestedFilename(), 'Riverside_Open_2026.pgn');
  await eventFile.saveAs(join(work, 'event.pgn'));
  assert.deepEqual(problems, []);
  await close();

  const elements = (dir) => {
    execFileSync(CONVERTER, ['--games-per-file', '4', dir + '.pgn', dir], { stdio: 'ignore' });
    return execFileSync('cat', [join(dir, 'headers.xml'), ...[0, 1, 2].map((i) => join(dir, `gamedata${i}.xml`)).filter(existsSync)], {
      encoding: 'utf8',
    });
  };
  const original = readFileSync(join(site.root, 'swiss', 'gamedata0.xml'), 'utf8');
  const game = elements(join(work, 'game'));
  const first = (text) => /<game id="1">[\s\S]*?<\/game>/.exec(text)[0].replace(/<comment>[\s\S]*?<\/comment>/, '');
  assert.equal(first(game), first(original));
  const event = elements(join(work, 'event'));
  const all = ['headers.xml', 'gamedata0.xml', 'gamedata1.xml', 'gamedata2.xml']
    .map((f) => readFileSync(join(site.root, 'swiss', f), 'utf8'))
    .join('');
  const strip = (t) => t.replace(/<comment>\[[\s\S]*?<\/comment>/g, '');
  assert.equal(strip(event), strip(all));
});

test('the embed shows board, navigation and moves in 400 x 300 without scroll bars', { skip }, async () => {
  const { page, problems, close } = await openPage(browser, `${server.url}vyr_quorvel.htm#game=2&ply=2&embed`, { width: 400, height: 300 });
  await page.waitForSelector('.moves .move');
  await page.waitForFunction(() => location.hash === '#game=2&ply=2&embed');
  const layout = await page.evaluate(() => {
    const visible = (sel) => {
      const r = document.querySelector(sel).getBoundingClientRect();
      return r.width > 0 && r.height > 0 && r.right <= innerWidth + 0.5 && r.bottom <= innerHeight + 0.5;
    };
    const scrolling = [...document.querySelectorAll('*')]
      .filter((e) => {
        const s = getComputedStyle(e);
        const y = /auto|scroll/.test(s.overflowY) && e.scrollHeight > e.clientHeight + 1;
        const x = /auto|scroll/.test(s.overflowX) && e.scrollWidth > e.clientWidth + 1;
        return x || y;
      })
      .map((e) => e.className);
    const doc = document.scrollingElement;
    return {
      board: visible('svg.board'),
      toolbar: visible('.toolbar .next'),
      moves: visible('.moves-col'),
      chrome: ['.topbar', '.catalogue', '.game-head', '.view-tabs'].filter(
        (s) => document.querySelector(s)?.getBoundingClientRect().width > 1, // the list and tabs are not even made
      ),
      page: doc.scrollHeight <= doc.clientHeight && doc.scrollWidth <= doc.clientWidth,
      scrolling,
    };
  });
  assert.deepEqual(layout, {
    board: true,
    toolbar: true,
    moves: true,
    chrome: [],
    page: true,
    scrolling: layout.scrolling.filter((c) => c === 'moves-scroll'),
  });
  await page.screenshot({ path: join(work, 'embed.png') });
  await page.click('.toolbar .next');
  await page.waitForFunction(() => location.hash === '#game=2&ply=3&embed');
  assert.deepEqual(problems, []);
  await close();
});

test('the embed snippet is copied from the game view; a many-event site keeps its own name', { skip }, async () => {
  const { page, problems, close } = await openPage(browser, `${server.url}vyr_quorvel.htm#game=1`);
  await page.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: server.url });
  await page.waitForSelector('.game-head .players-line');
  await page.click('.tool.embed');
  await page.waitForFunction(() => document.querySelector('.share-message').textContent !== '');
  const snippet = await page.inputValue('.snippet');
  assert.equal(
    snippet,
    `<iframe src="${server.url}vyr_quorvel.htm#game=1&amp;embed" width="480" height="360" style="border:0;max-width:100%" title="Chess game: Ann – Bob" loading="lazy"></iframe>`,
  );
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), snippet);
  assert.equal(await page.title(), 'Chess games');
  assert.equal(await page.textContent('.title'), '♞Chess games');
  assert.deepEqual(problems, []);
  await close();
});

test(
  'axe finds no fault on catalogue, game, standings, crosstable, rounds, players and embed, in light and dark mode',
  { skip },
  async () => {
    const views = [
      ['catalogue', url('swiss', ''), 390, 844],
      ['game', url('swiss', '#game=1&ply=1'), 1280, 800],
      ['standings', url('swiss', '#view=standings'), 1280, 800],
      ['crosstable', url('swiss', '#view=crosstable'), 1280, 800],
      ['rounds', url('swiss', '#view=rounds'), 1280, 800],
      ['players', url('swiss', '#view=players'), 1280, 800],
      ['embed', `${server.url}vyr_quorvel.htm#game=2&embed`, 400, 300],
    ];
    const ready = {
      catalogue: '.rows [data-game]',
      game: '.moves .move',
      standings: '.standings tbody tr',
      crosstable: '.crosstable tbody tr',
      rounds: '.round-block',
      players: '.player-entry',
      embed: '.moves .move',
    };
    const found = [];
    for (const [name, address, width, height] of views) {
      const context = await browser.newContext({ viewport: { width, height } });
      const page = await context.newPage();
      await page.goto(address);
      await page.waitForSelector(ready[name]);
      if (name === 'players') await page.click('.player-entry summary'); // one player's games shown
      for (const scheme of ['light', 'dark']) {
        await page.emulateMedia({ colorScheme: scheme });
        const result = await axe(page, scheme === 'dark' ? ['color-contrast'] : null);
        for (const v of result.violations) found.push(`${name} (${scheme}): ${v.id} ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
      }
      await context.close();
    }
    assert.deepEqual(found, []);
  },
);
