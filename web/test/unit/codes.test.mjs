import { test } from 'node:test';
import assert from 'node:assert/strict';
import { applyCode, decodeFfen, placement, fenSideToMove, fenMoveNumber, squareName } from '../../src/codes.js';

const START = 'rnbqkbnrpppppppp32PPPPPPPPRNBQKBNR';

test('full-board code decodes to the start position', () => {
  assert.equal(placement(decodeFfen(START)), 'rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR');
});

test('update codes skip, set and empty squares', () => {
  const start = decodeFfen(START);
  const cases = [
    ['1.e4', '36P15.', 'rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR'],
    ['white short castling', '60.RK.', 'rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQ1RK1'],
    ['empty code changes nothing', '', 'rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR'],
    ['a code running past h1 stops', '63.5P', 'rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBN1'],
  ];
  for (const [name, code, want] of cases) assert.equal(placement(applyCode(start, code)), want, name);
  assert.equal(start[36], '', 'the board given is not changed');
});

test('a board whose last squares are empty leaves no trace in its code', () => {
  assert.equal(placement(decodeFfen('k62K')), 'k7/8/8/8/8/8/8/7K');
  assert.equal(placement(decodeFfen('4k')), '4k3/8/8/8/8/8/8/8');
  assert.equal(placement(decodeFfen('')), '8/8/8/8/8/8/8/8');
});

test('side to move after a FEN tag follows the converter', () => {
  const cases = [
    ['8/8/8/8/8/8/8/K6k b - - 0 1', 'b'],
    ['8/8/8/8/8/8/8/K6k w - - 0 1', 'w'],
    ['rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1', 'b'],
    ['8/8/8/8/8/8/8/K6k', 'b'], // no side field: black
    ['8/8/8/8/8/8/8/K6k - - aw', 'b'], // "aw" is an en-passant square, not a side
    ['4k3/8/8/8/8/8/8/4K3 w', 'w'],
  ];
  for (const [fen, side] of cases) assert.equal(fenSideToMove(fen), side, fen);
  assert.equal(fenMoveNumber('8/8/8/8/8/8/8/K6k w - - 0 37'), 37);
  assert.equal(fenMoveNumber('8/8/8/8/8/8/8/K6k w'), 1);
  assert.equal(squareName(0), 'a8');
  assert.equal(squareName(63), 'h1');
});
