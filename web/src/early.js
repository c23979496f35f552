// The first script of the viewer page, run while the rest of the page is
// still being parsed: it starts the reads a visit needs first, so that they
// travel beside the page instead of after it. main.js takes each read once
// (`quorvelEarlyReads`, url -> promise of the text); a read nobody takes costs
// one small file.
//   no address: the index, the events, the first page and the first game;
//   #game=ID: the index, and at once the game's page and file as most
//     archives place them; the right ones when the index says otherwise (the
//     list's events after the game, by the viewer);
//   #game=ID&embed: the same without the page (the game's own tags name its
//     players);
//   #view=...: the index and the events.

import { gamesFolderUrl, xmlPathFromQuery, parsePermalink, parseViewLink, isEmbed, gameDataUrl, headersUrl } from './paths.js';
import { catalogueIndexUrl, catalogueEventsUrl, cataloguePageUrl, parseCatalogueIndex, pageOf } from './pages.js';
import { gameFileIndex } from './headers.js';
import { loadText } from './load.js';

// Where most archives keep a game: every archive's pages hold 250 games, and
// one of 1,450 games or more keeps 30 games in each data file. Reading them
// with the index saves waiting for it; a small archive reads its own after.
const LIKELY_INDEX = { pageGames: 250, gamesPerFile: 30 };

/** The file of the game in the address and, but for an embed, its page, as index places them. */
function gameReads(folderUrl, hash, index) {
  const link = parsePermalink(hash);
  if (!index || !link) return [];
  const file = gameDataUrl(folderUrl, gameFileIndex(link.game, index.gamesPerFile));
  return isEmbed(hash) ? [file] : [cataloguePageUrl(folderUrl, pageOf(link.game, index.pageGames)), file];
}

/** The reads that need nothing but the address. */
function firstReads(folderUrl, hash) {
  if (parsePermalink(hash)) return [catalogueIndexUrl(folderUrl), ...gameReads(folderUrl, hash, LIKELY_INDEX)];
  const urls = [catalogueIndexUrl(folderUrl), catalogueEventsUrl(folderUrl)];
  if (!parseViewLink(hash)) urls.push(cataloguePageUrl(folderUrl, 0), gameDataUrl(folderUrl, 0));
  return urls;
}

function startReads() {
  const folder = xmlPathFromQuery(location.search) ?? document.currentScript?.dataset.games ?? '';
  const folderUrl = gamesFolderUrl(folder, location.href);
  const hash = location.hash;
  const reads = new Map();
  globalThis.quorvelEarlyReads = reads;

  const readHere = (url) => {
    if (reads.has(url)) return reads.get(url);
    const p = loadText(url);
    p.catch(() => {}); // its taker sees the failure
    reads.set(url, p);
    return p;
  };
  const [indexUrl, ...rest] = firstReads(folderUrl, hash);
  readHere(indexUrl).then(
    (text) => gameReads(folderUrl, hash, parseCatalogueIndex(text)).forEach(readHere),
    () => readHere(headersUrl(folderUrl)), // a site written before the catalogue had pages
  );
  rest.forEach(readHere);
}

startReads();
