// The catalogue in pages, beside headers.xml in a games folder written by
// this version: catalogue.xml (the index: counts and figures), events.xml
// (each event's rounds and the runs of game ids in each), and
// catalogue<k>.xml, the rows of games k·P+1 … (k+1)·P. A visit reads the
// index, then only the pages of the rows it shows. The catalogue model is the
// one headers.xml gives (types.js): its entries start as ids alone and are
// filled in place when their page arrives.

import { decodeEntities } from './xml.js';
import { MISSING_TAG } from './config.js';

export const catalogueIndexUrl = (folderUrl) => `${folderUrl}catalogue.xml`;
export const catalogueEventsUrl = (folderUrl) => `${folderUrl}events.xml`;
export const cataloguePageUrl = (folderUrl, page) => `${folderUrl}catalogue${page}.xml`;

/** The attribute names of a page row and the entry fields they fill. */
const OPTIONAL = {
  date: 'date',
  eco: 'eco',
  opening: 'opening',
  whiteelo: 'whiteElo',
  blackelo: 'blackElo',
  whitetitle: 'whiteTitle',
  blacktitle: 'blackTitle',
  whitefideid: 'whiteFideId',
  blackfideid: 'blackFideId',
  whiteteam: 'whiteTeam',
  blackteam: 'blackTeam',
  whitefed: 'whiteFed',
  blackfed: 'blackFed',
};

const ATTRIBUTE = /([a-z]+)="([^"]*)"/g;

function attributes(text) {
  const attrs = {};
  ATTRIBUTE.lastIndex = 0;
  for (let m = ATTRIBUTE.exec(text); m; m = ATTRIBUTE.exec(text)) attrs[m[1]] = decodeEntities(m[2]);
  return attrs;
}

/**
 * The index, or null when the text is not one.
 * @returns {{games: number, gamesPerFile: number, pageGames: number, pages: number, events: number}|null}
 */
export function parseCatalogueIndex(text) {
  const m = /<catalogue\b([^>]*)>/.exec(text);
  if (!m) return null;
  const a = attributes(m[1]);
  const index = {
    games: Number(a.games),
    gamesPerFile: Number(a.gamesperfile),
    pageGames: Number(a.pagegames),
    pages: Number(a.pages),
    events: Number(a.events),
  };
  const counts = Object.values(index);
  // Format 2 leaves out the ids of rounds that go on where the one before ended.
  return (a.format === '1' || a.format === '2') && counts.every(Number.isInteger) && index.gamesPerFile > 0 && index.pageGames > 0
    ? index
    : null;
}

/** The page that holds game id. */
export const pageOf = (id, pageGames) => Math.floor((id - 1) / pageGames);

/** Ids of "1-5 9 12-14". */
export function expandRuns(text) {
  const ids = [];
  for (const run of text.split(' ')) {
    if (!run) continue;
    const [first, last = first] = run.split('-').map(Number);
    for (let id = first; id <= last && id - first < 1e7; id++) ids.push(id);
  }
  return ids;
}

/**
 * A catalogue (types.js) from the index and events.xml: every entry is there
 * with its id, event and round; players and result are filled by the pages.
 * `entry(id)` finds one, `total` is the number of games of the site.
 */
export function pagedCatalogue(index, eventsText) {
  const entries = new Map();
  const events = [];
  const EVENT = /<event\b([^>]*)>(.*?)<\/event>/g;
  for (let m = EVENT.exec(eventsText); m; m = EVENT.exec(eventsText)) {
    const head = attributes(m[1]);
    const name = head.name ?? '';
    const body = m[2];
    // Its rounds are read on first need: a folded event of a large archive never needs them.
    let rounds = null;
    events.push({
      name,
      count: Math.max(0, Math.floor(Number(head.games)) || 0),
      get rounds() {
        rounds ??= readRounds(body, Number(head.first) || 0, name, entries);
        return rounds;
      },
    });
  }
  return catalogueOf(index, events, entries);
}

// The rounds of an event line: a round without ids goes on where the one
// before it ended, the first from the event's `first`.
function readRounds(body, first, eventName, entries) {
  const rounds = [];
  const ROUND = /<round\b([^>]*)\/>/g;
  let next = first;
  for (let r = ROUND.exec(body); r; r = ROUND.exec(body)) {
    const a = attributes(r[1]);
    const games = Math.max(0, Math.floor(Number(a.games)) || 0);
    let ids = a.ids;
    if (ids === undefined) ids = !games || !next ? '' : games === 1 ? `${next}` : `${next}-${next + games - 1}`;
    const last = /(\d+)\s*$/.exec(ids);
    if (last) next = Number(last[1]) + 1;
    rounds.push(lazyRound(a.name ?? '', ids, eventName, entries));
  }
  return rounds;
}

function entryFor(entries, id, event, round) {
  let entry = entries.get(id);
  if (!entry) {
    entry = { id, white: '', black: '', result: '', event, round, pending: true };
    entries.set(id, entry);
  }
  return entry;
}

/**
 * The catalogue cut to the games found by a search (ids), its events and
 * rounds in their order: found from the rounds' runs of ids, so that the
 * rounds without a game found make no entries.
 */
export function foundCatalogue(catalogue, ids) {
  const sorted = [...ids].sort((a, b) => a - b);
  const from = (id) => {
    let lo = 0;
    let hi = sorted.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (sorted[mid] < id) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  };
  const events = [];
  for (const event of catalogue.events) {
    const rounds = [];
    for (const round of event.rounds) {
      const games = [];
      for (const run of (round.runs ?? '').split(' ')) {
        if (!run) continue;
        const [first, last = first] = run.split('-').map(Number);
        for (let i = from(first); i < sorted.length && sorted[i] <= last; i++)
          games.push(entryFor(catalogue.entries, sorted[i], event.name, round.name));
      }
      if (games.length) rounds.push({ name: round.name, games });
    }
    if (rounds.length) events.push({ name: event.name, rounds, count: rounds.reduce((n, r) => n + r.games.length, 0) });
  }
  return { ...catalogue, events };
}

// A round whose entries are made when its games are first asked for: a
// million-game archive opens as a list of folded events without making them.
function lazyRound(name, ids, eventName, entries) {
  let games = null;
  return {
    name,
    runs: ids,
    get games() {
      if (!games) {
        games = expandRuns(ids).map((id) => {
          return entryFor(entries, id, eventName, name);
        });
      }
      return games;
    },
  };
}

/** A catalogue that knows only the entries of the pages read so far (events.xml not read). */
export function partialCatalogue(index) {
  return catalogueOf(index, [], new Map());
}

function catalogueOf(index, events, entries) {
  return {
    gamesPerFile: index.gamesPerFile,
    events,
    games: [],
    total: index.games,
    paged: index,
    entries,
    entry: (id) => entries.get(id) ?? null,
  };
}

/**
 * Fills the catalogue's entries from a page's text (in place; entries it did
 * not know yet are made). Returns the entries of the page.
 */
export function fillPage(catalogue, text) {
  const filled = [];
  const ROW = /<g\b([^>]*)\/>/g;
  for (let m = ROW.exec(text); m; m = ROW.exec(text)) {
    const a = attributes(m[1]);
    const id = parseInt(a.id, 10);
    if (!(id > 0)) continue;
    let entry = catalogue.entries.get(id);
    const fresh = !entry || entry.pending;
    if (!entry) {
      entry = { id, event: a.event ?? '', round: a.round ?? '' };
      catalogue.entries.set(id, entry);
    }
    entry.white = a.white ?? MISSING_TAG;
    entry.black = a.black ?? MISSING_TAG;
    entry.result = a.result ?? MISSING_TAG;
    for (const [name, field] of Object.entries(OPTIONAL)) if (a[name] !== undefined) entry[field] = a[name];
    delete entry.pending;
    if (fresh) catalogue.games.push(entry);
    filled.push(entry);
  }
  return filled;
}

/** The search shard of a key. */
export const searchShardUrl = (folderUrl, key) => `${folderUrl}search-${key}.xml`;

/**
 * The words of a name or query as the search index splits them: at ASCII
 * characters other than letters and digits, in lower case.
 */
export const searchWords = (text) =>
  text
    .toLowerCase()
    .split(/[^a-z0-9\u0080-\u{10ffff}]+/u)
    .filter(Boolean);

/** The shard of a word of two characters or more: its first two, '_' for any but a-z and 0-9. */
export const searchKey = (word) =>
  [...word]
    .slice(0, 2)
    .map((c) => (/[a-z0-9]/.test(c) ? c : '_'))
    .join('');

/** The names of a shard (in lower case) with the ids of their games. */
export function parseSearchShard(text) {
  const names = [];
  const LINE = /<n name="([^"]*)" ids="([^"]*)" \/>/g;
  for (let m = LINE.exec(text); m; m = LINE.exec(text)) names.push({ name: decodeEntities(m[1]).toLowerCase(), ids: m[2] });
  return names;
}

/** Ids of the games whose players or event have a word starting with `word` (shard: its names). */
export function idsMatching(shard, word) {
  const ids = new Set();
  for (const n of shard) {
    // Split into words only the names that hold the word at all.
    if (!n.name.includes(word) || !searchWords(n.name).some((w) => w.startsWith(word))) continue;
    for (const id of expandRuns(n.ids)) ids.add(id);
  }
  return ids;
}
