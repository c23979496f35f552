// The whole viewer: top bar (with the desktop app's commands), catalogue,
// the view tabs, and either a game (header, board, navigation and move list)
// or a tournament view. Embedded, only board, navigation and moves show (the
// list and the event views are not even made).
// render(state, prev) brings the page up to date with a new state.
//
// Keyboard: every region is one tab stop (skip link, commands, search,
// catalogue, view tabs, board, toolbar, text board) with arrow keys inside;
// the focus follows an opened game and never falls back to the page when
// the element holding it goes away. A polite live region speaks the moves.

import { h, replaceChildren } from '../dom.js';
import { COMMANDS, DEFAULT_EVENT } from '../config.js';
import { tagValue } from '../tags.js';
import { createCatalogue, shownResult, playerName } from './catalogue.js';
import { createHeader } from './header.js';
import { createBoard } from './board.js';
import { createToolbar } from './toolbar.js';
import { createMoveList } from './moves.js';
import { createCharts } from './charts.js';
import { createTournament } from './tournament.js';
import { createTextBoard } from './textboard.js';
import { createAnnouncer } from './announcer.js';
import { roving, lineMove } from './roving.js';
import { catalogueEntry } from '../controller.js';
import { boardLabel, changeAnnouncement, SPEECH_MODES } from '../speech.js';
import { VIEW_TITLES } from '../paths.js';
import { getPref, setPref } from '../prefs.js';

// Keys of the board; Left, Right, Home and End also work outside the controls that use arrows.
const PLAY = { ArrowLeft: 'prev', ArrowRight: 'next', Home: 'first', End: 'last', ArrowUp: 'up', ArrowDown: 'down' };
const AT_EDGE = {
  prev: 'Start of the line.',
  first: 'Start of the line.',
  next: 'End of the line.',
  last: 'End of the line.',
  up: 'This is the main line.',
  down: 'No variation further on.',
};
const ARROW_CONTROLS = 'input, textarea, select, [role=tree], [role=tablist], [role=toolbar], [role=grid], [role=application]';
const BOARD_KEYS =
  'Left and Right arrows: previous and next move. Home and End: start and end of the line. ' +
  'Down arrow: into the next variation. Up arrow: back to the line it branches from.';

/**
 * @param {HTMLElement} root
 * @param actions the controller
 * @param {{title: string, send: ((label: string) => void)|null, embed: boolean}} options
 *   title is the site's name, shown unless the site holds a single event
 */
export function createApp(root, actions, { title, send, embed }) {
  const announcer = createAnnouncer();
  let speech = getPref('speech', 'words');
  if (!SPEECH_MODES.includes(speech)) speech = 'words';
  const setSpeech = (mode) => {
    speech = mode;
    setPref('speech', mode);
    announcer.say(`Moves are announced in ${mode === 'san' ? 'SAN' : 'words'}.`);
  };
  // Embedded, the page shows one game: no list, no event views.
  const catalogue = embed ? null : createCatalogue(actions, () => focusMain());
  const header = createHeader();
  const board = createBoard();
  const toolbar = createToolbar(actions, { embeddable: !send && !embed });
  const tournament = embed ? null : createTournament(actions);
  const moves = createMoveList();
  const charts = createCharts(actions);
  const textBoard = createTextBoard({ say: announcer.say, play: (action) => play(action), speech: () => speech, setSpeech });
  const status = h('div', { class: 'status', role: 'alert' });
  // Embedded: who played, the result and the event, and the way to the full site.
  const embedInfo = embed ? h('p', { class: 'embed-info' }) : null;
  let embedShown = '';

  const commands = send
    ? h(
        'div',
        { class: 'commands', role: 'toolbar', 'aria-label': 'Commands' },
        COMMANDS.map((label) =>
          h('button', { type: 'button', class: 'command', 'data-command': label, onclick: () => send(label) }, label),
        ),
      )
    : null;
  const backButton = h('button', { type: 'button', class: 'back', onclick: () => showPanel('list') }, '‹ Games');
  const gameButton = h('button', { type: 'button', class: 'forward', onclick: () => showPanel('game') }, 'Game ›');
  const skipLink = h('a', { class: 'skip-link', href: '#qv-content' }, 'Skip to game');

  // The board is the tab stop of the game: arrow keys play its moves.
  board.el.id = 'qv-board-alt';
  const boardWrap = h(
    'div',
    {
      class: 'board-wrap',
      tabindex: '0',
      role: 'application',
      'aria-label': 'Board and moves',
      'aria-describedby': 'qv-board-alt qv-board-keys',
    },
    board.el,
    h('p', { id: 'qv-board-keys', hidden: true }, BOARD_KEYS),
  );
  const nav = catalogue ? h('nav', { class: 'catalogue', 'aria-label': 'Games list' }, catalogue.el) : null;
  const gameView = h(
    'div',
    { class: 'game-only', role: 'tabpanel', id: 'qv-panel-game', 'aria-labelledby': 'qv-tab-game' },
    header.el,
    h(
      'div',
      { class: 'game-body' },
      h('div', { class: 'board-col' }, boardWrap, charts.bar, toolbar.el, charts.el, textBoard.el),
      h('div', { class: 'moves-col' }, moves.el),
    ),
  );
  const content = h('div', { class: 'game-view', id: 'qv-content' }, embedInfo, tournament?.tabs, gameView, tournament?.el);
  const heading = h('span', { class: 'title-text' }, title);
  const layout = h('main', { class: 'layout' }, nav, content);
  root.append(
    skipLink,
    h(
      'header',
      { class: commands ? 'topbar with-commands' : 'topbar' },
      backButton,
      h('h1', { class: 'title' }, h('span', { class: 'logo', 'aria-hidden': 'true' }, '♞'), heading),
      gameButton,
      commands,
    ),
    status,
    layout,
    announcer.el,
  );
  const commandKeys = commands ? roving(commands, () => [...commands.children], lineMove()) : null;

  /** Moves the focus to the game's board, or to the heading of the view shown. */
  function focusMain() {
    const { view } = actions.state;
    const target = view === 'game' ? boardWrap : document.getElementById('qv-view-title');
    (target ?? tournament?.tabs.querySelector('[aria-selected=true]'))?.focus();
  }
  function showPanel(panel) {
    actions.showPanel(panel);
    if (panel === 'game') focusMain();
    else if (catalogue) (catalogue.tree.hidden ? catalogue.input : catalogue.tree).focus();
  }
  skipLink.addEventListener('click', (e) => {
    e.preventDefault();
    if (actions.state.panel !== 'game') actions.showPanel('game');
    focusMain();
  });

  function play(action) {
    const { game, cursor } = actions.state;
    if (!game) return;
    actions[action]();
    if (actions.state.cursor === cursor) announcer.say(AT_EDGE[action]);
  }
  boardWrap.addEventListener('keydown', (e) => {
    if (e.altKey || e.ctrlKey || e.metaKey || !PLAY[e.key]) return;
    e.preventDefault();
    play(PLAY[e.key]);
  });
  document.addEventListener('keydown', (e) => {
    if (e.defaultPrevented || e.altKey || e.ctrlKey || e.metaKey || actions.state.view !== 'game') return;
    if (!PLAY[e.key] || e.key === 'ArrowUp' || e.key === 'ArrowDown' || e.target.closest?.(ARROW_CONTROLS)) return;
    e.preventDefault();
    play(PLAY[e.key]);
  });
  // One delegated listener for the move list; the focus goes to the board, whose keys go on from there.
  moves.el.addEventListener('click', (e) => {
    const b = e.target.closest('button[data-node]');
    if (!b) return;
    actions.go(Number(b.dataset.node));
    boardWrap.focus({ preventScroll: true });
  });
  // Nothing is announced before the reader does something: not the page's loading.
  let acted = false;
  for (const type of ['keydown', 'pointerdown']) document.addEventListener(type, () => (acted = true), { capture: true, once: true });

  if (embed) document.body.dataset.embed = 'true';
  let named = null;

  function renderEmbedInfo(state, entry, game) {
    const t = game?.tags ?? new Map();
    const white = tagValue(t, 'White') || playerName(entry?.white);
    const black = tagValue(t, 'Black') || playerName(entry?.black);
    const event = tagValue(t, 'Event') || entry?.event || '';
    const result = tagValue(t, 'Result') || shownResult(entry);
    const known = Boolean(game || (entry && !entry.pending));
    const key = known ? [state.gameId, white, black, result, event].join('\n') : `${state.gameStatus}:${state.gameId}`;
    if (key === embedShown) return;
    embedShown = key;
    const href = `${location.pathname}${location.search}#game=${state.gameId}`;
    replaceChildren(
      embedInfo,
      known
        ? h(
            'span',
            { class: 'embed-game', title: `${white} – ${black} ${result}${event ? ` · ${event}` : ''}` },
            h('span', { class: 'embed-players' }, `${white} – ${black}`),
            ' ',
            h('span', { class: 'embed-result' }, result),
            event ? h('span', { class: 'embed-event' }, ` · ${event}`) : null,
          )
        : h('span', { class: 'muted' }, state.gameStatus === 'error' ? '' : 'Loading game…'),
      state.gameId ? [' ', h('a', { class: 'embed-link', href, target: '_blank', rel: 'noopener' }, 'Open on the full site')] : null,
    );
  }

  return function render(state, prev) {
    commandKeys?.sync(); // their tab stop, once the page is shown
    const focused = root.contains(document.activeElement) ? document.activeElement : null;
    document.body.dataset.panel = state.panel;
    document.body.dataset.view = state.view;
    // The page is named after its event when the site holds just one.
    const events = state.catalogue?.events ?? [];
    const name = events.length === 1 && events[0].name !== DEFAULT_EVENT ? events[0].name : title;
    if (name !== named) {
      named = name;
      heading.textContent = name;
      document.title = name;
    }
    const empty = state.status === 'ready' && !state.catalogue.games.length;
    const none = state.status === 'empty';
    status.textContent =
      state.status === 'error' ? state.error : none ? 'No games yet — Open PGN to load a file' : empty ? 'This file holds no games.' : '';
    status.className = none ? 'status info empty-state' : empty ? 'status info' : 'status';
    status.hidden = !status.textContent;
    layout.hidden = none; // nothing converted yet: the empty state alone
    const entry = catalogueEntry(state.catalogue, state.gameId);
    header.render(state.gameStatus === 'ready' ? state.game : null, entry, state.gameStatus, state.gameError);
    const game = state.gameStatus === 'ready' ? state.game : null;
    if (embedInfo) renderEmbedInfo(state, entry, game);
    const node = game?.nodes[state.cursor];
    board.render(
      node ? node.board : Array(64).fill(''),
      state.flipped,
      node?.squares,
      node?.marks,
      boardLabel(node, state.flipped, speech),
    );
    moves.render(game, state.cursor, game ? tagValue(game.tags, 'Result') || shownResult(entry) : '');
    toolbar.render(game, state.cursor, actions.permalink());
    charts.render(game, state.cursor, state.flipped);
    textBoard.render(game, state.cursor, state.flipped);
    tournament?.render(state, actions.permalink());
    gameView.hidden = state.view !== 'game';
    gameButton.hidden = !game && state.view === 'game';
    skipLink.textContent = `Skip to ${VIEW_TITLES[state.view].toLowerCase()}`;
    catalogue?.render(state, prev);
    // What held the focus went away (a view or panel hidden, a list redrawn): the focus goes on to the content.
    if (focused && (!focused.isConnected || !focused.getClientRects().length)) focusMain();
    if (acted) announcer.say(changeAnnouncement(state, prev, speech));
  };
}
