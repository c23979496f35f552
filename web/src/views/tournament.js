// The site's views beside a game: standings, crosstable and rounds of an
// event, and the index of every player. Every result links to its game. The
// view tabs and the links of a view are one tab stop each (arrow keys inside).

import { h, replaceChildren } from '../dom.js';
import { formatViewLink, VIEWS, VIEW_TITLES as TITLES } from '../paths.js';
import { eventTables, crossGrid, roundGrid, playerIndex, playerEvents, roundBoard, scoreText, pointsText } from '../tournament.js';
import { TIEBREAKS } from '../tiebreaks.js';
import { teamTables } from '../teams.js';
import { createLiveRound } from './liveround.js';
import { pgnFileName } from '../pgn.js';
import { formatDate } from '../tags.js';
import { download } from './share.js';
import { roving, lineMove, gridMove } from './roving.js';
/** Players listed at once in the index; a filter finds the others. */
const MAX_PLAYERS_SHOWN = 300;
const COLOR = { w: 'white', b: 'black' };
const HELP = [
  'Players on equal points are ordered by the tie-breaks in the order shown, after the FIDE rules (Handbook C.07, 2023). A round-robin uses direct encounter, Sonneborn–Berger, games won and games won with Black; a Swiss event Buchholz cut 1, Buchholz, Sonneborn–Berger, direct encounter and games won. Choose another order under “Tie-breaks”.',
  'Buchholz: the sum of the opponents’ scores; cut 1 leaves out the lowest, median the lowest and the highest. Sonneborn–Berger: each opponent’s score times the points scored against them.',
  'Direct encounter: points scored in the games among the tied players, when each of them has met every other. Games won and games won with Black count games played over the board.',
  'Average rating of opponents and performance rating count rated opponents of games played; the performance adds the FIDE rating difference of the percentage scored.',
  'Progressive score: the sum of the scores after each round.',
  'A game against “BYE” is a bye, a result such as “+-” a forfeit, and in a Swiss event a round without a game an absence (0 points). For the opponents’ scores each of their unplayed rounds counts as a draw; a player’s own unplayed round counts as a game against an opponent with the player’s own score. A bye of less than a point, a forfeit loss or an absence is the first value a cut leaves out.',
  'Unfinished games (*) count for nothing until they have a result.',
];
const RESULT_WORDS = { 1: 'won against', 0: 'lost to', 0.5: 'drew with' };

// A result's link: its visible text, then (for screen readers) the game it opens.
const gameLink = (id, text, about) =>
  h('a', { href: `#game=${id}`, class: 'game-link', 'data-game': id }, text, h('span', { class: 'sr-only' }, `, ${about}`));
const tbText = (value) => (value === null || value === undefined ? '–' : String(Math.round(value * 100) / 100));
// A catalogue entry with the fields its game's tags add, where it lacks them.
function withTags(g, extras) {
  const extra = extras.get(g.id);
  if (!extra) return g;
  const out = { ...g };
  for (const [k, v] of Object.entries(extra)) if (out[k] === undefined || out[k] === null || out[k] === '') out[k] = v;
  return out;
}
// A player's name as a link to the player's page.
const playerLink = (name) => h('a', { href: formatViewLink('players', null, name), class: 'player-link' }, name);
// What a result link says to a screen reader.
function describe(p, r) {
  const round = `round ${r.game.round}${r.game.board ? `, board ${r.game.board}` : ''}`;
  if (r.opponent === null) return `${p.name}, bye scoring ${scoreText(r.score)}, ${round}`;
  const how = r.unplayed
    ? `${r.score ? 'won by forfeit against' : 'lost by forfeit to'}`
    : r.score === null
      ? 'against'
      : RESULT_WORDS[r.score];
  return `${p.name} ${how} ${r.opponent}, ${COLOR[r.color]}, ${round}${r.score === null ? ', not finished' : ''}`;
}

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
  const links = roving(
    body,
    () => [...body.querySelectorAll('.game-link, .player-link, .player-entry > summary, .player-entry a')],
    gridMove,
  );
  const el = h('section', { class: 'site-view', role: 'tabpanel', id: 'qv-panel-site' }, bar, body);
  const filter = h('input', {
    type: 'search',
    class: 'player-filter',
    placeholder: 'Filter players',
    'aria-label': 'Filter players',
    autocomplete: 'off',
  });
  const playerList = h('div', { class: 'player-list' });
  const live = createLiveRound(actions);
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
    // Teams only for an event whose games name teams (as far as is known yet).
    const event = eventOf(state);
    tab.teams.hidden =
      state.view !== 'teams' &&
      !(event && recordsOf(state, event).some((g) => g.whiteTeam || g.blackTeam)) &&
      !(state.game && (state.game.tags.get('WhiteTeam') || state.game.tags.get('BlackTeam')));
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

  // The event with what its games' tags add to their catalogue entries.
  let merged = { key: [], value: null };
  function withExtras(state, event) {
    const key = [event, event.count, state.extras];
    if (merged.key.length && merged.key.every((k, i) => k === key[i])) return merged.value;
    const value = { ...event, rounds: event.rounds.map((r) => ({ ...r, games: r.games.map((g) => withTags(g, state.extras)) })) };
    merged = { key, value };
    return value;
  }
  const recordsOf = (state, event) => withExtras(state, event).rounds.flatMap((r) => r.games);

  // The visitor's choices of each event's standings: the last round counted
  // (null: the latest) and the tie-breaks (null: the default).
  const choices = new Map();
  const optionsOf = (name) => choices.get(name) ?? choices.set(name, { upto: null, order: null, editing: false }).get(name);

  function tablesOf(state, event) {
    const opts = optionsOf(event.name);
    const key = [event, event.count, state.ratings, state.extras, opts.upto, opts.order];
    if (!tables || tables.key.some((k, i) => k !== key[i])) {
      tables = { key, value: eventTables(withExtras(state, event), state.ratings, { upto: opts.upto ?? Infinity, order: opts.order }) };
    }
    return tables.value;
  }

  // A wide table scrolls sideways; without links inside, it takes the focus itself to do so.
  const scroll = (label, table, focusable) =>
    h('div', { class: 'table-scroll', tabindex: focusable ? '0' : null, role: 'region', 'aria-label': label }, table);

  // A player's result of one round, as standings and crosstable show it:
  // opponent's place in the table, colour and result; a bye or an absence in words.
  function roundCell(t, rankOf, p, list) {
    if (!list.length)
      return t.format === 'swiss' ? [h('span', { 'aria-hidden': 'true' }, '–'), h('span', { class: 'sr-only' }, 'absent')] : null;
    return list.map((r) => {
      const score = r.score === null ? '*' : r.unplayed && r.opponent ? (r.score ? '+' : '−') : scoreText(r.score);
      const text =
        r.opponent === null
          ? [h('span', { class: 'opp' }, 'bye'), h('span', { class: 'res' }, ` ${score}`)]
          : [
              h('span', { class: 'opp' }, String(rankOf.get(r.opponent) ?? '')),
              h('span', { class: `col ${r.color}` }, r.color),
              h('span', { class: 'res' }, score),
            ];
      return gameLink(r.game.id, text, describe(p, r));
    });
  }

  function standingsView(t, event) {
    const rankOf = new Map(t.standings.map((p, i) => [p.name, i + 1]));
    const counted = t.rounds.slice(0, t.upto);
    const tbHead = t.order.map((k) => h('abbr', { title: TIEBREAKS[k].name }, TIEBREAKS[k].short));
    const table = h(
      'table',
      { class: 'standings' },
      h('caption', {}, `Standings: ${t.name}, after round ${counted.at(-1)?.name ?? '–'}`),
      h(
        'thead',
        {},
        h(
          'tr',
          {},
          [
            'Rank',
            'Player',
            'Rating',
            ...counted.map((r) => h('abbr', { title: `Round ${r.name}` }, `R${r.name}`)),
            'Points',
            'Games',
            ...tbHead,
          ].map((c) => h('th', { scope: 'col' }, c)),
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
            h('th', { scope: 'row', class: 'name' }, playerLink(p.name)),
            h('td', { class: 'num' }, p.rating),
            counted.map((round, i) =>
              h(
                'td',
                { class: 'cell rd', title: `After round ${round.name}: ${pointsText(p.progress[i])}` },
                roundCell(
                  t,
                  rankOf,
                  p,
                  p.games.filter((r) => r.game.round === round.name),
                ),
              ),
            ),
            h('td', { class: 'num points' }, pointsText(p.points)),
            h('td', { class: 'num' }, String(p.played)),
            t.order.map((k) => h('td', { class: 'num tb', 'data-tb': k }, tbText(p.tb[k]))),
          ),
        ),
      ),
    );
    return [standingsTools(t, event), scroll('Standings', table, !t.standings.some((p) => p.games.length))];
  }

  // The round the standings stop at and the order of the tie-breaks.
  function standingsTools(t, event) {
    const opts = optionsOf(event.name);
    const redraw = (patch) => {
      Object.assign(opts, patch);
      shown = {};
      render(actions.state, actions.permalink());
      document.querySelector(`.standings-tools [data-focus="${patch.focus ?? ''}"]`)?.focus();
    };
    const roundPicker = h(
      'select',
      { class: 'round-picker', 'aria-label': 'Standings after round', 'data-focus': 'round' },
      t.rounds.map((r, i) => h('option', { value: String(i + 1), selected: i + 1 === t.upto ? true : null }, `After round ${r.name}`)),
    );
    roundPicker.addEventListener('change', () => {
      const n = Number(roundPicker.value);
      redraw({ upto: n === t.rounds.length ? null : n, focus: 'round' });
    });
    const order = t.order;
    const move = (k, by) => {
      const next = order.filter((x) => x !== k);
      next.splice(Math.max(0, Math.min(next.length, order.indexOf(k) + by)), 0, k);
      redraw({ order: next, focus: `${by < 0 ? 'up' : 'down'}-${k}` });
    };
    const unused = Object.keys(TIEBREAKS).filter((k) => !order.includes(k));
    const add = h(
      'select',
      { class: 'tb-add', 'aria-label': 'Add a tie-break', 'data-focus': 'add' },
      h('option', { value: '' }, 'Add a tie-break…'),
      unused.map((k) => h('option', { value: k }, TIEBREAKS[k].name)),
    );
    add.addEventListener('change', () => add.value && redraw({ order: [...order, add.value], focus: 'add' }));
    const button = (label, text, focus, onclick, disabled = false) =>
      h(
        'button',
        {
          type: 'button',
          class: 'tb-button',
          'aria-label': label ?? null,
          'aria-disabled': disabled ? 'true' : null,
          'data-focus': focus,
          onclick: disabled ? null : onclick,
        },
        text,
      );
    // Followed at the click too: the toggle event comes a task later, after a drawing that may come between.
    const editor = h(
      'details',
      { class: 'tb-editor', open: opts.editing ? true : null, ontoggle: (e) => (opts.editing = e.target.open) },
      h(
        'summary',
        { onclick: () => (opts.editing = !editor.open) },
        `Tie-breaks: ${order.map((k) => TIEBREAKS[k].short).join(', ') || 'none'}`,
      ),
      h(
        'ol',
        { class: 'tb-order' },
        order.map((k, i) =>
          h(
            'li',
            { 'data-tb': k },
            h('span', { class: 'tb-name' }, TIEBREAKS[k].name),
            button(`Move ${TIEBREAKS[k].name} up`, '↑', `up-${k}`, () => move(k, -1), i === 0),
            button(`Move ${TIEBREAKS[k].name} down`, '↓', `down-${k}`, () => move(k, 1), i === order.length - 1),
            button(`Remove ${TIEBREAKS[k].name}`, '✕', `remove-${k}`, () => redraw({ order: order.filter((x) => x !== k), focus: 'add' })),
          ),
        ),
      ),
      h(
        'p',
        { class: 'tb-row' },
        unused.length ? add : null,
        button(null, `Default for a ${t.format === 'swiss' ? 'Swiss' : 'round-robin'}`, 'default', () =>
          redraw({ order: null, focus: 'default' }),
        ),
      ),
    );
    return h('div', { class: 'standings-tools' }, roundPicker, editor);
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
    // Player x player for a round-robin, player x round otherwise.
    const grid = t.roundRobin ? crossGrid(t) : roundGrid(t);
    const columns = t.roundRobin
      ? t.standings.map((q, j) => h('th', { scope: 'col', title: q.name }, String(j + 1), h('span', { class: 'sr-only' }, ` ${q.name}`)))
      : t.rounds.map((r) => h('th', { scope: 'col' }, h('abbr', { title: `Round ${r.name}` }, `R${r.name}`)));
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
                    t.roundRobin
                      ? cell.map((r) => gameLink(r.game.id, r.unplayed ? (r.score ? '+' : '−') : scoreText(r.score), describe(p, r)))
                      : roundCell(t, rankOf, p, cell),
                  ),
            ),
            h('td', { class: 'num points' }, pointsText(p.points)),
          ),
        ),
      ),
    );
    return scroll('Crosstable', table);
  }

  function teamsView(state, event) {
    const t = teamTables(recordsOf(state, event));
    if (!t) return h('p', { class: 'muted' }, 'The games of this event do not name the players’ teams (WhiteTeam and BlackTeam tags).');
    const standings = h(
      'table',
      { class: 'standings team-standings' },
      h('caption', {}, `Team standings: ${event.name}`),
      h(
        'thead',
        {},
        h(
          'tr',
          {},
          ['Rank', 'Team', 'Matches', 'Won', 'Drawn', 'Lost', ['MP', 'Match points'], ['BP', 'Board points']].map((c) =>
            h('th', { scope: 'col' }, Array.isArray(c) ? h('abbr', { title: c[1] }, c[0]) : c),
          ),
        ),
      ),
      h(
        'tbody',
        {},
        t.teams.map((x) =>
          h(
            'tr',
            { 'data-team': x.name },
            h('td', { class: 'num' }, String(x.rank)),
            h('th', { scope: 'row', class: 'name' }, x.name),
            [x.played, x.won, x.drawn, x.lost].map((n) => h('td', { class: 'num' }, String(n))),
            h('td', { class: 'num points' }, String(x.matchPoints)),
            h('td', { class: 'num' }, pointsText(x.boardPoints)),
          ),
        ),
      ),
    );
    const match = (m, i, round) => {
      const id = `qv-match-${round}-${i}`;
      return h(
        'section',
        { class: 'match', 'data-match': `${m.home} – ${m.away}` },
        h(
          'h4',
          { id },
          `${m.home} ${pointsText(m.homePoints) || '0'}–${pointsText(m.awayPoints) || '0'} ${m.away}`,
          m.finished ? null : h('span', { class: 'muted' }, ' (playing)'),
        ),
        h(
          'table',
          { class: 'pairings', 'aria-labelledby': id },
          h(
            'thead',
            {},
            h(
              'tr',
              {},
              ['Board', 'White', 'Result', 'Black'].map((c) => h('th', { scope: 'col' }, c)),
            ),
          ),
          h(
            'tbody',
            {},
            m.games.map((g) =>
              h(
                'tr',
                {},
                h('td', { class: 'num' }, g.board ? String(g.board) : ''),
                h('td', { class: 'white' }, g.white),
                h('td', { class: 'result' }, gameLink(g.id, g.result === '*' ? '*' : g.result, `${g.white} against ${g.black}`)),
                h('td', { class: 'black' }, g.black),
              ),
            ),
          ),
        ),
      );
    };
    return [
      scroll('Team standings', standings, true),
      ...t.rounds.map((r, ri) =>
        h(
          'section',
          { class: 'round-block', 'data-round': r.name },
          h('h3', {}, `Round ${r.name}`),
          r.matches.map((m, i) => match(m, i, ri)),
        ),
      ),
    ];
  }

  function roundsView(t) {
    const resultText = (g) =>
      g.score === null ? '*' : g.forfeit ? (g.score ? '+/−' : '−/+') : `${scoreText(g.score)}–${scoreText(1 - g.score)}`;
    return t.rounds.map((round, i) => {
      const boards = round.games.some((g) => g.board !== null);
      return h(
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
              [boards ? 'Board' : null, 'White', 'Result', 'Black'].filter(Boolean).map((c) => h('th', { scope: 'col' }, c)),
            ),
          ),
          h(
            'tbody',
            {},
            round.games.map((g) =>
              h(
                'tr',
                {},
                boards ? h('td', { class: 'board-no' }, g.board === null ? '' : String(g.board)) : null,
                h('td', { class: 'white' }, g.white ?? 'bye'),
                h('td', { class: 'result' }, gameLink(g.id, resultText(g), `${g.white ?? 'bye'} against ${g.black ?? 'bye'}`)),
                h('td', { class: 'black' }, g.black ?? 'bye'),
              ),
            ),
          ),
        ),
      );
    });
  }

  // Who a player is, as far as the games tell: title, rating, federation,
  // team, FIDE id (a link to the player's FIDE profile).
  function playerFacts(p, ratings) {
    const { title: chess, rating, fed, team, fideId } = p.info;
    const facts = [
      chess ? h('span', { class: 'chess-title' }, chess) : null,
      (rating ?? ratings.get(p.name)) ? h('span', {}, `Rating ${rating ?? ratings.get(p.name)}`) : null,
      fed ? h('span', {}, `Federation ${fed}`) : null,
      team ? h('span', {}, `Team ${team}`) : null,
      /^\d{1,12}$/.test(fideId ?? '')
        ? h(
            'a',
            { href: `https://ratings.fide.com/profile/${fideId}`, class: 'fide-link', rel: 'noopener noreferrer', target: '_blank' },
            `FIDE ${fideId}`,
          )
        : null,
    ].filter(Boolean);
    return facts.length
      ? h(
          'p',
          { class: 'player-facts' },
          facts.map((f, i) => [i ? ' · ' : null, f]),
        )
      : null;
  }

  // A player's results by event and every game, each linking to its game.
  function playerCard(p, ratings) {
    const rows = playerEvents(p, ratings);
    const events = h(
      'table',
      { class: 'player-events' },
      h('caption', {}, `Results of ${p.name} by event`),
      h(
        'thead',
        {},
        h(
          'tr',
          {},
          [
            'Event',
            'Games',
            'Points',
            ['ARO', 'Average rating of opponents'],
            ['Perf.', 'Performance rating'],
            ['± Rating', 'Rating change (estimate)'],
          ].map((c) => h('th', { scope: 'col' }, Array.isArray(c) ? h('abbr', { title: c[1] }, c[0]) : c)),
        ),
      ),
      h(
        'tbody',
        {},
        rows.map((e) =>
          h(
            'tr',
            {},
            h('th', { scope: 'row' }, e.event),
            h('td', { class: 'num' }, String(e.games)),
            h('td', { class: 'num points' }, pointsText(e.points)),
            h('td', { class: 'num' }, e.aro === null ? '–' : String(e.aro)),
            h('td', { class: 'num' }, e.performance === null ? '–' : String(e.performance)),
            h('td', { class: 'num' }, e.change === null ? '–' : `${e.change > 0 ? '+' : e.change < 0 ? '−' : ''}${Math.abs(e.change)}`),
          ),
        ),
      ),
    );
    const gameText = (r) => {
      const { game: g } = r;
      const { round, board } = roundBoard(g.round);
      const where = round && round !== '0' ? `Round ${round}${board ? `, board ${board}` : ''}: ` : '';
      const extra = [formatDate(g.date ?? ''), [g.eco, g.opening].filter(Boolean).join(' ')].filter(Boolean);
      return [`${where}${g.white} – ${g.black} ${r.score === null ? '*' : g.result}`, ...extra].join(' · ');
    };
    return [
      playerFacts(p, ratings),
      scroll(`Results of ${p.name} by event`, events, true),
      h(
        'ul',
        { class: 'player-games' },
        p.games.map((r) => h('li', {}, gameLink(r.game.id, gameText(r), r.game.event))),
      ),
    ];
  }

  function drawPlayers(query) {
    const words = query.toLowerCase().split(/\s+/).filter(Boolean);
    const all = index.value;
    const matching = words.length ? all.filter((p) => words.every((w) => p.name.toLowerCase().includes(w))) : all;
    const ratings = actions.state.ratings;
    const items = matching
      .slice(0, MAX_PLAYERS_SHOWN)
      .map((p) =>
        h(
          'details',
          { class: 'player-entry', 'data-player': p.name },
          h(
            'summary',
            {},
            h('span', { class: 'name' }, p.info.title ? `${p.info.title} ${p.name}` : p.name),
            h('span', { class: 'score' }, `${pointsText(p.points)} / ${p.played}`),
            h('span', { class: 'events' }, `${p.games.length} ${p.games.length === 1 ? 'game' : 'games'} · ${[...p.events].join(', ')}`),
          ),
          h('p', {}, h('a', { href: formatViewLink('players', null, p.name), class: 'player-page-link' }, `Page of ${p.name}`)),
          playerCard(p, ratings),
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

  // How the standings count, in words.
  const tieBreakHelp = () =>
    h(
      'details',
      { class: 'tb-help' },
      h('summary', {}, 'How tie-breaks are counted'),
      h(
        'ul',
        {},
        HELP.map((line) => h('li', {}, line)),
      ),
    );

  // The view's heading; the skip link leads here.
  const title = (text) => h('h2', { class: 'view-title', id: 'qv-view-title', tabindex: '-1' }, text);

  /** Shows the view of state (when it is not the game). */
  function render(state, permalink) {
    renderTabs(state, permalink);
    el.hidden = state.view === 'game';
    if (el.hidden) return;
    const key = [state.view, state.eventName, state.catalogue, state.catalogue?.games.length, state.ratings, state.extras, state.player];
    if (shown.key && shown.key.every((k, i) => k === key[i])) {
      // The live round follows its boards' files in place.
      if (state.view === 'live' && eventOf(state)) live.render(state, eventOf(state), () => links.sync());
      return;
    }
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
      if (!index || index.catalogue !== state.catalogue || index.count !== state.catalogue.games.length || index.extras !== state.extras) {
        const games = state.catalogue?.games.map((g) => withTags(g, state.extras)) ?? [];
        index = { catalogue: state.catalogue, count: games.length, extras: state.extras, value: playerIndex({ games }) };
      }
      const one = state.player !== null && index.value.find((p) => p.name === state.player);
      if (one) {
        replaceChildren(
          body,
          title(one.info.title ? `${one.info.title} ${one.name}` : one.name),
          h('p', {}, h('a', { href: formatViewLink('players'), class: 'all-players' }, '‹ All players')),
          playerCard(one, state.ratings),
        );
        links.sync();
        return;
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
    if (event.rounds.some((r) => r.games.some((g) => g.pending))) {
      // A paged catalogue's event whose pages are on their way: drawn again when they are read.
      shown = {};
      replaceChildren(body, title(`${TITLES[state.view]}: ${event.name}`), h('p', { class: 'muted', role: 'status' }, 'Loading games…'));
      return;
    }
    const t = tablesOf(state, event);
    const content =
      state.view === 'standings'
        ? standingsView(t, event)
        : state.view === 'crosstable'
          ? crosstableView(t)
          : state.view === 'teams'
            ? teamsView(state, event)
            : state.view === 'live'
              ? live.render(state, event, () => links.sync())
              : roundsView(t);
    replaceChildren(body, title(`${TITLES[state.view]}: ${event.name}`), content, state.view === 'standings' ? tieBreakHelp() : null);
    links.sync();
  }
  return { el, tabs, render };
}
