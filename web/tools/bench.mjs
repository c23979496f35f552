// Benchmark of the viewer in headless Chromium:
//  - a headers.xml of 100,000 games: time until the first rows are shown and
//    the time a search takes to redraw the list (target: under 1 s);
//  - a game of 300 plies with comments and variations, opened again: time from its file
//    being loaded to the game shown (target: under 100 ms).
// Writes its games folder to a temporary folder; exits 1 when a target is missed.

import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { Chess } from 'chess.js';
import { makeSite, serve, launch } from '../test/browser/harness.mjs';

const GAMES = 100_000;
const PER_FILE = 100;

function headersXml() {
  const out = [`<?xml version="1.0" encoding="UTF-8" ?>\n<chessgames gamesperfile="${PER_FILE}">`];
  let id = 1;
  for (let e = 0; id <= GAMES; e++) {
    out.push(`<tourney event="Bench Open ${e}"  >\n`);
    for (let r = 1; r <= 10 && id <= GAMES; r++) {
      out.push(`<round roundname="${r}"  >\n`);
      for (let g = 0; g < 50 && id <= GAMES; g++, id++) {
        out.push(
          `<game id="${id}" whiteplayer="Player ${(id * 7) % 9973}, A" blackplayer="Player ${(id * 13) % 9967}, B" result="1-0"   />\n`,
        );
      }
      out.push('</round>\n');
    }
    out.push('</tourney>\n');
  }
  out.push('</chessgames>');
  return out.join('');
}

// Board of a chess.js position in the order a8 ... h1.
const boardOf = (chess) =>
  chess
    .board()
    .flat()
    .map((p) => (p ? (p.color === 'w' ? p.type.toUpperCase() : p.type) : ''));

function ffenu(before, after) {
  let out = '';
  let same = 0;
  for (let i = 0; i < 64; i++) {
    if (before[i] === after[i]) {
      same++;
      continue;
    }
    if (same) out += same;
    same = 0;
    out += after[i] || '.';
  }
  return out;
}
const ffen = (board) => ffenu(Array(64).fill(''), board);

// A long game of pseudo-random legal moves, a comment and a variation every few plies.
function longGame(id, plies) {
  const chess = new Chess();
  let seed = 12345;
  const rand = (n) => (seed = (seed * 1103515245 + 12345) % 2 ** 31) % n;
  let board = boardOf(chess);
  let xml = `<game id="${id}"><plies type="ffenu">${ffen(board)} </plies><comment>[Event "Bench"]\n[White "A"]\n[Black "B"]\n\n</comment><plies type="ffenu">`;
  for (let i = 0; i < plies; i++) {
    let moves = chess.moves();
    if (!moves.length) {
      chess.reset();
      moves = chess.moves();
      board = Array(64).fill('');
    }
    const before = board;
    const fenBefore = chess.fen();
    chess.move(moves[rand(moves.length)]);
    board = boardOf(chess);
    xml += ffenu(before, board) + ' ';
    if (i % 10 === 5) xml += `</plies><comment>Comment ${i} [%clk 0:10:00] [%eval 0.3]</comment><plies type="ffenu">`;
    if (i % 20 === 7) {
      const alt = new Chess(fenBefore);
      alt.move(moves[rand(moves.length)]);
      xml += `</plies><variation ffen="${ffen(before)}"><plies type="ffenu">${ffenu(before, boardOf(alt))} </plies></variation><plies type="ffenu">`;
    }
  }
  return xml + '</plies></game>';
}

const site = makeSite();
const folder = join(site.root, 'vyr_quorvel_games');
mkdirSync(folder);
writeFileSync(join(folder, 'headers.xml'), headersXml());
let data = '<?xml version="1.0" encoding="UTF-8" ?>\n<gamedata>\n';
for (let id = 1; id <= PER_FILE; id++) data += longGame(id, id === 1 ? 300 : 60);
writeFileSync(join(folder, 'gamedata0.xml'), data + '</gamedata>');

const server = await serve(site.root);
const browser = await launch();
let missed = 0;
const report = (name, ms, target) => {
  const ok = ms < target;
  if (!ok) missed++;
  console.log(`${name}: ${ms.toFixed(1)} ms (target < ${target} ms) ${ok ? 'ok' : 'MISSED'}`);
};
try {
  const runs = { first: [], search: [], game: [], build: [] };
  for (let run = 0; run < 3; run++) {
    const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
    await page.goto(`${server.url}vyr_quorvel.htm`);
    // Measured in the page: the frame after the first rows were drawn.
    await page.waitForFunction(() => window.quorvel?.timings.catalogueShown && document.querySelector('.rows [data-game]'));
    runs.first.push(await page.evaluate(() => window.quorvel.timings.catalogueShown));
    runs.search.push(
      await page.evaluate(async () => {
        const input = document.querySelector('input.search');
        const t0 = performance.now();
        input.value = 'player 4711';
        input.dispatchEvent(new Event('input'));
        await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
        if (!document.querySelector('.rows [data-game]')) throw new Error('search found nothing');
        return performance.now() - t0;
      }),
    );
    // The long game opened again once the page is up (its file read before):
    // from its text in hand to its board and moves drawn.
    await page.waitForFunction(() => window.quorvel.timings.gameShown !== undefined);
    await page.evaluate(async () => {
      const { controller, timings } = window.quorvel;
      await controller.openGame(2);
      await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve)));
      delete timings.gameShown;
      await controller.openGame(1);
    });
    await page.waitForFunction(() => window.quorvel.timings.gameShown !== undefined);
    runs.game.push(await page.evaluate(() => window.quorvel.timings.gameShown));
    runs.build.push(await page.evaluate(() => window.quorvel.timings.gameBuilt));
    await page.close();
  }
  const median = (a) => a.sort((x, y) => x - y)[a.length >> 1];
  console.log(`catalogue of ${GAMES} games, median of 3 runs:`);
  report('  first rows shown after navigation', median(runs.first), 1000);
  report('  search redrawn', median(runs.search), 1000);
  report('  game of 300 plies shown once its file is loaded', median(runs.game), 100);
  console.log(`    of which reading the game and naming its moves: ${median(runs.build).toFixed(1)} ms`);
} finally {
  await browser.close();
  server.stop();
  site.remove();
}
process.exit(missed ? 1 : 0);
