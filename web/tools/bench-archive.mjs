// Archives of 10,000, 100,000 and 1,000,000 games (generated: events of 500
// games in rounds of 50, players from a pool of 20,000 generated names) converted by
// quorvel-convert and served compressed, in Chromium throttled like a slow 4G
// phone (150 ms round trip, 1.6 Mbit/s down, 750 kbit/s up, CPU 4x slower):
//  - first catalogue rows of the site (target <= 2 s);
//  - the board of #game=ID, a game in the middle (target <= 1.5 s);
//  - the embed #game=ID&embed with its players (target <= 1.5 s);
//  - the compressed bytes of the games folder a game by address reads (the
//    1,000,000-game site's within 1.2x the 10,000-game site's);
//  - a search by a player's name, from its input event to the rows (target <= 1 s
//    up to 100,000 games; reported beyond: there a name's shard and the pages of
//    its games grow with the archive).
// Each time is when the page paints it (recordShown).
// QUORVEL_BENCH_SIZES=10000,100000 picks the sizes. Exits 1 when a target is
// missed.

import { execFileSync } from 'node:child_process';
import { createServer } from 'node:http';
import { existsSync, readFileSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { gzipSync } from 'node:zlib';
import { join, extname, normalize } from 'node:path';
import { makeSite, launch, throttledPhone, recordShown, shownAt, forgetShown, writePgn, CONVERTER } from '../test/browser/harness.mjs';

const SIZES = (process.env.QUORVEL_BENCH_SIZES || '10000,100000,1000000').split(',').map(Number);
const MOVES = '1. e4 e5 2. Nf3 Nc6 3. Bb5 a6 4. Ba4 Nf6 5. O-O Be7 6. Re1 b5 7. Bb3 d6 8. c3 O-O';
const RESULTS = ['1-0', '0-1', '1/2-1/2'];
const SETTLE_MS = 20_000;
const RUNS = 5;
const SEARCH_TARGET_UP_TO = 100_000; // games

let missed = 0;
const report = (name, value, unit, target) => {
  const ok = target === undefined || value <= target;
  if (!ok) missed++;
  const goal = target === undefined ? '' : ` (target <= ${target} ${unit}) ${ok ? 'ok' : 'MISSED'}`;
  console.log(`  ${name}: ${value.toFixed(unit === 'kB' ? 1 : 2)} ${unit}${goal}`);
};

// Names spread over the alphabet as real ones are: 20,000 surnames of three syllables.
const SYLLABLES = [
  'ka',
  'ro',
  'mi',
  'sen',
  'ta',
  'vel',
  'bu',
  'dor',
  'li',
  'ne',
  'pa',
  'shi',
  'gar',
  'to',
  'ul',
  'fe',
  'jo',
  'qui',
  'wen',
  'zy',
];
const surname = (n) =>
  SYLLABLES[n % 20] + SYLLABLES[Math.floor(n / 20) % 20] + SYLLABLES[Math.floor(n / 400) % 20] + (n % 20000 >= 8000 ? 'ova' : '');
const player = (n) => {
  const k = n % 20000;
  const name = surname(k);
  return `${name[0].toUpperCase()}${name.slice(1)}, ${SYLLABLES[k % 17].toUpperCase()[0]}.`;
};

// Events of 500 games in rounds of 50.
const writeArchive = (file, games) =>
  writePgn(file, games, (id) => {
    const event = Math.floor((id - 1) / 500);
    const round = Math.floor(((id - 1) % 500) / 50) + 1;
    return (
      `[Event "Weekly Open ${event + 1}"]\n[Site "Club"]\n[Date "2024.${String((event % 12) + 1).padStart(2, '0')}.01"]\n` +
      `[Round "${round}"]\n[White "${player(id * 7)}"]\n[Black "${player(id * 13 + 5)}"]\n[Result "${RESULTS[id % 3]}"]\n` +
      `[WhiteElo "${1800 + (id % 700)}"]\n[BlackElo "${1800 + ((id * 3) % 700)}"]\n[ECO "C84"]\n\n${MOVES} ${RESULTS[id % 3]}\n\n`
    );
  });

// A web server that compresses, as hosts do, each file once (the time the
// phone waits is the phone's, not the compression's on this machine's shared
// cores); it counts the compressed bytes of the games folder it sends.
function serveCompressed(root) {
  const types = { '.htm': 'text/html', '.html': 'text/html', '.xml': 'text/xml' };
  const counter = { bytes: 0 };
  const compressed = new Map();
  const server = createServer((req, res) => {
    const path = normalize(decodeURIComponent(new URL(req.url, 'http://x').pathname)).replace(/^(\.\.[/\\])+/, '');
    const file = join(root, path);
    if (!file.startsWith(root) || !existsSync(file)) {
      res.writeHead(404).end();
      return;
    }
    if (!compressed.has(file)) compressed.set(file, gzipSync(readFileSync(file)));
    const body = compressed.get(file);
    if (path.includes('vyr_quorvel_games')) counter.bytes += body.length;
    res.writeHead(200, { 'Content-Type': types[extname(file)] ?? 'application/octet-stream', 'Content-Encoding': 'gzip' });
    res.end(body);
  });
  return new Promise((resolve) =>
    server.listen(0, '127.0.0.1', () => resolve({ server, counter, url: `http://127.0.0.1:${server.address().port}/` })),
  );
}

// What a visitor waits for, timed in the page when painted (recordShown):
// a row of the list; the game's moves, drawn with its board; for the embed,
// its players too; after typing, a row found (after the frame that shows it).
const SHOWN = {
  rows: { selectors: ['.rows .row.event .event-name, .rows .row.game .white'] },
  board: { selectors: ['.moves .move'] },
  embed: { selectors: ['.moves .move', '.embed-game'] },
  results: {
    holds: () =>
      document.querySelector('.search')?.value &&
      / of /.test(document.querySelector('.summary')?.textContent) &&
      document.querySelector('.rows .row.game .white'),
  },
};

// The median of RUNS runs of measure(page) on a fresh throttled phone each
// (this machine's own load moves single runs by a few hundred ms).
async function median(browser, measure) {
  const runs = [];
  for (let i = 0; i < RUNS; i++) {
    const { page, context } = await throttledPhone(browser);
    try {
      await recordShown(page, SHOWN);
      runs.push(await measure(page));
    } finally {
      await context.close();
    }
  }
  return runs.sort((a, b) => a - b)[RUNS >> 1];
}

const work = mkdtempSync(join(tmpdir(), 'quorvel-archive-'));
const site = makeSite();
const bytes = {};
try {
  if (!existsSync(CONVERTER)) {
    console.log(`archives: skipped (needs ${CONVERTER})`);
  } else {
    const browser = await launch();
    try {
      for (const games of SIZES) {
        const folder = `site${games}`;
        const pgn = join(work, `${games}.pgn`);
        let t = performance.now();
        await writeArchive(pgn, games);
        execFileSync(CONVERTER, [pgn, join(site.root, folder, 'vyr_quorvel_games')], { stdio: 'ignore' });
        rmSync(pgn);
        execFileSync('cp', [join(site.root, 'vyr_quorvel.htm'), join(site.root, folder)]);
        console.log(`${games} games (generated and converted in ${((performance.now() - t) / 1000).toFixed(1)} s):`);
        const { server, counter, url } = await serveCompressed(site.root);
        const pageUrl = `${url}${folder}/vyr_quorvel.htm`;
        const id = Math.floor(games / 2) + 7;
        try {
          // A pause first: right after heavy work (a build, the archive's
          // conversion) this machine runs the phone's visits a few hundred
          // ms slower for a while, which a phone would not.
          await new Promise((resolve) => setTimeout(resolve, SETTLE_MS));
          const firstRows = await median(browser, async (page) => {
            await page.goto(pageUrl, { timeout: 120_000 });
            return shownAt(page, 'rows');
          });
          report('first catalogue rows', firstRows / 1000, 's', 2);
          const board = await median(browser, async (page) => {
            await page.goto(`${pageUrl}#game=${id}`, { timeout: 120_000 });
            return shownAt(page, 'board');
          });
          report(`board of #game=${id}`, board / 1000, 's', 1.5);
          let embedBytes = 0;
          const embed = await median(browser, async (page) => {
            counter.bytes = 0;
            await page.goto(`${pageUrl}#game=${id}&embed`, { timeout: 120_000 });
            const at = await shownAt(page, 'embed');
            embedBytes = counter.bytes;
            return at;
          });
          report('embed with its players', embed / 1000, 's', 1.5);
          bytes[games] = embedBytes / 1024;
          report('games folder bytes for a game by address (compressed)', bytes[games], 'kB');
          const search = await median(browser, async (page) => {
            await page.goto(pageUrl, { timeout: 120_000 });
            await shownAt(page, 'rows');
            await forgetShown(page, 'results');
            // From the input event: what filling the box costs the bench is not the visitor's.
            await page.evaluate(() =>
              document.addEventListener('input', () => (window.__typed = performance.now()), { once: true, capture: true }),
            );
            await page.fill('.search', player(1234 * 7).split(',')[0]);
            return (await shownAt(page, 'results')) - (await page.evaluate(() => window.__typed));
          });
          report("search by a player's name, typing to rows", search / 1000, 's', games <= SEARCH_TARGET_UP_TO ? 1 : undefined);
        } finally {
          server.close();
        }
        rmSync(join(site.root, folder), { recursive: true, force: true });
      }
    } finally {
      await browser.close();
    }
    const smallest = Math.min(...SIZES);
    const largest = Math.max(...SIZES);
    if (largest > smallest) report(`bytes by address, ${largest} vs ${smallest} games`, bytes[largest] / bytes[smallest], 'x', 1.2);
  }
} finally {
  site.remove();
  rmSync(work, { recursive: true, force: true });
}
process.exit(missed ? 1 : 0);
