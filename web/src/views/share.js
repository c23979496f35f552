// Taking a game away: a PGN file to save, and the snippet that embeds it.

/** Offers text as a file to save. */
export function download(text, fileName) {
  const url = URL.createObjectURL(new Blob([text], { type: 'application/x-chess-pgn;charset=utf-8' }));
  const a = document.createElement('a');
  a.href = url;
  a.download = fileName;
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60_000);
}

const escapeAttr = (t) => t.replace(/&/g, '&amp;').replace(/"/g, '&quot;').replace(/</g, '&lt;');

/** The iframe that shows game id of the page at pageUrl with board, moves and navigation only. */
export function embedSnippet(pageUrl, id, title) {
  const src = `${pageUrl.replace(/#.*$/, '')}#game=${id}&embed`;
  return `<iframe src="${escapeAttr(src)}" width="480" height="360" style="border:0;max-width:100%" title="${escapeAttr(title)}" loading="lazy"></iframe>`;
}

/** Puts text on the clipboard; resolves to whether that worked. */
export async function copyText(text) {
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    return false;
  }
}
