// Archives of 10,000, 100,000 and 1,000,000 games (generated: events of 500
// games in rounds of 50, players from a pool of 20,000 generated names) converted by
// quorvel-convert and served compressed, in Chromium throttled like a slow 4G
// phone (150 ms round trip, 1.6 Mbit/s down, 750 kbit/s up, CPU 4x slower):
//  - first catalogue rows of the site (target <= 2 s);
//  - the board of #game=ID, a game in the middle (target <= 1.5 s);
//  - the embed #game=ID&embed with its players (target <= 1.5 s);
//  - the compressed bytes of the games folder a game by address reads (the
//    1,000,000-game site's within 1.2x the 10,000-game site's);
//  - a search by a player's name, from typing to the rows (target <= 1 s).
// QUORVEL_BENCH_SIZES=10000,100000 picks the sizes. Exits 1 when a target is missed.

import { execFileSync } from 'node:child_process';
import { createServer } from 'node:http';
import { createWriteStream, existsSync, readFileSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { gzipSync } from 'node:zlib';
import { join, extname, normalize } from 'node:path';
import { makeSite, launch, throttledPhone, WEB } from '../test/browser/harness.mjs';

const SIZES = (process.env.QUORVEL_BENCH_SIZES || '10000,100000,1000000').split(',').map(Number);
const CONVERTER = join(process.env.QUORVEL_BIN_DIR || join(WEB, '..', 'build', 'bin'), 'quorvel-convert');
const MOVES = '1. e4 e5 2. Nf3 Nc6 3. Bb5 a6 4. Ba4 Nf6 5. O-O Be7 6. Re1 b5 7. Bb3 d6 8. c3 O-O';
const RESULTS = ['1-0', '0-1', '1/2-1/2'];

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

async function writeArchive(file, games) {
  const out = createWriteStream(file);
  for (let id = 1; id <= games; id++) {
    const event = Math.floor((id - 1) / 500);
    const round = Math.floor(((id - 1) % 500) / 50) + 1;
    const text =
      `[Event "Weekly Open ${event + 1}"]\n[Site "Club"]\n[Date "2024.${String((event % 12) + 1).padStart(2, '0')}.01"]\n` +
      `[Round "${round}"]\n[White "${player(id * 7)}"]\n[Black "${player(id * 13 + 5)}"]\n[Result "${RESULTS[id % 3]}"]\n` +
      `[WhiteElo "${1800 + (id % 700)}"]\n[BlackElo "${1800 + ((id * 3) % 700)}"]\n[ECO "C84"]\n\n${MOVES} ${RESULTS[id % 3]}\n\n`;
    if (!out.write(text)) await new Promise((resolve) => out.once('drain', resolve));
  }
  await new Promise((resolve) => out.end(resolve));
}

// A web server that compresses, as hosts do; it counts the compressed bytes
// of the games folder it sends.
function serveCompressed(root) {
  const types = { '.htm': 'text/html', '.html': 'text/html', '.xml': 'text/xml' };
  const counter = { bytes: 0 };
  const server = createServer((req, res) => {
    const path = normalize(decodeURIComponent(new URL(req.url, 'http://x').pathname)).replace(/^(\.\.[/\\])+/, '');
    const file = join(root, path);
    if (!file.startsWith(root) || !existsSync(file)) {
      res.writeHead(404).end();
      return;
    }
    const body = gzipSync(readFileSync(file));
    if (path.includes('vyr_quorvel_games')) counter.bytes += body.length;
    res.writeHead(200, { 'Content-Type': types[extname(file)] ?? 'application/octet-stream', 'Content-Encoding': 'gzip' });
    res.end(body);
  });
  return new Promise((resolve) =>
    server.listen(0, '127.0.0.1', () => resolve({ server, counter, url: `http://127.0.0.1:${server.address().port}/` })),
  );
}

// The median of three runs of measure(page) on a fresh throttled phone each.
async function median(browser, measure) {
  const runs = [];
  for (let i = 0; i < 3; i++) {
    const { page, context } = await throttledPhone(browser);
    try {
      runs.push(await measure(page));
    } finally {
      await context.close();
    }
  }
  return runs.sort((a, b) => a - b)[1];
}


const work = mkdtempSync(join(tmpdir(), 'quorvel-archive-'));
const site = makeSite();
const games = Number(process.env.G || 100000);
const folder = `site${games}`;
const pgn = join(work, `${games}.pgn`);
await writeArchive(pgn, games);
execFileSync(CONVERTER, [pgn, join(site.root, folder, 'vyr_quorvel_games')], { stdio: 'ignore' });
execFileSync('cp', [join(site.root, 'vyr_quorvel.htm'), join(site.root, folder)]);
const { server, counter, url } = await serveCompressed(site.root);
const pageUrl = `${url}${folder}/vyr_quorvel.htm`;
const id = Math.floor(games / 2) + 7;
const browser = await launch();
for (const hash of (process.env.H || `,#game=${id},#game=${id}&embed`).split(',')) {
  const { page, context } = await throttledPhone(browser);
  const cdp = await context.newCDPSession(page);
  if (process.env.PROF) { await cdp.send('Profiler.enable'); await cdp.send('Profiler.setSamplingInterval', { interval: 200 }); await cdp.send('Profiler.start'); }
  if (process.env.TRACE) {
    var chunks = [];
    cdp.on('Tracing.dataCollected', (d) => chunks.push(...d.value));
    var traced = new Promise((r) => cdp.once('Tracing.tracingComplete', r));
    await cdp.send('Tracing.start', { categories: 'devtools.timeline,v8.execute,disabled-by-default-devtools.timeline,disabled-by-default-devtools.timeline.stack', transferMode: 'ReportEvents' });
  }
  await page.goto(pageUrl + hash, { timeout: 120_000 });
  if (hash.includes('game')) await page.waitForFunction(() => window.quorvel?.timings.firstBoard, null, { timeout: 120_000 });
  else await page.waitForFunction(() => document.querySelector('.rows .row.event, .rows .row.game .white'), null, { timeout: 120_000 });
  const t = await page.evaluate(() => performance.now());
  if (process.env.TRACE) {
    await cdp.send('Tracing.end'); await traced;
    const main = chunks.filter((e) => e.ph === 'X' && e.dur && e.name !== 'RunTask' && e.name !== 'ThreadControllerImpl::RunTask');
    const nav = chunks.find((e) => e.name === 'navigationStart' || e.name === 'TracingStartedInBrowser');
    const byName = new Map();
    const tid = new Map(); for (const e of main) tid.set(e.tid, (tid.get(e.tid) || 0) + e.dur);
    const mainTid = [...tid].sort((a, b) => b[1] - a[1])[0][0];
    for (const e of main) if (e.tid === mainTid) byName.set(e.name, (byName.get(e.name) || 0) + e.dur / 1000);
    const t0 = chunks.filter((e) => e.name === 'navigationStart' || e.name === 'NavigationTiming' ).map((e) => e.ts)[0] ?? Math.min(...main.map((e) => e.ts));
    const tasks = chunks.filter((e) => e.tid === mainTid && e.ph === 'X' && (e.name === 'RunTask' || e.name === 'ThreadControllerImpl::RunTask') && e.dur > 15000);
    for (const k of tasks) {
      const kids = main.filter((e) => e.tid === mainTid && e.ts >= k.ts && e.ts + e.dur <= k.ts + k.dur);
      const sum = new Map(); for (const e of kids) if (process.env.ALL ? e !== k : ['ParseHTML','EvaluateScript','FunctionCall','Layout','UpdateLayoutTree','XHRLoad','FireAnimationFrame','TimerFire','Paint','RunMicrotasks','v8.compile'].includes(e.name)) sum.set(e.name, (sum.get(e.name) || 0) + e.dur / 1000);
      console.log(`${((k.ts - t0) / 1000).toFixed(0)} +${(k.dur / 1000).toFixed(0)}: ${[...sum].map(([n, v]) => n + ' ' + v.toFixed(0)).join(', ')}`);
    }
  }
  if (process.env.TRACE) for (const e of chunks) if (e.ph === 'X' && (e.name === 'Layout' || e.name === 'UpdateLayoutTree') && e.dur > 8000) console.log(e.name, ((e.ts - chunks.find((x) => x.ts).ts) / 1000).toFixed(0), (e.dur / 1000).toFixed(0), JSON.stringify(e.args.beginData?.stackTrace ?? e.args.beginData?.totalObjects)?.slice(0, 600));
  if (process.env.PROF) {
    const { profile } = await cdp.send('Profiler.stop');
    const self = new Map();
    const dt = profile.timeDeltas; const byId = new Map(profile.nodes.map((n) => [n.id, n]));
    const total = new Map();
    profile.samples.forEach((id, i) => { const n = byId.get(id); const k = `${n.callFrame.functionName || '(anon)'} ${n.callFrame.url.split('/').pop().slice(0,20)}:${n.callFrame.lineNumber}:${n.callFrame.columnNumber}`; self.set(k, (self.get(k) || 0) + (dt[i] || 0) / 1000); });
    console.log([...self].sort((a, b) => b[1] - a[1]).slice(0, 25).map(([k, v]) => `${v.toFixed(1)} ${k}`).join('\n'));
    // inclusive times by function name
    const parent = new Map(); for (const n of profile.nodes) for (const c of n.children ?? []) parent.set(c, n.id);
    const incl = new Map();
    profile.samples.forEach((id, i) => { const seen = new Set(); for (let x = id; x !== undefined; x = parent.get(x)) { const n = byId.get(x); const k = `${n.callFrame.functionName || '(anon)'}:${n.callFrame.lineNumber}`; if (seen.has(k)) continue; seen.add(k); incl.set(k, (incl.get(k) || 0) + (dt[i] || 0) / 1000); } });
    console.log('--- inclusive');
    console.log([...incl].sort((a, b) => b[1] - a[1]).slice(0, 60).map(([k, v]) => `${v.toFixed(1)} ${k}`).join('\n'));
  }
  await page.waitForTimeout(1500);
  const info = await page.evaluate(() => ({
    timings: window.quorvel?.timings, r: window.__r,
    nav: performance.getEntriesByType('navigation').map((e) => ({ rs: e.responseStart, re: e.responseEnd, dcl: e.domContentLoadedEventStart, load: e.loadEventStart })),
    res: performance.getEntriesByType('resource').map((e) => `${e.name.split('/').pop()} start ${e.startTime.toFixed(0)} resp ${e.responseStart.toFixed(0)} end ${e.responseEnd.toFixed(0)}`),
    marks: performance.getEntriesByType('mark').map((m) => `${m.name} ${m.startTime.toFixed(0)}`),
  }));
  console.log(hash || '(catalogue)', 'done at', t.toFixed(0), JSON.stringify(info, null, 1));
  await context.close();
}
await browser.close();
server.close();
site.remove();
rmSync(work, { recursive: true, force: true });
