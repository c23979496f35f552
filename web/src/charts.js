// What the game charts show: the evaluation ([%eval]) and each side's clock
// ([%clk]) after every move of the main line, read from the comments as the
// game data file holds them.

const EVAL = /\[%eval\s+([^\]\s,]+)/;
const CLOCK = /\[%clk\s+([^\]\s]+)/;

/** "0.25" -> {pawns: 0.25}, "#-3" -> {mate: -3}; null for anything else. */
export function parseEval(text) {
  const t = (text ?? '').replace('−', '-');
  const mate = /^#([+-]?\d+)$/.exec(t);
  if (mate) return { mate: Number(mate[1]) };
  if (!/^[+-]?(\d+\.?\d*|\.\d+)$/.test(t)) return null;
  return { pawns: Number(t) };
}

/** White's share of the evaluation, 0 (black wins) ... 1 (white wins); 0.5 is level. */
export function whiteShare(e) {
  if ('mate' in e) return e.mate > 0 || Object.is(e.mate, 0) ? 1 : 0;
  return 1 / (1 + 10 ** (-e.pawns / 4));
}

/** "1:02:03" -> 3723, "5:07.2" -> 307.2; null for anything else. */
export function parseClock(text) {
  const m = /^(?:(\d+):)?(\d{1,2}):(\d{2}(?:\.\d+)?)$/.exec(text ?? '');
  return m ? Number(m[1] ?? 0) * 3600 + Number(m[2]) * 60 + Number(m[3]) : null;
}

/** 3723 -> "1:02:03", 307 -> "5:07". */
export function clockText(seconds) {
  const s = Math.floor(seconds);
  const hms = [Math.floor(s / 3600), Math.floor(s / 60) % 60, s % 60];
  const two = (n) => String(n).padStart(2, '0');
  return hms[0] ? `${hms[0]}:${two(hms[1])}:${two(hms[2])}` : `${hms[1]}:${two(hms[2])}`;
}

/**
 * The moves of the main line with their evaluation and clock.
 * @param {ReturnType<import('./model.js').buildGame>} game
 * @returns {{plies: Array<{node: number, ply: number, color: 'w'|'b', eval: {pawns?: number, mate?: number}|null, clock: number|null}>, hasEval: boolean, hasClock: boolean}}
 */
export function gameSeries(game) {
  const evals = new Map();
  const clocks = new Map();
  for (const e of game.entries) {
    if (!('raw' in e) || e.node < 0) continue;
    const ev = EVAL.exec(e.raw);
    if (ev && !evals.has(e.node)) {
      const value = parseEval(ev[1]);
      if (value) evals.set(e.node, value);
    }
    const clk = CLOCK.exec(e.raw);
    if (clk && !clocks.has(e.node)) {
      const value = parseClock(clk[1]);
      if (value !== null) clocks.set(e.node, value);
    }
  }
  const plies = game.mainLine.slice(1).map((id) => ({
    node: id,
    ply: game.nodes[id].ply,
    color: game.nodes[id].color,
    eval: evals.get(id) ?? null,
    clock: clocks.get(id) ?? null,
  }));
  return { plies, hasEval: evals.size > 0, hasClock: clocks.size > 0 };
}

/** The latest evaluation at or before a node of the main line (or null). */
export function evalAt(series, ply) {
  for (let i = Math.min(ply, series.plies.length) - 1; i >= 0; i--) if (series.plies[i].eval) return series.plies[i].eval;
  return null;
}

/** An evaluation as text: "+0.25", "−1.50", "#3", "#−2". */
export function evalText(e) {
  if ('mate' in e) return `#${String(e.mate).replace('-', '−')}`;
  return (e.pawns > 0 ? '+' : e.pawns < 0 ? '−' : '') + Math.abs(e.pawns).toFixed(2);
}
