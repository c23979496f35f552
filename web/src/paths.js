// Where the XML files are. The desktop app passes the games folder as the
// query value "xmlpath" (a local path ending in "/"); the published page uses
// a folder beside it. Every path segment is percent-encoded, so blanks, "#",
// "+" and "%" in folder names reach the file system unchanged.

const encodeSegments = (path) => path.split('/').map(encodeURIComponent).join('/');

/**
 * The "xmlpath" value of a query string, or null. Read by hand rather than
 * with URLSearchParams, which would turn a literal "+" of a path into a blank.
 */
export function xmlPathFromQuery(search) {
  for (const part of search.replace(/^\?/, '').split('&')) {
    const eq = part.indexOf('=');
    if (eq < 0 || part.slice(0, eq) !== 'xmlpath') continue;
    const value = part.slice(eq + 1);
    try {
      return decodeURIComponent(value);
    } catch {
      return value; // a stray "%": take the text as it stands
    }
  }
  return null;
}

/**
 * The URL of the games folder (ending in "/") for a folder path.
 * @param {string|null} folder absolute ("/home/u/games/"), Windows ("C:/games/"),
 *   or relative to the page ("vyr_quorvel_games/"); null or '' is the page's folder
 * @param {string} pageUrl
 */
export function gamesFolderUrl(folder, pageUrl) {
  let path = (folder ?? '').replace(/\\/g, '/');
  if (path && !path.endsWith('/')) path += '/';
  if (/^[A-Za-z]:\//.test(path)) return `file:///${path.slice(0, 2)}${encodeSegments(path.slice(2))}`;
  if (path.startsWith('/')) return `file://${encodeSegments(path)}`;
  if (/^[A-Za-z][A-Za-z0-9+.-]*:/.test(path)) return new URL(path, pageUrl).href;
  return new URL(encodeSegments(path) || './', pageUrl).href;
}

export const headersUrl = (folderUrl) => folderUrl + 'headers.xml';
export const gameDataUrl = (folderUrl, index) => `${folderUrl}gamedata${index}.xml`;

/** Reads "#game=ID&ply=N" (or "&node=K" inside a variation). */
export function parsePermalink(hash) {
  const params = {};
  for (const part of hash.replace(/^#/, '').split('&')) {
    const [k, v] = part.split('=');
    const n = parseInt(v, 10);
    if (k && Number.isInteger(n) && n >= 0) params[k] = n;
  }
  return params.game > 0 ? { game: params.game, ply: params.ply ?? null, node: params.node ?? null } : null;
}

export function formatPermalink(gameId, node) {
  if (!node || node.ply === 0) return `#game=${gameId}`;
  return node.ply > 0 ? `#game=${gameId}&ply=${node.ply}` : `#game=${gameId}&node=${node.id}`;
}

/** The views of the site besides a game. */
export const VIEWS = ['standings', 'crosstable', 'rounds', 'live', 'teams', 'players'];
export const VIEW_TITLES = {
  game: 'Game',
  standings: 'Standings',
  crosstable: 'Crosstable',
  rounds: 'Rounds',
  live: 'Live round',
  teams: 'Teams',
  players: 'Players',
};

/**
 * Reads "#view=standings&event=Name" or "#view=players&player=Name" (names
 * percent-encoded), or null.
 */
export function parseViewLink(hash) {
  const params = new Map();
  for (const part of hash.replace(/^#/, '').split('&')) {
    const eq = part.indexOf('=');
    if (eq < 0) continue;
    try {
      params.set(part.slice(0, eq), decodeURIComponent(part.slice(eq + 1)));
    } catch {
      params.set(part.slice(0, eq), part.slice(eq + 1));
    }
  }
  const view = params.get('view');
  if (!VIEWS.includes(view)) return null;
  return { view, event: params.get('event') ?? null, player: view === 'players' ? (params.get('player') ?? null) : null };
}

export function formatViewLink(view, event, player = null) {
  if (view === 'players') return player ? `#view=players&player=${encodeURIComponent(player)}` : '#view=players';
  return event === null || event === undefined ? `#view=${view}` : `#view=${view}&event=${encodeURIComponent(event)}`;
}

/** Whether the page is shown as an embedded game ("#game=ID&embed"). */
export const isEmbed = (hash) => /^#?(.*&)?embed(&|=|$)/.test(hash);
