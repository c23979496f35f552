// The catalogue as the rows of one long virtual list: an event header, round
// headers where an event has rounds worth naming, and game rows.

import { DEFAULT_ROUND } from './config.js';
import { boardRounds } from './tournament.js';

/** Lower-case search text of each game: players and event. */
export function searchKeys(catalogue) {
  return catalogue.games.map((g) => `${g.white}\n${g.black}\n${g.event}`.toLowerCase());
}

/** The key that folds a round of an event; an event folds by its name. */
export const roundKey = (event, round) => `${event.name}\u0000${round.name}`;

/**
 * The rows, each with its place in the tree the list shows: level (event 1,
 * round 2, game 2 or 3) and position among its siblings (pos of size).
 * @param {import('./types.js').Catalogue} catalogue
 * @param {Map<number,string>|((game: object) => boolean)} keys search text by game id, or which games match
 * @param {string} query words that must all occur (players or event)
 * @param {Set<string>} collapsed keys of folded events and rounds (ignored while searching)
 * @param {boolean} [newest] newest first: events by their latest date (where
 *   dates are missing, the file's later events first), the last round first;
 *   the games of a round stay in board order
 */
export function catalogueRows(catalogue, keys, query, collapsed, newest = false) {
  const words = query.toLowerCase().split(/\s+/).filter(Boolean);
  // A game whose row is not read yet (a paged catalogue) is known by its event.
  const keyOf = (g) => keys.get(g.id) ?? `\n\n${g.event}`.toLowerCase();
  const matches = typeof keys === 'function' ? keys : (g) => words.every((w) => keyOf(g).includes(w));
  const folded = (key) => !words.length && collapsed.has(key);
  const rows = [];
  const events = [];
  let shown = 0;
  for (const event of newest ? newestEvents(catalogue.events) : catalogue.events) {
    if (folded(event.name) && event.count) {
      // Its rounds are not looked at: a paged catalogue makes their games on first need.
      const eventRow = { type: 'event', event, count: event.count, key: event.name, folded: true, level: 1 };
      events.push(eventRow);
      rows.push(eventRow);
      shown += event.count;
      continue;
    }
    // "3.1", "3.2" (round 3, boards 1 and 2) show as round 3 in board order.
    let eventRounds = boardRounds(event);
    if (newest) eventRounds = eventRounds.slice().reverse();
    const named = eventRounds.length > 1 || eventRounds[0].name !== DEFAULT_ROUND;
    const rounds = [];
    let count = 0;
    for (const round of eventRounds) {
      const games = words.length ? round.games.filter(matches) : round.games;
      if (!games.length) continue;
      count += games.length;
      rounds.push([round, games]);
    }
    if (!count) continue;
    shown += count;
    const eventRow = { type: 'event', event, count, key: event.name, folded: folded(event.name), level: 1 };
    events.push(eventRow);
    rows.push(eventRow);
    if (eventRow.folded) continue;
    rounds.forEach(([round, games], i) => {
      let level = 2;
      if (named) {
        const key = roundKey(event, round);
        const roundRow = { type: 'round', round, count: games.length, key, folded: folded(key), level, pos: i + 1, size: rounds.length };
        rows.push(roundRow);
        if (roundRow.folded) return;
        level = 3;
      }
      games.forEach((game, j) => rows.push({ type: 'game', game, level, pos: j + 1, size: games.length }));
    });
  }
  events.forEach((row, i) => Object.assign(row, { pos: i + 1, size: events.length }));
  return { rows, shown };
}

// A game's date as a sortable text ("2026.03.14"), or '' when unknown.
const dateKey = (g) => (/^\d{4}\.\d{2}\.\d{2}$/.test(g.date ?? '') ? g.date : '');

function newestEvents(events) {
  const latest = (e) => e.rounds.reduce((d, r) => r.games.reduce((dd, g) => (dateKey(g) > dd ? dateKey(g) : dd), d), '');
  return events
    .map((e, i) => [latest(e), i, e])
    .sort((a, b) => (a[0] === b[0] ? b[1] - a[1] : a[0] < b[0] ? 1 : -1))
    .map((x) => x[2]);
}

/** Whether any game of the catalogue has a date: only then is "newest first" offered. */
export const hasDates = (catalogue) => catalogue.games.some((g) => dateKey(g));
