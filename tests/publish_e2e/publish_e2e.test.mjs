// Publishing end to end: a real corpus file converted with quorvel-convert,
// published with quorvel-publish over explicit TLS (a self-signed certificate,
// accepted by its fingerprint) into "auto" of an FTP account whose home holds
// public_html, that public_html served over HTTP, and the published page opened
// in Chromium: a game opened and stepped through move by move.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync, execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { serve, launch, openPage, boardOf } from '../../web/test/browser/harness.mjs';
import { parseGameElement, findGameElement } from '../../web/src/gamedata.js';
import { applyCode, emptyBoard } from '../../web/src/codes.js';

const HERE = dirname(fileURLToPath(import.meta.url));
const BIN = process.env.QUORVEL_BIN_DIR;
const CORPUS = process.env.QUORVEL_CORPUS_DIR ?? join(HERE, '..', '..', '..', 'shared', 'corpus');
const PGN = join(CORPUS, 'real', 'bhlangonijr__chesslib', 'linares_2002.pgn');
const FTP_SERVER = join(HERE, '..', 'publish', 'ftp_server.py');
const PASSWORD = 'e2e-Secret-9';
const GAME = 7;

const skip = !existsSync(PGN) && `corpus file missing (${PGN}): end-to-end publishing not run`;
let work, converted, site, ftp, http, browser;

// pyftpdlib with explicit TLS; resolves to its port.
function startFtp(home, pem) {
  return new Promise((resolve, reject) => {
    ftp = spawn('/usr/bin/python3', [FTP_SERVER, '--home', home, '--cert', pem], {
      env: { ...process.env, FTP_TEST_PASSWORD: PASSWORD },
      stdio: ['pipe', 'pipe', 'inherit'], // the server lives while its standard input is open
    });
    ftp.once('error', reject);
    ftp.stdout.once('data', (line) => resolve(Number(String(line).trim())));
  });
}

function selfSignedCertificate(folder) {
  const key = join(folder, 'key.pem');
  const cert = join(folder, 'cert.pem');
  execFileSync(
    'openssl',
    ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', key, '-out', cert, '-days', '2', '-subj', '/CN=127.0.0.1'],
    { stdio: 'ignore' },
  );
  const pem = join(folder, 'server.pem');
  writeFileSync(pem, readFileSync(key, 'utf8') + readFileSync(cert, 'utf8'));
  const fingerprint = execFileSync('openssl', ['x509', '-noout', '-fingerprint', '-sha256', '-in', cert], { encoding: 'utf8' })
    .split('=')[1]
    .trim();
  return { pem, fingerprint };
}

// The positions of a game's main line, decoded from its published file.
function mainLinePositions(gamesFolder, id) {
  for (const name of readdirSync(gamesFolder).filter((n) => n.startsWith('gamedata'))) {
    const element = findGameElement(readFileSync(join(gamesFolder, name), 'utf8'), id);
    if (!element) continue;
    const boards = [];
    let board = emptyBoard();
    for (const item of parseGameElement(element).items) if ('ply' in item) boards.push((board = applyCode(board, item.ply)));
    return boards;
  }
  throw new Error(`game ${id} not found in ${gamesFolder}`);
}

before(async () => {
  if (skip) return;
  work = mkdtempSync(join(tmpdir(), 'quorvel-publish-e2e-'));
  converted = join(work, 'converted');
  const home = join(work, 'home');
  mkdirSync(join(home, 'public_html'), { recursive: true });
  execFileSync(join(BIN, 'quorvel-convert'), [PGN, converted], {
    stdio: 'ignore',
  });
  const { pem, fingerprint } = selfSignedCertificate(work);
  const port = await startFtp(home, pem);
  const published = spawnSync(
    join(BIN, 'quorvel-publish'),
    ['--host', `127.0.0.1:${port}`, '--user', 'tester', '--passive', '--fingerprint', fingerprint, '--timeout', '120', converted],
    {
      env: { ...process.env, QUORVEL_FTP_PASSWORD: PASSWORD, XDG_DATA_HOME: join(work, 'data') },
      encoding: 'utf8',
    },
  );
  assert.equal(published.status, 0, `quorvel-publish failed:\n${published.stdout}\n${published.stderr}`);
  assert.match(published.stdout, /Completed \(\d+ Kb uploaded\)/);
  // The FTP port is not the web site's: the guessed address drops it.
  assert.match(published.stdout, /probably at: http:\/\/127\.0\.0\.1\/vyr_quorvel\.htm/);
  site = join(home, 'public_html');
  http = await serve(site);
  browser = await launch();
});

after(async () => {
  await browser?.close();
  http?.stop();
  ftp?.kill();
  if (work) rmSync(work, { recursive: true, force: true });
});

test('every converted file arrives unchanged in the web root', { skip }, () => {
  const games = join(site, 'vyr_quorvel_games');
  const names = readdirSync(converted).sort();
  assert.deepEqual(readdirSync(games).sort(), names);
  for (const name of names) assert.ok(readFileSync(join(games, name)).equals(readFileSync(join(converted, name))), name);
  for (const page of ['quorvel_gui.html', 'vyr_quorvel.htm']) {
    assert.ok(readFileSync(join(site, page)).equals(readFileSync(join(BIN, page))), page);
  }
});

test('the published page shows a game move by move', { skip }, async () => {
  const { page, problems, close } = await openPage(browser, `${http.url}vyr_quorvel.htm`);
  await page.click(`.rows [data-game="${GAME}"]`, { timeout: 30000 });
  await page.waitForFunction((n) => window.quorvel.controller.state.game?.id === n, GAME);
  const positions = mainLinePositions(join(site, 'vyr_quorvel_games'), GAME);
  assert.ok(positions.length > 20, 'a real game');
  assert.deepEqual(await boardOf(page), positions[0]);
  for (let i = 1; i < positions.length; i++) {
    await page.click('button.tool.next');
    assert.deepEqual(await boardOf(page), positions[i], `ply ${i + 1}`);
  }
  // Back to the middle of the game for the picture.
  for (let i = 0; i < positions.length / 2; i++) await page.click('button.tool.prev');
  if (BIN) {
    mkdirSync(join(BIN, '..', 'screenshots'), { recursive: true });
    await page.screenshot({
      path: join(BIN, '..', 'screenshots', 'published_game.png'),
    });
  }
  assert.deepEqual(problems, []);
  await close();
});
