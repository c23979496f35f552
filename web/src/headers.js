// The catalogue file headers.xml: events -> rounds -> games. The writer puts
// an event and a round either on an enclosing element (<tourney>, <round>) or
// as attributes repeated on each child, whichever is shorter; both forms, and
// any mix of them, read the same here.

import { scanXml } from './xml.js';
import { DEFAULT_EVENT, DEFAULT_ROUND, DEFAULT_GAMES_PER_FILE } from './config.js';

/**
 * @param {string} text the content of headers.xml
 * @returns {import('./types.js').Catalogue}
 */
export function parseHeaders(text) {
  const events = [];
  const eventsByName = new Map();
  const games = [];
  let gamesPerFile = DEFAULT_GAMES_PER_FILE;
  let tourney = null; // attributes of the enclosing <tourney>, if any
  let round = null; // attributes of the enclosing <round>, if any

  const roundOf = (eventName, roundName) => {
    let event = eventsByName.get(eventName);
    if (!event) {
      event = { name: eventName, rounds: [], roundsByName: new Map(), count: 0 };
      eventsByName.set(eventName, event);
      events.push(event);
    }
    let r = event.roundsByName.get(roundName);
    if (!r) {
      r = { name: roundName, games: [] };
      event.roundsByName.set(roundName, r);
      event.rounds.push(r);
    }
    event.count++;
    return r;
  };

  scanXml(text, (t) => {
    if (t.kind === 'text') return;
    if (t.kind === 'close') {
      if (t.name === 'tourney') tourney = null;
      else if (t.name === 'round') round = null;
      return;
    }
    const a = t.attrs;
    switch (t.name) {
      case 'chessgames': {
        const g = parseInt(a.gamesperfile, 10);
        if (g > 0) gamesPerFile = g;
        break;
      }
      case 'tourney':
        if (t.kind === 'open') tourney = a;
        break;
      case 'round':
        if (t.kind === 'open') round = a;
        break;
      case 'game': {
        const id = parseInt(a.id, 10);
        if (!(id > 0)) break;
        const eventName = a.event ?? round?.event ?? tourney?.event ?? DEFAULT_EVENT;
        const roundName = a.roundname ?? round?.roundname ?? DEFAULT_ROUND;
        const game = {
          id,
          white: a.whiteplayer ?? '',
          black: a.blackplayer ?? '',
          result: a.result ?? '',
          event: eventName,
          round: roundName,
        };
        roundOf(eventName, roundName).games.push(game);
        games.push(game);
        break;
      }
    }
  });
  for (const e of events) delete e.roundsByName;
  return { gamesPerFile, events, games };
}

/** The index of the game data file that holds game id. */
export function gameFileIndex(id, gamesPerFile) {
  return Math.floor((id - 1) / gamesPerFile);
}
