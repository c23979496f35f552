// Moves and positions spoken, the text board's answers, and moving between
// variations, over games read from the fixture files.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { findGameElement, parseGameElement } from '../../src/gamedata.js';
import { buildGame } from '../../src/model.js';
import { sanWords, moveAnnouncement, boardLabel, changeAnnouncement } from '../../src/speech.js';
import { runCommand, squareIndex } from '../../src/boardtext.js';
import { nextVariation, replacedMove } from '../../src/lines.js';
import { decodeFfen } from '../../src/codes.js';

const FIXTURES = join(import.meta.dirname, '..', 'fixtures', 'games');
const fixture = (file, id) => buildGame(id, parseGameElement(findGameElement(readFileSync(join(FIXTURES, file), 'utf8'), id)));
const sanOf = (game) => (id) => (id < 0 ? null : game.nodes[id].san || '(start)');

test('SAN in words', () => {
  for (const [san, words] of [
    ['e4', 'pawn to e4'],
    ['Nf3', 'knight to f3'],
    ['Nxf3+', 'knight takes f3, check'],
    ['exd5', 'e pawn takes d5'],
    ['Nbd7', 'knight from b to d7'],
    ['R1e2', 'rook from 1 to e2'],
    ['Qh4xe1#', 'queen from h4 takes e1, checkmate'],
    ['e8=Q', 'pawn to e8, promotes to queen'],
    ['exd8=N+', 'e pawn takes d8, promotes to knight, check'],
    ['O-O', 'castles kingside'],
    ['O-O-O+', 'castles queenside, check'],
    ['--', 'null move'],
    ['Ng1–f3', 'knight from g1 to f3'], // named by its squares: no legal move explained it
    ['e2×d3', 'pawn from e2 takes d3'],
    ['N@e4', 'knight dropped on e4'],
    ['a8 b7', 'a8 b7'], // nothing to read: said as written
  ]) {
    assert.equal(sanWords(san), words, san);
  }
});

test('a move is announced with its number, side, glyphs and comment; entering and leaving variations is said', () => {
  const game = fixture('gamedata1.xml', 3); // from a FEN: 40... Kd8 41. a3! {quick} Kc7 42. Ke2
  const [start, kd8, a3] = game.mainLine;
  assert.equal(moveAnnouncement(game, a3, kd8, 'words'), '41, White: pawn to a3, good move. quick');
  assert.equal(moveAnnouncement(game, a3, kd8, 'san'), '41, White: a3!. quick');
  assert.equal(moveAnnouncement(game, kd8, start, 'words'), '40, Black: king to d8.');
  assert.equal(moveAnnouncement(game, start, kd8, 'words'), 'Start of the game, Black to move.');

  const five = fixture('gamedata2.xml', 5); // 1. Nf3 Nf6 (1... d5 2. g3 (2. d4)) 2. g3
  const d5 = five.nodes.find((n) => n.san === 'd5').id;
  const d4 = five.nodes.find((n) => n.san === 'd4').id;
  assert.equal(moveAnnouncement(five, d5, five.mainLine[1], 'words'), 'Variation. 1, Black: pawn to d5.');
  assert.equal(moveAnnouncement(five, five.mainLine[1], d5, 'san'), 'Main line. 1, White: Nf3.');
  assert.equal(moveAnnouncement(five, d5, d4, 'san'), 'Back in the variation. 1, Black: d5.');
});

test("the drawn board's text alternative names the side to move and the last move, never the pieces", () => {
  const game = fixture('gamedata1.xml', 4);
  assert.equal(boardLabel(game.nodes[0], false, 'words'), 'Board: White to move. Start position.');
  assert.equal(
    boardLabel(game.nodes[game.mainLine.at(-1)], true, 'words'),
    'Board, seen from Black: Black to move. Last move 4, White: queen takes f7, checkmate.',
  );
  assert.equal(boardLabel(game.nodes[1], false, 'san'), 'Board: Black to move. Last move 1, White: e4.');
  assert.equal(boardLabel(null, false, 'words'), 'Board: no game');
});

test('what the live region says when the state changes', () => {
  const game = fixture('gamedata1.xml', 4);
  const base = { view: 'game', eventName: null, gameStatus: 'ready', game, cursor: 0 };
  const cases = [
    ['a view shown', { ...base, view: 'standings', eventName: 'Linares 2002' }, base, 'Standings, Linares 2002'],
    ['another event', { ...base, view: 'crosstable', eventName: 'B' }, { ...base, view: 'crosstable', eventName: 'A' }, 'Crosstable, B'],
    ['players, of no event', { ...base, view: 'players', eventName: 'A' }, base, 'Players'],
    ['nothing new', { ...base, view: 'rounds', eventName: 'A' }, { ...base, view: 'rounds', eventName: 'A' }, ''],
    ['a game opened', base, { ...base, gameStatus: 'loading', game: null }, 'Game: Gus – Hal, 1-0.'],
    ['a game opened at a move', { ...base, cursor: 2 }, { ...base, game: null }, 'Game: Gus – Hal, 1-0. 1, Black: pawn to e5.'],
    ['back from a view', base, { ...base, view: 'standings' }, 'Game: Gus – Hal, 1-0.'],
    ['a move', { ...base, cursor: 1 }, base, '1, White: pawn to e4.'],
    ['still loading', { ...base, gameStatus: 'loading', game: null }, base, ''],
    ['flipped only', base, base, ''],
  ];
  for (const [name, state, prev, said] of cases) assert.equal(changeAnnouncement(state, prev, 'words'), said, name);
});

test("the text board's commands", () => {
  const game = fixture('gamedata1.xml', 3);
  const end = game.mainLine.at(-1); // 42. Ke2, clock only on 41. a3
  const italian = fixture('gamedata1.xml', 4);
  const mate = italian.mainLine.at(-1);
  const cases = [
    [italian, 0, 'p N', 'Knights: white b1, g1; black b8, g8.'],
    [italian, mate, 'p n', 'Knights: white b1, g1; black c6, f6.'],
    [italian, mate, 'P  q', 'Queens: white f7; black d8.'],
    [game, end, 'p q', 'No queens.'],
    [game, end, 'p P', 'Pawns: white a3; black none.'],
    [italian, 0, 's e', 'e-file: e8 black king, e7 black pawn, e6 to e3 empty, e2 white pawn, e1 white king.'],
    [italian, mate, 's 4', 'Rank 4: a4 to b4 empty, c4 white bishop, d4 empty, e4 white pawn, f4 to h4 empty.'],
    [game, end, 's h', 'h-file: h8 to h1 empty.'],
    [italian, mate, 'F7', 'f7, white queen'],
    [italian, mate, 'l', 'Last move 4, White: queen takes f7, checkmate. Black to move.'],
    [game, end, 't', 'Clocks: White 0:01:02, Black not recorded.'],
    [italian, mate, 't', 'No clock times up to this move.'],
    [null, 0, 'l', 'No game is shown.'],
    [italian, 0, 'x', `Unknown command "x". ${runCommand('h', null, 0, 'words')}`],
    [italian, 0, '  ', ''],
  ];
  for (const [g, cursor, command, answer] of cases) assert.equal(runCommand(command, g, cursor, 'words'), answer, command);
  assert.equal(squareIndex('a8'), 0);
  assert.equal(squareIndex('h1'), 63);
});

test('down goes into the next variation, up back to the move it replaces', () => {
  const game = fixture('gamedata2.xml', 5); // 1. Nf3 Nf6 (1... d5 2. g3 (2. d4)) 2. g3
  const san = sanOf(game);
  const id = (s, depth) => game.nodes.find((n) => n.san === s && n.depth === depth).id;
  const cases = [
    // from, next variation, replaced move
    [0, 'd5', null],
    [id('Nf6', 0), 'd5', null],
    [id('d5', 1), 'd4', 'Nf6'],
    [id('g3', 1), 'd4', 'Nf6'],
    [id('d4', 2), null, 'g3'],
    [id('g3', 0), null, null],
  ];
  for (const [from, down, up] of cases) {
    assert.equal(san(nextVariation(game, from)), down, `down from ${san(from)}`);
    assert.equal(san(replacedMove(game, from)), up, `up from ${san(from)}`);
  }
  assert.equal(replacedMove(game, id('d4', 2)), id('g3', 1), 'the variation inside the variation returns to its own line');
});

test('a variation from a position of its own: down reaches its start, up leaves it', () => {
  // 1. e4 e5, and a variation written from the start position: (1. d4)
  const start = 'rnbqkbnrpppppppp32PPPPPPPPRNBQKBNR';
  const element =
    `<game id="1"><plies type="ffenu">${start} 36P15. 12.15p </plies>` +
    `<variation ffen="${start}"><plies type="ffenu">35P15. </plies></variation></game>`;
  const game = buildGame(1, parseGameElement(element));
  const d4 = game.nodes.find((n) => n.san === 'd4');
  const own = game.nodes[d4.prev];
  assert.equal(own.san, '', 'the variation starts at a node of its own');
  assert.deepEqual(own.board, decodeFfen(start));
  assert.equal(nextVariation(game, game.mainLine[1]), own.id);
  assert.equal(sanOf(game)(replacedMove(game, d4.id)), 'e5');
  assert.equal(sanOf(game)(replacedMove(game, own.id)), 'e5');
});
