// The viewer page: quorvel_gui.html?xmlpath=<games folder> inside the desktop
// app, and vyr_quorvel.htm over the games folder beside it on a web site.

import { createController, initialState } from './controller.js';
import { createApp } from './views/app.js';
import { gamesFolderUrl, xmlPathFromQuery, formatPermalink, parsePermalink, parseViewLink, formatViewLink, isEmbed } from './paths.js';
import { loadText } from './load.js';
import { insideApp, connectBridge } from './bridge.js';
import { liveAllowed, startLive } from './live.js';

const FIRST_DRAW_WAIT_MS = 300;
const root = document.getElementById('app');
const defaultFolder = document.body.dataset.games ?? '';
const folder = xmlPathFromQuery(location.search) ?? defaultFolder;
const folderUrl = gamesFolderUrl(folder, location.href);
const embed = isEmbed(location.hash);

// The reads the page's first script started are taken once; later reads
// (a live page's polls) go to the server again.
const early = globalThis.quorvelEarlyReads ?? new Map();
const load = (url) => {
  const p = early.get(url);
  early.delete(url);
  return p ?? loadText(url);
};

let render = () => {};
// What the page shows: the state last drawn. A change the user made (a key,
// a click, typing) is drawn at once, so that the focus can follow it, and so
// is a game once it is read (the reader waits for it, and the next frame then
// shows it); other changes that arrive with files are drawn together in the
// next frame.
let drawn = null; // nothing yet: the page's own "Loading games…", the app hidden
let queued = false;
const draw = () => {
  queued = false;
  const state = controller.state;
  const prev = drawn ?? initialState;
  if (state === drawn) return;
  drawn = state;
  render(state, prev);
  // For the browser tests and the benchmark: when things were drawn.
  const { timings } = controller;
  if (state.game && !timings.firstBoard) timings.firstBoard = performance.now();
  if (state.game && timings.gameRead) {
    timings.gameShown = performance.now() - timings.gameRead;
    timings.gameRead = 0;
  }
  if (timings.catalogueReady && !timings.catalogueShown) timings.catalogueShown = performance.now();
  // Keep the address a permalink to the game and move, or the view, shown.
  let hash = null;
  if (state.view !== 'game') {
    if (state.view !== prev.view || state.eventName !== prev.eventName || state.player !== prev.player) {
      hash = formatViewLink(state.view, state.eventName, state.player);
    }
  } else if (state.game && (state.game !== prev.game || state.cursor !== prev.cursor || state.view !== prev.view)) {
    hash = formatPermalink(state.game.id, state.game.nodes[state.cursor]) + (embed ? '&embed' : '');
  }
  if (hash !== null && location.hash !== hash) history.replaceState(null, '', hash);
};
const queueDraw = () => {
  if (queued) return;
  queued = true;
  requestAnimationFrame(() => queued && draw());
  setTimeout(() => queued && draw(), 100); // a page in the background draws no frames
};
const controller = createController({
  folderUrl,
  load,
  embed,
  onChange: () => {
    if (!drawn) return; // the first drawing waits for the start, below
    if (globalThis.event instanceof UIEvent || controller.state.game !== drawn.game) draw();
    else queueDraw();
  },
});
render = createApp(root, controller, {
  title: document.body.dataset.title || document.title,
  send: insideApp() ? connectBridge() : null,
  embed,
});

window.addEventListener('hashchange', () => {
  const link = parsePermalink(location.hash);
  const view = parseViewLink(location.hash);
  if (link) controller.openGame(link.game, link);
  else if (view) controller.showView(view.view, view.event, view.player);
});

// For the browser tests and the benchmark: how long loading took, and the state drawn.
window.quorvel = {
  controller,
  timings: controller.timings,
  get shown() {
    return drawn;
  },
};
// The whole page is drawn once the files it shows first are in (their
// reads started with the page), or after FIRST_DRAW_WAIT_MS with what is
// there and "Loading…" where the rest goes: one drawing rather than a
// skeleton drawn and redrawn at once.
const started = controller.start(location.hash);
Promise.race([started.catch(() => {}), new Promise((resolve) => setTimeout(resolve, FIRST_DRAW_WAIT_MS))]).finally(() => {
  if (drawn) return;
  document.querySelector('.page-loading')?.remove();
  root.hidden = false;
  draw();
});
if (liveAllowed(location.href, insideApp())) startLive(controller, folderUrl, root.querySelector('.topbar'));
