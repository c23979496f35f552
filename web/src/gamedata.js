// Game data files gamedata<K>.xml: one <game id="n"> element per game holding
// its main line as <plies type="ffenu"> runs of update codes, with <comment>
// and <variation ffen="..."> elements between the runs.

import { scanXml } from './xml.js';

/** The text of the element of game id inside a game data file, or null. */
export function findGameElement(fileText, id) {
  const start = fileText.indexOf(`<game id="${id}">`);
  if (start < 0) return null;
  const end = fileText.indexOf('</game>', start);
  return end < 0 ? null : fileText.slice(start, end + '</game>'.length);
}

/**
 * Reads one game element into its lines.
 * @returns {import('./types.js').RawLine} the main line
 */
export function parseGameElement(elementText) {
  const main = { ffen: null, items: [] };
  const stack = [main];
  let inPlies = false;
  let comment = null;

  scanXml(elementText, (t) => {
    const line = stack[stack.length - 1];
    if (t.kind === 'text') {
      if (comment !== null) comment += t.text;
      else if (inPlies) for (const code of t.text.split(/\s+/)) if (code) line.items.push({ ply: code });
      return;
    }
    const opening = t.kind === 'open';
    switch (t.name) {
      case 'plies':
        inPlies = opening;
        break;
      case 'comment':
        if (opening) comment = '';
        else if (t.kind === 'close' && comment !== null) {
          line.items.push({ comment });
          comment = null;
        }
        break;
      case 'variation':
        if (opening) {
          const variation = { ffen: t.attrs.ffen ?? '', items: [] };
          line.items.push({ variation });
          stack.push(variation);
        } else if (t.kind === 'close' && stack.length > 1) {
          stack.pop();
        }
        break;
    }
  });
  return main;
}
