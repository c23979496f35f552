// The first script of the viewer page, run while the rest of the page is
// still being parsed: it starts the reads a visit needs first, so that they
// travel beside the page instead of after it. main.js takes each read once
// (`quorvelEarlyReads`, url -> promise of the text); a read nobody takes costs
// one small file.
//   no address: the index, the events, the first page and the first game;
//   #game=ID (and &embed): the index, then the game's page and file (the
//     list's events after the game, by the viewer);
//   #view=...: the index and the events.

import { gamesFolderUrl, xmlPathFromQuery, parsePermalink, parseViewLink, gameDataUrl, headersUrl } from './paths.js';
import { catalogueIndexUrl, catalogueEventsUrl, cataloguePageUrl, parseCatalogueIndex, pageOf } from './pages.js';
import { gameFileIndex } from './headers.js';
import { loadText } from './load.js';

/** The reads that need nothing but the address. */
function firstReads(folderUrl, hash) {
  if (parsePermalink(hash)) return [catalogueIndexUrl(folderUrl)];
  const urls = [catalogueIndexUrl(folderUrl), catalogueEventsUrl(folderUrl)];
  if (!parseViewLink(hash)) urls.push(cataloguePageUrl(folderUrl, 0), gameDataUrl(folderUrl, 0));
  return urls;
}

/** The reads the index leads to: the page and the file of the game in the address. */
function readsAfterIndex(folderUrl, hash, indexText) {
  const index = parseCatalogueIndex(indexText);
  const link = parsePermalink(hash);
  if (!index || !link) return [];
  return [
    cataloguePageUrl(folderUrl, pageOf(link.game, index.pageGames)),
    gameDataUrl(folderUrl, gameFileIndex(link.game, index.gamesPerFile)),
  ];
}

function startReads() {
  const folder = xmlPathFromQuery(location.search) ?? document.currentScript?.dataset.games ?? '';
  const folderUrl = gamesFolderUrl(folder, location.href);
  const hash = location.hash;
  const reads = new Map();
  globalThis.quorvelEarlyReads = reads;

  const readHere = (url) => {
    const p = loadText(url);
    p.catch(() => {}); // its taker sees the failure
    reads.set(url, p);
    return p;
  };
  const [indexUrl, ...rest] = firstReads(folderUrl, hash);
  readHere(indexUrl).then(
    (text) => readsAfterIndex(folderUrl, hash, text).forEach(readHere),
    () => readHere(headersUrl(folderUrl)), // a site written before the catalogue had pages
  );
  rest.forEach(readHere);
}

startReads();
