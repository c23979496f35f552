// Every corpus file converted, written out as PGN from the converted games,
// and converted again: the catalogue and every game (main line, variations,
// comments, glyphs) come out the same, and so do the tag pairs.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseHeaders } from '../../src/headers.js';
import { parseGameElement } from '../../src/gamedata.js';
import { buildGame } from '../../src/model.js';
import { gamePgn } from '../../src/pgn.js';

const WEB = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const CORPUS = process.env.QUORVEL_CORPUS_DIR || join(WEB, '..', '..', 'shared', 'corpus');
const CONVERTER = join(process.env.QUORVEL_BIN_DIR || join(WEB, '..', 'build', 'bin'), 'quorvel-convert');
const FIXTURES = join(WEB, 'test', 'fixtures', 'pgn');

const pgnFiles = (dir) =>
  readdirSync(dir)
    .sort()
    .flatMap((name) => {
      const path = join(dir, name);
      return statSync(path).isDirectory() ? pgnFiles(path) : name.toLowerCase().endsWith('.pgn') ? [path] : [];
    });

// Files whose converted games hold what no PGN move text can say again:
// annotators' variations that start with the wrong side, a move the converter
// could not play, a tag value ending in a backslash, the unread rest of a
// crazyhouse game (kept as a comment, it holds braces no PGN comment can).
// Their other games must still come back the same.
const UNWRITABLE = new Map([
  ['edge/err.pgn', [1]],
  ['edge/immortal-games.pgn', [1, 32, 34]],
  ['edge/z0.pgn', ['catalogue']],
  ['edge/knightvuillaume-jannlee-zh-lichess.pgn', [1]],
]);

const skip = !existsSync(CONVERTER) ? `no converter at ${CONVERTER}` : false;
const files = (skip ? [] : [...(existsSync(CORPUS) ? pgnFiles(CORPUS) : []), ...pgnFiles(FIXTURES)]).filter((f) =>
  f.includes(process.env.QUORVEL_ROUNDTRIP_ONLY ?? ''),
);
if (!skip && !existsSync(CORPUS)) console.log(`# no corpus at ${CORPUS}: the round trip covers our fixtures only`);

// Game elements of a converted folder by id, each without its first comment
// (the tag section, compared as tag pairs instead).
function convert(pgn, out) {
  execFileSync(CONVERTER, ['--games-per-file', '200', pgn, out], { stdio: 'ignore' });
  const headers = readFileSync(join(out, 'headers.xml'), 'utf8');
  const elements = new Map();
  for (const name of readdirSync(out).filter((n) => /^gamedata\d+\.xml$/.test(n))) {
    const text = readFileSync(join(out, name), 'utf8');
    for (const m of text.matchAll(/<game id="(\d+)">[\s\S]*?<\/game>/g)) elements.set(Number(m[1]), m[0]);
  }
  return { headers, elements };
}
const withoutTags = (element) => element.replace(/<comment>[\s\S]*?<\/comment>/, '<comment/>');

// Where two texts part, with a little context: short enough to read in a failure.
function difference(a, b) {
  let i = 0;
  while (i < a.length && a[i] === b[i]) i++;
  return i === a.length && i === b.length
    ? null
    : `at ${i}: ${JSON.stringify(a.slice(i - 60, i + 60))} != ${JSON.stringify(b.slice(i - 60, i + 60))}`;
}

test('PGN written from the site converts back to the same games', { skip }, () => {
  const work = mkdtempSync(join(tmpdir(), 'quorvel-pgn-'));
  try {
    let games = 0;
    const failures = [];
    for (const [i, file] of files.entries()) {
      const name = relative(CORPUS, file);
      const first = convert(file, join(work, `a${i}`));
      const catalogue = parseHeaders(first.headers);
      const models = new Map();
      const text = catalogue.games
        .slice()
        .sort((a, b) => a.id - b.id)
        .map((entry) => {
          const game = buildGame(entry.id, parseGameElement(first.elements.get(entry.id)));
          models.set(entry.id, game);
          return gamePgn(game);
        })
        .join('');
      const written = join(work, `b${i}.pgn`);
      writeFileSync(written, text);
      const second = convert(written, join(work, `b${i}`));
      const known = UNWRITABLE.get(name) ?? [];
      const headers = difference(second.headers, first.headers);
      if (headers && !known.includes('catalogue')) failures.push(`${name}: catalogue ${headers}`);
      for (const [id, element] of first.elements) {
        const back = second.elements.get(id) ?? '';
        const moves = difference(withoutTags(back), withoutTags(element));
        if (known.includes(id) || known.includes('catalogue')) continue;
        if (moves) failures.push(`${name}: game ${id} ${moves}`);
        else if (JSON.stringify(buildGame(id, parseGameElement(back)).tagList) !== JSON.stringify(models.get(id).tagList))
          failures.push(`${name}: tags of game ${id}`);
        games++;
      }
    }
    assert.deepEqual(failures.slice(0, 12), [], `${failures.length} of ${games} games differ`);
    assert.ok(games > 0);
    console.log(`# ${games} games of ${files.length} files`);
  } finally {
    rmSync(work, { recursive: true, force: true });
  }
});
