// The viewer page: quorvel_gui.html?xmlpath=<games folder> inside the desktop
// app, and vyr_quorvel.htm over the games folder beside it on a web site.

import { createController, initialState } from './controller.js';
import { createApp } from './views/app.js';
import { gamesFolderUrl, xmlPathFromQuery, formatPermalink, parsePermalink, parseViewLink, formatViewLink, isEmbed } from './paths.js';
import { loadText } from './load.js';
import { insideApp, connectBridge } from './bridge.js';
import { liveAllowed, startLive } from './live.js';

const root = document.getElementById('app');
const defaultFolder = document.body.dataset.games ?? '';
const folder = xmlPathFromQuery(location.search) ?? defaultFolder;
const folderUrl = gamesFolderUrl(folder, location.href);
const embed = isEmbed(location.hash);

let render = () => {};
const controller = createController({
  folderUrl,
  load: loadText,
  embed,
  onChange: (state, prev) => {
    render(state, prev);
    if (state.game && !controller.timings.firstBoard) controller.timings.firstBoard = performance.now();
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
  },
});
render = createApp(root, controller, {
  title: document.body.dataset.title || document.title,
  send: insideApp() ? connectBridge() : null,
  embed,
});
render(initialState, initialState);

window.addEventListener('hashchange', () => {
  const link = parsePermalink(location.hash);
  const view = parseViewLink(location.hash);
  if (link) controller.openGame(link.game, link);
  else if (view) controller.showView(view.view, view.event, view.player);
});

// For the browser tests and the benchmark: how long loading took.
window.quorvel = { controller, timings: controller.timings };
controller.start(location.hash);
if (liveAllowed(location.href, insideApp())) startLive(controller, folderUrl, root.querySelector('.topbar'));
