// The viewer in Chromium over hand-written games folders.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { makeSite, serve, launch, openPage, boardOf, catalogueText, mainLineSans, currentMove, axe, FIXTURES } from './harness.mjs';
import { parseGameElement, findGameElement } from '../../src/gamedata.js';
import { applyCode, emptyBoard, decodeFfen } from '../../src/codes.js';

const GAMES = join(FIXTURES, 'games');
const ODD = 'odd # name+50%/';
let site, server, browser;

before(async () => {
  site = makeSite();
  site.add(GAMES, 'vyr_quorvel_games');
  site.add(GAMES, ODD);
  server = await serve(site.root);
  browser = await launch();
});
after(async () => {
  await browser?.close();
  server?.stop();
  site?.remove();
});

const viewerUrl = (folder = 'vyr_quorvel_games/', hash = '') =>
  `${server.url}quorvel_gui.html?xmlpath=${encodeURIComponent(folder)}${hash}`;

// Positions of a game's main line decoded straight from its file.
function mainLinePositions(file, id) {
  const line = parseGameElement(findGameElement(readFileSync(join(GAMES, file), 'utf8'), id));
  const boards = [];
  let board = emptyBoard();
  for (const item of line.items) if ('ply' in item) boards.push((board = applyCode(board, item.ply)));
  return boards;
}

async function openGame(page, id) {
  await page.click(`.rows [data-game="${id}"]`);
  await page.waitForSelector(`.game-head .players-line`);
  await page.waitForFunction((n) => window.quorvel.shown?.game?.id === n, id);
}

test('catalogue groups flat and enclosing forms; search filters as you type', async () => {
  const { page, problems, close } = await openPage(browser, viewerUrl());
  await page.waitForSelector('.rows [data-game="6"]');
  assert.deepEqual(await catalogueText(page), [
    '▾ Club 1 game',
    '▾ Round 1',
    'Ann – Bob 1-0',
    '▾ Kings Tournament 3 games',
    '▾ Round 1',
    '<img src=x onerror=window.pwned=1> – Dora Ødegård *',
    '▾ Round 2',
    'Eve – ? 1/2-1/2',
    'Gus – Hal 1-0',
    '▾ Open 2 games',
    '▾ Round 1',
    'Ivy – Jon *',
    'Kim – Lou *',
  ]);
  await page.fill('input.search', 'dora');
  await page.waitForFunction(() => document.querySelectorAll('.rows [data-game]').length === 1);
  assert.deepEqual(await catalogueText(page), [
    '▾ Kings Tournament 1 game',
    '▾ Round 1',
    '<img src=x onerror=window.pwned=1> – Dora Ødegård *',
  ]);
  await page.fill('input.search', 'OPEN');
  await page.waitForFunction(() => document.querySelectorAll('.rows [data-game]').length === 2);
  assert.match(await page.textContent('.summary'), /2 of 6 games/);
  await page.fill('input.search', '');
  await page.click('.rows [data-event="Kings Tournament"]');
  await page.waitForFunction(() => !document.querySelector('.rows [data-game="3"]'));
  assert.equal(await page.getAttribute('.rows [data-event="Kings Tournament"]', 'aria-expanded'), 'false');
  assert.deepEqual(problems, []);
  await close();
});

test('every ply of a main line shows the position of the file, with its move', async () => {
  const { page, problems, close } = await openPage(browser, viewerUrl());
  await page.waitForSelector('.rows [data-game="4"]');
  await openGame(page, 4);
  assert.deepEqual(await mainLineSans(page), ['e4', 'e5', 'Bc4', 'Nc6', 'Qh5', 'Nf6', 'Qxf7#']);
  const positions = mainLinePositions('gamedata1.xml', 4);
  assert.deepEqual(await boardOf(page), positions[0]);
  for (let i = 1; i < positions.length; i++) {
    await page.click('button.tool.next');
    assert.deepEqual(await boardOf(page), positions[i], `ply ${i}`);
  }
  assert.equal(await currentMove(page), 'Qxf7#');
  assert.equal(await page.isDisabled('button.tool.next'), true);
  assert.match(await page.textContent('.game-head'), /Gus.*1-0.*Hal/s);
  assert.deepEqual(problems, []);
  await close();
});

test('header, comments, glyphs, clock and evaluation; a FEN start', async () => {
  const { page, close } = await openPage(browser, viewerUrl());
  await page.waitForSelector('.rows [data-game="1"]');
  await openGame(page, 1);
  const head = await page.textContent('.game-head');
  assert.match(head, /Ann.*1-0.*Bob/s);
  assert.match(head, /Club · Round 1 · Hall & Annex · 2024-03/);
  assert.doesNotMatch(await page.textContent('ol.moves'), /\[Event/, 'the tag section is not a comment');
  await openGame(page, 3);
  assert.deepEqual(await mainLineSans(page), ['Kd8', 'a3', 'Kc7', 'Ke2']);
  assert.deepEqual(await page.$$eval('ol.moves .num', (e) => e.map((x) => x.textContent)), ['40…', '41.', '41…', '42.']);
  assert.equal(await page.textContent('button[data-san="a3"]'), 'a3!');
  // Clock (an icon of our own, no font's glyph) and evaluation stand beside their move.
  assert.equal(await page.textContent('.ply .clock'), '0:01:02');
  assert.equal(await page.$$eval('.ply .clock svg path', (p) => p.length), 1);
  assert.equal(await page.textContent('.ply .eval'), '−0.50');
  const beside = await page.$eval('.ply .clock', (clock) => {
    const move = clock.closest('.ply').querySelector('button.move').getBoundingClientRect();
    const box = clock.getBoundingClientRect();
    return box.left >= move.right && box.top < move.bottom && box.bottom > move.top;
  });
  assert.ok(beside, 'the clock is on the line of its move');
  assert.equal(await page.textContent('.note .note-text'), 'quick');
  await close();
});

test('a click on a variation move shows its line from its start position', async () => {
  const { page, close } = await openPage(browser, viewerUrl());
  await page.waitForSelector('.rows [data-game="5"]');
  await openGame(page, 5);
  const start = decodeFfen('rnbqkbnrpppppppp29N2PPPPPPPPRNBQKB1R');
  await page.click('.variation button[data-san="d5"]');
  assert.deepEqual(await boardOf(page), applyCode(start, '11.15p'));
  await page.keyboard.press('ArrowRight');
  assert.deepEqual(await boardOf(page), applyCode(applyCode(start, '11.15p'), '46P7.'));
  await page.click('.variation .variation button[data-san="d4"]');
  assert.deepEqual(await boardOf(page), applyCode(decodeFfen('rnbqkbnrppp1pppp11p17N2PPPPPPPPRNBQKB1R'), '35P15.'));
  assert.equal(await currentMove(page), 'd4');
  await page.keyboard.press('ArrowLeft');
  assert.equal(await currentMove(page), 'd5', 'back from a variation goes to the position it starts from');
  await close();
});

test('markup in a player name or comment is shown as text and runs nothing', async () => {
  const { page, problems, close } = await openPage(browser, viewerUrl());
  await page.waitForSelector('.rows [data-game="2"]');
  await openGame(page, 2);
  assert.match(await page.textContent('.game-head'), /<img src=x onerror=window\.pwned=1>/);
  await openGame(page, 1);
  assert.equal(await page.textContent('.note-text >> nth=1'), '<b>bold</b> & <script>window.pwned=2</script>');
  assert.equal(await page.evaluate(() => document.querySelectorAll('#app img, #app script, #app b').length), 0);
  assert.equal(await page.evaluate(() => window.pwned), undefined);
  assert.deepEqual(problems, []);
  await close();
});

test('keyboard navigation and a permalink that reopens the game and move', async () => {
  const { page, close } = await openPage(browser, viewerUrl());
  await page.waitForSelector('.rows [data-game="4"]');
  await openGame(page, 4);
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('ArrowRight');
  assert.equal(await currentMove(page), 'e5');
  await page.keyboard.press('End');
  assert.equal(await currentMove(page), 'Qxf7#');
  await page.keyboard.press('Home');
  assert.equal(await currentMove(page), null);
  for (let i = 0; i < 4; i++) await page.keyboard.press('ArrowRight');
  await page.keyboard.press('ArrowLeft');
  assert.equal(await currentMove(page), 'Bc4');
  await page.click('button.tool.flip');
  assert.deepEqual(
    await page.$eval('use[data-square="a1"]', (u) => [u.getAttribute('x'), u.getAttribute('y')]),
    ['7', '0'],
    'a1 at the top right',
  );
  const hash = await page.evaluate(() => location.hash);
  assert.equal(hash, '#game=4&ply=3');
  assert.equal(await page.getAttribute('a.tool.link', 'href'), hash);
  const again = await openPage(browser, viewerUrl('vyr_quorvel_games/', hash));
  await again.page.waitForFunction(() => window.quorvel.shown?.game?.id === 4);
  assert.equal(await currentMove(again.page), 'Bc4');
  assert.deepEqual(await boardOf(again.page), await boardOf(page));
  await again.close();
  await close();
});

test('a folder path with blanks, "#", "+" and "%"; the published page', async () => {
  const { page, problems, close } = await openPage(browser, viewerUrl(ODD));
  await page.waitForSelector('.rows [data-game="6"]');
  await openGame(page, 5);
  assert.deepEqual(await mainLineSans(page), ['Nf3', 'Nf6', 'g3']);
  await close();
  const site2 = await openPage(browser, `${server.url}vyr_quorvel.htm`, { width: 360, height: 740 });
  await site2.page.waitForSelector('.rows [data-game="1"]');
  assert.equal(await site2.page.title(), 'Chess games');
  assert.equal(await site2.page.textContent('.topbar h1'), '♞Chess games');
  assert.equal(await site2.page.isVisible('.game-view'), false, 'a narrow screen shows the list first');
  await site2.page.click('.rows [data-game="4"]');
  await site2.page.waitForSelector('.game-view .players-line');
  assert.equal(await site2.page.isVisible('.catalogue'), false);
  const width = await site2.page.evaluate(() => document.documentElement.scrollWidth);
  assert.ok(width <= 360, `no sideways scrolling at 360 px (${width})`);
  await site2.page.click('button.back');
  assert.equal(await site2.page.isVisible('.catalogue'), true);
  assert.deepEqual([...problems, ...site2.problems], []);
  await site2.close();
});

test('board and navigation fit the window without scrolling, the moves beside them where there is room', async () => {
  // The desktop window's page area, a desktop, a phone held sideways.
  for (const [width, height] of [
    [736, 356],
    [1280, 800],
    [640, 360],
  ]) {
    const { page, close } = await openPage(browser, viewerUrl('vyr_quorvel_games/', '#game=1&ply=3'), { width, height });
    await page.waitForFunction(() => window.quorvel.shown?.game?.id === 1);
    const box = (selector) => page.$eval(selector, (e) => e.getBoundingClientRect().toJSON());
    const board = await box('.board-wrap');
    const nav = await box('.toolbar');
    const moves = await box('.moves-col');
    const size = `${width}x${height}`;
    assert.ok(board.top >= 0 && board.left >= 0 && board.right <= width, `${size}: board inside the window`);
    assert.ok(nav.bottom <= height, `${size}: navigation visible (bottom ${nav.bottom})`);
    assert.ok(moves.left >= board.right && moves.top < board.bottom, `${size}: moves beside the board`);
    assert.ok(board.width >= 200, `${size}: board ${board.width} px`);
    await close();
  }
});

test('the help page shows styled, with nothing blocked, and axe finds no fault', async () => {
  const { page, problems, close } = await openPage(browser, `${server.url}Quorvel100.html`);
  assert.match(await page.textContent('h1'), /Quorvel 1\.00 Help/);
  assert.equal(await page.$eval('section', (e) => getComputedStyle(e).borderRadius), '12px', 'the inline styles apply');
  assert.deepEqual(
    (await axe(page)).violations.map((v) => `${v.id} ${v.nodes.map((n) => n.target)}`),
    [],
  );
  assert.deepEqual(problems, []);
  await close();
});

test('a missing games folder gives a clear message', async () => {
  const { page, close } = await openPage(browser, viewerUrl('/nowhere/'));
  await page.waitForSelector('.status:not([hidden])');
  assert.match(await page.textContent('.status'), /could not be read/);
  await close();
});

test('the commands exist only with the app bridge, and send the three labels', async () => {
  const web = await openPage(browser, viewerUrl());
  await web.page.waitForSelector('.rows [data-game="1"]');
  assert.equal(await web.page.$$eval('button.command', (b) => b.length), 0);
  await web.close();

  const stub = () => {
    window.sent = [];
    window.qt = { webChannelTransport: {} };
    window.QWebChannel = function (transport, ready) {
      setTimeout(() => ready({ objects: { bridge: { command: (name, args) => window.sent.push([name, args]) } } }), 0);
    };
  };
  const app = await openPage(browser, viewerUrl(), { init: stub });
  await app.page.waitForSelector('button.command');
  assert.deepEqual(await app.page.$$eval('button.command', (b) => b.map((x) => x.textContent)), ['Open PGN', 'Publish', 'Help']);
  for (const label of ['Open PGN', 'Publish', 'Help']) await app.page.click(`button.command[data-command="${label}"]`);
  await app.page.waitForFunction(() => window.sent.length === 3);
  assert.deepEqual(await app.page.evaluate(() => window.sent), [
    ['buttonclick', 'Open PGN'],
    ['buttonclick', 'Publish'],
    ['buttonclick', 'Help'],
  ]);
  await app.close();
});

test('the progress page follows groups of setVariable calls', async () => {
  const { page, problems, close } = await openPage(browser, `${server.url}progress.html`);
  const group = (caption, total, amount, update) =>
    page.evaluate(
      (a) => {
        window.setVariable('caption_req', a[0]);
        window.setVariable('total_req', a[1]);
        window.setVariable('amount_req', a[2]);
        window.setVariable('updates_req', a[3]);
      },
      [caption, total, amount, update],
    );
  const shown = () =>
    page.evaluate(() => [document.getElementById('caption').textContent, document.getElementById('bar').getAttribute('aria-valuenow')]);
  await group('Please wait while loading PGN', '10000', '0', '0');
  assert.deepEqual(await shown(), ['Please wait while loading PGN', '0']);
  await group('Converting <b>games</b>', '200', '50', '1');
  assert.deepEqual(await shown(), ['Converting <b>games</b>', '25']);
  await group('Ignored', '200', '150', '1'); // same counter: no redraw
  assert.deepEqual(await shown(), ['Converting <b>games</b>', '25']);
  await group('Uploading...', '0', '0', '2'); // nothing to send yet
  assert.deepEqual(await shown(), ['Uploading...', '0']);
  // The bar's filled share agrees with the figure in the first frame drawn.
  for (const [amount, update] of [
    ['46', '3'],
    ['47', '4'],
    ['100', '5'],
  ]) {
    await group('Converting', '100', amount, update);
    const share = await page.evaluate(
      () =>
        new Promise((resolve) =>
          requestAnimationFrame(() =>
            resolve(document.getElementById('fill').getBoundingClientRect().width / document.getElementById('bar').clientWidth),
          ),
        ),
    );
    assert.ok(Math.abs(share * 100 - Number(amount)) < 0.5, `bar ${(share * 100).toFixed(1)}% for ${amount}%`);
  }
  assert.deepEqual(problems, []);
  await close();
});
