// The tournament pages in Chromium over folders quorvel-convert made: a
// Swiss with byes, a forfeit and an absence (standings after any round with
// the tie-breaks worked out by hand, the order chosen in the page), a player
// page, a team event's standings, the game charts, and the live round
// following a site that grows. Screenshots go to QUORVEL_SCREENSHOTS when it
// names a folder; axe checks every view in both colour schemes.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { makeSite, serve, launch, openPage, axe, CONVERTER, FIXTURES } from './harness.mjs';

const skip = existsSync(CONVERTER) ? false : `no converter at ${CONVERTER}`;
const HARBOUR = join(FIXTURES, 'pgn', 'harbour.pgn');

let site, server, browser, work, shots;
const convert = (pgn, folder) => execFileSync(CONVERTER, ['--games-per-file', '4', pgn, join(site.root, folder)], { stdio: 'ignore' });
before(async () => {
  if (skip) return;
  site = makeSite();
  work = mkdtempSync(join(tmpdir(), 'quorvel-tournament-'));
  shots = process.env.QUORVEL_SCREENSHOTS || work;
  mkdirSync(shots, { recursive: true });
  convert(HARBOUR, 'harbour');
  convert(join(FIXTURES, 'pgn', 'league.pgn'), 'league');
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
const shot = (page, name) => page.screenshot({ path: join(shots, `${name}.png`) });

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
const names = (page) => page.$$eval('.standings tbody th.name', (els) => els.map((e) => e.textContent));

test('standings of a Swiss with byes, a forfeit and an absence; after round 2; another tie-break order', { skip }, async () => {
  const { page, problems, close } = await openPage(browser, url('harbour', '#view=standings'));
  await page.waitForSelector('.standings tbody tr');
  // Worked by hand in the unit tests: points, then Buchholz cut 1, Buchholz, SB...
  // G's bye and forfeit win count as games against an opponent of his own 2 points.
  assert.deepEqual(await tableText(page, '.standings'), [
    ['1', 'Aster, Ann', '2350', '3w1', '4b½', '2w1', '2½', '3', '3.5', '4.5', '3.75', '–', '2', '0'],
    ['2', 'Gunn, Gus', '', 'bye 1', '7w+', '1b0', '2', '1', '4.5', '6.5', '4', '–', '0', '0'],
    ['3', 'Berg, Bo', '2290', '1b0', '5w1', '4b1', '2', '3', '4', '5', '2.5', '–', '2', '1'],
    ['4', 'Falk, Fa', '1902', '5b1', '1w½', '3w0', '1½', '3', '4.5', '5.5', '2.25', '–', '1', '1'],
    ['5', 'Eno, Ed', '1980', '4w0', '3b0', '6w1', '1', '3', '3.5', '4.5', '1', '–', '1', '0'],
    ['6', 'Dahl, Di', '2105', '7b½', 'bye ½', '5b0', '1', '2', '2.5', '3.5', '1.25', '–', '0', '0'],
    ['7', 'Carr, Cy', '2210', '6w½', '2b−', '–', '½', '1', '1.5', '2', '0.5', '–', '0', '0'],
  ]);
  await shot(page, 'standings-desktop');

  await page.selectOption('.round-picker', '2');
  await page.waitForFunction(() => document.querySelectorAll('.standings thead th abbr[title^="Round"]').length === 2);
  assert.deepEqual(await names(page), ['Gunn, Gus', 'Aster, Ann', 'Falk, Fa', 'Berg, Bo', 'Dahl, Di', 'Carr, Cy', 'Eno, Ed']);
  assert.equal(await page.evaluate(() => document.activeElement.className), 'round-picker', 'the picker keeps the focus');

  // Games won first: Berg (2 won) passes Gunn (none), Eno passes Dahl.
  await page.selectOption('.round-picker', '3');
  // The editor opened just before the table is drawn again (here by the round picker) stays open.
  await page.evaluate(() => {
    document.querySelector('.tb-editor summary').click();
    document.querySelector('.round-picker').dispatchEvent(new Event('change'));
  });
  assert.equal(await page.evaluate(() => document.querySelector('.tb-editor').open), true, 'the editor stays open');
  for (const k of ['BH-C1', 'BH', 'SB', 'DE']) await page.click(`.tb-order li[data-tb="${k}"] button[aria-label^="Remove"]`);
  await page.waitForFunction(() => document.querySelectorAll('.tb-order li').length === 2);
  assert.deepEqual(await names(page), ['Aster, Ann', 'Berg, Bo', 'Gunn, Gus', 'Falk, Fa', 'Eno, Ed', 'Dahl, Di', 'Carr, Cy']);
  await page.selectOption('.tb-add', 'TPR');
  await page.click('.tb-order li[data-tb="TPR"] button[aria-label^="Move"][aria-label$="up"]');
  await page.waitForFunction(
    () => document.querySelector('.tb-order li').dataset.tb === 'WON' && document.querySelectorAll('.tb-order li')[1].dataset.tb === 'TPR',
  );
  await page.click('.tb-button[data-focus="default"]');
  await page.waitForFunction(() => document.querySelectorAll('.tb-order li').length === 6);
  assert.deepEqual(await names(page), ['Aster, Ann', 'Gunn, Gus', 'Berg, Bo', 'Falk, Fa', 'Eno, Ed', 'Dahl, Di', 'Carr, Cy']);
  await page.click('.tb-help summary');
  await shot(page, 'standings-help');
  assert.deepEqual(problems, []);
  await close();

  for (const [name, options] of [
    ['standings-phone', { width: 390, height: 844 }],
    ['standings-dark', {}],
  ]) {
    const { page: p, close: c } = await openPage(browser, url('harbour', '#view=standings'), options);
    if (name.endsWith('dark')) await p.emulateMedia({ colorScheme: 'dark' });
    await p.waitForSelector('.standings tbody tr');
    await shot(p, name);
    await c();
  }
});

test(
  'a player page: title, rating, federation, FIDE profile, performance, every game; a name in the standings leads there',
  { skip },
  async () => {
    const { page, problems, close } = await openPage(browser, url('harbour', '#view=standings'));
    await page.click('.standings .player-link:has-text("Aster, Ann")');
    await page.waitForSelector('.player-facts');
    assert.equal(await page.textContent('.view-title'), 'IM Aster, Ann');
    assert.match(await page.textContent('.player-facts'), /IM · Rating 2350 · Federation NOR · FIDE 1503014/);
    assert.equal(await page.getAttribute('.fide-link', 'href'), 'https://ratings.fide.com/profile/1503014');
    // Opponents 2290 and 1902 (Gunn unrated): 2096; 1½ of 2 -> 75 % -> +193; K 20: +0.1.
    assert.deepEqual(await tableText(page, '.player-events'), [['Harbour Open 2026', '3', '2½', '2096', '2289', '+0.1']]);
    assert.deepEqual(await page.$$eval('.player-games a', (els) => els.map((e) => e.getAttribute('href'))), [
      '#game=1',
      '#game=5',
      '#game=9',
    ]);
    assert.match(
      await page.textContent('.player-games li'),
      /^Round 1, board 1: Aster, Ann – Berg, Bo 1-0 · 2026-03-14 · C84 Ruy Lopez, Harbour Open 2026$/,
    );
    assert.match(page.url(), /#view=players&player=Aster%2C%20Ann$/);
    await shot(page, 'player');
    await page.click('.all-players');
    await page.waitForSelector('.player-entry');
    assert.deepEqual(problems, []);
    await close();
  },
);

test('team standings: match and board points, matches by round with their boards', { skip }, async () => {
  const { page, problems, close } = await openPage(browser, url('league', '#view=teams'));
  await page.waitForSelector('.team-standings tbody tr');
  assert.deepEqual(await tableText(page, '.team-standings'), [
    ['1', 'Fjord Knights', '2', '2', '0', '0', '4', '3½'],
    ['2', 'North Star', '2', '1', '0', '1', '2', '3'],
    ['3', 'Pine Bay', '2', '0', '1', '1', '1', '2'],
    ['4', 'Oak Hill', '2', '0', '1', '1', '1', '1½'],
  ]);
  assert.deepEqual(await page.$$eval('.match h4', (els) => els.map((e) => e.textContent)), [
    'Fjord Knights 1½–½ North Star',
    'Oak Hill 1–1 Pine Bay',
    'Fjord Knights 1½–½ Oak Hill',
    'North Star 1½–½ Pine Bay',
    'Pine Bay ½–½ Fjord Knights (playing)',
    'North Star 1–0 Oak Hill (playing)',
  ]);
  assert.equal(await page.isVisible('#qv-tab-teams'), true);
  await shot(page, 'teams');
  assert.deepEqual(problems, []);
  await close();
});

test('game charts: an evaluation graph whose points go to their move, the bar, the clocks', { skip }, async () => {
  const { page, problems, close } = await openPage(browser, url('harbour', '#game=1'));
  await page.waitForSelector('.eval-chart .eval-white');
  assert.equal(await page.isVisible('.eval-bar'), true);
  assert.equal(await page.textContent('.eval-bar-text'), '');
  await page.click('.board-wrap');
  await page.keyboard.press('End');
  await page.waitForFunction(() => document.querySelector('.eval-bar-text').textContent === '#4');
  // Twenty plies across the graph: the fourth is at 3.5/20 of its width.
  const box = await page.locator('.eval-chart').boundingBox();
  await page.locator('.eval-chart').click({ position: { x: (box.width * 3.5) / 20, y: box.height / 2 } });
  await page.waitForFunction(() => location.hash === '#game=1&ply=4');
  assert.equal(await page.textContent('.eval-bar-text'), '+0.25');
  assert.match(await page.getAttribute('.clock-chart', 'aria-label'), /at the end White 1:05:00, Black 40:00/);
  await shot(page, 'charts');
  // A game without evaluations or clocks shows no charts.
  await page.goto(url('harbour', '#game=9'));
  await page.waitForSelector('.moves .move');
  assert.equal(await page.isVisible('.eval-chart'), false);
  assert.deepEqual(problems, []);
  await close();
});

test('the live round follows a growing site; full screen for a venue', { skip }, async () => {
  // Round 3 under way: board 1 after 2… Nf6, then finished after 5… Nb6.
  const sections = readFileSync(HARBOUR, 'utf8').split(/\n(?=\[Event )/);
  const stage = (moves, result) =>
    sections
      .map((s) =>
        s.includes('[Round "3.1"]')
          ? s.replace('[Result "1-0"]', `[Result "${result}"]`).replace(/\n\n1\. [\s\S]*$/, `\n\n${moves} ${result}\n`)
          : s,
      )
      .join('\n');
  const first = '1. c4 {[%clk 1:30:00]} e5 {[%clk 1:30:00]} 2. Nc3 {[%clk 1:29:00]} Nf6 {[%clk 1:28:30]}';
  const then = `${first} 3. g3 {[%clk 1:27:00]} d5 {[%clk 1:25:00]} 4. cxd5 {[%clk 1:26:40]} Nxd5 {[%clk 1:24:00]} 5. Bg2 {[%clk 1:26:00]} Nb6 {[%clk 1:20:00]}`;
  writeFileSync(join(work, 'stage1.pgn'), stage(first, '*'));
  writeFileSync(join(work, 'stage2.pgn'), stage(then, '1-0'));
  convert(join(work, 'stage1.pgn'), 'vyr_quorvel_games');

  const { page, problems, close } = await openPage(browser, `${server.url}vyr_quorvel.htm#view=live`);
  const board = '.live-board[data-game="9"]';
  await page.waitForSelector(board);
  assert.equal(await page.textContent('.live-heading'), 'Round 3: 3 boards');
  assert.deepEqual(await page.$$eval('.live-board', (els) => els.map((e) => e.querySelector('.live-board-no').textContent)), [
    'Board 1',
    'Board 2',
    'Board 3',
  ]);
  assert.equal(await page.textContent(`${board} .live-move`), '2… Nf6');
  assert.equal(await page.textContent(`${board} .live-result`), 'playing');
  assert.deepEqual(await page.$$eval(`${board} .live-clock`, (els) => els.map((e) => e.textContent)), ['1:28:30', '1:29:00']);
  await shot(page, 'live-before');

  convert(join(work, 'stage2.pgn'), 'vyr_quorvel_games');
  // The next poll, now rather than in 10 s.
  await page.evaluate(() => document.dispatchEvent(new Event('visibilitychange')));
  await page.waitForFunction((b) => document.querySelector(`${b} .live-move`)?.textContent === '5… Nb6', board, { timeout: 10000 });
  assert.equal(await page.textContent(`${board} .live-result`), '1-0');
  assert.match(
    await page.textContent(`${board} .sr-only`),
    /^Board 1, Aster, Ann against Gunn, Gus, last move 5… Nb6, White's clock 1:26:00, Black's clock 1:20:00, result 1-0$/,
  );
  await shot(page, 'live-after');

  await page.click('.live-full');
  await page.waitForFunction(
    () => document.fullscreenElement?.classList.contains('live-round') || document.querySelector('.live-round.venue'),
  );
  await shot(page, 'live-full');
  await page.keyboard.press('Escape');
  await page.click(board);
  await page.waitForFunction(() => location.hash.startsWith('#game=9'));
  assert.deepEqual(problems, []);
  await close();
});

test('axe finds no fault on standings, player page, teams, live round and charts, light and dark', { skip }, async () => {
  const views = [
    ['standings', url('harbour', '#view=standings'), '.standings tbody tr', '.tb-editor summary'],
    ['player', url('harbour', '#view=players&player=Aster%2C%20Ann'), '.player-facts', null],
    ['teams', url('league', '#view=teams'), '.team-standings tbody tr', null],
    ['live', url('harbour', '#view=live'), '.live-board', null],
    ['charts', url('harbour', '#game=1&ply=6'), '.eval-chart .eval-white', null],
  ];
  const found = [];
  for (const [name, address, ready, open] of views) {
    for (const [width, height] of [
      [1280, 800],
      [390, 844],
    ]) {
      const context = await browser.newContext({ viewport: { width, height } });
      const page = await context.newPage();
      await page.goto(address);
      await page.waitForSelector(ready);
      if (open) await page.click(open);
      for (const scheme of ['light', 'dark']) {
        await page.emulateMedia({ colorScheme: scheme });
        const result = await axe(page, scheme === 'dark' ? ['color-contrast'] : null);
        for (const v of result.violations)
          found.push(`${name} ${width} (${scheme}): ${v.id} ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
      }
      await context.close();
    }
  }
  assert.deepEqual(found, []);
});
