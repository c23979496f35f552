// The catalogue file headers.xml: events -> rounds -> games. The writer puts
// an event and a round either on an enclosing element (<tourney>, <round>) or
// as attributes repeated on each child, whichever is shorter; both forms, and
// any mix of them, read the same here.

import { decodeEntities } from './xml.js';
import { DEFAULT_EVENT, DEFAULT_ROUND, DEFAULT_GAMES_PER_FILE } from './config.js';

/**
 * @param {string} text the content of headers.xml
 * @returns {import('./types.js').Catalogue}
 */
export function parseHeaders(text) {
  const reader = headersReader(text);
  reader.read(Infinity);
  return reader.catalogue;
}

/**
 * Reads headers.xml a number of games at a time, so that a large catalogue
 * shows its first rows before the rest is read. `catalogue` grows in place.
 */
export function headersReader(text) {
  const catalogue = { gamesPerFile: DEFAULT_GAMES_PER_FILE, events: [], games: [] };
  const eventsByName = new Map();
  const roundsByEvent = new Map();
  let tourney = null; // attributes of the enclosing <tourney>, if any
  let round = null; // attributes of the enclosing <round>, if any
  const TAG = /<(\/?)(chessgames|tourney|round|game)\b([^>]*)>/g;

  const roundOf = (eventName, roundName) => {
    let event = eventsByName.get(eventName);
    if (!event) {
      event = { name: eventName, rounds: [], count: 0 };
      eventsByName.set(eventName, event);
      roundsByEvent.set(event, new Map());
      catalogue.events.push(event);
    }
    const rounds = roundsByEvent.get(event);
    let r = rounds.get(roundName);
    if (!r) {
      r = { name: roundName, games: [] };
      rounds.set(roundName, r);
      event.rounds.push(r);
    }
    event.count++;
    return r;
  };

  const reader = {
    catalogue,
    done: false,
    /** Reads up to max more games; returns whether the file is read to its end. */
    read(max) {
      let read = 0;
      while (read < max) {
        const m = TAG.exec(text);
        if (!m) {
          reader.done = true;
          break;
        }
        const [, closing, name, inner] = m;
        if (closing) {
          if (name === 'tourney') tourney = null;
          else if (name === 'round') round = null;
        } else if (name === 'game') {
          const id = parseInt(attribute(inner, 'id'), 10);
          if (!(id > 0)) continue;
          const eventName = attribute(inner, 'event') ?? round?.event ?? tourney?.event ?? DEFAULT_EVENT;
          const roundName = attribute(inner, 'roundname') ?? round?.roundname ?? DEFAULT_ROUND;
          const game = {
            id,
            white: attribute(inner, 'whiteplayer') ?? '',
            black: attribute(inner, 'blackplayer') ?? '',
            result: attribute(inner, 'result') ?? '',
            event: eventName,
            round: roundName,
          };
          roundOf(eventName, roundName).games.push(game);
          catalogue.games.push(game);
          read++;
        } else if (name === 'chessgames') {
          const g = parseInt(attribute(inner, 'gamesperfile'), 10);
          if (g > 0) catalogue.gamesPerFile = g;
        } else if (!inner.endsWith('/')) {
          const attrs = { event: attribute(inner, 'event'), roundname: attribute(inner, 'roundname') };
          if (name === 'tourney') tourney = attrs;
          else round = attrs;
        }
      }
      return reader.done;
    },
  };
  return reader;
}

/** The index of the game data file that holds game id. */
export function gameFileIndex(id, gamesPerFile) {
  return Math.floor((id - 1) / gamesPerFile);
}

// The value of attribute name in the inside of a start tag, or undefined.
function attribute(inner, name) {
  let at = inner.indexOf(`${name}="`);
  // A match must start the attribute, not end a longer name ("event" in "xevent").
  while (at > 0 && !/\s/.test(inner[at - 1])) at = inner.indexOf(`${name}="`, at + 1);
  if (at < 0) return undefined;
  const from = at + name.length + 2;
  const to = inner.indexOf('"', from);
  return decodeEntities(inner.slice(from, to < 0 ? inner.length : to));
}
