// Comments of a ply: free text, clock and evaluation commands ([%clk 1:02:03],
// [%eval 0.25] or [%eval #-3]), and numeric annotation glyphs ($1 ... $6 as
// !, ?, !!, ??, !?, ?!).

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
  14: '⩲',
  15: '⩱',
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
  const text = comment.replace(COMMAND, (whole, name, args) => {
    const value = args.trim();
    if (name === 'clk' || name === 'emt') clock = clock ?? value;
    else if (name === 'eval') evaluation = evaluation ?? formatEval(value);
    return ' ';
  });
  // Line breaks inside a paragraph are the PGN file's wrapping; blank lines stay.
  const flowed = text
    .split(/\n[ \t]*\n\s*/)
    .map((p) => p.replace(/\s*\n\s*/g, ' '))
    .join('\n\n');
  return { text: flowed.replace(/[ \t]+/g, ' ').trim(), clock, eval: evaluation };
}

/** "0.25" -> "+0.25", "-1.5,22" -> "−1.50", "#-3" -> "#−3". */
function formatEval(value) {
  const v = value.split(/[,\s]/)[0];
  if (v.startsWith('#')) return '#' + v.slice(1).replace('-', '−');
  const n = Number(v);
  if (!Number.isFinite(n)) return v;
  return (n > 0 ? '+' : n < 0 ? '−' : '') + Math.abs(n).toFixed(2);
}
