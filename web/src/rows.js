// The catalogue as the rows of one long virtual list: an event header, round
// headers where an event has rounds worth naming, and game rows.

import { DEFAULT_ROUND } from './config.js';

/** Lower-case search text of each game: players and event. */
export function searchKeys(catalogue) {
  return catalogue.games.map((g) => `${g.white}\n${g.black}\n${g.event}`.toLowerCase());
}

/**
 * @param {import('./types.js').Catalogue} catalogue
 * @param {Map<number,string>} keys search text by game id
 * @param {string} query words that must all occur (players or event)
 * @param {Set<string>} collapsed names of folded events (ignored while searching)
 */
export function catalogueRows(catalogue, keys, query, collapsed) {
  const words = query.toLowerCase().split(/\s+/).filter(Boolean);
  const matches = (g) => words.every((w) => keys.get(g.id).includes(w));
  const rows = [];
  let shown = 0;
  for (const event of catalogue.events) {
    const folded = !words.length && collapsed.has(event.name);
    const named = event.rounds.length > 1 || event.rounds[0].name !== DEFAULT_ROUND;
    const eventRow = { type: 'event', event, count: event.count, folded };
    const eventRows = [];
    let count = 0;
    for (const round of event.rounds) {
      const games = words.length ? round.games.filter(matches) : round.games;
      if (!games.length) continue;
      count += games.length;
      if (folded) continue;
      if (named) eventRows.push({ type: 'round', round, count: games.length });
      for (const game of games) eventRows.push({ type: 'game', game });
    }
    if (!count) continue;
    eventRow.count = count;
    shown += count;
    rows.push(eventRow, ...eventRows);
  }
  return { rows, shown };
}
