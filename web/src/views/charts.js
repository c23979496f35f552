// The game's charts, drawn as SVG: an evaluation bar under the board, an
// evaluation graph and a clock chart above the moves. A click on a chart goes
// to the move under the pointer; the move list and board keys do the same by
// keyboard, so the charts are pictures with a text alternative.

import { h, s, replaceChildren, afterNextFrame } from '../dom.js';
import { gameSeries, whiteShare, evalAt, evalText, clockText } from '../charts.js';

const HEIGHT = 100;

/** @param {{go: (node: number) => void}} actions */
export function createCharts(actions) {
  const barFill = h('div', { class: 'eval-bar-white' });
  const barText = h('span', { class: 'eval-bar-text' });
  const bar = h('div', { class: 'eval-bar', role: 'img', hidden: true }, barFill, barText);
  const evalSvg = s('svg', { class: 'chart eval-chart', viewBox: `0 0 1 ${HEIGHT}`, preserveAspectRatio: 'none', role: 'img' });
  const clockSvg = s('svg', { class: 'chart clock-chart', viewBox: `0 0 1 ${HEIGHT}`, preserveAspectRatio: 'none', role: 'img' });
  const clockKey = h(
    'p',
    { class: 'chart-key', 'aria-hidden': 'true' },
    h('span', { class: 'key white' }, 'White'),
    h('span', { class: 'key black' }, 'Black'),
  );
  const evalBox = h('figure', { class: 'chart-box', hidden: true }, evalSvg);
  const clockBox = h('figure', { class: 'chart-box', hidden: true }, clockSvg, clockKey);
  const el = h('div', { class: 'game-charts' }, evalBox, clockBox);
  let drawn = { game: null, series: null };

  // The ply under the pointer: x runs over plies 1..n.
  for (const svg of [evalSvg, clockSvg]) {
    svg.addEventListener('click', (e) => {
      const { series } = drawn;
      if (!series?.plies.length) return;
      const box = svg.getBoundingClientRect();
      const n = series.plies.length;
      const i = Math.max(0, Math.min(n - 1, Math.round(((e.clientX - box.left) / box.width) * n - 0.5)));
      actions.go(series.plies[i].node);
    });
  }

  const x = (i, n) => (i + 0.5) / n;

  function drawEval(series) {
    const n = series.plies.length;
    const points = [];
    let last = 0.5;
    series.plies.forEach((p, i) => {
      if (p.eval) last = whiteShare(p.eval);
      points.push(`${x(i, n)},${(HEIGHT * (1 - last)).toFixed(2)}`);
    });
    const area = `0,${HEIGHT} 0,${HEIGHT / 2} ${points.join(' ')} 1,${points.at(-1).split(',')[1]} 1,${HEIGHT}`;
    replaceChildren(
      evalSvg,
      s('rect', { class: 'eval-black', x: 0, y: 0, width: 1, height: HEIGHT }),
      s('polygon', { class: 'eval-white', points: area }),
      s('line', { class: 'mid', x1: 0, x2: 1, y1: HEIGHT / 2, y2: HEIGHT / 2 }),
      s('line', { class: 'cursor', x1: 0, x2: 0, y1: 0, y2: HEIGHT }),
    );
    const evals = series.plies.filter((p) => p.eval);
    evalSvg.setAttribute(
      'aria-label',
      `Evaluation graph of ${evals.length} moves, from ${evalText(evals[0].eval)} to ${evalText(evals.at(-1).eval)}. Click a point to go to its move.`,
    );
  }

  function drawClock(series) {
    const n = series.plies.length;
    const max = Math.max(...series.plies.map((p) => p.clock ?? 0)) || 1;
    const line = (color) =>
      series.plies
        .map((p, i) => (p.color === color && p.clock !== null ? `${x(i, n)},${(HEIGHT * (1 - (0.92 * p.clock) / max)).toFixed(2)}` : null))
        .filter(Boolean)
        .join(' ');
    replaceChildren(
      clockSvg,
      s('rect', { class: 'clock-back', x: 0, y: 0, width: 1, height: HEIGHT }),
      s('polyline', { class: 'clock-line white', points: line('w'), 'vector-effect': 'non-scaling-stroke' }),
      s('polyline', { class: 'clock-line black', points: line('b'), 'vector-effect': 'non-scaling-stroke' }),
      s('line', { class: 'cursor', x1: 0, x2: 0, y1: 0, y2: HEIGHT }),
    );
    const lastOf = (color) => series.plies.filter((p) => p.color === color && p.clock !== null).at(-1)?.clock;
    const left = ['w', 'b'].map((c) => lastOf(c)).map((t) => (t === undefined ? '–' : clockText(t)));
    clockSvg.setAttribute(
      'aria-label',
      `Clock times of each move; at the end White ${left[0]}, Black ${left[1]}. Click a point to go to its move.`,
    );
  }

  /**
   * Shows the charts of game (none when it has no evaluations or clocks) at
   * node cursor. A new game's graphs follow a frame later, so that they do
   * not hold up its board and moves.
   */
  function render(game, cursor, flipped) {
    if (game !== drawn.game) {
      const series = game ? gameSeries(game) : null;
      drawn = { game, series };
      evalBox.hidden = !series?.hasEval;
      clockBox.hidden = !series?.hasClock;
      bar.hidden = !series?.hasEval;
      replaceChildren(evalSvg);
      replaceChildren(clockSvg);
      if (series)
        afterNextFrame(() => {
          if (drawn.game !== game) return;
          if (series.hasEval) drawEval(series);
          if (series.hasClock) drawClock(series);
          placeCursor(game, drawn.cursor, drawn.flipped);
        });
    }
    drawn.cursor = cursor;
    drawn.flipped = flipped;
    placeCursor(game, cursor, flipped);
  }

  function placeCursor(game, cursor, flipped) {
    const { series } = drawn;
    if (!series) return;
    const node = game.nodes[cursor];
    // Inside a variation: the main line move it branches from.
    let at = node;
    while (at && at.depth > 0) at = game.nodes[at.prev];
    const ply = Math.max(0, at?.ply ?? 0);
    const n = series.plies.length;
    for (const svg of [evalSvg, clockSvg]) {
      const c = svg.querySelector('.cursor');
      if (!c) continue;
      c.setAttribute('x1', ply ? x(ply - 1, n) : 0);
      c.setAttribute('x2', ply ? x(ply - 1, n) : 0);
      c.setAttribute('visibility', ply ? 'visible' : 'hidden');
    }
    if (series.hasEval) {
      const e = evalAt(series, ply);
      const share = e ? whiteShare(e) : 0.5;
      barFill.style.width = `${share * 100}%`;
      bar.classList.toggle('flipped', flipped);
      barText.textContent = e ? evalText(e) : '';
      bar.setAttribute('aria-label', e ? `Evaluation ${evalText(e)}` : 'No evaluation yet');
    }
  }
  return { el, bar, render };
}
