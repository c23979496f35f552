// A game written out as PGN again, from what the site holds: the tag pairs,
// the moves in SAN (found again from the positions), the comments as written,
// annotation glyphs ($n) and variations. Converting the text again gives the
// same game data.

import { FILES } from './codes.js';

const LINE = 79;

// Tag values as the converter reads them: up to the next double quote, a
// backslash being an ordinary character.
const quote = (v) => `"${v.replace(/"/g, "'")}"`;

/**
 * @param game the game model (model.js)
 * @returns {string} the game's PGN text, ending in a blank line. The tag pairs
 *   are the game's own, as many as it has, so that it converts back the same.
 */
export function gamePgn(game) {
  const tags = game.tagList;
  const result = tags.find(([k]) => k === 'Result')?.[1].trim() ?? '*';
  const tokens = lineTokens(game, game.entries);
  tokens.push(/^(1-0|0-1|1\/2-1\/2|\*)$/.test(result) ? result : '*');
  const head = tags.map(([k, v]) => `[${k} ${quote(v)}]\n`).join('');
  return `${head}${head ? '\n' : ''}${wrap(tokens)}\n\n`;
}

// The tokens of one line: numbers, moves, glyphs, comments, variations.
function lineTokens(game, entries) {
  const out = [];
  let needNumber = true;
  let prevColor = null;
  for (const e of entries) {
    if ('move' in e) {
      const node = game.nodes[e.move];
      // The converter drops a move it cannot play; "--" keeps the turn order.
      if (prevColor === node.color) {
        if (node.color === 'w') out.push('--');
        else {
          out.push(`${node.moveNumber}.`, '--');
          needNumber = false;
        }
      }
      if (node.color === 'w') out.push(`${node.moveNumber}.`);
      else if (needNumber) out.push(`${node.moveNumber}...`);
      out.push(moveText(game, node));
      prevColor = node.color;
      needNumber = false;
    } else if ('nag' in e) {
      out.push(/^\$\d+$/.test(e.raw) ? e.raw : comment(e.raw));
    } else if ('raw' in e) {
      out.push(comment(e.raw));
      needNumber = true;
    } else if ('variation' in e) {
      out.push('(', ...lineTokens(game, e.variation), ')');
      needNumber = true;
    }
  }
  return out;
}

// The move in SAN; a move no legal move explains (the viewer names it by its
// squares) is written with its from-square, as the converter played it.
function moveText(game, node) {
  if (!/[×–@]/.test(node.san)) return node.san;
  const [from, to] = node.squares;
  if (from < 0 || to < 0) return '--';
  const before = game.nodes[node.prev].board;
  const piece = before[from].toUpperCase();
  const capture = before[to] !== '' ? 'x' : '';
  const promotion = node.board[to] !== before[from] ? `=${node.board[to].toUpperCase()}` : '';
  const name = (i) => FILES[i % 8] + (8 - (i >> 3));
  if (piece === 'P') return `${name(from)}${name(to)}${promotion}`;
  return `${piece}${name(from)}${capture}${name(to)}${promotion}`;
}

// A comment in braces; one holding "}" can only travel as a rest-of-line comment.
function comment(text) {
  if (!text.includes('}')) return `{${text}}`;
  if (!text.includes('\n')) return `;${text}\n`;
  return `{${text.replace(/}/g, ')')}}`;
}

// Joins tokens into lines of at most LINE characters where they can break.
function wrap(tokens) {
  let out = '';
  let line = 0;
  for (const t of tokens) {
    const sep = out === '' || out.endsWith('\n') || t === ')' || out.endsWith('(') ? '' : ' ';
    if (line + sep.length + t.length > LINE && line > 0 && !t.includes('\n') && sep) {
      out += '\n';
      line = 0;
    } else {
      out += sep;
      line += sep.length;
    }
    out += t;
    const nl = t.lastIndexOf('\n');
    line = nl >= 0 ? t.length - nl - 1 : line + t.length;
  }
  return out;
}

/** A file name for a download: letters, digits and a few marks only. */
export function pgnFileName(name) {
  const base = name
    .normalize('NFKD')
    .replace(/[^\w.-]+/g, '_')
    .replace(/^[_.]+|_+$/g, '')
    .slice(0, 80);
  return `${base || 'games'}.pgn`;
}
