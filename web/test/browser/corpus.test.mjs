// Real games: folders that quorvel-convert made from corpus files (and from
// one PGN file of ours holding markup). Every ply of a main line must show the
// position decoded from the file, the move names must be the PGN's own moves,
// and the catalogue must group the games as their tags say.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { Chess } from 'chess.js';
import {
  makeSite,
  serve,
  launch,
  openPage,
  boardOf,
  mainLineSans,
  catalogueText,
  currentMove,
  CONVERTER,
  WEB,
  FIXTURES,
} from './harness.mjs';
import { parseGameElement, findGameElement } from '../../src/gamedata.js';
import { applyCode, emptyBoard, decodeFfen } from '../../src/codes.js';
import { parseHeaders, gameFileIndex } from '../../src/headers.js';
import { formatDate } from '../../src/tags.js';

const CORPUS = process.env.QUORVEL_CORPUS_DIR || join(WEB, '..', '..', 'shared', 'corpus');
const FILES = [
  ['demo', 'real/iigorr__pgn.net/demoGames.pgn', 2], // comments and variations; flat catalogue
  ['fischer', 'real/MichaelB7__pgn-extract/fischer.pgn', 4],
  ['clocks', 'edge/time-annotated-games.pgn', 2],
  ['linares', 'real/bhlangonijr__chesslib/linares_2002.pgn', 1], // enclosing tourney and rounds
  ['events', 'real/bhlangonijr__chesslib/31_events.pgn', 1], // a round element carrying its event
  ['probe', join(FIXTURES, 'pgn', 'probe.pgn'), 1], // markup in tags and a comment
];
const source = (file) => (file.startsWith('/') ? file : join(CORPUS, file));
const GAMES_PER_FILE = 3;

let site, server, browser;

let skipReason = '';

before(async () => {
  if (!existsSync(CORPUS)) skipReason = `no corpus at ${CORPUS}`;
  else if (!existsSync(CONVERTER)) skipReason = `no converter at ${CONVERTER}`;
  if (skipReason) return;
  site = makeSite();
  for (const [folder, file] of FILES) {
    execFileSync(CONVERTER, ['--games-per-file', String(GAMES_PER_FILE), source(file), join(site.root, folder)], { stdio: 'ignore' });
  }
  server = await serve(site.root);
  browser = await launch();
});
after(async () => {
  await browser?.close();
  server?.stop();
  site?.remove();
});

// The main-line moves of game n of a PGN file, as chess.js reads them.
const pgnGames = (text) => text.replace(/\r\n/g, '\n').split(/\n(?=\[Event )/);
function pgnMoves(pgnText, n) {
  const game = pgnGames(pgnText)[n - 1];
  const chess = new Chess();
  chess.loadPgn(game, { strict: false });
  return chess.history();
}

for (const [folder, file, count] of FILES) {
  test(`${folder}: boards and moves of every ply`, async (t) => {
    if (skipReason) return t.skip(skipReason);
    const games = join(site.root, folder);
    const catalogue = parseHeaders(readFileSync(join(games, 'headers.xml'), 'utf8'));
    const pgn = readFileSync(source(file), 'utf8');
    const { page, problems, close } = await openPage(browser, `${server.url}quorvel_gui.html?xmlpath=${folder}/`);
    for (let id = 1; id <= count; id++) {
      const xml = readFileSync(join(games, `gamedata${gameFileIndex(id, catalogue.gamesPerFile)}.xml`), 'utf8');
      const boards = [];
      let board = emptyBoard();
      for (const item of parseGameElement(findGameElement(xml, id)).items)
        if ('ply' in item) boards.push((board = applyCode(board, item.ply)));

      await page.evaluate((n) => window.quorvel.controller.openGame(n), id);
      await page.waitForFunction((n) => window.quorvel.shown?.game?.id === n, id);
      await page.keyboard.press('Home');
      assert.deepEqual(await boardOf(page), boards[0], `game ${id}: start`);
      for (let ply = 1; ply < boards.length; ply++) {
        await page.keyboard.press('ArrowRight');
        assert.deepEqual(await boardOf(page), boards[ply], `game ${id}, ply ${ply}`);
      }
      assert.deepEqual(await mainLineSans(page), pgnMoves(pgn, id), `game ${id}: moves`);
    }
    assert.deepEqual(problems, []);
    await close();
  });
}

// The rows the catalogue should show, worked out from the PGN's own tags:
// events in order of first appearance (letter case ignored), rounds likewise.
function expectedRows(pgnText) {
  const known = (v, d) => (v === undefined || v.trim() === '' || v.trim() === '?' ? d : v);
  const events = [];
  for (const game of pgnGames(pgnText)) {
    const tag = (name) => new RegExp(`\\[${name}\\s+"([^"]*)"\\]`).exec(game)?.[1];
    const eventName = known(tag('Event'), 'Event');
    const roundName = known(tag('Round'), '0');
    let event = events.find((e) => e.name.toLowerCase() === eventName.toLowerCase());
    if (!event) events.push((event = { name: eventName, rounds: [] }));
    let round = event.rounds.find((r) => r.name.toLowerCase() === roundName.toLowerCase());
    if (!round) event.rounds.push((round = { name: roundName, games: [] }));
    // The date and opening, where the tags have them (the catalogue's pages carry them).
    const value = (name) => (known(tag(name), '') === '?' ? '' : known(tag(name), ''));
    const meta = [formatDate(value('Date')), [value('ECO'), value('Opening')].filter(Boolean).join(' ')].filter(Boolean).join(' · ');
    round.games.push(`${known(tag('White'), '?')} – ${known(tag('Black'), '?')}${meta ? ` ${meta}` : ''} ${known(tag('Result'), '*')}`);
  }
  const rows = [];
  for (const e of events) {
    const count = e.rounds.reduce((n, r) => n + r.games.length, 0);
    rows.push(`▾ ${e.name} ${count} ${count === 1 ? 'game' : 'games'}`);
    for (const r of e.rounds) {
      if (e.rounds.length > 1 || r.name !== '0') rows.push(`▾ Round ${r.name}`);
      rows.push(...r.games);
    }
  }
  return rows;
}

test('the catalogue groups converted files as their tags say, in both forms', async (t) => {
  if (skipReason) return t.skip(skipReason);
  for (const folder of ['demo', 'linares', 'events', 'probe']) {
    const file = FILES.find((f) => f[0] === folder)[1];
    const { page, problems, close } = await openPage(browser, `${server.url}quorvel_gui.html?xmlpath=${folder}/`, { height: 4000 });
    await page.waitForFunction(() => window.quorvel.controller.state.game);
    assert.deepEqual(await catalogueText(page), expectedRows(readFileSync(source(file), 'utf8')), folder);
    assert.deepEqual(problems, []);
    await close();
  }
});

test('a variation of a converted game plays from its own start position', async (t) => {
  if (skipReason) return t.skip(skipReason);
  const xml = readFileSync(join(site.root, 'demo', 'gamedata0.xml'), 'utf8');
  const variation = parseGameElement(findGameElement(xml, 1)).items.find((i) => 'variation' in i).variation;
  const codes = variation.items.filter((i) => 'ply' in i).map((i) => i.ply);
  const { page, close } = await openPage(browser, `${server.url}quorvel_gui.html?xmlpath=demo/`);
  await page.waitForFunction(() => window.quorvel.shown?.game?.id === 1);
  await page.click('ol.moves > li.variation >> nth=0 >> button.move >> nth=0');
  let board = applyCode(decodeFfen(variation.ffen), codes[0]);
  assert.deepEqual(await boardOf(page), board);
  await page.keyboard.press('ArrowRight');
  board = applyCode(board, codes[1]);
  assert.deepEqual(await boardOf(page), board, 'the next move stays in the variation');
  await close();
});

test('markup in converted tags and comments is shown as text and runs nothing', async (t) => {
  if (skipReason) return t.skip(skipReason);
  const { page, problems, close } = await openPage(browser, `${server.url}quorvel_gui.html?xmlpath=probe/`);
  await page.waitForFunction(() => window.quorvel.shown?.game?.id === 1);
  const head = await page.textContent('.game-head');
  assert.match(head, /<img src=x onerror=window\.pwned=1>/);
  assert.match(head, /Smith & Sons/);
  assert.match(head, /Probe <b>event<\/b>/);
  assert.equal(await page.textContent('.note-text >> nth=0'), '<script>window.pwned=2</script> <b>not bold</b> & more');
  assert.deepEqual(await mainLineSans(page), ['e4', 'e5', 'Nf3']);
  assert.equal(await page.textContent('button[data-san="Nf3"] >> nth=-1'), 'Nf3!');
  await page.keyboard.press('End');
  assert.equal(await currentMove(page), 'Nf3!');
  assert.equal(await page.evaluate(() => document.querySelectorAll('#app img, #app script, #app b').length), 0);
  assert.equal(await page.evaluate(() => window.pwned), undefined);
  assert.deepEqual(problems, []);
  await close();
});

// 200 plies of pseudo-random legal moves, a comment before the first and one
// after every White move, so that every Black move carries its own number.
function longGame() {
  const chess = new Chess();
  let seed = 7;
  let text = '{Start} ';
  for (let i = 0; i < 200; i++) {
    const moves = chess.moves();
    if (!moves.length) break;
    seed = (seed * 1103515245 + 12345) % 2 ** 31;
    const move = chess.move(moves[seed % moves.length]);
    text += `${i % 2 ? '' : `${i / 2 + 1}. `}${move.san} ${i % 2 ? '' : `{c${i}} `}`;
  }
  return { pgn: `[Event "Long"]\n[White "A"]\n[Black "B"]\n[Result "*"]\n\n${text}*\n`, sans: chess.history() };
}

test('a long game: its whole list arrives, every move keeps its number, a late move is marked at once', async (t) => {
  if (skipReason) return t.skip(skipReason);
  const { pgn, sans } = longGame();
  writeFileSync(join(site.root, 'long.pgn'), pgn);
  execFileSync(CONVERTER, [join(site.root, 'long.pgn'), join(site.root, 'long')], { stdio: 'ignore' });
  const numbers = (page) =>
    page.$$eval('ol.moves > li.ply', (items) =>
      items.map((li) => `${li.querySelector('.num')?.textContent ?? ''}${li.querySelector('.move').textContent}`),
    );
  const expected = sans.map((san, i) => `${Math.floor(i / 2) + 1}${i % 2 ? '…' : '.'}${san}`);

  const { page, problems, close } = await openPage(browser, `${server.url}quorvel_gui.html?xmlpath=long/`);
  await page.waitForFunction(() => window.quorvel.shown?.game?.id === 1);
  await page.waitForFunction((n) => document.querySelectorAll('ol.moves > li.ply').length === n, sans.length);
  assert.deepEqual(await numbers(page), expected);
  assert.equal(await page.textContent('ol.moves > li:last-child'), '*');
  await close();

  const late = await openPage(browser, `${server.url}quorvel_gui.html?xmlpath=long/#game=1&ply=190`);
  await late.page.waitForFunction(() => window.quorvel.shown?.game?.id === 1);
  assert.equal(await currentMove(late.page), sans[189]);
  assert.deepEqual([...problems, ...late.problems], []);
  await late.close();
});
