// Moves and positions as a person reads them aloud: "12, Black: knight takes
// f3, check". Used by the live region, the board's text alternative and the
// text board. Either in words or in SAN, as the reader chose.

import { tagValue } from './tags.js';
import { VIEW_TITLES } from './paths.js';

/** How moves are spoken: 'words' ("knight takes f3") or 'san' ("Nxf3"). */
export const SPEECH_MODES = ['words', 'san'];

export const PIECE_NAMES = { k: 'king', q: 'queen', r: 'rook', b: 'bishop', n: 'knight', p: 'pawn' };
const SIDE = { w: 'White', b: 'Black' };

const GLYPH_WORDS = {
  '!': 'good move',
  '?': 'mistake',
  '!!': 'brilliant move',
  '??': 'blunder',
  '!?': 'interesting move',
  '?!': 'dubious move',
  '□': 'only move',
  '=': 'equal position',
  '∞': 'unclear position',
  '⩲': 'White is slightly better',
  '⩱': 'Black is slightly better',
  '±': 'White is better',
  '∓': 'Black is better',
  '+−': 'White is winning',
  '−+': 'Black is winning',
  N: 'novelty',
};

/** "white knight" for a piece letter (PNBRQK white, pnbrqk black). */
export function pieceWords(letter) {
  return `${letter === letter.toUpperCase() ? 'white' : 'black'} ${PIECE_NAMES[letter.toLowerCase()]}`;
}

// A move from a whole square ("Qh4xe1", and the viewer's own names for moves
// no legal move explains: "Ng1–f3", "e2×d3"), plain SAN, and a dropped piece.
const LONG = /^([KQRBN])?([a-h][1-8])([–×x-])([a-h][1-8])(?:=([QRBN]))?([+#]*)$/;
const SAN = /^([KQRBN])?([a-h])?([1-8])?([x×:])?([a-h][1-8])(?:=?([QRBN]))?([+#]*)$/;
const DROP = /^([KQRBNP])@([a-h][1-8])$/;
const piece = (letter) => PIECE_NAMES[(letter || 'p').toLowerCase()];
const ending = (promotion, check) =>
  (promotion ? `, promotes to ${piece(promotion)}` : '') + (check.includes('#') ? ', checkmate' : check ? ', check' : '');

/** A move's SAN in words: "Nxf3+" -> "knight takes f3, check". Unknown text stays as it is. */
export function sanWords(san) {
  const castle = /^([O0]-[O0](-[O0])?)([+#]*)$/.exec(san);
  if (castle) return `castles ${castle[2] ? 'queenside' : 'kingside'}${ending('', castle[3])}`;
  if (san === '--' || san === 'Z0') return 'null move';
  let m = LONG.exec(san);
  if (m) return `${piece(m[1])} from ${m[2]} ${m[3] === '×' || m[3] === 'x' ? 'takes' : 'to'} ${m[4]}${ending(m[5], m[6])}`;
  m = SAN.exec(san);
  if (m) {
    const [, letter, file, rank, capture, to, promotion, check] = m;
    const name = !letter && file && capture ? `${file} pawn` : piece(letter);
    const from = letter && (file || rank) ? ` from ${file ?? ''}${rank ?? ''}` : '';
    return `${name}${from} ${capture ? 'takes' : 'to'} ${to}${ending(promotion, check)}`;
  }
  m = DROP.exec(san);
  if (m) return `${piece(m[1])} dropped on ${m[2]}`;
  return san;
}

/** The move of a node, with its glyphs: "Nxf3+!" or "knight takes f3, check, good move". */
export function moveText(node, mode) {
  if (mode === 'san') return node.san + node.nags.join('');
  return [sanWords(node.san), ...node.nags.map((g) => GLYPH_WORDS[g]).filter(Boolean)].join(', ');
}

/** "12, Black: knight takes f3, check". */
export function moveName(node, mode) {
  return `${node.moveNumber}, ${SIDE[node.color]}: ${moveText(node, mode)}`;
}

/** The side to move in the position of a node. */
export const sideToMove = (node) => (node.color === 'w' ? 'Black' : 'White');

/**
 * What the live region says when the shown position changes from node `from`
 * to node `to` of a game: the move, whether a variation was entered or left,
 * and the move's comments.
 */
export function moveAnnouncement(game, to, from, mode) {
  const node = game.nodes[to];
  const before = game.nodes[from];
  let line = '';
  if (before && node.depth > before.depth) line = 'Variation. ';
  else if (before && node.depth < before.depth) line = node.depth === 0 ? 'Main line. ' : 'Back in the variation. ';
  if (!node.san) return `${line}${to === 0 ? 'Start of the game' : 'Start of the variation'}, ${sideToMove(node)} to move.`;
  const notes = node.notes.map((n) => n.text).filter(Boolean);
  return `${line}${moveName(node, mode)}.${notes.length ? ' ' + notes.join(' ') : ''}`;
}

/** The drawn board's text alternative: the side to move and the last move. */
export function boardLabel(node, flipped, mode) {
  if (!node) return 'Board: no game';
  const seen = flipped ? ', seen from Black' : '';
  const last = node.san ? ` Last move ${moveName(node, mode)}.` : ' Start position.';
  return `Board${seen}: ${sideToMove(node)} to move.${last}`;
}

/** "Game: Ann – Bob, 1-0". */
export function gameTitle(game) {
  const tag = (name, fallback) => tagValue(game.tags, name) || fallback;
  return `Game: ${tag('White', '?')} – ${tag('Black', '?')}, ${tag('Result', '*')}`;
}

/**
 * What the live region says after the viewer's state changed from `prev` to
 * `state`: a view shown ("Standings, Linares 2002"), a game opened, a move
 * played; '' when nothing worth saying changed.
 */
export function changeAnnouncement(state, prev, mode) {
  if (state.view !== 'game') {
    if (state.view === prev.view && state.eventName === prev.eventName) return '';
    return state.view === 'players' || !state.eventName ? VIEW_TITLES[state.view] : `${VIEW_TITLES[state.view]}, ${state.eventName}`;
  }
  const game = state.gameStatus === 'ready' ? state.game : null;
  if (!game) return '';
  const before = prev.gameStatus === 'ready' && prev.view === 'game' && prev.game?.id === game.id ? prev.cursor : null;
  if (before === null) return `${gameTitle(game)}.${state.cursor ? ' ' + moveAnnouncement(game, state.cursor, -1, mode) : ''}`;
  return state.cursor !== before ? moveAnnouncement(game, state.cursor, before, mode) : '';
}
