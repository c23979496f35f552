// The viewer without a mouse and without sight: Tab walks the regions (one
// stop each, never the page itself), arrow keys work inside them, the focus
// follows what the reader opens, the live region speaks the moves, the text
// board answers, Chromium's accessibility tree names what matters, and the
// focus ring shows in light and dark mode. With QUORVEL_SHOTS=DIR the focus
// screenshots are kept there for looking at.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { makeSite, serve, launch, openPage, axe, FIXTURES } from './harness.mjs';

let site, server, browser;
before(async () => {
  site = makeSite();
  site.add(join(FIXTURES, 'games'), 'vyr_quorvel_games');
  server = await serve(site.root);
  browser = await launch();
});
after(async () => {
  await browser?.close();
  server?.stop();
  site?.remove();
});

const pageUrl = (hash = '') => `${server.url}vyr_quorvel.htm${hash}`;
const appStub = () => {
  window.qt = { webChannelTransport: {} };
  window.QWebChannel = function (transport, ready) {
    ready({ objects: { bridge: { command: () => {} } } });
  };
};

// The region holding the focus, by name; 'page' when the focus is on the body.
const REGIONS = [
  ['skip link', '.skip-link'],
  ['commands', '.commands'],
  ['game button', '.forward'],
  ['full site link', '.embed-link'],
  ['search', '.search'],
  ['catalogue', '[role=tree]'],
  ['view tabs', '[role=tablist]'],
  ['board', '.board-wrap'],
  ['toolbar', '.toolbar'],
  ['text board', '.tb-grid'],
  ['command box', '.tb-command'],
  ['speech setting', '.tb-speech'],
  ['event picker', '.event-picker'],
  ['download', '.download-event'],
  ['table', '.table-scroll[tabindex]'],
  ['round picker', '.round-picker'],
  ['tie-breaks', '.tb-editor'],
  ['tie-break help', '.tb-help'],
  ['player filter', '.player-filter'],
  ['results', '.view-body'],
];
const focusedRegion = (page) =>
  page.evaluate((regions) => {
    const a = document.activeElement;
    if (!a || a === document.body) return 'page';
    return regions.find(([, selector]) => a.closest(selector))?.[0] ?? a.outerHTML.slice(0, 80);
  }, REGIONS);

async function tabWalk(page, presses, key = 'Tab') {
  const seen = [];
  for (let i = 0; i < presses; i++) {
    await page.keyboard.press(key);
    seen.push(await focusedRegion(page));
  }
  return seen;
}

const liveText = (page) => page.$eval('.announcer', (e) => e.textContent.trim());
async function saysAfter(page, key, text) {
  await page.keyboard.press(key);
  await page.waitForFunction((t) => document.querySelector('.announcer').textContent.trim() === t, text, { timeout: 3000 }).catch(() => {});
  assert.equal(await liveText(page), text, `after ${key}`);
}
const activeRow = (page) =>
  page.$eval('[role=tree]', (t) => document.getElementById(t.getAttribute('aria-activedescendant'))?.textContent ?? null);

test('Tab reaches every region, one stop each, and never the page', async () => {
  const GAME = ['skip link', 'search', 'catalogue', 'view tabs', 'board', 'toolbar', 'text board', 'command box', 'speech setting'];
  const cases = [
    // name, address, page options, regions in Tab order
    ['game', pageUrl('#game=1'), {}, GAME],
    ['inside the app', pageUrl('#game=1'), { init: appStub }, ['skip link', 'commands', ...GAME.slice(1)]],
    [
      'standings',
      pageUrl('#view=standings'),
      {},
      [
        'skip link',
        'search',
        'catalogue',
        'view tabs',
        'event picker',
        'download',
        'round picker',
        'tie-breaks',
        'results',
        'tie-break help',
      ],
    ],
    [
      'crosstable',
      pageUrl('#view=crosstable&event=Kings%20Tournament'),
      {},
      ['skip link', 'search', 'catalogue', 'view tabs', 'event picker', 'download', 'results'],
    ],
    ['players', pageUrl('#view=players'), {}, ['skip link', 'search', 'catalogue', 'view tabs', 'player filter', 'results']],
    ['narrow list', pageUrl(), { width: 390, height: 844 }, ['skip link', 'game button', 'search', 'catalogue']],
    ['embed', pageUrl('#game=5&embed'), { width: 400, height: 300 }, ['full site link', 'board', 'toolbar', 'text board', 'command box']],
  ];
  for (const [name, address, options, regions] of cases) {
    const { page, problems, close } = await openPage(browser, address, options);
    await page.waitForSelector(name === 'game' || name === 'inside the app' || name === 'embed' ? '.moves .move' : '.rows [data-game]');
    await page.waitForTimeout(100);
    assert.deepEqual(await tabWalk(page, regions.length), regions, `${name}: Tab, within ${regions.length} presses`);
    if (name === 'game' || name === 'standings') {
      assert.deepEqual(await tabWalk(page, regions.length - 1, 'Shift+Tab'), regions.slice(0, -1).reverse(), `${name}: Shift+Tab`);
    }
    assert.deepEqual(problems, []);
    await close();
  }
});

test('keyboard alone: a game opened from the catalogue, its moves played and spoken, variations, the spoken form', async () => {
  const { page, problems, close } = await openPage(browser, pageUrl());
  await page.waitForSelector('.moves .move');
  await tabWalk(page, 3);
  assert.equal(await activeRow(page), 'Ann – Bob1-0', 'the catalogue starts at the open game');
  for (let i = 0; i < 6; i++) await page.keyboard.press('ArrowDown');
  assert.equal(await activeRow(page), 'Gus – Hal1-0');
  await page.keyboard.press('ArrowLeft'); // to its round
  assert.equal(await activeRow(page), '▾Round 2');
  await page.keyboard.press('ArrowLeft'); // folds it
  assert.equal(await page.getAttribute('.rows .row.round.active', 'aria-expanded'), 'false');
  await page.keyboard.press('ArrowRight'); // unfolds it
  await page.keyboard.press('ArrowRight'); // to its first game
  await page.keyboard.press('ArrowDown');
  await saysAfter(page, 'Enter', 'Game: Gus – Hal, 1-0.');
  assert.equal(await focusedRegion(page), 'board', 'the focus follows to the game');
  await saysAfter(page, 'ArrowRight', '1, White: pawn to e4.');
  await saysAfter(page, 'End', '4, White: queen takes f7, checkmate.');
  await saysAfter(page, 'ArrowRight', 'End of the line.');
  await saysAfter(page, 'Home', 'Start of the game, White to move.');
  assert.match(await page.getAttribute('svg.board', 'aria-label'), /^Board: White to move\. Start position\.$/);

  // The last game of the list, its variations.
  await page.keyboard.press('Shift+Tab');
  await page.keyboard.press('Shift+Tab');
  await page.keyboard.press('End');
  await page.keyboard.press('ArrowUp');
  await saysAfter(page, 'Enter', 'Game: Ivy – Jon, *.');
  await page.keyboard.press('ArrowRight');
  await saysAfter(page, 'ArrowDown', 'Variation. 1, Black: pawn to d5.');
  await saysAfter(page, 'ArrowDown', 'Variation. 2, White: pawn to d4.');
  await saysAfter(page, 'ArrowUp', 'Back in the variation. 2, White: pawn to g3.');
  await saysAfter(page, 'ArrowUp', 'Main line. 1, Black: knight to f6.');
  await saysAfter(page, 'ArrowUp', 'This is the main line.');

  // SAN instead of words, kept for the next visit.
  await tabWalk(page, 4);
  assert.equal(await focusedRegion(page), 'speech setting');
  await page.selectOption('.tb-speech', 'san');
  await tabWalk(page, 4, 'Shift+Tab');
  assert.equal(await focusedRegion(page), 'board');
  await saysAfter(page, 'ArrowRight', '2, White: g3.');
  await page.reload();
  await page.waitForSelector('.moves .move');
  assert.equal(await page.inputValue('.tb-speech'), 'san');
  assert.deepEqual(problems, []);
  await close();
});

test('the text board: squares by arrow keys, questions by keys, the command box', async () => {
  const { page, problems, close } = await openPage(browser, pageUrl('#game=4&ply=7'));
  await page.waitForSelector('.moves .move');
  assert.equal(await page.isVisible('.tb-grid'), true, 'in the page');
  assert.equal(await page.$eval('.text-board', (e) => e.getBoundingClientRect().width), 1, 'but out of sight');
  await page.focus('.board-wrap');
  await page.keyboard.press('Tab');
  await page.keyboard.press('Tab');
  assert.equal(await focusedRegion(page), 'text board');
  const cell = () => page.evaluate(() => document.activeElement.textContent);
  assert.equal(await cell(), 'Ra1 white rook');
  await page.keyboard.press('ArrowUp');
  await page.keyboard.press('ArrowRight');
  assert.equal(await cell(), 'Pb2 white pawn');
  await page.keyboard.press('Control+Home');
  assert.equal(await cell(), 'ra8 black rook');
  for (let i = 0; i < 5; i++) await page.keyboard.press('ArrowRight');
  await page.keyboard.press('ArrowDown');
  assert.equal(await cell(), 'Qf7 white queen');
  await saysAfter(page, 'Enter', 'f7, white queen');
  await saysAfter(page, 'n', 'Knights: white b1, g1; black c6, f6.');
  await saysAfter(page, 'l', 'Last move 4, White: queen takes f7, checkmate. Black to move.');
  await saysAfter(page, 't', 'No clock times up to this move.');
  await saysAfter(page, 'PageUp', '3, Black: knight to f6.');
  assert.equal(await cell(), 'pf7 black pawn', 'the grid follows the position');
  const { width } = await page.$eval('.text-board', (e) => e.getBoundingClientRect().toJSON());
  assert.ok(width > 200, 'shown while it holds the focus');

  await page.keyboard.press('Tab');
  assert.equal(await focusedRegion(page), 'command box');
  for (const [command, answer] of [
    ['p N', 'Knights: white b1, g1; black c6, f6.'],
    ['s e', 'e-file: e8 black king, e7 to e6 empty, e5 black pawn, e4 white pawn, e3 to e2 empty, e1 white king.'],
  ]) {
    await page.keyboard.type(command);
    await saysAfter(page, 'Enter', answer);
    assert.equal(await page.textContent('.tb-output'), answer);
  }
  assert.deepEqual(problems, []);
  await close();
});

test('the focus never falls to the page: disabled buttons, view tabs, results that open games, narrow panels', async () => {
  const { page, problems, close } = await openPage(browser, pageUrl('#game=4&ply=5'));
  await page.waitForSelector('.moves .move');
  await tabWalk(page, 6);
  assert.equal(await focusedRegion(page), 'toolbar');
  for (let i = 0; i < 3; i++) await page.keyboard.press('ArrowRight');
  assert.equal(await page.evaluate(() => document.activeElement.classList.contains('next')), true);
  for (let i = 0; i < 3; i++) await page.keyboard.press('Enter');
  assert.equal(await page.getAttribute('.tool.next', 'aria-disabled'), 'true');
  assert.equal(
    await page.evaluate(() => document.activeElement.classList.contains('next')),
    true,
    'on the last move the button keeps the focus',
  );

  await tabWalk(page, 2, 'Shift+Tab');
  assert.equal(await focusedRegion(page), 'view tabs');
  await saysAfter(page, 'ArrowRight', 'Standings, Kings Tournament');
  await saysAfter(page, 'ArrowRight', 'Crosstable, Kings Tournament');
  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Crosstable');
  await tabWalk(page, 3);
  assert.equal(await focusedRegion(page), 'results');
  await page.keyboard.press('ArrowDown');
  assert.match(await page.evaluate(() => document.activeElement.textContent), /^3b½, \? drew with Eve/);
  await saysAfter(page, 'Enter', 'Game: Eve – ?, 1/2-1/2.');
  assert.equal(await focusedRegion(page), 'board', 'a result opens its game and the focus goes with it');
  await close();

  const narrow = await openPage(browser, pageUrl(), { width: 390, height: 844 });
  await narrow.page.waitForSelector('.rows [data-game]');
  await tabWalk(narrow.page, 4);
  await narrow.page.keyboard.press('Enter'); // the first row: an event folds
  await narrow.page.keyboard.press('Enter');
  await narrow.page.keyboard.press('ArrowDown');
  await narrow.page.keyboard.press('ArrowDown');
  await narrow.page.keyboard.press('Enter');
  assert.equal(await focusedRegion(narrow.page), 'board', 'the list gives way to the game, and the focus goes there');
  await narrow.page.keyboard.press('Shift+Tab');
  await narrow.page.keyboard.press('Shift+Tab');
  assert.equal(await narrow.page.evaluate(() => document.activeElement.textContent), '‹ Games');
  await narrow.page.keyboard.press('Enter');
  assert.equal(await focusedRegion(narrow.page), 'catalogue');
  assert.deepEqual([...problems, ...narrow.problems], []);
  await narrow.close();
});

// Chromium's accessibility tree under an element, as {role, name, children}
// without the generic and text nodes.
async function axTree(page, selector) {
  const cdp = await page.context().newCDPSession(page);
  const { root } = await cdp.send('DOM.getDocument', { depth: -1 });
  const { nodeId } = await cdp.send('DOM.querySelector', { nodeId: root.nodeId, selector });
  const { node } = await cdp.send('DOM.describeNode', { nodeId });
  const { nodes } = await cdp.send('Accessibility.getFullAXTree');
  await cdp.detach();
  const byId = new Map(nodes.map((n) => [n.nodeId, n]));
  const compact = (n) => {
    const children = (n.childIds ?? []).flatMap((id) => (byId.has(id) ? compact(byId.get(id)) : []));
    const role = n.role?.value;
    if (n.ignored || ['generic', 'none', 'StaticText', 'InlineTextBox', 'LineBreak'].includes(role)) return children;
    const props = Object.fromEntries((n.properties ?? []).map((p) => [p.name, p.value.value]));
    return [{ role, name: n.name?.value ?? '', description: n.description?.value, props, ...(children.length ? { children } : {}) }];
  };
  return compact(nodes.find((n) => n.backendDOMNodeId === node.backendNodeId))[0];
}
const walk = (n, f) => [f(n), ...(n.children ?? []).flatMap((c) => walk(c, f))];
const named = (n, roles) => walk(n, (x) => (roles.includes(x.role) ? `${x.role}: ${x.name}` : null)).filter(Boolean);

test("Chromium's accessibility tree: board, move list, catalogue, standings and crosstable", async () => {
  const { page, close } = await openPage(browser, pageUrl('#game=5&ply=1'));
  await page.waitForSelector('.moves .move');
  const board = await axTree(page, '.board-wrap');
  assert.equal(board.role, 'application');
  assert.equal(board.name, 'Board and moves');
  assert.equal(board.props.focusable, true);
  assert.match(board.description, /^Board: Black to move\. Last move 1, White: knight to f3\. Left and Right arrows/);
  assert.deepEqual(named(board, ['image']), ['image: Board: Black to move. Last move 1, White: knight to f3.']);

  const moves = await axTree(page, 'ol.moves');
  assert.deepEqual([moves.role, moves.name], ['list', 'Moves']);
  assert.deepEqual(named(moves, ['button', 'list']), [
    'list: Moves',
    'button: 1. Nf3',
    'button: 1… Nf6',
    'list: Variation',
    'button: 1… d5',
    'button: 2. g3',
    'list: Variation',
    'button: 2. d4',
    'button: 2. g3',
  ]);
  assert.equal(await page.$$eval('ol.moves button[tabindex="0"], ol.moves button:not([tabindex])', (b) => b.length), 0, 'no tab stops');

  const tree = await axTree(page, '[role=tree]');
  assert.equal(tree.name, 'Games');
  const items = walk(tree, (x) =>
    x.role === 'treeitem' ? [x.name, x.props.level, x.props.expanded ?? null, x.props.selected ?? null] : null,
  ).filter(Boolean);
  assert.deepEqual(items.slice(0, 3), [
    ['Club 1 game', 1, true, null],
    ['Round 1', 2, true, null],
    ['Ann – Bob 1-0', 3, null, null],
  ]);
  assert.deepEqual(items.at(-2), ['Ivy – Jon *', 3, null, true], 'the open game is selected');

  await page.click('.view-tabs a:has-text("Standings")');
  await page.waitForSelector('table.standings');
  const standings = await axTree(page, 'table.standings');
  assert.deepEqual([standings.role, standings.name], ['table', 'Standings: Open, after round 1']);
  assert.deepEqual(
    named(standings, ['columnheader']),
    ['Rank', 'Player', 'Rating', 'R1', 'Points', 'Games', 'BH-C1', 'BH', 'SB', 'DE', 'Won', 'Won B'].map((c) => `columnheader: ${c}`),
  );
  assert.deepEqual(named(standings, ['rowheader']), ['rowheader: Ivy', 'rowheader: Jon', 'rowheader: Kim', 'rowheader: Lou']);

  await page.selectOption('.event-picker', 'Kings Tournament');
  await page.click('.view-tabs a:has-text("Crosstable")');
  await page.waitForSelector('table.crosstable');
  const cross = await axTree(page, 'table.crosstable');
  assert.deepEqual([cross.role, cross.name], ['table', 'Crosstable: Kings Tournament']);
  assert.deepEqual(
    named(cross, ['columnheader']),
    ['#', 'Player', 'R1', 'R2', 'Points'].map((c) => `columnheader: ${c}`),
  );
  const links = named(cross, ['link']);
  assert.equal(links.length, 6);
  assert.match(links[0], /^link: 4w1 ?, Gus won against Hal, white, round 2, board 1$/, 'the visible text, then what it means');
  for (const link of links) assert.match(link, /^link: \d[wb][10½*] ?, /);
  await close();
});

test('a visible focus ring on every region, in light and dark mode; axe on the text board and the app commands', async () => {
  const shots = process.env.QUORVEL_SHOTS;
  if (shots) mkdirSync(shots, { recursive: true });
  const found = [];
  for (const scheme of ['light', 'dark']) {
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, colorScheme: scheme });
    await context.addInitScript(appStub);
    const page = await context.newPage();
    await page.goto(pageUrl('#game=1&ply=2'));
    await page.waitForSelector('.moves .move');
    // Each region with the focus, then the same place without it.
    const taken = [];
    for (const region of ['skip link', 'commands', 'search', 'catalogue', 'view tabs', 'board', 'toolbar', 'text board', 'command box']) {
      await page.keyboard.press('Tab');
      assert.equal(await focusedRegion(page), region);
      const clip = await page.evaluate(() => {
        const b = (document.activeElement.closest('.rows-scroll, .text-board') ?? document.activeElement).getBoundingClientRect();
        return { x: Math.max(0, b.x - 8), y: Math.max(0, b.y - 8), width: b.width + 16, height: b.height + 16 };
      });
      const shot = await page.screenshot({ clip });
      if (shots) writeFileSync(join(shots, `focus-${scheme}-${region.replace(/ /g, '-')}.png`), shot);
      taken.push([region, clip, shot]);
      if (region === 'command box') {
        const { violations } = await axe(page, scheme === 'dark' ? ['color-contrast'] : null);
        for (const v of violations) found.push(`text board (${scheme}): ${v.id} ${v.nodes.map((n) => n.target)}`);
      }
    }
    await page.evaluate(() => document.activeElement.blur());
    for (const [region, clip, shot] of taken) {
      if (region === 'command box') continue; // inside the text board, which leaves with the focus
      assert.notDeepEqual(await page.screenshot({ clip }), shot, `${region} (${scheme}): the focus shows`);
    }
    const { violations } = await axe(page, scheme === 'dark' ? ['color-contrast'] : null);
    for (const v of violations) found.push(`app commands (${scheme}): ${v.id} ${v.nodes.map((n) => n.target)}`);
    await context.close();
  }
  assert.deepEqual(found, []);
});
