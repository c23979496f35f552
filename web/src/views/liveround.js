// The live round: every board of a round (the latest by default) as a small
// board with the players, their clocks, the last move, the evaluation and
// the result; each board opens its game. A full-screen mode shows the grid
// alone, for a screen at the venue. On a live page the boards' files are
// followed (actions.readGames names them), and the grid redraws as they change.

import { h, replaceChildren } from '../dom.js';
import { createBoard } from './board.js';
import { gameSeries, evalAt, evalText, clockText, whiteShare } from '../charts.js';
import { boardRounds, compareRounds, roundBoard } from '../tournament.js';
import { tagValue } from '../tags.js';
import { formatPermalink } from '../paths.js';

/** The live round's games in board order: the round chosen, else the latest. */
export function liveRound(event, chosen) {
  const rounds = boardRounds(event)
    .slice()
    .sort((a, b) => compareRounds(a.name, b.name));
  const round = rounds.find((r) => r.name === chosen) ?? rounds.at(-1) ?? null;
  return { rounds: rounds.map((r) => r.name), round };
}

/** @param actions the controller's actions (readGames, state) */
export function createLiveRound(actions) {
  let chosen = null; // round name, or null for the latest
  let drawn = { key: [] };
  const picker = h('select', { class: 'live-round-picker', 'aria-label': 'Round shown' });
  const full = h('button', { type: 'button', class: 'live-full', 'aria-pressed': 'false' }, 'Full screen');
  const grid = h('div', { class: 'live-grid' });
  const heading = h('h3', { class: 'live-heading', id: 'qv-live-heading' });
  const el = h(
    'section',
    { class: 'live-round', 'aria-labelledby': 'qv-live-heading' },
    h('div', { class: 'live-tools' }, heading, picker, full),
    grid,
  );
  let redraw = () => {};
  picker.addEventListener('change', () => {
    chosen = picker.value || null;
    drawn = { key: [] };
    redraw();
  });

  // Full screen where the browser allows it; else the grid over the whole page.
  const setVenue = (on) => {
    el.classList.toggle('venue', on);
    full.setAttribute('aria-pressed', String(on));
    full.textContent = on ? 'Leave full screen' : 'Full screen';
  };
  full.addEventListener('click', async () => {
    const on = full.getAttribute('aria-pressed') !== 'true';
    if (document.fullscreenElement) {
      await document.exitFullscreen().catch(() => {});
      return;
    }
    if (on && el.requestFullscreen) {
      try {
        await el.requestFullscreen();
        return;
      } catch {
        // not allowed here (a frame): cover the page instead
      }
    }
    setVenue(on);
  });
  document.addEventListener('fullscreenchange', () => setVenue(document.fullscreenElement === el));
  el.addEventListener('keydown', (e) => {
    if (e.key === 'Escape' && el.classList.contains('venue') && !document.fullscreenElement) setVenue(false);
  });

  function card(entry, game) {
    const series = game ? gameSeries(game) : null;
    const last = game ? game.nodes[game.mainLine.at(-1)] : null;
    const clock = (color) => series?.plies.filter((p) => p.color === color && p.clock !== null).at(-1)?.clock;
    const e = series?.hasEval ? evalAt(series, series.plies.length) : null;
    const result = (game && tagValue(game.tags, 'Result')) || entry.result || '*';
    const { board } = roundBoard(entry.round);
    const side = (color) => {
      const name = color === 'w' ? entry.white : entry.black;
      const tag = (t) => (game ? tagValue(game.tags, `${color === 'w' ? 'White' : 'Black'}${t}`) : '');
      const t = clock(color);
      return h(
        'div',
        { class: `live-player ${color === 'w' ? 'white' : 'black'}` },
        h(
          'span',
          { class: 'live-name' },
          tag('Title') ? h('b', { class: 'chess-title' }, `${tag('Title')} `) : null,
          name,
          tag('Elo') ? h('span', { class: 'elo' }, ` ${tag('Elo')}`) : null,
        ),
        t === undefined ? null : h('span', { class: 'live-clock' }, clockText(t)),
      );
    };
    const moveText = last && last.san ? `${last.moveNumber}${last.color === 'w' ? '.' : '…'} ${last.san}` : 'Not started';
    const mini = createBoard();
    mini.render(last ? last.board : Array(64).fill(''), false, last?.squares, [], `Board ${board ?? ''}`.trim());
    const words = [
      board ? `Board ${board}` : null,
      `${entry.white} against ${entry.black}`,
      last?.san ? `last move ${moveText}` : 'not started',
      clock('w') !== undefined ? `White's clock ${clockText(clock('w'))}` : null,
      clock('b') !== undefined ? `Black's clock ${clockText(clock('b'))}` : null,
      e ? `evaluation ${evalText(e)}` : null,
      result === '*' ? 'playing' : `result ${result}`,
    ].filter(Boolean);
    // What the card shows is for the eye; its words are for screen readers.
    return h(
      'a',
      { class: 'live-board game-link', href: formatPermalink(entry.id, last ?? null), 'data-game': entry.id },
      h('span', { class: 'sr-only' }, words.join(', ')),
      h(
        'span',
        { class: 'live-card', 'aria-hidden': 'true' },
        h('span', { class: 'live-board-no' }, board ? `Board ${board}` : ''),
        side('b'),
        h('span', { class: 'live-board-svg' }, mini.el),
        e ? h('span', { class: 'live-eval' }, h('span', { class: 'live-eval-white', 'data-share': whiteShare(e).toFixed(3) })) : null,
        side('w'),
        h(
          'span',
          { class: 'live-status' },
          h('span', { class: 'live-move' }, moveText),
          e ? h('span', { class: 'live-eval-text' }, evalText(e)) : null,
          h('span', { class: `live-result${result === '*' ? ' playing' : ''}` }, result === '*' ? 'playing' : result),
        ),
      ),
    );
  }

  /**
   * Shows the live round of event; onDrawn runs after the boards are drawn.
   * @returns {HTMLElement}
   */
  function render(state, event, onDrawn) {
    const { rounds, round } = liveRound(event, chosen);
    replaceChildren(
      picker,
      h('option', { value: '' }, `Latest round${rounds.length ? ` (${rounds.at(-1)})` : ''}`),
      rounds.map((r) => h('option', { value: r, selected: r === chosen ? true : null }, `Round ${r}`)),
    );
    picker.value = chosen ?? '';
    heading.textContent = round
      ? `Round ${round.name}: ${round.games.length} ${round.games.length === 1 ? 'board' : 'boards'}`
      : 'No games yet';
    redraw = () => render(actions.state, event, onDrawn);
    const key = [event, event.count, round?.name, state.filesRead, state.catalogue];
    if (drawn.key.length && drawn.key.every((k, i) => k === key[i])) return el;
    drawn = { key };
    if (!round) {
      replaceChildren(grid);
      return el;
    }
    const entries = round.games;
    actions.readGames(entries.map((g) => g.id)).then((games) => {
      if (drawn.key !== key) return; // a newer drawing is under way
      // A board that had the focus keeps it when the grid is drawn anew.
      const focused = grid.contains(document.activeElement) ? document.activeElement.dataset.game : null;
      replaceChildren(
        grid,
        entries.map((g) => card(g, games.get(g.id))),
      );
      if (focused) grid.querySelector(`[data-game="${focused}"]`)?.focus();
      for (const bar of grid.querySelectorAll('.live-eval-white')) bar.style.width = `${Number(bar.dataset.share) * 100}%`;
      onDrawn?.();
    });
    return el;
  }
  return { render };
}
