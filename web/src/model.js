// The game model: every position of a game (main line and variations) as an
// immutable node, plus what the move list shows between them. Built once when
// a game is opened; navigation only moves a cursor over it.

import { applyCode, decodeFfen, emptyBoard, fenMoveNumber, fenSideToMove } from './codes.js';
import { deriveMove } from './san.js';
import { parseTags, looksLikeTagSection } from './tags.js';
import { nagGlyph, parseNote } from './annotations.js';

/** @typedef {import('./types.js').Node} Node */
/** @typedef {import('./types.js').RawLine} RawLine */

/**
 * Entries of a move list, in reading order:
 *   {move: nodeId} | {note: Note, node, raw} | {nag: glyph, node, raw} | {variation: Entry[]}
 * where raw is the comment as the game data file holds it.
 * @typedef {{move: number}|{note: import('./types.js').Note, node: number, raw: string}|{nag: string, node: number, raw: string}|{variation: Entry[]}} Entry
 */

/**
 * @param {number} id
 * @param {RawLine} raw the main line from the game data file
 * @returns {{id: number, tags: Map<string,string>, tagList: Array<[string,string]>, nodes: Node[], entries: Entry[], mainLine: number[]}}
 */
export function buildGame(id, raw) {
  const nodes = [];
  const items = raw.items.slice();

  // The first code is the start position (against an empty board) and the
  // first comment before any move is the tag section.
  const startIndex = items.findIndex((it) => 'ply' in it);
  const startBoard = startIndex >= 0 ? applyCode(emptyBoard(), items.splice(startIndex, 1)[0].ply) : emptyBoard();
  let tagList = [];
  const tagAt = items.findIndex((it) => 'comment' in it || 'ply' in it);
  if (tagAt >= 0 && 'comment' in items[tagAt] && looksLikeTagSection(items[tagAt].comment)) {
    tagList = parseTags(items.splice(tagAt, 1)[0].comment);
  }
  const tags = new Map();
  for (const [k, v] of tagList) if (!tags.has(k)) tags.set(k, v);

  const fen = tags.get('FEN');
  const side = fen !== undefined ? fenSideToMove(fen) : 'w';
  const moveNumber = fen !== undefined ? fenMoveNumber(fen) : 1;
  nodes.push(makeNode(0, startBoard, '', side === 'w' ? 'b' : 'w', moveNumber - (side === 'w' ? 1 : 0), [], -1, 0, 0));

  const mainLine = [];
  const entries = buildLine(nodes, items, 0, side, moveNumber, 0, mainLine);
  for (const node of nodes) Object.freeze(node);
  return Object.freeze({ id, tags, tagList, nodes: Object.freeze(nodes), entries, mainLine: [0, ...mainLine] });
}

function makeNode(id, board, san, color, moveNumber, squares, prev, depth, ply) {
  return { id, board, san, color, moveNumber, squares, nags: [], notes: [], marks: [], prev, next: -1, depth, ply };
}

// Adds the nodes of one line and returns its move list entries. `before` is
// the node whose position the line's first move is played from; `side` and
// `number` say who is expected to move, and with which move number.
function buildLine(nodes, items, before, side, number, depth, mainLine) {
  const entries = [];
  let last = before; // the latest node of this line (or the node before it)
  let lastMove = -1; // the latest move node of this line
  let lineStart = true;

  for (const item of items) {
    if ('ply' in item) {
      const from = nodes[last];
      const board = applyCode(from.board, item.ply);
      const m = deriveMove(from.board, board, side);
      if (m.color !== side && m.color === 'w') number++; // a dropped ply: white's turn came again
      const node = makeNode(nodes.length, board, m.san, m.color, number, [m.from, m.to], last, depth, depth ? -1 : mainLine.length + 1);
      nodes.push(node);
      if (!lineStart || depth === 0) nodes[last].next = node.id;
      lineStart = false;
      if (m.color === 'b') number++;
      side = m.color === 'w' ? 'b' : 'w';
      last = lastMove = node.id;
      if (mainLine) mainLine.push(node.id);
      entries.push({ move: node.id });
    } else if ('comment' in item) {
      // Every comment stays an entry with its text as written, so that the
      // game can be written out again as PGN.
      const glyph = lastMove >= 0 ? nagGlyph(item.comment) : null;
      if (glyph) {
        nodes[lastMove].nags.push(glyph);
        entries.push({ nag: glyph, node: lastMove, raw: item.comment });
      } else {
        const note = parseNote(item.comment);
        const at = lastMove >= 0 ? lastMove : depth === 0 ? last : -1;
        if (at >= 0) nodes[at].marks.push(...note.arrows, ...note.squares);
        if (lastMove >= 0 && (note.text || note.clock || note.eval)) nodes[lastMove].notes.push(note);
        entries.push({ note, node: lastMove, raw: item.comment });
      }
    } else if ('variation' in item) {
      // A variation replaces the latest move: it starts from the position in
      // its ffen attribute, with the replaced move's side and number.
      const replaced = lastMove >= 0 ? nodes[lastMove] : null;
      const vSide = replaced ? replaced.color : side;
      const vNumber = replaced ? replaced.moveNumber : number;
      const anchor = replaced ? replaced.prev : last;
      const startBoard = item.variation.ffen ? decodeFfen(item.variation.ffen) : nodes[anchor].board;
      const start =
        nodes[anchor].board.join() === startBoard.join() ? anchor : addStart(nodes, startBoard, anchor, depth + 1, vSide, vNumber);
      const sub = buildLine(nodes, item.variation.items, start, vSide, vNumber, depth + 1, null);
      if (sub.length) entries.push({ variation: sub });
    }
  }
  return entries;
}

// A position of its own for a variation whose start differs from the position
// it hangs on (the converter writes the position before an unplayable move).
function addStart(nodes, board, prev, depth, side, number) {
  const node = makeNode(nodes.length, board, '', side === 'w' ? 'b' : 'w', side === 'w' ? number - 1 : number, [], prev, depth, -1);
  nodes.push(node);
  return node.id;
}
