// Tournament tables of one event, from the catalogue alone (players, result
// and round of each game): standings with the Sonneborn-Berger tie-break, a
// crosstable (player x player for a round-robin, player x round otherwise),
// the rounds with their pairings, and the index of every player of the site.
// A game whose result is not 1-0, 0-1 or 1/2-1/2 is unfinished: it is shown
// but neither scores nor counts as played.

import { MISSING_TAG } from './config.js';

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

/** The round a round name belongs to: "3.2" (round 3, board 2) is round 3. */
export function roundKey(name) {
  const m = /^\s*(\d+)\.\d+\s*$/.exec(name ?? '');
  return m ? String(Number(m[1])) : (name ?? '').trim();
}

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

/**
 * Everything the event's tables need.
 * @param {{name: string, rounds: Array<{name: string, games: GameEntry[]}>}} event
 * @param {Map<string,string>} [ratings] rating by player name, when known
 */
export function eventTables(event, ratings = new Map()) {
  const players = new Map();
  const player = (name) => {
    let p = players.get(name);
    if (!p) {
      p = { name, rating: ratings.get(name) ?? '', points: 0, played: 0, sb: 0, rank: 0, games: [] };
      players.set(name, p);
    }
    return p;
  };
  const games = [];
  for (const round of event.rounds) {
    for (const g of round.games) {
      const white = player(playerKey(g.white));
      const black = player(playerKey(g.black));
      const score = whiteScore(g.result);
      const game = { id: g.id, round: roundKey(round.name), white: white.name, black: black.name, score };
      games.push(game);
      white.games.push({ game, color: 'w', opponent: black.name, score });
      black.games.push({ game, color: 'b', opponent: white.name, score: score === null ? null : 1 - score });
      if (score !== null) {
        white.points += score;
        black.points += 1 - score;
        white.played++;
        black.played++;
      }
    }
  }
  for (const p of players.values()) {
    for (const r of p.games) if (r.score !== null) p.sb += r.score * players.get(r.opponent).points;
  }
  const standings = [...players.values()].sort((a, b) => b.points - a.points || b.sb - a.sb || a.name.localeCompare(b.name));
  standings.forEach((p, i) => {
    const prev = standings[i - 1];
    p.rank = prev && prev.points === p.points && prev.sb === p.sb ? prev.rank : i + 1;
  });

  const rounds = [...new Set(games.map((g) => g.round))].sort(compareRounds);
  const byRound = rounds.map((name) => ({ name, games: games.filter((g) => g.round === name) }));
  return { name: event.name, standings, rounds: byRound, roundRobin: isRoundRobin(standings), players };
}

// Every two players met equally often (at least once), and few enough of
// them for a square table.
function isRoundRobin(standings) {
  const n = standings.length;
  if (n < 2 || n > MAX_GRID_PLAYERS) return false;
  let meetings = -1;
  for (const p of standings) {
    const count = new Map();
    for (const r of p.games) count.set(r.opponent, (count.get(r.opponent) ?? 0) + 1);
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

/**
 * Every player of the site: games across its events, points of finished games.
 * @param {import('./types.js').Catalogue} catalogue
 */
export function playerIndex(catalogue) {
  const players = new Map();
  for (const g of catalogue.games) {
    const score = whiteScore(g.result);
    for (const [name, color] of [
      [playerKey(g.white), 'w'],
      [playerKey(g.black), 'b'],
    ]) {
      let p = players.get(name);
      if (!p) players.set(name, (p = { name, points: 0, played: 0, games: [], events: new Set() }));
      const mine = score === null ? null : color === 'w' ? score : 1 - score;
      p.games.push({ game: g, color, score: mine });
      p.events.add(g.event);
      if (mine !== null) {
        p.points += mine;
        p.played++;
      }
    }
  }
  return [...players.values()].sort((a, b) => a.name.localeCompare(b.name));
}
