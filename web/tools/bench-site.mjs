// Weight and speed of the published site:
//  - each page, gzip-compressed as a web server sends it (target: <= 200 KB);
//  - a site of 10,000 games (corpus games converted by quorvel-convert),
//    served compressed, in Chromium throttled like a slow 4G phone (150 ms
//    round trip, 1.6 Mbit/s down, 750 kbit/s up, CPU 4x slower): time from
//    navigation to the first board of a game (target: < 2 s).
// Exits 1 when a target is missed; prints "skipped" without the corpus or converter.

import { execFileSync } from 'node:child_process';
import { createServer } from 'node:http';
import { existsSync, readFileSync, readdirSync, writeFileSync, mkdirSync, rmSync } from 'node:fs';
import { gzipSync } from 'node:zlib';
import { join, extname, normalize } from 'node:path';
import { makeSite, launch, throttledPhone, PAGES, WEB, CONVERTER } from '../test/browser/harness.mjs';

const GAMES = 10_000;
const CORPUS = process.env.QUORVEL_CORPUS_DIR || join(WEB, '..', '..', 'shared', 'corpus');
const SOURCE = join(CORPUS, 'real', 'bhlangonijr__chesslib', 'cup.pgn');
const KB = 1024;

let missed = 0;
const report = (name, value, unit, target) => {
  const ok = value <= target;
  if (!ok) missed++;
  console.log(`${name}: ${value.toFixed(1)} ${unit} (target <= ${target} ${unit}) ${ok ? 'ok' : 'MISSED'}`);
};

const site = makeSite();
try {
  console.log('pages, gzip-compressed:');
  for (const p of PAGES) report(`  ${p}`, gzipSync(readFileSync(join(site.root, p))).length / KB, 'KB', 200);

  if (!existsSync(SOURCE) || !existsSync(CONVERTER)) {
    console.log(`site of ${GAMES} games: skipped (needs ${SOURCE} and ${CONVERTER})`);
  } else {
    // The corpus's largest event, repeated up to 10,000 games.
    const games = readFileSync(SOURCE, 'utf8')
      .replace(/\r\n/g, '\n')
      .trim()
      .split(/\n(?=\[Event )/);
    const pgn = join(site.root, 'site.pgn');
    writeFileSync(pgn, Array.from({ length: GAMES }, (_, i) => games[i % games.length].trim() + '\n').join('\n'));
    const folder = join(site.root, 'vyr_quorvel_games');
    mkdirSync(folder);
    execFileSync(CONVERTER, [pgn, folder], { stdio: 'ignore' });
    rmSync(pgn);
    console.log(`site of ${GAMES} games: ${readdirSync(folder).length - 1} game data files`);

    // A web server that compresses, as hosts do for HTML and XML.
    const types = { '.htm': 'text/html', '.html': 'text/html', '.xml': 'text/xml' };
    const cache = new Map();
    const server = createServer((req, res) => {
      const path = normalize(decodeURIComponent(new URL(req.url, 'http://x').pathname)).replace(/^(\.\.[/\\])+/, '');
      const file = join(site.root, path);
      if (!file.startsWith(site.root) || !existsSync(file)) {
        res.writeHead(404).end();
        return;
      }
      if (!cache.has(file)) cache.set(file, gzipSync(readFileSync(file)));
      res.writeHead(200, { 'Content-Type': types[extname(file)] ?? 'application/octet-stream', 'Content-Encoding': 'gzip' });
      res.end(cache.get(file));
    });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    const url = `http://127.0.0.1:${server.address().port}/vyr_quorvel.htm`;
    const browser = await launch();
    try {
      const runs = [];
      for (let run = 0; run < 3; run++) {
        const { page, context } = await throttledPhone(browser);
        await page.goto(url, { timeout: 60_000 });
        await page.waitForFunction(() => window.quorvel?.timings.firstBoard, null, { timeout: 60_000 });
        runs.push(await page.evaluate(() => window.quorvel.timings.firstBoard));
        if (process.env.QUORVEL_BENCH_DETAIL) {
          console.log(
            await page.evaluate(() =>
              JSON.stringify({
                ...window.quorvel.timings,
                domInteractive: performance.getEntriesByType('navigation')[0].domInteractive,
                files: performance
                  .getEntriesByType('resource')
                  .map((r) => [r.name.split('/').pop(), Math.round(r.startTime), Math.round(r.responseEnd)]),
              }),
            ),
          );
        }
        await context.close();
      }
      runs.sort((a, b) => a - b);
      console.log(`  runs: ${runs.map((r) => r.toFixed(0)).join(', ')} ms`);
      report('  first board on a slow 4G phone (median of 3)', runs[1] / 1000, 's', 2);
    } finally {
      await browser.close();
      server.close();
    }
  }
} finally {
  site.remove();
}
process.exit(missed ? 1 : 0);
