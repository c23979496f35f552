// Live pages: a published page follows an event while its games are being
// played. Every 10 s, and only while the page is visible, it asks again for
// the catalogue (catalogue.xml, or headers.xml on a site without pages), the
// open game's data file and those of the live round's boards with conditional
// requests (a server answers 304 when nothing changed), and hands what changed
// to the controller. A "Live" mark shows the time of the last change. Never from
// file:// pages or inside the desktop app, whose files do not change under it.

import { h } from './dom.js';
import { gameDataUrl, headersUrl } from './paths.js';
import { gameFileIndex } from './headers.js';
import { catalogueIndexUrl } from './pages.js';

export const LIVE_POLL_MS = 10000;

/** Whether a page at this address should follow its games. */
export function liveAllowed(pageUrl, insideApp) {
  return !insideApp && /^https?:$/.test(new URL(pageUrl).protocol);
}

/**
 * A conditional GET: resolves to the new text, or null when unchanged.
 * `seen` keeps the validators (ETag, Last-Modified) of each URL.
 */
export async function fetchIfChanged(url, seen, fetchImpl = fetch) {
  const known = seen.get(url);
  const headers = {};
  if (known?.etag) headers['If-None-Match'] = known.etag;
  if (known?.modified) headers['If-Modified-Since'] = known.modified;
  const response = await fetchImpl(url, { headers, cache: 'no-store' });
  if (response.status === 304) return null;
  if (!response.ok) throw new Error(`${response.status} ${response.statusText}`.trim());
  const text = await response.text();
  const etag = response.headers.get('ETag');
  let modified = response.headers.get('Last-Modified');
  // A date within a second of the answer is weak: the file may change again
  // in that same second, and a server comparing dates would then say 304.
  const date = Date.parse(response.headers.get('Date') ?? '');
  if (modified && !(Date.parse(modified) < date - 1000)) modified = null;
  seen.set(url, { etag, modified });
  // Without validators every answer looks new: compare with what was read.
  if (known && known.text === text) return null;
  seen.get(url).text = text;
  return text;
}

/**
 * Starts following. Returns the mark element (already placed in `host`).
 * @param controller the viewer's controller (state, update)
 * @param {string} folderUrl the games folder
 * @param {HTMLElement} host where the "Live" mark goes
 */
export function startLive(controller, folderUrl, host) {
  const mark = h('span', { class: 'live', hidden: true, role: 'status' });
  host.append(mark);
  const seen = new Map();
  let timer = 0;
  let busy = false;

  const showChange = () => {
    const time = new Date().toLocaleTimeString([], { hour: '2-digit', minute: '2-digit', second: '2-digit' });
    mark.textContent = `Live · updated ${time}`;
    mark.hidden = false;
  };

  const poll = async () => {
    const state = controller.state;
    if (busy || document.visibilityState !== 'visible' || state.status !== 'ready') return;
    busy = true;
    try {
      // The catalogue first: the game files it names are on the server before it.
      // A file's first answer only sets the baseline of later polls.
      // A catalogue in pages is followed by its small index, which names the
      // pages to read again; headers.xml only where there are no pages.
      let changed = false;
      const paged = Boolean(state.catalogue?.paged);
      const catalogueUrl = paged ? catalogueIndexUrl(folderUrl) : headersUrl(folderUrl);
      const known = seen.has(catalogueUrl);
      const text = await fetchIfChanged(catalogueUrl, seen);
      if (text !== null && known) {
        await controller.update(paged ? { index: text } : { headers: text });
        changed = true;
      } else if (text !== null && !paged) controller.update({ headers: text });
      // The open game's file, and those of the boards a view shows.
      const game = controller.state.game;
      const indexes = new Set(controller.watchedFiles?.() ?? []);
      if (game) indexes.add(gameFileIndex(game.id, controller.state.catalogue.gamesPerFile));
      for (const fileIndex of indexes) {
        const fileUrl = gameDataUrl(folderUrl, fileIndex);
        const knownFile = seen.has(fileUrl);
        const fileText = await fetchIfChanged(fileUrl, seen);
        if (fileText !== null) {
          controller.update({ fileIndex, fileText });
          changed = changed || knownFile;
        }
      }
      if (changed) showChange();
      else if (!mark.textContent) mark.textContent = 'Live';
      mark.hidden = false;
    } catch {
      // A failed poll is tried again at the next one.
    } finally {
      busy = false;
    }
  };

  const schedule = () => {
    clearInterval(timer);
    timer = document.visibilityState === 'visible' ? setInterval(poll, LIVE_POLL_MS) : 0;
  };
  document.addEventListener('visibilitychange', () => {
    schedule();
    if (document.visibilityState === 'visible') poll();
  });
  schedule();
  return mark;
}
