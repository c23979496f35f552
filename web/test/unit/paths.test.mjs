import { test } from 'node:test';
import assert from 'node:assert/strict';
import { gamesFolderUrl, xmlPathFromQuery, parsePermalink } from '../../src/paths.js';

const PAGE = 'file:///usr/lib/quorvel/quorvel_gui.html?xmlpath=x';

test('folder paths become URLs with every segment encoded', () => {
  const cases = [
    [
      '/home/u/.local/share/VYR Projects/Quorvel/1.00/tmp_1/vyr_quorvel_games/',
      'file:///home/u/.local/share/VYR%20Projects/Quorvel/1.00/tmp_1/vyr_quorvel_games/',
    ],
    ['/tmp/a#b+c%d/', 'file:///tmp/a%23b%2Bc%25d/'],
    ['/tmp/no-slash', 'file:///tmp/no-slash/'],
    ['C:/Users/Ann Lee/games/', 'file:///C:/Users/Ann%20Lee/games/'],
    ['C:\\Users\\x\\', 'file:///C:/Users/x/'],
    ['vyr_quorvel_games/', 'file:///usr/lib/quorvel/vyr_quorvel_games/'],
    [null, 'file:///usr/lib/quorvel/'],
  ];
  for (const [path, url] of cases) assert.equal(gamesFolderUrl(path, PAGE), url, String(path));
  assert.equal(
    gamesFolderUrl('vyr_quorvel_games/', 'https://example.org/chess/vyr_quorvel.htm'),
    'https://example.org/chess/vyr_quorvel_games/',
  );
});

test('the xmlpath query keeps "+" and survives a stray "%"', () => {
  assert.equal(xmlPathFromQuery('?xmlpath=%2Fhome%2Fa%20b%2Bc%23d%25%2F'), '/home/a b+c#d%/');
  assert.equal(xmlPathFromQuery('?a=1&xmlpath=/x+y/'), '/x+y/');
  assert.equal(xmlPathFromQuery('?xmlpath=/50%/'), '/50%/');
  assert.equal(xmlPathFromQuery('?other=1'), null);
  assert.deepEqual(parsePermalink('#game=12&ply=7'), { game: 12, ply: 7, node: null });
  assert.equal(parsePermalink('#ply=3'), null);
});
