import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createController } from '../../src/controller.js';

globalThis.requestAnimationFrame ??= (step) => setTimeout(step, 0);

const catalogue = (perFile, games) =>
  `<?xml version="1.0" encoding="UTF-8" ?>\n<chessgames gamesperfile="${perFile}">` +
  games.map((id) => `<game id="${id}" whiteplayer="W${id}" blackplayer="B${id}" result="*"/>`).join('') +
  '</chessgames>';
const gameFile = (ids) => `<gamedata>${ids.map((id) => `<game id="${id}"><ply ffen="x"/></game>`).join('')}</gamedata>`;

// A site switched from 2 games per file to 4 after the page read its catalogue.
function site() {
  const files = new Map([['g/headers.xml', catalogue(2, [1, 2, 3, 4])]]);
  files.set('g/gamedata0.xml', gameFile([1, 2]));
  files.set('g/gamedata1.xml', gameFile([3, 4]));
  const reads = [];
  const load = async (url) => {
    reads.push(url);
    if (!files.has(url)) throw new Error('404 Not Found');
    return files.get(url);
  };
  const relay = () => {
    files.set('g/headers.xml', catalogue(4, [1, 2, 3, 4, 5]));
    files.set('g/gamedata0.xml', gameFile([1, 2, 3, 4]));
    files.set('g/gamedata1.xml', gameFile([5]));
  };
  return { load, reads, relay };
}

test('a game not in the file its catalogue names: the catalogue is read again once', async () => {
  const { load, reads, relay } = site();
  const controller = createController({ folderUrl: 'g/', load, onChange: () => {} });
  await controller.start('#game=1');
  relay();
  await controller.openGame(3);
  assert.equal(controller.state.gameStatus, 'ready', controller.state.gameError);
  assert.equal(controller.state.game.id, 3);
  assert.equal(controller.state.catalogue.gamesPerFile, 4);
  assert.equal(reads.filter((url) => url === 'g/headers.xml').length, 2);

  // A game that is nowhere: one more look, then the error.
  await controller.openGame(9);
  assert.equal(controller.state.gameStatus, 'error');
  assert.equal(reads.filter((url) => url === 'g/headers.xml').length, 3);
});
