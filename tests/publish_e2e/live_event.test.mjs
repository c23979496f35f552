// A live event end to end. A script plays an event into a PGN file the way
// relay software does (8 boards, 3 rounds, the whole file rewritten every ~2 s,
// sometimes replaced by a rename, sometimes written in two bursts, results at
// the end of each round) while `quorvel-publish --watch` follows it, onto
// pyftpdlib over TLS (QUORVEL_LIVE_DESTINATION=ftp) or into a local folder
// (=folder). The site is served over HTTP; a visitor polls the catalogue and
// the game files the whole time, and Chromium keeps the published page open.
// At the end the site equals a fresh full conversion plus the pages, and the
// page shows the last move without a reload.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { setTimeout as sleep } from 'node:timers/promises';
import { serve, launch, openPage, boardOf } from '../../web/test/browser/harness.mjs';
import { Event, writePgn } from './event.mjs';
import { parseHeaders, gameFileIndex } from '../../web/src/headers.js';
import { findGameElement, parseGameElement } from '../../web/src/gamedata.js';
import { applyCode, emptyBoard } from '../../web/src/codes.js';

const HERE = dirname(fileURLToPath(import.meta.url));
const BIN = process.env.QUORVEL_BIN_DIR;
const DESTINATION = process.env.QUORVEL_LIVE_DESTINATION ?? 'folder';
const FTP_SERVER = join(HERE, '..', 'publish', 'ftp_server.py');
const PASSWORD = 'live-Secret-7';
const BOARDS = 8;
const ROUNDS = 3;
const STEPS_PER_ROUND = 16; // 48 writes of ~2 s: under two minutes
const STEP_MS = 2000;

let work, pgn, webRoot, ftp, watch, http, browser, visitor;
const watchLines = [];

function selfSignedCertificate(folder) {
  const key = join(folder, 'key.pem');
  const cert = join(folder, 'cert.pem');
  execFileSync('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', key, '-out', cert, '-days', '2', '-subj', '/CN=127.0.0.1'], {
    stdio: 'ignore',
  });
  const pem = join(folder, 'server.pem');
  writeFileSync(pem, readFileSync(key, 'utf8') + readFileSync(cert, 'utf8'));
  const fingerprint = execFileSync('openssl', ['x509', '-noout', '-fingerprint', '-sha256', '-in', cert], { encoding: 'utf8' }).split('=')[1].trim();
  return { pem, fingerprint };
}

function startFtp(home, pem) {
  return new Promise((resolve, reject) => {
    ftp = spawn('/usr/bin/python3', [FTP_SERVER, '--home', home, '--cert', pem], {
      env: { ...process.env, FTP_TEST_PASSWORD: PASSWORD },
      stdio: ['pipe', 'pipe', 'inherit'],
    });
    ftp.once('error', reject);
    ftp.stdout.once('data', (line) => resolve(Number(String(line).trim())));
  });
}

// Starts the watch; resolves after its first cycle line.
function startWatch(args) {
  return new Promise((resolve, reject) => {
    watch = spawn(join(BIN, 'quorvel-publish'), args, {
      env: {
        ...process.env,
        QUORVEL_FTP_PASSWORD: PASSWORD,
        HOME: work,
        XDG_DATA_HOME: join(work, 'data'),
        XDG_CONFIG_HOME: join(work, 'config'),
      },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    watch.once('error', reject);
    let pending = '';
    const take = (chunk) => {
      pending += chunk;
      const lines = pending.split('\n');
      pending = lines.pop();
      for (const line of lines) {
        watchLines.push({ at: Date.now(), line });
        if (/games, \d+ files sent/.test(line)) resolve();
      }
    };
    watch.stdout.on('data', take);
    watch.stderr.on('data', take);
    setTimeout(() => reject(new Error(`no first cycle:\n${watchLines.map((l) => l.line).join('\n')}`)), 30000).unref();
  });
}

// The visitor: reads the catalogue and every game file it names, again and
// again; records any game the catalogue names that its file does not hold.
function startVisitor(url) {
  const problems = [];
  let running = true;
  let rounds = 0;
  const done = (async () => {
    while (running) {
      try {
        const catalogue = parseHeaders(await (await fetch(`${url}headers.xml`, { cache: 'no-store' })).text());
        const byFile = new Map();
        for (const g of catalogue.games) {
          const index = gameFileIndex(g.id, catalogue.gamesPerFile);
          if (!byFile.has(index)) byFile.set(index, []);
          byFile.get(index).push(g.id);
        }
        for (const [index, ids] of byFile) {
          const response = await fetch(`${url}gamedata${index}.xml`, { cache: 'no-store' });
          const text = response.ok ? await response.text() : '';
          for (const id of ids) if (!findGameElement(text, id)) problems.push(`game ${id} missing from gamedata${index}.xml (${response.status})`);
        }
        rounds++;
      } catch (e) {
        problems.push(`visitor: ${e.message}`);
      }
      await sleep(150);
    }
  })();
  return {
    problems,
    stop: async () => {
      running = false;
      await done;
      return rounds;
    },
  };
}

// The positions of a game's main line, from a games folder.
function mainLine(folder, id, gamesPerFile) {
  const element = findGameElement(readFileSync(join(folder, `gamedata${gameFileIndex(id, gamesPerFile)}.xml`), 'utf8'), id);
  const boards = [];
  let board = emptyBoard();
  for (const item of parseGameElement(element).items) if ('ply' in item) boards.push((board = applyCode(board, item.ply)));
  return boards;
}

before(async () => {
  work = mkdtempSync(join(tmpdir(), 'quorvel-live-'));
  pgn = join(work, 'event.pgn');
  const site = join(work, 'site');
  const args = ['--watch', pgn, '--site', site];
  if (DESTINATION === 'ftp') {
    const home = join(work, 'home');
    webRoot = join(home, 'www');
    mkdirSync(webRoot, { recursive: true });
    const { pem, fingerprint } = selfSignedCertificate(work);
    const port = await startFtp(home, pem);
    args.unshift('--host', `127.0.0.1:${port}`, '--user', 'tester', '--passive', '--fingerprint', fingerprint);
  } else {
    webRoot = join(work, 'public');
    args.unshift('--to', webRoot);
  }
  const event = new Event(BOARDS);
  event.startRound(1);
  writeFileSync(pgn, event.text());
  await startWatch(args);
  http = await serve(webRoot);
  browser = await launch();
  globalThis.liveEvent = event;
});

after(async () => {
  await visitor?.stop();
  watch?.kill('SIGINT');
  await browser?.close();
  http?.stop();
  ftp?.kill();
  if (work) rmSync(work, { recursive: true, force: true });
});

test(`a live event published with --watch (${DESTINATION})`, { timeout: 240000 }, async () => {
  const event = globalThis.liveEvent;
  const { page, problems, close } = await openPage(browser, `${http.url}vyr_quorvel.htm`);
  await page.waitForFunction(() => window.quorvel.controller.state.game?.id === 1, null, { timeout: 30000 });
  await page.evaluate(() => (window.notReloaded = true));
  visitor = startVisitor(`${http.url}vyr_quorvel_games/`);

  let step = 0;
  for (let round = 1; round <= ROUNDS; round++) {
    if (round > 1) event.startRound(round);
    for (let s = 0; s < STEPS_PER_ROUND; s++) {
      event.step(round);
      if (s === STEPS_PER_ROUND - 1) event.endRound(round);
      const started = Date.now();
      await writePgn(pgn, event.text(), step++);
      await sleep(Math.max(0, STEP_MS - (Date.now() - started)));
    }
  }

  // The last write published: the site equals a fresh full conversion of the
  // final file, plus the pages.
  const fresh = join(work, 'fresh');
  execFileSync(join(BIN, 'quorvel-convert'), [pgn, fresh], { stdio: 'ignore' });
  const games = join(webRoot, 'vyr_quorvel_games');
  const sameAsFresh = () => {
    try {
      const names = readdirSync(fresh).sort();
      return (
        JSON.stringify(readdirSync(games).sort()) === JSON.stringify(names) &&
        names.every((name) => readFileSync(join(games, name)).equals(readFileSync(join(fresh, name))))
      );
    } catch {
      return false;
    }
  };
  for (let i = 0; i < 100 && !sameAsFresh(); i++) await sleep(200);
  assert.ok(sameAsFresh(), `the site is not the final conversion:\n${watchLines.map((l) => l.line).join('\n')}`);
  assert.deepEqual(readdirSync(webRoot).sort(), ['quorvel_gui.html', 'vyr_quorvel.htm', 'vyr_quorvel_games']);
  for (const name of ['quorvel_gui.html', 'vyr_quorvel.htm']) assert.ok(readFileSync(join(webRoot, name)).equals(readFileSync(join(BIN, name))), name);
  const visits = await visitor.stop();
  assert.ok(visits > 20, `the visitor read the site ${visits} times`);
  assert.deepEqual(visitor.problems, []);

  // The open page followed game 1 to its last move, without a reload.
  const gamesPerFile = parseHeaders(readFileSync(join(games, 'headers.xml'), 'utf8')).gamesPerFile;
  const positions = mainLine(games, 1, gamesPerFile);
  await page.waitForFunction((n) => window.quorvel.controller.state.game?.mainLine.length === n, positions.length, { timeout: 30000 });
  assert.deepEqual(await boardOf(page), positions.at(-1));
  assert.equal(await page.evaluate(() => window.notReloaded), true);
  assert.equal(await page.evaluate(() => window.quorvel.controller.state.catalogue.games.length), BOARDS * ROUNDS);
  assert.match(await page.textContent('.live'), /^Live · updated \d\d:\d\d:\d\d/);
  if (BIN) {
    mkdirSync(join(BIN, '..', 'screenshots'), { recursive: true });
    await page.screenshot({ path: join(BIN, '..', 'screenshots', `live_event_${DESTINATION}.png`) });
  }
  assert.deepEqual(problems, []);
  await close();

  // Every cycle printed one line; Ctrl+C ends the watch cleanly.
  const cycles = watchLines.filter((l) => /^\d\d:\d\d:\d\d {2}\d+ games, \d+ files sent/.test(l.line));
  assert.ok(cycles.length >= ROUNDS * STEPS_PER_ROUND / 2, `${cycles.length} cycles`);
  const ended = new Promise((resolve) => watch.once('exit', (code) => resolve(code)));
  watch.kill('SIGINT');
  assert.equal(await Promise.race([ended, sleep(15000).then(() => 'still running')]), 0);
  watch = null;
});
