// Real games: folders that quorvel-convert made from corpus files. Every ply
// of a main line must show the position decoded from the file, and the move
// names must be the PGN's own moves.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { Chess } from 'chess.js';
import { makeSite, serve, launch, openPage, boardOf, mainLineSans, WEB } from './harness.mjs';
import { parseGameElement, findGameElement } from '../../src/gamedata.js';
import { applyCode, emptyBoard } from '../../src/codes.js';
import { parseHeaders, gameFileIndex } from '../../src/headers.js';
import { convert } from '../../tools/pgn2games.mjs';

const CORPUS = process.env.QUORVEL_CORPUS_DIR || join(WEB, '..', '..', 'shared', 'corpus');
const CONVERTER = join(process.env.QUORVEL_BIN_DIR || join(WEB, '..', 'build', 'bin'), 'quorvel-convert');
const FILES = [
  ['demo', 'real/iigorr__pgn.net/demoGames.pgn', 2], // comments and variations
  ['fischer', 'real/MichaelB7__pgn-extract/fischer.pgn', 4],
  ['clocks', 'edge/time-annotated-games.pgn', 2],
];
const GAMES_PER_FILE = 3;

let site, server, browser;
const made = {}; // folder -> who wrote its game data

before(async () => {
  if (!existsSync(CORPUS)) return;
  site = makeSite();
  for (const [folder, file] of FILES) {
    const out = join(site.root, folder);
    if (existsSync(CONVERTER))
      execFileSync(CONVERTER, ['--games-per-file', String(GAMES_PER_FILE), join(CORPUS, file), out], { stdio: 'ignore' });
    if (existsSync(join(out, 'gamedata0.xml'))) made[folder] = 'quorvel-convert';
    else {
      // Until the converter writes game data files: the stand-in writer.
      convert(readFileSync(join(CORPUS, file), 'utf8'), out, GAMES_PER_FILE);
      made[folder] = 'tools/pgn2games.mjs';
    }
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
function pgnMoves(pgnText, n) {
  const game = pgnText.replace(/\r\n/g, '\n').split(/\n(?=\[Event )/)[n - 1];
  const chess = new Chess();
  chess.loadPgn(game, { strict: false });
  return chess.history();
}

for (const [folder, file, count] of FILES) {
  test(`${file}: boards and moves of every ply`, async (t) => {
    if (!site) return t.skip(`no corpus at ${CORPUS}`);
    t.diagnostic(`game data written by ${made[folder]}`);
    const games = join(site.root, folder);
    const catalogue = parseHeaders(readFileSync(join(games, 'headers.xml'), 'utf8'));
    const pgn = readFileSync(join(CORPUS, file), 'utf8');
    const { page, problems, close } = await openPage(browser, `${server.url}quorvel_gui.html?xmlpath=${folder}/`);
    for (let id = 1; id <= count; id++) {
      const xml = readFileSync(join(games, `gamedata${gameFileIndex(id, catalogue.gamesPerFile)}.xml`), 'utf8');
      const boards = [];
      let board = emptyBoard();
      for (const item of parseGameElement(findGameElement(xml, id)).items)
        if ('ply' in item) boards.push((board = applyCode(board, item.ply)));

      await page.evaluate((n) => window.quorvel.controller.openGame(n), id);
      await page.waitForFunction((n) => window.quorvel.controller.state.game?.id === n, id);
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
