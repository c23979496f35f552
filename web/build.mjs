// Builds the four self-contained pages: script, styles and piece images
// inline, with a Content-Security-Policy that lets the inline code run by its
// hash and allows nothing from elsewhere.
//   node build.mjs OUTDIR
// QUORVEL_WEB_DEBUG=1 leaves the code unminified (for profiling).

import { build } from 'esbuild';
import { createHash } from 'node:crypto';
import { mkdirSync, readFileSync, writeFileSync, renameSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { PUBLISHED_GAMES_FOLDER } from './src/config.js';

const here = dirname(fileURLToPath(import.meta.url));
const outDir = process.argv[2] ?? join(here, 'dist');
const TARGET = ['chrome100']; // the engine of Qt WebEngine 6.4 and later

const read = (...p) => readFileSync(join(here, ...p), 'utf8');
const hash = (text) => `'sha256-${createHash('sha256').update(text, 'utf8').digest('base64')}'`;

async function bundle(entry) {
  const result = await build({
    entryPoints: [join(here, entry)],
    bundle: true,
    write: false,
    minify: !process.env.QUORVEL_WEB_DEBUG,
    format: 'iife',
    target: TARGET,
    legalComments: 'eof', // licence notices of bundled libraries stay in the page
    logLevel: 'warning',
  });
  // Inside an inline element "</script" or "</style" would end it early.
  return result.outputFiles[0].text.replace(/<\/(script|style)/gi, '<\\/$1');
}

// The twelve pieces of the sprite as <symbol>s, with its licence notice.
function pieceSprite() {
  const svg = read('node_modules', 'cm-chessboard', 'assets', 'pieces', 'standard.svg');
  const notice = /<!--([\s\S]*?)-->/.exec(svg)[1].trim();
  const symbols = [];
  for (const m of svg.matchAll(/^ {4}<g id="([wb][kqrbnp])"([\s\S]*?)^ {4}<\/g>/gm)) {
    const body = `<g${m[2]}</g>`.replace(/\s+id="[^"]*"/g, '');
    symbols.push(`<symbol id="qp-${m[1]}" viewBox="0 0 40 40">${body}</symbol>`);
  }
  if (symbols.length !== 12) throw new Error(`piece sprite: found ${symbols.length} of 12 pieces`);
  return `<!--\n${notice.replace(/--/g, '- -')}\n-->\n<svg class="sprite" width="0" height="0" aria-hidden="true" focusable="false">${symbols.join('')}</svg>`;
}

function csp({ scripts = [], style, connect }) {
  return [
    "default-src 'none'",
    scripts.length ? `script-src ${scripts.map(hash).join(' ')}` : null,
    `style-src ${hash(style)}`,
    connect ? "connect-src 'self' file:" : null,
    "img-src 'self' data:",
    "base-uri 'none'",
    "form-action 'none'",
  ]
    .filter(Boolean)
    .join('; ');
}

function page(template, values) {
  return read('pages', template).replace(/\{\{(\w+)\}\}/g, (_, key) => {
    if (!(key in values)) throw new Error(`${template}: no value for {{${key}}}`);
    return values[key];
  });
}

const escapeAttr = (t) => t.replace(/&/g, '&amp;').replace(/"/g, '&quot;').replace(/</g, '&lt;');

const [earlyJs, viewerJs, viewerCss, progressJs, progressCss, helpCss] = await Promise.all([
  bundle('src/early.js'),
  bundle('src/main.js'),
  bundle('src/viewer.css'),
  bundle('src/progress.js'),
  bundle('src/progress.css'),
  bundle('src/help.css'),
]);
const pieces = pieceSprite();

const viewer = (title, games) =>
  page('viewer.html', {
    csp: csp({ scripts: [earlyJs, viewerJs], style: viewerCss, connect: true }),
    title: escapeAttr(title),
    games: escapeAttr(games),
    pieces,
    style: viewerCss,
    early: earlyJs,
    script: viewerJs,
  });

const pages = {
  'quorvel_gui.html': viewer('Quorvel', ''),
  'vyr_quorvel.htm': viewer('Chess games', PUBLISHED_GAMES_FOLDER),
  'progress.html': page('progress.html', {
    csp: csp({ scripts: [progressJs], style: progressCss }),
    style: progressCss,
    script: progressJs,
  }),
  'Quorvel100.html': page('help.html', { csp: csp({ style: helpCss }), style: helpCss }),
};

mkdirSync(outDir, { recursive: true });
for (const [name, html] of Object.entries(pages)) {
  // Write beside and rename, so a reader never sees half a page.
  const tmp = join(outDir, `.${name}.tmp`);
  writeFileSync(tmp, html);
  renameSync(tmp, join(outDir, name));
}
console.log(`web: ${Object.keys(pages).join(', ')} -> ${outDir}`);
