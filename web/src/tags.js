// The tag pairs of a game, which travel as the first comment of its main line.

const TAG = /\[\s*([A-Za-z0-9_]+)\s*"((?:[^"\\]|\\.)*)"\s*\]/g;

/** @returns {Array<[string, string]>} the tag pairs in the order written */
export function parseTags(text) {
  const pairs = [];
  TAG.lastIndex = 0;
  for (let m = TAG.exec(text); m; m = TAG.exec(text)) {
    pairs.push([m[1], m[2].replace(/\\(.)/g, '$1')]);
  }
  return pairs;
}

/** Whether a comment is a tag section (the converter's first comment of a game). */
export function looksLikeTagSection(text) {
  return /^\s*\[/.test(text) && parseTags(text).length > 0;
}

/** A usable value: missing, empty and the PGN unknown marks "?" give ''. */
export function tagValue(tags, name) {
  const v = tags.get(name);
  if (v === undefined) return '';
  const t = v.trim();
  return /^[?.\-\s]*$/.test(t) || t === '????.??.??' ? '' : t;
}

/** A PGN date "2024.03.07" (parts may be "??") as shown to people. */
export function formatDate(value) {
  const m = /^(\d{4}|\?{4})\.(\d{2}|\?{2})\.(\d{2}|\?{2})$/.exec(value.trim());
  if (!m) return value;
  return [m[1], m[2], m[3]].filter((p) => !p.includes('?')).join('-');
}
