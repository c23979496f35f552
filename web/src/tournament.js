// Tournament tables of one event, from the catalogue alone (players, result
// and round of each game): standings after any round with the tie-breaks of
// tiebreaks.js, a crosstable (player x player for a round-robin, player x
// round otherwise), the rounds with their pairings in board order, and the
// index of every player of the site. A game against "BYE" (or a like name)
// is a bye, a result such as "+-" a forfeit; any other result that is not
// 1-0, 0-1 or 1/2-1/2 is unfinished: shown, but it neither scores nor counts.

import { MISSING_TAG } from './config.js';
import { rankPlayers, DEFAULT_ORDER, isBye, forfeitScores, ratingDifference } from './tiebreaks.js';

/** Above this many players a round-robin is shown player x round too. */
const MAX_GRID_PLAYERS = 30;

/** @typedef {import('./types.js').GameEntry} GameEntry */

/** The score of white in result, or null for a game not finished. */
export function whiteScore(result) {
  const r = (result ?? '').replace(/\s/g, '');
  if (r === '1-0') return 1;
  if (r === '0-1') return 0;
  if (r === '1/2-1/2' || r === '½-½') return 0.5;
  return null;
}

export const playerKey = (name) => (!name || name === MISSING_TAG ? '?' : name.trim() || '?');

/** "1", "0", "½", "*" */
export const scoreText = (score) => (score === null ? '*' : score === 0.5 ? '½' : String(score));

/** Points as shown: 3, 2½, ½. */
export function pointsText(points) {
  const whole = Math.floor(points);
  const half = points - whole >= 0.5;
  return half ? `${whole || ''}½` : String(whole);
}

/**
 * The rounds of an event with boards joined: rounds "3.1" and "3.2" are one
 * round "3" whose games come in board order. Other rounds stay as they are.
 * @param {{rounds: Array<{name: string, games: GameEntry[]}>}} event
 */
export function boardRounds(event) {
  if (!event.rounds.some((r) => roundBoard(r.name).board !== null)) return event.rounds;
  const rounds = new Map(); // round -> [board, order in the file, game]
  let order = 0;
  for (const r of event.rounds) {
    const { round, board } = roundBoard(r.name);
    if (!rounds.has(round)) rounds.set(round, []);
    for (const g of r.games) rounds.get(round).push([board ?? 0, order++, g]);
  }
  return [...rounds].map(([name, games]) => ({ name, games: games.sort((a, b) => a[0] - b[0] || a[1] - b[1]).map((x) => x[2]) }));
}

/** The round a round name belongs to: "3.2" (round 3, board 2) is round 3. */
export const roundKey = (name) => roundBoard(name).round;

/** Orders round names as numbers where they are numbers: 1, 2, 10, then the rest by text. */
export function compareRounds(a, b) {
  const na = Number(a);
  const nb = Number(b);
  const fa = a !== '' && Number.isFinite(na);
  const fb = b !== '' && Number.isFinite(nb);
  if (fa && fb) return na - nb;
  if (fa !== fb) return fa ? -1 : 1;
  return a.localeCompare(b);
}

/** Round and board of a round name: "3.5" is round 3, board 5; "3" has no board. */
export function roundBoard(name) {
  const m = /^\s*(\d+)\.(\d+)\s*$/.exec(name ?? '');
  return m ? { round: String(Number(m[1])), board: Number(m[2]) } : { round: (name ?? '').trim(), board: null };
}

/**
 * Everything the event's tables need.
 * @param {{name: string, rounds: Array<{name: string, games: GameEntry[]}>}} event
 * @param {Map<string,string>} [ratings] rating by player name, when known
 * @param {{upto?: number, order?: string[]|null}} [options] how many rounds
 *   count (all by default) and the tie-breaks, in order (the default of the
 *   event's kind when null)
 */
export function eventTables(event, ratings = new Map(), { upto = Infinity, order = null } = {}) {
  const players = new Map();
  const player = (name) => {
    let p = players.get(name);
    if (!p) {
      p = { name, rating: '', points: 0, played: 0, sb: 0, rank: 0, tb: {}, games: [] };
      players.set(name, p);
    }
    return p;
  };
  const games = [];
  for (const round of event.rounds) {
    for (const g of round.games) {
      const { round: name, board } = roundBoard(round.name);
      const white = isBye(g.white) ? null : player(playerKey(g.white));
      const black = isBye(g.black) ? null : player(playerKey(g.black));
      if (!white && !black) continue;
      const forfeit = white && black ? forfeitScores(g.result) : null;
      const score = forfeit ? forfeit[0] : whiteScore(g.result);
      const game = { id: g.id, round: name, board, white: white?.name ?? null, black: black?.name ?? null, score, forfeit: !!forfeit };
      games.push(game);
      for (const [me, other, color, mine] of [
        [white, black, 'w', score],
        [black, white, 'b', forfeit ? forfeit[1] : score === null ? null : 1 - score],
      ]) {
        if (!me) continue;
        if (!me.rating) me.rating = ratings.get(me.name) ?? (color === 'w' ? g.whiteElo : g.blackElo) ?? '';
        me.games.push({ game, color, opponent: other?.name ?? null, score: mine, unplayed: !other || !!forfeit });
      }
    }
  }
  games.sort((a, b) => compareRounds(a.round, b.round) || (a.board ?? 0) - (b.board ?? 0));
  const rounds = [...new Set(games.map((g) => g.round))].sort(compareRounds);
  const count = Math.min(upto, rounds.length);
  const format = isRoundRobin([...players.values()], Infinity) ? 'roundRobin' : 'swiss';
  const tieBreaks = order ?? DEFAULT_ORDER[format];

  // Each player's rounds as the tie-breaks see them.
  const roundIndex = new Map(rounds.map((r, i) => [r, i]));
  const records = new Map();
  for (const p of players.values()) {
    const list = p.games.map((r) => ({
      round: roundIndex.get(r.game.round),
      kind: r.score === null ? 'pending' : r.unplayed ? 'unplayed' : 'played',
      opponent: r.opponent,
      color: r.color,
      points: r.score ?? 0,
      voluntary: r.score !== 1,
    }));
    if (!list.some((r) => r.round < count)) continue; // not in the event yet
    // A Swiss player without a game in a round was absent; in a round-robin
    // each round leaves out the player who sits out.
    if (format === 'swiss') {
      for (let i = 0; i < count; i++) {
        if (!list.some((r) => r.round === i)) list.push({ round: i, kind: 'unplayed', points: 0, voluntary: true });
      }
    }
    records.set(p.name, list);
  }
  const numeric = new Map([...players.values()].map((p) => [p.name, Number(p.rating) || 0]));
  const ranked = rankPlayers(records, { order: tieBreaks, upto: count, ratings: numeric });
  const standings = ranked.map((r) => {
    const p = players.get(r.name);
    const counted = p.games.filter((g) => roundIndex.get(g.game.round) < count && g.score !== null);
    return Object.assign(p, {
      rank: r.rank,
      points: r.points,
      played: r.played,
      tb: r.tb,
      sb: r.tb.SB,
      // Points after each round.
      progress: rounds
        .slice(0, count)
        .map((name, i) => counted.filter((g) => roundIndex.get(g.game.round) <= i).reduce((sum, g) => sum + g.score, 0)),
    });
  });

  const byRound = rounds.map((name) => ({ name, games: games.filter((g) => g.round === name) }));
  return {
    name: event.name,
    standings,
    rounds: byRound,
    upto: count,
    format,
    order: tieBreaks,
    roundRobin: isRoundRobin(standings, MAX_GRID_PLAYERS),
    players,
  };
}

// Every two players met equally often (at least once), and no more than
// max of them (for a square table).
function isRoundRobin(standings, max) {
  const n = standings.length;
  if (n < 2 || n > max) return false;
  let meetings = -1;
  for (const p of standings) {
    const count = new Map();
    for (const r of p.games) if (r.opponent !== null) count.set(r.opponent, (count.get(r.opponent) ?? 0) + 1);
    if (count.size !== n - 1 || count.has(p.name)) return false;
    for (const c of count.values()) {
      if (meetings < 0) meetings = c;
      else if (c !== meetings) return false;
    }
  }
  return true;
}

/**
 * Round-robin grid: for each player (in standings order) the games against
 * each other player, in round order.
 */
export function crossGrid(tables) {
  return tables.standings.map((p) =>
    tables.standings.map((q) =>
      p === q ? null : p.games.filter((r) => r.opponent === q.name).sort((a, b) => compareRounds(a.game.round, b.game.round)),
    ),
  );
}

/** Player x round: for each player, the games of each round. */
export function roundGrid(tables) {
  return tables.standings.map((p) => tables.rounds.map((round) => p.games.filter((r) => r.game.round === round.name)));
}

/** What the catalogue may tell of a player, by the field of each side. */
const PLAYER_FIELDS = { title: 'Title', rating: 'Elo', fideId: 'FideId', fed: 'Fed', team: 'Team' };

/**
 * Every player of the site: games across its events, points of finished
 * games, and title, rating, FIDE id, federation and team where the
 * catalogue's games tell them (the latest game that does wins). Byes are
 * not players.
 * @param {import('./types.js').Catalogue} catalogue
 */
export function playerIndex(catalogue) {
  const players = new Map();
  for (const g of catalogue.games) {
    const score = whiteScore(g.result);
    for (const [name, color, other] of [
      [g.white, 'w', g.black],
      [g.black, 'b', g.white],
    ]) {
      if (isBye(name)) continue;
      const key = playerKey(name);
      let p = players.get(key);
      if (!p) players.set(key, (p = { name: key, points: 0, played: 0, games: [], events: new Set(), info: {} }));
      const mine = score === null ? null : color === 'w' ? score : 1 - score;
      p.games.push({ game: g, color, score: mine, bye: isBye(other) });
      p.events.add(g.event);
      const side = color === 'w' ? 'white' : 'black';
      for (const [field, suffix] of Object.entries(PLAYER_FIELDS)) {
        const value = g[`${side}${suffix}`];
        if (value !== undefined && value !== null && String(value).trim()) p.info[field] = String(value).trim();
      }
      if (mine !== null) {
        p.points += mine;
        p.played++;
      }
    }
  }
  return [...players.values()].sort((a, b) => a.name.localeCompare(b.name));
}

/** The rating a game's record gives a side, or 0. */
const recordRating = (g, color) => Number(color === 'w' ? g.whiteElo : g.blackElo) || 0;

/**
 * A player's results by event: points of finished games, the average rating
 * of rated opponents, the performance rating (that average plus the FIDE
 * rating difference of the score), and an estimate of the rating change
 * (K 20, or 10 from 2400; the expected score from the rating difference,
 * taken as at most 400).
 * @param {{games: Array<{game: GameEntry, color: 'w'|'b', score: number|null, bye?: boolean}>}} player
 * @param {Map<string,string>} [ratings] rating by player name, when known
 */
export function playerEvents(player, ratings = new Map()) {
  const events = new Map();
  for (const r of player.games) {
    const name = r.game.event;
    if (!events.has(name)) events.set(name, { event: name, points: 0, played: 0, games: 0, rated: [], ratedPoints: 0, change: null });
    const e = events.get(name);
    e.games++;
    if (r.score === null) continue;
    e.points += r.score;
    if (r.bye || forfeitScores(r.game.result)) continue;
    e.played++;
    const other = r.color === 'w' ? r.game.black : r.game.white;
    const theirs = recordRating(r.game, r.color === 'w' ? 'b' : 'w') || Number(ratings.get(playerKey(other))) || 0;
    if (!theirs) continue;
    e.rated.push(theirs);
    e.ratedPoints += r.score;
    const own = recordRating(r.game, r.color) || Number(ratings.get(player.name)) || 0;
    if (own) {
      const diff = Math.max(-400, Math.min(400, own - theirs));
      const k = own >= 2400 ? 10 : 20;
      e.change = (e.change ?? 0) + k * (r.score - 1 / (1 + 10 ** (-diff / 400)));
    }
  }
  return [...events.values()].map((e) => {
    const aro = e.rated.length ? Math.round(e.rated.reduce((a, b) => a + b, 0) / e.rated.length) : null;
    return {
      event: e.event,
      games: e.games,
      played: e.played,
      points: e.points,
      aro,
      performance: aro === null ? null : aro + ratingDifference(e.ratedPoints / e.rated.length),
      change: e.change === null ? null : Math.round(e.change * 10) / 10,
    };
  });
}
