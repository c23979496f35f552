// Benchmark of the viewer in headless Chromium, over a games folder written
// by the converter (the catalogue in pages):
//  - a catalogue of 100,000 games: time until the first rows are shown and
//    the time a search takes to redraw the list (target: under 1 s);
//  - a game of 300 plies with comments and variations, opened again: time from its file
//    being loaded to the game shown (target: under 100 ms);
//  - the same folder as a site written before the catalogue had pages
//    (headers.xml alone): its first rows, for comparison (no target).
// Writes its games folder to a temporary folder; exits 1 when a target is missed.

import { execFileSync } from 'node:child_process';
import { rmSync } from 'node:fs';
import { join } from 'node:path';
import { makeSite, serve, launch, writePgn, CONVERTER, WEB } from '../test/browser/harness.mjs';

const GAMES = 100_000;
const LONG = GAMES + 1; // the long game, last in the file

const site = makeSite();
const folder = join(site.root, 'vyr_quorvel_games');
const pgn = join(site.root, 'bench.pgn');
// Events of 500 games in rounds of 50, then the long game.
await writePgn(
  pgn,
  GAMES,
  (id) =>
    `[Event "Bench Open ${Math.floor((id - 1) / 500)}"]\n[Round "${Math.floor(((id - 1) % 500) / 50) + 1}"]\n` +
    `[White "Player ${(id * 7) % 9973}, A"]\n[Black "Player ${(id * 13) % 9967}, B"]\n[Result "1-0"]\n\n1. e4 e5 2. Nf3 Nc6 1-0\n\n`,
  execFileSync(process.execPath, [join(WEB, 'tools', 'long-game.mjs'), '300']),
);
execFileSync(CONVERTER, [pgn, folder], { stdio: 'ignore' });
rmSync(pgn);

const server = await serve(site.root);
const browser = await launch();
let missed = 0;
const report = (name, ms, target) => {
  const ok = ms < target;
  if (!ok) missed++;
  console.log(`${name}: ${ms.toFixed(1)} ms (target < ${target} ms) ${ok ? 'ok' : 'MISSED'}`);
};
// The first rows, measured in the page: the frame after they were drawn.
async function firstRows(page) {
  await page.goto(`${server.url}vyr_quorvel.htm`);
  await page.waitForFunction(() => window.quorvel?.timings.catalogueShown && document.querySelector('.rows .row'));
  return page.evaluate(() => window.quorvel.timings.catalogueShown);
}
const median = (a) => a.sort((x, y) => x - y)[a.length >> 1];

try {
  const runs = { first: [], search: [], game: [], build: [], old: [] };
  for (let run = 0; run < 3; run++) {
    const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
    runs.first.push(await firstRows(page));
    // From the typing to the frame that shows the games found.
    runs.search.push(
      await page.evaluate(async () => {
        const input = document.querySelector('input.search');
        const t0 = performance.now();
        input.value = 'player 4711';
        input.dispatchEvent(new Event('input'));
        const { controller } = window.quorvel;
        for (let i = 0; i < 600; i++) {
          await new Promise((r) => requestAnimationFrame(r));
          if (controller.state.query && !controller.state.searching && document.querySelector('.rows [data-game]')) {
            await new Promise((r) => requestAnimationFrame(r));
            return performance.now() - t0;
          }
        }
        throw new Error('search found nothing');
      }),
    );
    // The long game opened again once the page is up (its file read before):
    // from its text in hand to its board and moves drawn.
    await page.evaluate(async (long) => {
      const { controller, timings } = window.quorvel;
      await controller.openGame(long);
      await controller.openGame(2);
      await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve)));
      delete timings.gameShown;
      await controller.openGame(long);
    }, LONG);
    await page.waitForFunction(() => window.quorvel.timings.gameShown !== undefined);
    runs.game.push(await page.evaluate(() => window.quorvel.timings.gameShown));
    runs.build.push(await page.evaluate(() => window.quorvel.timings.gameBuilt));
    await page.close();
  }
  // The same games as a site written before the catalogue had pages.
  rmSync(join(folder, 'catalogue.xml'));
  for (let run = 0; run < 3; run++) {
    const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
    runs.old.push(await firstRows(page));
    await page.close();
  }
  console.log(`catalogue of ${GAMES} games in pages, median of 3 runs:`);
  report('  first rows shown after navigation', median(runs.first), 1000);
  report('  search redrawn', median(runs.search), 1000);
  report('  game of 300 plies shown once its file is loaded', median(runs.game), 100);
  console.log(`    of which reading the game and naming its moves: ${median(runs.build).toFixed(1)} ms`);
  console.log(`  a site without pages (headers.xml alone), first rows: ${median(runs.old).toFixed(1)} ms`);
} finally {
  await browser.close();
  server.stop();
  site.remove();
}
process.exit(missed ? 1 : 0);
