// A site whose catalogue is in pages, in Chromium over a folder that
// quorvel-convert made from 1,200 games: a game by its address, an embed and
// a view link read neither headers.xml nor a page of rows they do not show
// (request log); an update that appends games changes the index, the events
// and the last page only, and its games are found; the list reads its pages
// as it scrolls; a search reads the shards of the words typed and the last page.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, existsSync, readFileSync, readdirSync, writeFileSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { makeSite, serve, launch, openPage, CONVERTER } from './harness.mjs';

const skip = existsSync(CONVERTER) ? false : `no converter at ${CONVERTER}`;
const PAGE_GAMES = 250;

// Two events of 600 games, 8 boards a round.
function archive(games) {
  let text = '';
  for (let id = 1; id <= games; id++) {
    const event = id <= 600 ? 'Spring Open' : 'Summer Open';
    const round = Math.floor(((id - 1) % 600) / 8) + 1;
    text +=
      `[Event "${event}"]\n[Round "${round}"]\n[White "White ${id}"]\n[Black "Black ${id}"]\n` +
      `[Result "1-0"]\n[WhiteElo "${2000 + (id % 400)}"]\n[ECO "C60"]\n\n1. e4 e5 2. Nf3 Nc6 1-0\n\n`;
  }
  return text;
}

let site, server, browser, work;
before(async () => {
  if (skip) return;
  site = makeSite();
  work = mkdtempSync(join(tmpdir(), 'quorvel-pages-'));
  writeFileSync(join(work, 'games.pgn'), archive(1200));
  execFileSync(CONVERTER, [join(work, 'games.pgn'), join(site.root, 'vyr_quorvel_games')], { stdio: 'ignore' });
  server = await serve(site.root);
  browser = await launch();
});
after(async () => {
  await browser?.close();
  server?.stop();
  site?.remove();
  if (work) rmSync(work, { recursive: true, force: true });
});

// Opens the published page recording the files of the games folder it reads.
async function openLogged(hash, size) {
  const opened = await openPage(browser, 'about:blank', size);
  const reads = [];
  opened.page.on('request', (r) => {
    const m = /vyr_quorvel_games\/([^?]+)$/.exec(r.url());
    if (m) reads.push(m[1]);
  });
  await opened.page.goto(`${server.url}vyr_quorvel.htm${hash}`);
  return { ...opened, reads };
}

// The data file of a game where this archive keeps it (25 games a file) and
// where most keep it (30 a file: read with the index, before it tells).
const gameFiles = (id) => [...new Set([25, 30].map((perFile) => `gamedata${Math.floor((id - 1) / perFile)}.xml`))].sort();
const pagesRead = (reads) => reads.filter((f) => /^catalogue\d+\.xml$/.test(f)).map((f) => Number(/\d+/.exec(f)[0]));
const pageOf = (id) => Math.floor((id - 1) / PAGE_GAMES);
const shownIds = (page) => page.$$eval('.row.game[data-game]', (rows) => rows.map((r) => Number(r.dataset.game)));

test('a game by its address reads its file, its page and the pages of the rows shown; never headers.xml', { skip }, async () => {
  const { page, problems, close, reads } = await openLogged('#game=900');
  await page.waitForSelector('.row.game[aria-selected=true] .white');
  await page.waitForFunction(() => document.querySelector('.game-head h2')?.textContent.includes('White 900'));
  assert.ok(!reads.includes('headers.xml'), reads.join());
  assert.ok(reads.includes('catalogue.xml') && reads.includes('events.xml'));
  assert.deepEqual(reads.filter((f) => f.startsWith('gamedata')).sort(), gameFiles(900));
  const shown = new Set((await shownIds(page)).map(pageOf));
  assert.ok(shown.has(pageOf(900)), 'the game is in sight in the list');
  for (const p of pagesRead(reads)) assert.ok(shown.has(p), `page ${p} read but not shown (${reads.join()})`);
  await page.screenshot({ path: join(work, 'game-by-address.png') });

  // Scrolling to the top reads the pages there.
  await page.$eval('.rows-scroll', (el) => (el.scrollTop = 0));
  await page.waitForFunction(() => document.querySelector('.row.game[data-game="1"] .white')?.textContent === 'White 1');
  assert.ok(pagesRead(reads).includes(0));
  assert.deepEqual(problems, []);
  await close();
});

test('an embed reads the index and the game file alone: players, result and event from its tags, and a link', { skip }, async () => {
  const { page, problems, close, reads } = await openLogged('#game=700&embed', { width: 400, height: 300 });
  await page.waitForFunction(() => document.querySelector('.embed-info')?.textContent.includes('White 700'));
  await page.waitForSelector('.moves .move');
  const info = await page.$eval('.embed-info', (el) => ({ text: el.textContent, href: el.querySelector('a').href }));
  assert.match(info.text, /White 700 – Black 700 1-0 · Summer Open/);
  assert.equal(info.href, `${server.url}vyr_quorvel.htm#game=700`);
  assert.deepEqual([...reads].sort(), ['catalogue.xml', ...gameFiles(700)].sort());
  await page.screenshot({ path: join(work, 'embed.png') });
  assert.deepEqual(problems, []);
  await close();
});

test('a view link reads the pages of its event and of the rows shown, never headers.xml', { skip }, async () => {
  // The rounds: the standings of this event (1,200 players, 75 rounds) take
  // long to draw and would test that instead.
  const { page, problems, close, reads } = await openLogged('#view=rounds&event=Summer%20Open');
  await page.waitForFunction(() => document.querySelectorAll('table tbody tr').length > 0);
  assert.ok(!reads.includes('headers.xml'));
  const eventPages = new Set(Array.from({ length: 600 }, (_, i) => pageOf(601 + i)));
  const shown = new Set((await shownIds(page)).map(pageOf));
  for (const p of pagesRead(reads)) assert.ok(eventPages.has(p) || shown.has(p), `page ${p} (${reads.join()})`);
  assert.deepEqual(problems, []);
  await close();
});

test('typing a name reads its shard of the search index and the pages of the rows found', { skip }, async () => {
  const { page, problems, close, reads } = await openLogged('');
  await page.waitForSelector('.row.game .white');
  reads.length = 0;
  await page.fill('.search', 'summer');
  await page.waitForFunction(() => document.querySelector('.summary').textContent === '600 of 1200 games');
  await page.fill('.search', 'summer white 777');
  await page.waitForFunction(() => /^1 of 1200 games$/.test(document.querySelector('.summary').textContent));
  await page.waitForFunction(() => document.querySelector('.row.game .white')?.textContent === 'White 777');
  assert.deepEqual(
    reads.filter((f) => f.startsWith('search-')),
    ['search-su.xml', 'search-wh.xml', 'search-77.xml'],
  );
  assert.ok(!reads.includes('headers.xml'));
  // The last page (not full: not in the search index, its rows searched
  // here), the first rows found for "summer", then game 777's.
  assert.deepEqual(pagesRead(reads), [pageOf(1200), pageOf(601), pageOf(777)]);
  await page.screenshot({ path: join(work, 'search.png') });
  assert.deepEqual(problems, []);
  await close();
});

test('an update that appends games changes the index, the events and the last page only', { skip }, async () => {
  const folder = join(site.root, 'live', 'vyr_quorvel_games');
  execFileSync(CONVERTER, ['--update', join(work, 'games.pgn'), folder], { stdio: 'ignore' });
  const snapshot = () => Object.fromEntries(readdirSync(folder).map((f) => [f, readFileSync(join(folder, f), 'utf8')]));
  const before = snapshot();
  writeFileSync(
    join(work, 'games.pgn'),
    archive(1200) + '[Event "Summer Open"]\n[Round "76"]\n[White "Late"]\n[Black "Comer"]\n[Result "*"]\n\n1. d4 *\n',
  );
  execFileSync(CONVERTER, ['--update', join(work, 'games.pgn'), folder], { stdio: 'ignore' });
  const after = snapshot();
  const changed = Object.keys(after).filter((f) => !f.startsWith('gamedata') && !f.startsWith('.') && after[f] !== before[f]);
  // The search index holds the full pages: the last one's new names are found in its rows.
  assert.deepEqual(changed.sort(), ['catalogue.xml', 'catalogue4.xml', 'events.xml', 'headers.xml']);
  assert.match(after['catalogue.xml'], /games="1201"/);
  // The new game is found all the same.
  copyFileSync(join(site.root, 'vyr_quorvel.htm'), join(site.root, 'live', 'vyr_quorvel.htm'));
  const { page, problems, close } = await openPage(browser, `${server.url}live/vyr_quorvel.htm`);
  await page.waitForSelector('.row.game .white');
  await page.fill('.search', 'comer');
  await page.waitForFunction(() => document.querySelector('.summary').textContent === '1 of 1201 games');
  await page.waitForFunction(() => document.querySelector('.row.game .black')?.textContent === 'Comer');
  assert.deepEqual(problems, []);
  await close();
});
