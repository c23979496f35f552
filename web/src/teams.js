// Team standings of an event whose games name each player's team: the games
// of a round between two teams make a match; a match won (more board points)
// gives 2 match points, a drawn one 1. A match counts once all its games are
// finished; until then it shows its board points so far.

import { roundBoard, compareRounds, whiteScore } from './tournament.js';
import { forfeitScores } from './tiebreaks.js';

/** @typedef {import('./types.js').GameEntry} GameEntry */

const teamOf = (name) => (name ?? '').trim();

/**
 * @param {GameEntry[]} games the event's games (with whiteTeam and blackTeam where known)
 * @returns {{teams: Array<{name: string, rank: number, matchPoints: number, boardPoints: number, played: number, won: number, drawn: number, lost: number}>,
 *   rounds: Array<{name: string, matches: Array<{home: string, away: string, homePoints: number, awayPoints: number, finished: boolean, games: GameEntry[]}>}>}|null}
 *   null when no game names the teams of both sides
 */
export function teamTables(games) {
  const matches = new Map(); // round + the two teams -> match
  for (const g of games) {
    const white = teamOf(g.whiteTeam);
    const black = teamOf(g.blackTeam);
    if (!white || !black || white === black) continue;
    const { round, board } = roundBoard(g.round);
    // The white team of the match's first game in the file is the home team.
    const pair = [white, black].sort().join('\u0000');
    const key = `${round}\u0000${pair}`;
    if (!matches.has(key)) matches.set(key, { round, home: white, away: black, homePoints: 0, awayPoints: 0, finished: true, games: [] });
    const m = matches.get(key);
    m.games.push({ ...g, board });
    const forfeit = forfeitScores(g.result);
    const score = forfeit ? forfeit[0] : whiteScore(g.result);
    if (score === null) {
      m.finished = false;
      continue;
    }
    const [w, b] = forfeit ?? [score, 1 - score];
    if (white === m.home) {
      m.homePoints += w;
      m.awayPoints += b;
    } else {
      m.homePoints += b;
      m.awayPoints += w;
    }
  }
  if (!matches.size) return null;

  const teams = new Map();
  const team = (name) =>
    teams.get(name) ?? teams.set(name, { name, rank: 0, matchPoints: 0, boardPoints: 0, played: 0, won: 0, drawn: 0, lost: 0 }).get(name);
  for (const m of matches.values()) {
    m.games.sort((a, b) => (a.board ?? 0) - (b.board ?? 0) || a.id - b.id);
    const [home, away] = [team(m.home), team(m.away)];
    home.boardPoints += m.homePoints;
    away.boardPoints += m.awayPoints;
    if (!m.finished) continue;
    home.played++;
    away.played++;
    const diff = m.homePoints - m.awayPoints;
    for (const [t, sign] of [
      [home, 1],
      [away, -1],
    ]) {
      const d = diff * sign;
      if (d > 0) t.won++;
      else if (d < 0) t.lost++;
      else t.drawn++;
      t.matchPoints += d > 0 ? 2 : d === 0 ? 1 : 0;
    }
  }
  const ranked = [...teams.values()].sort(
    (a, b) => b.matchPoints - a.matchPoints || b.boardPoints - a.boardPoints || a.name.localeCompare(b.name),
  );
  ranked.forEach((t, i) => {
    const prev = ranked[i - 1];
    t.rank = prev && prev.matchPoints === t.matchPoints && prev.boardPoints === t.boardPoints ? prev.rank : i + 1;
  });
  const roundNames = [...new Set([...matches.values()].map((m) => m.round))].sort(compareRounds);
  return {
    teams: ranked,
    rounds: roundNames.map((name) => ({ name, matches: [...matches.values()].filter((m) => m.round === name) })),
  };
}
