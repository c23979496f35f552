// Shared set-up of the browser tests: a folder with the built pages and games
// folders, served by python3 -m http.server on 127.0.0.1, and headless Debian
// Chromium driven by playwright-core.

import { spawn, execFileSync } from 'node:child_process';
import { cpSync, mkdtempSync, rmSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import AxeBuilder from '@axe-core/playwright';

export const WEB = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
export const FIXTURES = join(WEB, 'test', 'fixtures');
export const PAGES = ['quorvel_gui.html', 'vyr_quorvel.htm', 'progress.html', 'Quorvel100.html'];
export const CHROMIUM = process.env.QUORVEL_CHROMIUM || '/usr/bin/chromium';

/** A temporary site folder holding the pages (from QUORVEL_BIN_DIR, else built now). */
export function makeSite() {
  const root = mkdtempSync(join(tmpdir(), 'quorvel-web-'));
  const bin = process.env.QUORVEL_BIN_DIR;
  if (bin && PAGES.every((p) => existsSync(join(bin, p)))) {
    for (const p of PAGES) cpSync(join(bin, p), join(root, p));
  } else {
    execFileSync(process.execPath, [join(WEB, 'build.mjs'), root], { stdio: 'ignore' });
  }
  return {
    root,
    add: (from, name) => cpSync(from, join(root, name), { recursive: true }),
    remove: () => rmSync(root, { recursive: true, force: true }),
  };
}

/** Serves folder on 127.0.0.1 at a free port. */
export function serve(folder) {
  return new Promise((resolve, reject) => {
    const server = spawn('python3', ['-u', '-m', 'http.server', '--bind', '127.0.0.1', '0'], {
      cwd: folder,
      stdio: ['ignore', 'pipe', 'ignore'],
    });
    let out = '';
    server.once('error', reject);
    server.stdout.on('data', (d) => {
      out += d;
      const m = /port (\d+)/.exec(out);
      if (m) {
        server.stdout.removeAllListeners('data');
        server.stdout.resume();
        resolve({ url: `http://127.0.0.1:${m[1]}/`, stop: () => server.kill() });
      }
    });
  });
}

export function launch() {
  return chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking', '--no-first-run'],
  });
}

/**
 * A page that records what must never happen: script errors, requests to
 * other hosts, and blocked content (a Content-Security-Policy refusal).
 */
export async function openPage(browser, url, { width = 1280, height = 800, init } = {}) {
  const context = await browser.newContext({ viewport: { width, height } });
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (e) => problems.push(`script error: ${e.message}`));
  page.on('console', (m) => {
    if (m.type() === 'error' && !/Failed to load resource/.test(m.text())) problems.push(`console: ${m.text()}`);
  });
  page.on('request', (r) => {
    if (!r.url().startsWith('http://127.0.0.1:') && !r.url().startsWith('data:')) problems.push(`request to ${r.url()}`);
  });
  if (init) await page.addInitScript(init);
  await page.goto(url);
  return { page, problems, close: () => context.close() };
}

/** The board as 64 piece letters ('' for empty), read from the drawn pieces. */
export function boardOf(page) {
  return page.evaluate(() => {
    const board = Array(64).fill('');
    for (const u of document.querySelectorAll('svg.board .pieces use')) {
      const sq = u.dataset.square;
      board[(8 - Number(sq[1])) * 8 + sq.charCodeAt(0) - 97] = u.dataset.piece;
    }
    return board;
  });
}

/** The visible catalogue rows as text lines. */
export function catalogueText(page) {
  return page.$$eval('.rows .slot', (els) =>
    els
      .sort((a, b) => new DOMMatrix(getComputedStyle(a).transform).m42 - new DOMMatrix(getComputedStyle(b).transform).m42)
      .map((e) => e.innerText.replace(/\s+/g, ' ').trim()),
  );
}

export const mainLineSans = (page) => page.$$eval('ol.moves > li.ply button.move', (els) => els.map((e) => e.dataset.san));
export const currentMove = (page) => page.$eval('ol.moves', (ol) => ol.querySelector('[aria-current]')?.textContent ?? null);

// axe's default rules and the experimental ones that judge names, headings
// and tables; or only the given rules (a second colour scheme changes only
// the colours: color-contrast is all it needs). The pages hold no frames, so
// axe runs in the page itself (legacy mode), without a page of its own.
const AXE_EXTRA = ['label-content-name-mismatch', 'p-as-heading', 'table-fake-caption', 'td-has-header', 'focus-order-semantics'];
export function axe(page, only) {
  const builder = new AxeBuilder({ page }).setLegacyMode(true);
  if (only) return builder.withRules(only).analyze();
  return builder.options({ rules: Object.fromEntries(AXE_EXTRA.map((r) => [r, { enabled: true }])) }).analyze();
}

/**
 * A page on a slow 4G phone, as the benchmarks measure: 390 x 844, 150 ms
 * round trip, 1.6 Mbit/s down, 750 kbit/s up, CPU 4x slower, cache off.
 */
export async function throttledPhone(browser) {
  const context = await browser.newContext({ viewport: { width: 390, height: 844 }, isMobile: true });
  const page = await context.newPage();
  const cdp = await context.newCDPSession(page);
  await cdp.send('Network.enable');
  await cdp.send('Network.setCacheDisabled', { cacheDisabled: true });
  await cdp.send('Network.emulateNetworkConditions', {
    offline: false,
    latency: 150,
    downloadThroughput: (1.6 * 1024 * 1024) / 8,
    uploadThroughput: (750 * 1024) / 8,
  });
  await cdp.send('Emulation.setCPUThrottlingRate', { rate: 4 });
  return { page, context };
}

/**
 * Notes in the page, for each named condition, when a visitor first sees it
 * hold: checked at every animation frame, timed once that frame is painted
 * (a task after it). The figure leaves out what the benchmark itself costs
 * the page (waiting for its load event, polling). Call before page.goto;
 * conditions are functions of no arguments run in the page.
 */
export function recordShown(page, conditions) {
  const list = Object.entries(conditions).map(([name, holds]) => `[${JSON.stringify(name)}, ${holds}]`);
  return page.addInitScript(`(() => {
    const conditions = [${list.join(', ')}];
    const shown = (window.__shown = {});
    const check = () => {
      for (const [name, holds] of conditions) {
        if (name in shown || !holds()) continue;
        shown[name] = 0;
        setTimeout(() => (shown[name] = performance.now()));
      }
      requestAnimationFrame(check);
    };
    requestAnimationFrame(check);
  })();`);
}

/** When the condition recordShown named was first seen (ms since navigation); waits for it. */
export async function shownAt(page, name, timeout = 120_000) {
  await page.waitForFunction((n) => window.__shown?.[n] > 0, name, { timeout });
  return page.evaluate((n) => window.__shown[n], name);
}

/** Forgets that a condition was seen, to time it again (after typing, say). */
export const forgetShown = (page, name) => page.evaluate((n) => delete window.__shown[n], name);
