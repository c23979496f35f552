// The viewer's state and every action that changes it. Views read the state;
// only these actions write it, each by replacing it with a new object.

import { headersReader, parseHeaders, gameFileIndex } from './headers.js';
import { findGameElement, parseGameElement } from './gamedata.js';
import { decodeEntities } from './xml.js';
import { MISSING_TAG } from './config.js';
import { buildGame } from './model.js';
import { catalogueRows, searchKeys } from './rows.js';
import { gameDataUrl, headersUrl, parsePermalink, formatPermalink, parseViewLink } from './paths.js';
import { gamePgn } from './pgn.js';
import { parseTags, tagValue } from './tags.js';
import { playerKey } from './tournament.js';
import { nextVariation, replacedMove } from './lines.js';
import {
  catalogueIndexUrl,
  catalogueEventsUrl,
  cataloguePageUrl,
  parseCatalogueIndex,
  pagedCatalogue,
  partialCatalogue,
  fillPage,
  pageOf,
  searchShardUrl,
  searchWords,
  searchKey,
  parseSearchShard,
  idsMatching,
  foundCatalogue,
} from './pages.js';

/** Ratings are read from the games' tags only for events spread over this few files. */
const MAX_RATING_FILES = 40;

const FIRST_GAMES = 2000;
/** The last games of a live event, whose rows may still change. */
const LIVE_WINDOW = 32;
/** A paged catalogue of more games than this opens with its events folded. */
const FOLDED_ABOVE = 20000;
/** The games found first (a screen of rows), whose pages a search reads at once. */
const FIRST_FOUND = 12;
const GAMES_PER_STEP = 50000;
const nextFrame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve)));

/** The n smallest of ids, ascending (one pass: a search may find most of an archive). */
function smallest(ids, n) {
  const out = [];
  for (const id of ids) {
    if (out.length === n && id >= out[n - 1]) continue;
    if (out.length === n) out.pop();
    let i = out.length;
    while (i > 0 && out[i - 1] > id) i--;
    out.splice(i, 0, id);
  }
  return out;
}

export const initialState = Object.freeze({
  status: 'loading', // of the catalogue: loading | ready | empty (nothing converted yet) | error
  error: '',
  catalogue: null,
  query: '',
  collapsed: new Set(),
  newestFirst: false, // the catalogue's order: the file's, or newest first
  rows: [],
  shown: 0,
  gameId: 0,
  gameStatus: 'idle', // idle | loading | ready | error
  gameError: '',
  game: null,
  cursor: 0,
  flipped: false,
  panel: 'list', // on narrow screens: list | game
  view: 'game', // game | standings | crosstable | rounds | live | teams | players
  eventName: null, // the event of the tournament views
  player: null, // the player whose page the players view shows (null: the list)
  ratings: new Map(), // player name -> rating, of the events whose games were read
  pageError: '', // a page of the catalogue that could not be read
  searching: false, // a paged catalogue's search index is being read
  extras: new Map(), // game id -> fields its tags add to its catalogue entry (see GAME_TAG_FIELDS)
  filesRead: 0, // counts the game data files that arrived anew (live pages)
});

/**
 * @param {{folderUrl: string, load: (url: string) => Promise<string>, onChange: (state: object, prev: object) => void, embed?: boolean}} deps
 *   embed: the page shows one game; the list of games is never read
 */
export function createController({ folderUrl, load, onChange, embed = false }) {
  let state = initialState;
  let keys = new Map();
  let keyed = 0; // games that keys covers
  const files = new Map(); // game data file index -> Promise<text>
  const shards = new Map(); // search shard key -> Promise<names>
  let searchFound = { query: '', ids: new Set() }; // the games found for a query of a paged catalogue
  let foundOf = {}; // the catalogue cut to searchFound's games, for the catalogue it was cut from
  const pageTexts = new Map(); // page number -> Promise<text>, of a paged catalogue
  const rated = new Set(); // events and players whose games' tags were asked for
  const timings = {};
  let watched = []; // game data files a view follows besides the open game's

  const set = (patch) => {
    const prev = state;
    state = Object.freeze({ ...state, ...patch });
    onChange(state, prev);
  };

  const refreshRows = (patch) => {
    const next = { ...state, ...patch };
    if (next.catalogue?.paged && next.query) {
      // A paged catalogue is searched with its search index (searchPaged).
      const found = searchFound.query === next.query ? searchFound.ids : new Set();
      // Pages arriving fill entries in place: the games found stay the same.
      if (foundOf.catalogue !== next.catalogue || foundOf.ids !== found)
        foundOf = { catalogue: next.catalogue, ids: found, found: foundCatalogue(next.catalogue, found) };
      const { rows, shown } = catalogueRows(foundOf.found, () => true, next.query, next.collapsed);
      set({ ...patch, rows, shown });
      return;
    }
    if (next.query && keyed !== next.catalogue.games.length) {
      // Built on the first search: a catalogue opens faster without them.
      const text = searchKeys(next.catalogue);
      keys = new Map(next.catalogue.games.map((g, i) => [g.id, text[i]]));
      keyed = next.catalogue.games.length;
    }
    const { rows, shown } = catalogueRows(next.catalogue, keys, next.query, next.collapsed, next.newestFirst);
    set({ ...patch, rows, shown });
  };

  const gameFile = (index) => {
    if (!files.has(index)) {
      const p = load(gameDataUrl(folderUrl, index));
      p.catch(() => files.delete(index)); // try again on the next request
      files.set(index, p);
    }
    return files.get(index);
  };

  // A page of a paged catalogue, read once; its rows fill the catalogue's
  // entries and the list is drawn again.
  const readPage = (page) => {
    if (!pageTexts.has(page)) {
      const p = load(cataloguePageUrl(folderUrl, page));
      pageTexts.set(page, p);
      p.then(
        (text) => {
          if (!state.catalogue?.paged || pageTexts.get(page) !== p) return;
          fillPage(state.catalogue, text);
          refreshRows({});
        },
        (e) => {
          pageTexts.delete(page); // asked for again when shown again
          set({ pageError: `Some games could not be read: catalogue${page}.xml (${e.message}).` });
        },
      );
    }
    return pageTexts.get(page);
  };

  // A paged catalogue made whole from events.xml; the pages read so far fill it.
  const readEvents = async (index) => {
    const catalogue = pagedCatalogue(index, await load(catalogueEventsUrl(folderUrl)));
    for (const p of pageTexts.values()) {
      const text = await p.catch(() => null);
      if (text !== null) fillPage(catalogue, text);
    }
    return catalogue;
  };

  // Reads the catalogue again; false when it cannot be read.
  const rereadCatalogue = async () => {
    if (state.catalogue?.paged)
      return rereadIndex().then(
        () => true,
        () => false,
      );
    let catalogue;
    try {
      catalogue = parseHeaders(await load(headersUrl(folderUrl)));
    } catch {
      return false;
    }
    files.clear();
    refreshRows({ catalogue });
    return true;
  };

  // The index of a paged catalogue read again (a site published anew or
  // following a live event): its events, and the pages at its end, where
  // games were added or are still being played, are read again.
  const rereadIndex = async (text) => {
    const index = parseCatalogueIndex(text ?? (await load(catalogueIndexUrl(folderUrl))));
    if (!index) throw new Error('not a catalogue index');
    const old = state.catalogue.paged;
    if (index.gamesPerFile !== old.gamesPerFile || index.pageGames !== old.pageGames) {
      files.clear();
      pageTexts.clear();
    } else {
      const from = pageOf(Math.max(1, Math.min(old.games, index.games) - LIVE_WINDOW), index.pageGames);
      for (const page of pageTexts.keys()) if (page >= from) pageTexts.delete(page);
    }
    const catalogue = embed ? partialCatalogue(index) : await readEvents(index);
    refreshRows({ catalogue });
    if (embed && state.gameId) readPage(pageOf(state.gameId, index.pageGames)).catch(() => {});
  };

  // Reads the tags of games, once per key: their players' ratings into
  // ratings, and the fields they add to their catalogue entries into extras.
  const loadTags = async (key, ids) => {
    if (rated.has(key)) return;
    rated.add(key);
    const indexes = [...new Set(ids.map((id) => gameFileIndex(id, state.catalogue.gamesPerFile)))];
    if (indexes.length > MAX_RATING_FILES) return;
    const ratings = new Map();
    const extras = new Map();
    for (const index of indexes) {
      let text;
      try {
        text = await gameFile(index);
      } catch {
        continue; // the tables stand without ratings
      }
      for (const id of ids) {
        if (gameFileIndex(id, state.catalogue.gamesPerFile) !== index) continue;
        const entry = catalogueEntry(state.catalogue, id);
        const tags = new Map(parseTags(firstComment(findGameElement(text, id))));
        const fields = tagFields(tags);
        if (Object.keys(fields).length) extras.set(id, fields);
        for (const [side, name] of [
          ['White', entry.white],
          ['Black', entry.black],
        ]) {
          const elo = (tags.get(`${side}Elo`) ?? '').trim();
          if (/^\d{3,4}$/.test(elo) && elo !== '0') ratings.set(playerKey(name), elo);
        }
      }
    }
    if (ratings.size || extras.size)
      set({ ratings: new Map([...state.ratings, ...ratings]), extras: new Map([...state.extras, ...extras]) });
  };

  const nodeFor = (game, target) => {
    if (!target) return 0;
    if (target.node !== null && target.node !== undefined && game.nodes[target.node]) return target.node;
    if (target.ply !== null && target.ply !== undefined) return game.mainLine[Math.min(target.ply, game.mainLine.length - 1)];
    return 0;
  };

  // The site as written before the catalogue had pages: headers.xml, whole.
  const startWhole = async (link, view) => {
    // The first game shown is game 1 unless the address names another; it
    // is read beside the catalogue rather than after it.
    let opened = !link && !view ? actions.openGame(1, null, false) : null;
    if (view) gameFile(0).catch(() => {});
    let text;
    try {
      text = await load(headersUrl(folderUrl));
    } catch (e) {
      if (e.missing) {
        // Nothing converted yet: the empty state alone, no game to miss.
        set({ status: 'empty', gameId: 0, gameStatus: 'idle', gameError: '', game: null });
        return;
      }
      set({ status: 'error', error: `The games could not be read: ${headersUrl(folderUrl)} (${e.message}).` });
      return;
    }
    // The first rows at once, then the first game, then the rest of a
    // large catalogue in steps.
    const reader = headersReader(text);
    reader.read(FIRST_GAMES);
    refreshRows({ status: 'ready', catalogue: { ...reader.catalogue } });
    const first = state.catalogue.games[0];
    if (link) opened = actions.openGame(link.game, link, true);
    else if (view) {
      actions.showView(view.view, view.event, view.player);
      if (first) opened = actions.openGame(first.id, null, false, false);
    } else if (first && first.id !== 1) opened = actions.openGame(first.id, null, false);
    else if (!first) set({ gameId: 0, gameStatus: 'idle', gameError: '', game: null }); // no games: nothing was to be read
    timings.catalogueReady = performance.now();
    // The rest after the first rows are drawn; what is shown first is there
    // once the first game is.
    (async () => {
      await nextFrame();
      while (!reader.done) {
        reader.read(GAMES_PER_STEP);
        refreshRows({ catalogue: { ...reader.catalogue } });
        await nextFrame();
      }
      timings.catalogueRead = performance.now();
      if (view && state.view === view.view) actions.showView(view.view, view.event, view.player); // an event named further down
    })();
    await opened;
  };

  // A site with the catalogue in pages: the index, then only what is shown.
  // A game's address reads its file, and its page once the game is shown
  // and the list's events are in; an embed reads its file alone (the page
  // only should the game not name its players). The list reads events.xml
  // and the pages of the rows on screen. Resolves once what is shown first
  // is there: the game of an address, else the list (the list of a game's
  // address follows).
  const startPaged = async (index, link, view) => {
    const id = link?.game ?? (view || !index.games ? 0 : 1);
    const readOwnPage = () => readPage(pageOf(id, index.pageGames)).catch(() => {});
    if (id && !link) readOwnPage();
    refreshRows({ status: 'ready', catalogue: partialCatalogue(index) });
    if (!index.games) set({ gameId: 0, gameStatus: 'idle', gameError: '', game: null });
    const opened = id ? actions.openGame(id, link, Boolean(link), !view) : null;
    if (embed) {
      await opened;
      const tags = state.game?.tags ?? new Map();
      if (id && !(tagValue(tags, 'White') && tagValue(tags, 'Black'))) await readOwnPage();
      return;
    }
    const list = async () => {
      let catalogue;
      try {
        catalogue = await readEvents(index);
      } catch (e) {
        set({ pageError: `The list of games could not be read: ${catalogueEventsUrl(folderUrl)} (${e.message}).` });
        return;
      }
      // The page of a game by address, read now that the game is shown: it
      // names the game's event, which stays unfolded.
      if (link && !catalogue.entry(id)) {
        const text = await readOwnPage();
        if (text) fillPage(catalogue, text);
      }
      // A large archive opens as a list of events; the game asked for stays in sight.
      const collapsed = new Set(index.games > FOLDED_ABOVE && catalogue.events.length > 1 ? catalogue.events.map((e) => e.name) : []);
      const shown = id ? catalogue.entry(id) : null;
      if (shown) collapsed.delete(shown.event);
      refreshRows({ catalogue, collapsed });
      timings.catalogueReady = performance.now();
      if (view) actions.showView(view.view, view.event, view.player);
    };
    if (!link) return Promise.all([list(), opened]);
    await opened;
    list();
  };

  // A search of a paged catalogue: each word of two characters or more reads
  // its shard of the search index; the games whose players or event have a
  // word starting with every such word are found. Their rows are a list like
  // any other, whose pages are read as they come on screen.
  const searchPaged = async (query) => {
    const words = searchWords(query).filter((w) => w.length >= 2);
    set({ query, searching: words.length > 0 });
    const shard = (key) => {
      if (!shards.has(key)) {
        const p = load(searchShardUrl(folderUrl, key)).then(parseSearchShard, (e) => {
          shards.delete(key);
          // A key no name has is no shard: nothing found.
          if (/^404\b/.test(e.message) || e.missing) return [];
          throw e;
        });
        shards.set(key, p);
      }
      return shards.get(key);
    };
    // The search index holds the full pages; the last page, while it grows,
    // is searched in its rows. All are read at once.
    const paged = state.catalogue.paged;
    const indexed = Math.floor(paged.games / paged.pageGames) * paged.pageGames;
    let ids = null;
    try {
      const [tailText, names] = await Promise.all([
        indexed < paged.games ? readPage(pageOf(indexed + 1, paged.pageGames)) : null,
        Promise.all(words.map((word) => (indexed ? shard(searchKey(word)) : []))),
      ]);
      // The last page's names, as a shard lists them.
      const tail = (tailText === null ? [] : fillPage(partialCatalogue(paged), tailText)).flatMap((entry) =>
        [entry.white, entry.black, entry.event]
          .filter((name) => name !== MISSING_TAG)
          .map((name) => ({ name: name.toLowerCase(), ids: `${entry.id}` })),
      );
      words.forEach((word, i) => {
        const found = idsMatching([...names[i], ...tail], word);
        ids = ids ? new Set([...ids].filter((id) => found.has(id))) : found;
      });
    } catch (e) {
      if (state.query === query) set({ searching: false, pageError: `The search could not be done (${e.message}).` });
      return;
    }
    if (state.query !== query) return; // typed on meanwhile
    searchFound = { query, ids: ids ?? new Set() };
    timings.searched = performance.now();
    // Read now rather than once the list is drawn and asks for them.
    actions.showGames(smallest(searchFound.ids, FIRST_FOUND));
    refreshRows({ searching: false, pageError: '' });
  };

  const actions = {
    get state() {
      return state;
    },
    timings,

    async start(hash) {
      const link = parsePermalink(hash);
      const view = parseViewLink(hash);
      let index = null;
      try {
        index = parseCatalogueIndex(await load(catalogueIndexUrl(folderUrl)));
      } catch {
        // A site written before the catalogue had pages: headers.xml alone.
      }
      if (index) await startPaged(index, link, view);
      else await startWhole(link, view);
    },

    /** Rows of these games are on screen: their pages are read when not yet. */
    showGames(ids) {
      const paged = state.catalogue?.paged;
      if (!paged) return;
      for (const id of ids) if (state.catalogue.entry(id)?.pending) readPage(pageOf(id, paged.pageGames));
    },

    search(query) {
      if (query === state.query || !state.catalogue) return;
      if (state.catalogue.paged && query.trim()) return searchPaged(query);
      refreshRows({ query, searching: false });
    },

    /** Shows the catalogue newest first, or in the file's order. */
    setNewestFirst(on) {
      if (state.catalogue && on !== state.newestFirst) refreshRows({ newestFirst: on });
    },

    /** Folds or unfolds an event or round of the catalogue (by its key, see rows.js). */
    toggleFold(key) {
      const collapsed = new Set(state.collapsed);
      if (!collapsed.delete(key)) collapsed.add(key);
      refreshRows({ collapsed });
    },

    async openGame(id, target = null, show = true, focus = true) {
      // Before the catalogue is read only game 1's file is known: the first.
      if (!state.catalogue && id !== 1) return;
      const view = focus ? { view: 'game' } : {};
      if (id === state.gameId && state.game) {
        set({ cursor: nodeFor(state.game, target), panel: show ? 'game' : state.panel, ...view });
        return;
      }
      gameFile(state.catalogue ? gameFileIndex(id, state.catalogue.gamesPerFile) : 0); // on its way while the page draws
      set({ gameId: id, gameStatus: 'loading', gameError: '', panel: show ? 'game' : state.panel, ...view });
      let index, text, element, failure;
      // A site published anew may hold its games in other files than the
      // catalogue read before: a game not where it names is looked for once
      // more after the catalogue is read again.
      for (let again = false; ; again = true) {
        index = state.catalogue ? gameFileIndex(id, state.catalogue.gamesPerFile) : 0;
        failure = null;
        try {
          text = await gameFile(index);
        } catch (e) {
          failure = e;
        }
        if (state.gameId !== id) return; // another game was asked for meanwhile
        element = failure ? null : findGameElement(text, id);
        if (element || again || !state.catalogue || !(await rereadCatalogue()) || state.gameId !== id) break;
      }
      if (failure) {
        set({ gameStatus: 'error', gameError: `Game ${id} could not be read: gamedata${index}.xml (${failure.message}).`, game: null });
        return;
      }
      const t0 = performance.now();
      if (!element) {
        set({ gameStatus: 'error', gameError: `Game ${id} is not in gamedata${index}.xml.`, game: null });
        return;
      }
      let game;
      try {
        game = buildGame(id, parseGameElement(element));
      } catch (e) {
        set({ gameStatus: 'error', gameError: `Game ${id} could not be shown (${e.message}).`, game: null });
        return;
      }
      timings.gameBuilt = performance.now() - t0;
      timings.gameRead = t0; // the page notes when the game is drawn (gameShown)
      set({ gameStatus: 'ready', game, cursor: nodeFor(game, target) });
    },

    /**
     * A newer catalogue and/or game data file arrived (live pages). New games
     * join the list; the open game gains its new moves in place: a reader at
     * its last move follows, one elsewhere stays on the same move.
     * @param {{headers?: string, index?: string, fileIndex?: number, fileText?: string}} update
     *   index: a new catalogue.xml of a paged catalogue
     */
    async update({ headers, index, fileIndex, fileText }) {
      if (index !== undefined) await rereadIndex(index);
      if (headers !== undefined) {
        const catalogue = parseHeaders(headers);
        if (catalogue.gamesPerFile !== state.catalogue?.gamesPerFile) files.clear();
        refreshRows({ catalogue });
      }
      if (fileText === undefined) return;
      files.set(fileIndex, Promise.resolve(fileText));
      set({ filesRead: state.filesRead + 1 });
      const old = state.game;
      if (!old || gameFileIndex(old.id, state.catalogue.gamesPerFile) !== fileIndex) return;
      const element = findGameElement(fileText, old.id);
      if (!element) return;
      let game;
      try {
        game = buildGame(old.id, parseGameElement(element));
      } catch {
        return; // keep showing what was read before
      }
      const atEnd = old.nodes[state.cursor]?.next < 0;
      let cursor = state.cursor;
      if (atEnd) while (game.nodes[cursor]?.next >= 0) cursor = game.nodes[cursor].next;
      if (!game.nodes[cursor]) cursor = 0;
      set({ game, cursor });
    },

    go(nodeId) {
      if (state.game && state.game.nodes[nodeId] && nodeId !== state.cursor) set({ cursor: nodeId });
    },
    next() {
      const n = state.game?.nodes[state.cursor];
      if (n && n.next >= 0) actions.go(n.next);
    },
    prev() {
      const n = state.game?.nodes[state.cursor];
      if (n && n.prev >= 0) actions.go(n.prev);
    },
    first() {
      const n = state.game?.nodes[state.cursor];
      if (!n) return;
      let id = n.id;
      while (state.game.nodes[id].prev >= 0 && (n.depth === 0 || state.game.nodes[state.game.nodes[id].prev].depth === n.depth))
        id = state.game.nodes[id].prev;
      actions.go(n.depth === 0 ? 0 : state.game.nodes[id].prev >= 0 ? state.game.nodes[id].prev : id);
    },
    last() {
      const n = state.game?.nodes[state.cursor];
      if (!n) return;
      let id = n.id;
      while (state.game.nodes[id].next >= 0) id = state.game.nodes[id].next;
      actions.go(id);
    },
    /** Into the next variation at or after the current move. */
    down() {
      if (state.game) actions.go(nextVariation(state.game, state.cursor));
    },
    /** Back to the move the current variation replaces. */
    up() {
      if (state.game) actions.go(replacedMove(state.game, state.cursor));
    },
    flip() {
      set({ flipped: !state.flipped });
    },
    showPanel(panel) {
      set({ panel });
    },
    /**
     * Shows one of the site's views (VIEWS in paths.js) of eventName, else the
     * current event; for players, the page of player when given.
     */
    showView(view, eventName = null, player = null) {
      if (!state.catalogue) return;
      const events = state.catalogue.events;
      const current = catalogueEntry(state.catalogue, state.gameId)?.event;
      const name = [eventName, state.eventName, current].find((n) => n && events.some((e) => e.name === n)) ?? events[0]?.name ?? null;
      set({ view, eventName: name, panel: 'game', player: view === 'players' ? player : null });
      const paged = state.catalogue.paged;
      const event = events.find((e) => e.name === name);
      if (paged && event) actions.showGames(event.rounds.flatMap((r) => r.games.map((g) => g.id)));
      if (name !== null && (view === 'standings' || view === 'crosstable' || view === 'teams')) actions.loadRatings(name);
      if (view === 'players' && player) {
        const ids = state.catalogue.games.filter((g) => playerKey(g.white) === player || playerKey(g.black) === player).map((g) => g.id);
        loadTags(`player\u0000${player}`, ids);
      }
    },

    /**
     * Reads the players' ratings of an event from its games' tags, and what
     * else the tags tell of each game (teams, titles...) into extras.
     */
    async loadRatings(name) {
      const event = state.catalogue.events.find((e) => e.name === name);
      if (event)
        await loadTags(
          `event\u0000${name}`,
          event.rounds.flatMap((r) => r.games.map((g) => g.id)),
        );
    },

    /**
     * The games of ids as models, read from their files (null for a game
     * that cannot be read); the files are then followed on live pages.
     */
    async readGames(ids) {
      const perFile = state.catalogue?.gamesPerFile ?? 1;
      watched = [...new Set(ids.map((id) => gameFileIndex(id, perFile)))];
      const games = new Map();
      for (const id of ids) {
        let game = null;
        try {
          const element = findGameElement(await gameFile(gameFileIndex(id, perFile)), id);
          if (element) game = buildGame(id, parseGameElement(element));
        } catch {
          // shown as not available
        }
        games.set(id, game);
      }
      return games;
    },

    /** The game data files a view follows besides the open game's (see readGames). */
    watchedFiles() {
      return state.view === 'live' ? watched : [];
    },

    /** The PGN text of the game shown. */
    gamePgn() {
      return state.game ? gamePgn(state.game) : '';
    },

    /** The PGN text of every game of an event, in the file's order. */
    async eventPgn(name) {
      const event = state.catalogue?.events.find((e) => e.name === name);
      if (!event) return '';
      const ids = event.rounds.flatMap((r) => r.games.map((g) => g.id)).sort((a, b) => a - b);
      const out = [];
      for (const id of ids) {
        const text = await gameFile(gameFileIndex(id, state.catalogue.gamesPerFile));
        const element = findGameElement(text, id);
        if (!element) throw new Error(`game ${id} is missing from its file`);
        out.push(gamePgn(buildGame(id, parseGameElement(element))));
      }
      return out.join('');
    },

    permalink() {
      return state.game ? formatPermalink(state.game.id, state.game.nodes[state.cursor]) : '';
    },
  };
  return actions;
}

// The catalogue entry of a game: ids run 1..N in file order, so look there first.
export function catalogueEntry(catalogue, id) {
  if (catalogue?.entry) return catalogue.entry(id);
  const games = catalogue?.games ?? [];
  const guess = games[id - 1];
  return guess?.id === id ? guess : (games.find((g) => g.id === id) ?? null);
}

/** Tags that fill optional fields of a catalogue entry, by field name. */
export const GAME_TAG_FIELDS = {
  date: 'Date',
  eco: 'ECO',
  opening: 'Opening',
  whiteElo: 'WhiteElo',
  blackElo: 'BlackElo',
  whiteTitle: 'WhiteTitle',
  blackTitle: 'BlackTitle',
  whiteFideId: 'WhiteFideId',
  blackFideId: 'BlackFideId',
  whiteTeam: 'WhiteTeam',
  blackTeam: 'BlackTeam',
  whiteFed: 'WhiteFed',
  blackFed: 'BlackFed',
};

/** The optional catalogue fields a game's tags give (empty and "?" values left out). */
export function tagFields(tags) {
  const fields = {};
  for (const [field, tag] of Object.entries(GAME_TAG_FIELDS)) {
    const value = tagValue(tags, tag);
    if (value) fields[field] = value;
  }
  return fields;
}

// The text of the first comment of a game element: its tag section.
function firstComment(element) {
  const m = element && /<comment>([\s\S]*?)<\/comment>/.exec(element);
  return m ? decodeEntities(m[1]) : '';
}
