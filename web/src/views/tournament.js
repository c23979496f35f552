// The site's views beside a game: standings, crosstable and rounds of an
// event, and the index of every player. Every result links to its game. The
// view tabs and the links of a view are one tab stop each (arrow keys inside).

import { h, replaceChildren } from '../dom.js';
import { formatViewLink, VIEWS, VIEW_TITLES as TITLES } from '../paths.js';
import { eventTables, crossGrid, roundGrid, playerIndex, scoreText, pointsText } from '../tournament.js';
import { pgnFileName } from '../pgn.js';
import { download } from './share.js';
import { roving, lineMove, gridMove } from './roving.js';
/** Players listed at once in the index; a filter finds the others. */
const MAX_PLAYERS_SHOWN = 300;
const COLOR = { w: 'white', b: 'black' };
const RESULT_WORDS = { 1: 'won against', 0: 'lost to', 0.5: 'drew with' };

// A result's link: its visible text, then (for screen readers) the game it opens.
const gameLink = (id, text, about) =>
  h('a', { href: `#game=${id}`, class: 'game-link', 'data-game': id }, text, h('span', { class: 'sr-only' }, `, ${about}`));
const sbText = (sb) => (Number.isInteger(sb) ? String(sb) : sb.toFixed(2));

export function createTournament(actions) {
  const tab = {};
  for (const view of ['game', ...VIEWS]) {
    tab[view] = h(
      'a',
      { class: 'tab', role: 'tab', id: `qv-tab-${view}`, 'aria-controls': `qv-panel-${view === 'game' ? 'game' : 'site'}` },
      TITLES[view],
    );
  }
  const tabs = h('div', { class: 'view-tabs', role: 'tablist', 'aria-label': 'Views' }, Object.values(tab));
  // Arrow keys move along the tabs and show each view at once.
  const tabKeys = roving(
    tabs,
    () => Object.values(tab),
    lineMove(),
    (a) => {
      const view = Object.keys(tab).find((v) => tab[v] === a);
      const { state } = actions;
      if (view !== 'game') actions.showView(view);
      else if (state.gameId) actions.openGame(state.gameId, { node: state.cursor });
    },
  );
  const picker = h('select', { class: 'event-picker', 'aria-label': 'Event' });
  const downloadButton = h('button', { type: 'button', class: 'download-event' }, 'Download PGN');
  const bar = h('div', { class: 'view-bar' }, picker, downloadButton);
  const body = h('div', { class: 'view-body' });
  const links = roving(body, () => [...body.querySelectorAll('.game-link, summary')], gridMove);
  const el = h('section', { class: 'site-view', role: 'tabpanel', id: 'qv-panel-site' }, bar, body);
  const filter = h('input', {
    type: 'search',
    class: 'player-filter',
    placeholder: 'Filter players',
    'aria-label': 'Filter players',
    autocomplete: 'off',
  });
  const playerList = h('div', { class: 'player-list' });
  let shown = {};
  let index = null; // player index and the catalogue it was made of
  let tables = null; // event tables and what they were made of

  picker.addEventListener('change', () => actions.showView(actions.state.view, picker.value));
  downloadButton.addEventListener('click', async () => {
    const name = actions.state.eventName;
    // Busy rather than disabled: the button keeps the focus meanwhile.
    if (downloadButton.getAttribute('aria-disabled') === 'true') return;
    downloadButton.setAttribute('aria-disabled', 'true');
    downloadButton.textContent = 'Preparing PGN…';
    try {
      download(await actions.eventPgn(name), pgnFileName(name));
      downloadButton.textContent = 'Download PGN';
    } catch (e) {
      downloadButton.textContent = `PGN not available (${e.message})`;
    } finally {
      downloadButton.removeAttribute('aria-disabled');
    }
  });
  filter.addEventListener('input', () => drawPlayers(filter.value));
  body.addEventListener('toggle', () => links.sync(), true);

  function renderTabs(state, permalink) {
    for (const [view, a] of Object.entries(tab)) {
      a.setAttribute('href', view === 'game' ? permalink || '#' : formatViewLink(view, state.eventName));
      a.setAttribute('aria-selected', String(state.view === view));
    }
    el.setAttribute('aria-labelledby', tab[state.view].id);
    tabKeys.sync();
  }

  function eventOf(state) {
    return state.catalogue?.events.find((e) => e.name === state.eventName) ?? null;
  }

  function tablesOf(state, event) {
    const key = [event, event.count, state.ratings];
    if (!tables || tables.key.some((k, i) => k !== key[i])) tables = { key, value: eventTables(event, state.ratings) };
    return tables.value;
  }

  // A wide table scrolls sideways; without links inside, it takes the focus itself to do so.
  const scroll = (label, table, focusable) =>
    h('div', { class: 'table-scroll', tabindex: focusable ? '0' : null, role: 'region', 'aria-label': label }, table);

  function standingsView(t) {
    return scroll(
      'Standings',
      h(
        'table',
        { class: 'standings' },
        h('caption', {}, `Standings: ${t.name}`),
        h(
          'thead',
          {},
          h(
            'tr',
            {},
            ['Rank', 'Player', 'Rating', 'Points', 'Games', ['SB', 'Sonneborn–Berger']].map((c) =>
              h('th', { scope: 'col' }, Array.isArray(c) ? h('abbr', { title: c[1] }, c[0]) : c),
            ),
          ),
        ),
        h(
          'tbody',
          {},
          t.standings.map((p) =>
            h(
              'tr',
              { 'data-player': p.name },
              h('td', { class: 'num' }, String(p.rank)),
              h('th', { scope: 'row', class: 'name' }, p.name),
              h('td', { class: 'num' }, p.rating),
              h('td', { class: 'num points' }, pointsText(p.points)),
              h('td', { class: 'num' }, String(p.played)),
              h('td', { class: 'num' }, sbText(p.sb)),
            ),
          ),
        ),
      ),
      true,
    );
  }

  function crosstableView(t) {
    const rankOf = new Map(t.standings.map((p, i) => [p.name, i + 1]));
    const head = (columns) =>
      h(
        'thead',
        {},
        h('tr', {}, h('th', { scope: 'col' }, '#'), h('th', { scope: 'col' }, 'Player'), columns, h('th', { scope: 'col' }, 'Points')),
      );
    const rowStart = (p, i) => [h('td', { class: 'num' }, String(i + 1)), h('th', { scope: 'row', class: 'name' }, p.name)];
    const describe = (p, r) =>
      `${p.name} ${r.score === null ? 'against' : RESULT_WORDS[r.score]} ${r.opponent}, ${COLOR[r.color]}, round ${r.game.round}${r.score === null ? ', not finished' : ''}`;
    // Player x player for a round-robin, player x round otherwise.
    const grid = t.roundRobin ? crossGrid(t) : roundGrid(t);
    const columns = t.roundRobin
      ? t.standings.map((q, j) => h('th', { scope: 'col', title: q.name }, String(j + 1), h('span', { class: 'sr-only' }, ` ${q.name}`)))
      : t.rounds.map((r) => h('th', { scope: 'col' }, h('abbr', { title: `Round ${r.name}` }, `R${r.name}`)));
    const linkText = (r) =>
      t.roundRobin
        ? scoreText(r.score)
        : [
            h('span', { class: 'opp' }, String(rankOf.get(r.opponent))),
            h('span', { class: `col ${r.color}` }, r.color),
            h('span', { class: 'res' }, scoreText(r.score)),
          ];
    const table = h(
      'table',
      { class: `crosstable ${t.roundRobin ? 'round-robin' : 'by-round'}` },
      h('caption', {}, `Crosstable: ${t.name}`),
      head(columns),
      h(
        'tbody',
        {},
        t.standings.map((p, i) =>
          h(
            'tr',
            { 'data-player': p.name },
            rowStart(p, i),
            grid[i].map((cell) =>
              cell === null
                ? h('td', { class: 'self' }, h('span', { class: 'sr-only' }, 'same player'))
                : h(
                    'td',
                    { class: 'cell' },
                    cell.map((r) => gameLink(r.game.id, linkText(r), describe(p, r))),
                  ),
            ),
            h('td', { class: 'num points' }, pointsText(p.points)),
          ),
        ),
      ),
    );
    return scroll('Crosstable', table);
  }

  function roundsView(t) {
    return t.rounds.map((round, i) =>
      h(
        'section',
        { class: 'round-block', 'data-round': round.name },
        h('h3', { id: `qv-round-${i}` }, `Round ${round.name}`),
        h(
          'table',
          { class: 'pairings', 'aria-labelledby': `qv-round-${i}` },
          h(
            'thead',
            {},
            h(
              'tr',
              {},
              ['White', 'Result', 'Black'].map((c) => h('th', { scope: 'col' }, c)),
            ),
          ),
          h(
            'tbody',
            {},
            round.games.map((g) =>
              h(
                'tr',
                {},
                h('td', { class: 'white' }, g.white),
                h(
                  'td',
                  { class: 'result' },
                  gameLink(
                    g.id,
                    g.score === null ? '*' : `${scoreText(g.score)}–${scoreText(1 - g.score)}`,
                    `${g.white} against ${g.black}`,
                  ),
                ),
                h('td', { class: 'black' }, g.black),
              ),
            ),
          ),
        ),
      ),
    );
  }

  function drawPlayers(query) {
    const words = query.toLowerCase().split(/\s+/).filter(Boolean);
    const all = index.value;
    const matching = words.length ? all.filter((p) => words.every((w) => p.name.toLowerCase().includes(w))) : all;
    const items = matching.slice(0, MAX_PLAYERS_SHOWN).map((p) =>
      h(
        'details',
        { class: 'player-entry', 'data-player': p.name },
        h(
          'summary',
          {},
          h('span', { class: 'name' }, p.name),
          h('span', { class: 'score' }, `${pointsText(p.points)} / ${p.played}`),
          h('span', { class: 'events' }, `${p.games.length} ${p.games.length === 1 ? 'game' : 'games'} · ${[...p.events].join(', ')}`),
        ),
        h(
          'ul',
          { class: 'player-games' },
          p.games.map((r) =>
            h(
              'li',
              {},
              gameLink(
                r.game.id,
                `${r.game.white} – ${r.game.black}  ${r.score === null ? '*' : r.game.result}`,
                `${r.game.event}, round ${r.game.round}`,
              ),
            ),
          ),
        ),
      ),
    );
    const more = matching.length - items.length;
    replaceChildren(
      playerList,
      h('p', { class: 'muted' }, `${matching.length} ${matching.length === 1 ? 'player' : 'players'}`),
      items,
      more > 0 ? h('p', { class: 'muted' }, `${more} more: type part of a name to find them.`) : null,
    );
    links.sync();
  }

  // The view's heading; the skip link leads here.
  const title = (text) => h('h2', { class: 'view-title', id: 'qv-view-title', tabindex: '-1' }, text);

  /** Shows the view of state (when it is not the game). */
  function render(state, permalink) {
    renderTabs(state, permalink);
    el.hidden = state.view === 'game';
    if (el.hidden) return;
    const key = [state.view, state.eventName, state.catalogue, state.catalogue?.games.length, state.ratings];
    if (shown.key && shown.key.every((k, i) => k === key[i])) return;
    shown = { key };
    const events = state.catalogue?.events ?? [];
    const eventView = state.view !== 'players';
    bar.hidden = !eventView;
    picker.hidden = events.length < 2;
    replaceChildren(
      picker,
      events.map((e) => h('option', { value: e.name, selected: e.name === state.eventName ? true : null }, e.name)),
    );
    picker.value = state.eventName ?? '';
    if (!eventView) {
      if (!index || index.catalogue !== state.catalogue || index.count !== state.catalogue.games.length) {
        index = { catalogue: state.catalogue, count: state.catalogue?.games.length ?? 0, value: playerIndex(state.catalogue) };
      }
      replaceChildren(body, title('Players'), filter, playerList);
      drawPlayers(filter.value);
      return;
    }
    const event = eventOf(state);
    if (!event) {
      replaceChildren(body, h('p', { class: 'muted' }, 'No games yet.'));
      return;
    }
    const t = tablesOf(state, event);
    const content = state.view === 'standings' ? standingsView(t) : state.view === 'crosstable' ? crosstableView(t) : roundsView(t);
    replaceChildren(
      body,
      title(`${TITLES[state.view]}: ${event.name}`),
      content,
      state.view === 'standings' ? h('p', { class: 'muted note-line' }, 'SB: Sonneborn–Berger. Unfinished games (*) do not count.') : null,
    );
    links.sync();
  }
  return { el, tabs, render };
}
