// Shared set-up of the browser tests: a folder with the built pages and games
// folders, served by python3 -m http.server on 127.0.0.1, and headless Debian
// Chromium driven by playwright-core.

import { spawn, execFileSync } from 'node:child_process';
import { cpSync, mkdtempSync, rmSync, existsSync, createWriteStream } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import AxeBuilder from '@axe-core/playwright';

export const WEB = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
export const FIXTURES = join(WEB, 'test', 'fixtures');
export const PAGES = ['quorvel_gui.html', 'vyr_quorvel.htm', 'progress.html', 'Quorvel100.html'];
export const CHROMIUM = process.env.QUORVEL_CHROMIUM || '/usr/bin/chromium';
export const CONVERTER = join(process.env.QUORVEL_BIN_DIR || join(WEB, '..', 'build', 'bin'), 'quorvel-convert');

/** Writes a PGN file of `count` generated games (gameText(id) each, ids from 1), then `tail`. */
export async function writePgn(file, count, gameText, tail = '') {
  const out = createWriteStream(file);
  for (let id = 1; id <= count; id++) {
    if (!out.write(gameText(id))) await new Promise((resolve) => out.once('drain', resolve));
  }
  out.write(tail);
  await new Promise((resolve) => out.end(resolve));
}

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

// Headless Chromium builds its address bar's popup as web pages for every new
// window: some 400 script loads on the same two cores while the page under
// test loads, which slowed a phone's first board by a third. Chromium keeps
// only the last --disable-features, so this one repeats those Playwright
// turns off (playwright-core's chromiumSwitches, Windows and Edge ones left out).
const DISABLED_FEATURES = [
  'WebUIOmniboxPopup',
  'WebUIOmniboxFullPopup',
  'WebUIOmniboxAimPopup',
  'AvoidUnnecessaryBeforeUnloadCheckSync',
  'DestroyProfileOnBrowserClose',
  'HttpsUpgrades',
  'HttpsFirstBalancedModeAutoEnable',
  'LensOverlay',
  'MediaRouter',
  'PaintHolding',
  'ThirdPartyStoragePartitioning',
  'AvoidCorsURLLoaderRestartOnRedirect',
  'OptimizationHints',
  'NetworkTimeServiceQuerying',
  'AimEnabled',
  'PreconnectToSearch',
];

export function launch() {
  return chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-background-networking',
      '--no-first-run',
      `--disable-features=${DISABLED_FEATURES.join(',')}`,
    ],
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
 * Notes in the page when a visitor first sees each named thing. With
 * `selectors`: the time its elements' text is painted (Element Timing), the
 * latest of them when there are several, counting only elements drawn while
 * `when` holds. Chrome stops reporting text paints once the user acts, so a
 * thing seen after typing is given as `holds` instead: checked at every
 * frame, timed in a task after the frame that shows it. Either leaves out
 * what the benchmark itself costs the page (waiting for its load event,
 * polling). Call before page.goto.
 * @param {Record<string, {selectors?: string[], when?: () => unknown, holds?: () => unknown}>} things
 */
export function recordShown(page, things) {
  const list = Object.entries(things).map(
    ([name, { selectors = [], when, holds }]) =>
      `[${JSON.stringify(name)}, ${JSON.stringify(selectors)}, ${when ?? 'null'}, ${holds ?? 'null'}]`,
  );
  return page.addInitScript(`(() => {
    const things = [${list.join(', ')}];
    const shown = (window.__shown = {});
    const since = (window.__shownSince = {});
    const painted = {}; // name -> selector index -> first paint
    // Elements are marked as they are made, before they are painted.
    new MutationObserver(() => {
      for (const [name, selectors, when] of things) {
        if (name in shown || (when && !when())) continue;
        selectors.forEach((selector, i) => {
          const mark = name + ' ' + i;
          for (const el of document.querySelectorAll(selector)) {
            const marks = el.getAttribute('elementtiming')?.split('|') ?? [];
            if (!marks.includes(mark)) el.setAttribute('elementtiming', [...marks, mark].join('|'));
          }
        });
      }
    }).observe(document, { childList: true, subtree: true, characterData: true });
    new PerformanceObserver((entries) => {
      for (const e of entries.getEntries()) {
        const at = e.renderTime || e.loadTime;
        for (const mark of e.identifier.split('|')) {
          const [name, i] = mark.split(' ');
          if (name in shown || !(at > (since[name] ?? 0))) continue;
          const times = (painted[name] ??= {});
          times[i] ??= at;
          const count = things.find((t) => t[0] === name)[1].length;
          if (Object.keys(times).length === count) shown[name] = Math.max(...Object.values(times));
        }
      }
    }).observe({ type: 'element', buffered: true });
    const check = () => {
      for (const [name, , , holds] of things) {
        if (!holds || name in shown || !holds()) continue;
        shown[name] = 0;
        setTimeout(() => (shown[name] = performance.now()));
      }
      requestAnimationFrame(check);
    };
    requestAnimationFrame(check);
  })();`);
}

/** When the thing recordShown named was first seen (ms since navigation); waits for it. */
export async function shownAt(page, name, timeout = 120_000) {
  await page.waitForFunction((n) => window.__shown?.[n] > 0, name, { timeout });
  return page.evaluate((n) => window.__shown[n], name);
}

/** Forgets that a thing was seen, to time it again from now (after typing, say). */
export const forgetShown = (page, name) =>
  page.evaluate((n) => {
    delete window.__shown[n];
    window.__shownSince[n] = performance.now();
  }, name);
