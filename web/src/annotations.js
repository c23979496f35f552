// Comments of a ply: free text, clock and evaluation commands ([%clk 1:02:03],
// [%eval 0.25] or [%eval #-3]), arrows and coloured squares ([%cal Gc2c3,Rc3d4],
// [%csl Ge4]), and numeric annotation glyphs ($1 ... $6 as !, ?, !!, ??, !?, ?!).

const GLYPHS = {
  1: '!',
  2: '?',
  3: '!!',
  4: '??',
  5: '!?',
  6: '?!',
  7: '□',
  10: '=',
  13: '∞',
  14: '+=', // not ⩲ and ⩱, which common fonts lack
  15: '=+',
  16: '±',
  17: '∓',
  18: '+−',
  19: '−+',
  22: '⨀',
  23: '⨀',
  32: '⟳',
  33: '⟳',
  36: '→',
  37: '→',
  40: '↑',
  41: '↑',
  132: '⇆',
  133: '⇆',
  138: '⊕',
  139: '⊕',
  146: 'N',
};

const NAG = /^\s*\$(\d{1,3})\s*$/;
const COMMAND = /\[%(\w+)\s*([^\]]*)\]/g;

/** The glyph of a comment that is a lone "$n", or null for any other comment. */
export function nagGlyph(comment) {
  const m = NAG.exec(comment);
  if (!m) return null;
  return GLYPHS[m[1]] ?? `$${m[1]}`;
}

/** @returns {import('./types.js').Note} */
export function parseNote(comment) {
  let clock = null;
  let evaluation = null;
  const arrows = [];
  const squares = [];
  const text = comment.replace(COMMAND, (whole, name, args) => {
    const value = args.trim();
    if (name === 'clk' || name === 'emt') clock = clock ?? value;
    else if (name === 'eval') evaluation = evaluation ?? formatEval(value);
    else if (name === 'cal') arrows.push(...marks(value, ARROW));
    else if (name === 'csl') squares.push(...marks(value, SQUARE));
    return ' ';
  });
  // Line breaks inside a paragraph are the PGN file's wrapping; blank lines stay.
  const flowed = text
    .split(/\n[ \t]*\n\s*/)
    .map((p) => p.replace(/\s*\n\s*/g, ' '))
    .join('\n\n');
  return { text: flowed.replace(/[ \t]+/g, ' ').trim(), clock, eval: evaluation, arrows, squares };
}

const MARK_COLORS = { G: 'green', R: 'red', Y: 'yellow', B: 'blue' };
const ARROW = /^([GRYB])([a-h][1-8])([a-h][1-8])$/;
const SQUARE = /^([GRYB])([a-h][1-8])$/;
// Square index (0 = a8) of a square name.
const index = (name) => (8 - Number(name[1])) * 8 + name.charCodeAt(0) - 97;

// "Gc2c3,Rc3d4" -> [{color: 'green', from, to}, ...]; unreadable items are skipped.
function marks(value, pattern) {
  const out = [];
  for (const item of value.split(/[,\s]+/)) {
    const m = pattern.exec(item);
    if (!m) continue;
    const color = MARK_COLORS[m[1]];
    out.push(m[3] ? { color, from: index(m[2]), to: index(m[3]) } : { color, square: index(m[2]) });
  }
  return out;
}

/** "0.25" -> "+0.25", "-1.5,22" -> "−1.50", "#-3" -> "#−3". */
function formatEval(value) {
  const v = value.split(/[,\s]/)[0];
  if (v.startsWith('#')) return '#' + v.slice(1).replace('-', '−');
  const n = Number(v);
  if (!Number.isFinite(n)) return v;
  return (n > 0 ? '+' : n < 0 ? '−' : '') + Math.abs(n).toFixed(2);
}
