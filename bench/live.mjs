// Live publishing figures: a 200-game event (25 boards, 8 rounds) written
// every 2 s while `quorvel-publish --watch` follows it onto pyftpdlib over TLS
// on 127.0.0.1, and Chromium keeps the served page open on the game being
// played (three boards move between two writes). Prints, for the writes: write -> changed files complete on the
// server (the watch's cycle line comes after the last rename is answered; a
// write counts as done by the first cycle that started after it, as the line's
// arrival less its seconds), median and worst; write -> the move on the page;
// the cycles' own seconds; and files and bytes per cycle against the first,
// full publication.
//   node bench/live.mjs BIN_DIR WORK_DIR   (run from web/, for its packages)

import { spawn, execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { serve, launch, openPage } from '../web/test/browser/harness.mjs';
import { Event, writePgn } from '../tests/publish_e2e/event.mjs';

const [BIN, WORK] = process.argv.slice(2);
const HERE = new URL('.', import.meta.url).pathname;
const BOARDS = 25;
const ROUNDS = 8;
const WRITES = Number(process.env.BENCH_LIVE_WRITES ?? 40);
const PASSWORD = 'bench-live';

rmSync(WORK, { recursive: true, force: true });
const home = join(WORK, 'home');
const webRoot = join(home, 'www');
mkdirSync(webRoot, { recursive: true });
const pgn = join(WORK, 'event.pgn');
const key = join(WORK, 'key.pem');
const cert = join(WORK, 'cert.pem');
execFileSync('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', key, '-out', cert, '-days', '2', '-subj', '/CN=127.0.0.1'], { stdio: 'ignore' });
writeFileSync(join(WORK, 'server.pem'), readFileSync(key, 'utf8') + readFileSync(cert, 'utf8'));
const fingerprint = execFileSync('openssl', ['x509', '-noout', '-fingerprint', '-sha256', '-in', cert], { encoding: 'utf8' }).split('=')[1].trim();

const ftp = spawn('/usr/bin/python3', [join(HERE, '..', 'tests', 'publish', 'ftp_server.py'), '--home', home, '--cert', join(WORK, 'server.pem')], {
  env: { ...process.env, FTP_TEST_PASSWORD: PASSWORD },
  stdio: ['pipe', 'pipe', 'inherit'],
});
const port = await new Promise((resolve) => ftp.stdout.once('data', (l) => resolve(Number(String(l).trim()))));

// The event so far: 7 rounds finished, the 8th under way.
const event = new Event(BOARDS);
for (let round = 1; round < ROUNDS; round++) {
  event.startRound(round);
  for (let s = 0; s < 30; s++) event.step(round);
  event.endRound(round);
}
event.startRound(ROUNDS);
writeFileSync(pgn, event.text());

const cycles = []; // { at, start, seconds, files, bytes }
const watch = spawn(
  join(BIN, 'quorvel-publish'),
  ['--host', `127.0.0.1:${port}`, '--user', 'tester', '--passive', '--fingerprint', fingerprint, '--watch', pgn, '--site', join(WORK, 'site')],
  { env: { ...process.env, QUORVEL_FTP_PASSWORD: PASSWORD, XDG_DATA_HOME: join(WORK, 'data'), HOME: WORK }, stdio: ['ignore', 'pipe', 'inherit'] },
);
let pending = '';
watch.stdout.on('data', (chunk) => {
  pending += chunk;
  const lines = pending.split('\n');
  pending = lines.pop();
  for (const line of lines) {
    const m = /(\d+) games, (\d+) files sent.*?, ([\d,]+) bytes, ([\d.]+) s/.exec(line);
    if (!m) continue;
    const at = Date.now();
    const seconds = Number(m[4]);
    cycles.push({ at, start: at - seconds * 1000, seconds, files: Number(m[2]), bytes: Number(m[3].replace(/,/g, '')) });
  }
});
while (!cycles.length) await sleep(50);
const full = cycles[0];

const http = await serve(webRoot);
const browser = await launch();
const { page } = await openPage(browser, `${http.url}vyr_quorvel.htm#game=${BOARDS * (ROUNDS - 1) + 1}`);
await page.waitForFunction(() => window.quorvel.controller.state.game !== null, null, { timeout: 60000 });

const writes = [];
const pageMs = [];
// As at a real board, a few games move between two writes: the followed one
// and two others.
for (let i = 0; i < WRITES; i++) {
  event.step(ROUNDS, new Set([1, 2 + event.random(BOARDS - 1), 2 + event.random(BOARDS - 1)]));
  const plies = event.games[BOARDS * (ROUNDS - 1)].chess.history().length;
  const wrote = Date.now();
  await writePgn(pgn, event.text(), 0);
  writes.push(wrote);
  // The page move is watched while the next writes go on; note when it shows.
  page
    .waitForFunction((n) => window.quorvel.controller.state.game?.mainLine.length >= n + 1, plies, { timeout: 60000, polling: 100 })
    .then(() => pageMs.push(Date.now() - wrote))
    .catch(() => pageMs.push(Infinity));
  await sleep(Math.max(0, 2000 - (Date.now() - wrote)));
}
await sleep(15000);
const serverMs = writes.map((wrote) => (cycles.find((c) => c.start >= wrote)?.at ?? Infinity) - wrote);

const sorted = (xs) => [...xs].sort((a, b) => a - b);
const median = (xs) => sorted(xs)[Math.floor(xs.length / 2)];
const later = cycles.slice(1);
const avg = (f) => later.reduce((n, c) => n + f(c), 0) / later.length;
console.log(`live: ${BOARDS * ROUNDS} games, ${WRITES} writes every 2 s; TLS to pyftpdlib on 127.0.0.1`);
console.log(`  write -> changed files on the server: median ${(median(serverMs) / 1000).toFixed(2)} s, worst ${(Math.max(...serverMs) / 1000).toFixed(2)} s (${serverMs.length} cycles)`);
console.log(`  cycle: median ${median(later.map((c) => c.seconds)).toFixed(2)} s, worst ${Math.max(...later.map((c) => c.seconds)).toFixed(2)} s`);
console.log(`  write -> move on the page: median ${(median(pageMs) / 1000).toFixed(1)} s, worst ${(Math.max(...pageMs) / 1000).toFixed(1)} s`);
console.log(`  per cycle: ${avg((c) => c.files).toFixed(1)} files (worst ${Math.max(...later.map((c) => c.files))}), ${Math.round(avg((c) => c.bytes))} bytes; full publish: ${full.files} files, ${full.bytes} bytes`);

watch.kill('SIGINT');
await browser.close();
http.stop();
ftp.kill();
