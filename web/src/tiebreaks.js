// Tie-breaks of an individual event, after the rules of the FIDE Handbook
// (C.07, 2023): each player's rounds, then points and the chosen tie-breaks,
// applied one after another to the players still tied.
//
// A round of a player is one of:
//   played   a game with a result over the board;
//   unplayed a bye, a forfeit or an absence, scored as the result says (an
//            absence scores 0). A full-point bye (or a forfeit win) is given
//            by the pairing; the others are voluntary and are cut first;
//   pending  a game not finished yet: it counts for nothing.
// Opponents' scores are adjusted: each of their unplayed rounds counts as a
// draw. A player's own unplayed round counts as a game against a dummy
// opponent whose score is the player's own.

/** The tie-breaks a visitor can choose, with their short and long names. */
export const TIEBREAKS = {
  'BH-C1': { short: 'BH-C1', name: 'Buchholz cut 1' },
  BH: { short: 'BH', name: 'Buchholz' },
  'BH-M1': { short: 'BH-M1', name: 'Median Buchholz' },
  SB: { short: 'SB', name: 'Sonneborn–Berger' },
  DE: { short: 'DE', name: 'Direct encounter' },
  WON: { short: 'Won', name: 'Games won' },
  BWG: { short: 'Won B', name: 'Games won with Black' },
  ARO: { short: 'ARO', name: 'Average rating of opponents' },
  TPR: { short: 'TPR', name: 'Tournament performance rating' },
  PS: { short: 'PS', name: 'Progressive score' },
};

/** The default order for a round-robin and for a Swiss event. */
export const DEFAULT_ORDER = {
  roundRobin: ['DE', 'SB', 'WON', 'BWG'],
  swiss: ['BH-C1', 'BH', 'SB', 'DE', 'WON', 'BWG'],
};

/** The order named by a text such as "BH-C1,SB", unknown names left out. */
export const parseOrder = (text) => [...new Set((text ?? '').split(',').filter((k) => k in TIEBREAKS))];

// Names pairing programs give the missing opponent of a bye.
const BYE = /^\s*(bye|\(bye\)|-+|—|–|no opponent|free|spielfrei)\s*$/i;
export const isBye = (name) => BYE.test(name ?? '');

// Results of a game not played: a forfeit ("+-", "-+", "+:-", "--").
const FORFEIT = { '+-': [1, 0], '+--': [1, 0], '+:-': [1, 0], '-+': [0, 1], '--+': [0, 1], '-:+': [0, 1], '--': [0, 0], '-:-': [0, 0] };
export const forfeitScores = (result) => FORFEIT[(result ?? '').replace(/\s/g, '')] ?? null;

/**
 * The FIDE table of rating differences (B.02 8.1.1) by percentage score
 * 50..100: DP[p - 50] for a score fraction p/100.
 */
const DP = [
  0, 7, 14, 21, 29, 36, 43, 50, 57, 65, 72, 80, 87, 95, 102, 110, 117, 125, 133, 141, 149, 158, 166, 175, 184, 193, 202, 211, 220, 230, 240,
  251, 262, 273, 284, 296, 309, 322, 336, 351, 366, 383, 401, 422, 444, 470, 501, 538, 589, 677, 800,
];

/** The rating difference for a score fraction (0..1), rounded to hundredths first. */
export function ratingDifference(fraction) {
  const p = Math.round(fraction * 100);
  return p >= 50 ? DP[p - 50] : -DP[50 - p];
}

/**
 * Standings of the players after the rounds given.
 * @param {Map<string, Array<{round: number, kind: 'played'|'unplayed'|'pending', opponent?: string, color?: 'w'|'b', points: number, voluntary?: boolean}>>} rounds
 *   each player's rounds (round is the index of the round, 0 first)
 * @param {{order: string[], upto: number, ratings?: Map<string, number>}} options
 *   upto: how many rounds count (from the first)
 * @returns {Array<{name: string, rank: number, points: number, played: number, tb: Object<string, number|null>}>}
 *   best first; players tied on points and every tie-break share a rank
 */
export function rankPlayers(rounds, { order, upto, ratings = new Map() }) {
  const counted = new Map();
  for (const [name, list] of rounds)
    counted.set(
      name,
      list.filter((r) => r.round < upto && r.kind !== 'pending'),
    );
  const points = (name) => counted.get(name).reduce((sum, r) => sum + r.points, 0);
  const score = new Map([...counted.keys()].map((n) => [n, points(n)]));
  // Opponents' scores with each of their unplayed rounds as a draw.
  const adjusted = new Map([...counted].map(([n, list]) => [n, list.reduce((sum, r) => sum + (r.kind === 'played' ? r.points : 0.5), 0)]));

  const players = [...counted.keys()].map((name) => {
    const list = counted.get(name);
    const own = score.get(name);
    const played = list.filter((r) => r.kind === 'played');
    // What each round gives to Buchholz: the opponent's adjusted score, or the dummy's.
    const values = list.map((r) => ({
      value: r.kind === 'played' ? adjusted.get(r.opponent) : own,
      points: r.points,
      voluntary: r.kind === 'unplayed' && r.voluntary,
    }));
    const rated = played.map((r) => ratings.get(r.opponent)).filter((x) => x > 0);
    const aro = rated.length ? Math.round(rated.reduce((a, b) => a + b, 0) / rated.length) : null;
    const ratedPoints = played.filter((r) => ratings.get(r.opponent) > 0).reduce((sum, r) => sum + r.points, 0);
    let running = 0;
    let progressive = 0;
    for (let i = 0; i < upto; i++) {
      running += list.filter((r) => r.round === i).reduce((sum, r) => sum + r.points, 0);
      progressive += running;
    }
    const tb = {
      BH: sum(values.map((v) => v.value)),
      'BH-C1': cut(values, 1, 0),
      'BH-M1': cut(values, 1, 1),
      SB: sum(values.map((v) => v.value * v.points)),
      WON: played.filter((r) => r.points === 1).length,
      BWG: played.filter((r) => r.points === 1 && r.color === 'b').length,
      ARO: aro,
      TPR: aro === null ? null : aro + ratingDifference(ratedPoints / rated.length),
      PS: progressive,
      DE: null,
    };
    return { name, rank: 0, points: own, played: played.length, tb, games: played };
  });

  const ordered = [];
  const split = (group, at) => {
    if (group.length < 2 || at >= order.length) {
      ordered.push(group);
      return;
    }
    const key = order[at];
    if (key === 'DE') directEncounter(group);
    for (const g of groupBy(group, (p) => p.tb[key] ?? -Infinity)) split(g, at + 1);
  };
  for (const g of groupBy(players, (p) => p.points)) split(g, 0);
  const result = [];
  for (const group of ordered) {
    group.sort((a, b) => a.name.localeCompare(b.name));
    const rank = result.length + 1;
    for (const p of group) result.push({ name: p.name, rank, points: p.points, played: p.played, tb: p.tb });
  }
  return result;
}

const sum = (list) => list.reduce((a, b) => a + b, 0);

// Buchholz without its `low` least and `high` greatest values; voluntary
// unplayed rounds are the least, whatever their value.
function cut(values, low, high) {
  const sorted = [...values].sort((a, b) => (b.voluntary ? 1 : 0) - (a.voluntary ? 1 : 0) || a.value - b.value);
  const kept = sorted.slice(low);
  const byValue = kept.map((v) => v.value).sort((a, b) => a - b);
  return sum(byValue.slice(0, Math.max(0, byValue.length - high)));
}

// Groups of equal key, greatest key first.
function groupBy(list, key) {
  const groups = new Map();
  for (const p of list) {
    const k = key(p);
    if (!groups.has(k)) groups.set(k, []);
    groups.get(k).push(p);
  }
  return [...groups.entries()].sort((a, b) => b[0] - a[0]).map(([, g]) => g);
}

// Points among the tied players, when each of them met every other; else
// the tie-break does not separate them (all get 0).
function directEncounter(group) {
  const names = new Set(group.map((p) => p.name));
  const met = new Map(group.map((p) => [p.name, new Set()]));
  for (const p of group) {
    p.tb.DE = 0;
    for (const r of p.games) {
      if (!names.has(r.opponent)) continue;
      met.get(p.name).add(r.opponent);
      p.tb.DE += r.points;
    }
  }
  if (group.some((p) => met.get(p.name).size !== group.length - 1)) for (const p of group) p.tb.DE = 0;
}
