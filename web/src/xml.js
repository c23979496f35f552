// A small reader for the two XML files the converter writes. Both are
// machine-made and simple (elements, double-quoted attributes, text, the
// declaration and one trailing comment), so a scanner is enough and is much
// faster than a DOM for a catalogue of 100,000 games. It also runs in node,
// which keeps the parsers testable without a browser.

const ENTITIES = { amp: '&', lt: '<', gt: '>', quot: '"', apos: "'" };
const ENTITY = /&(#x[0-9a-fA-F]+|#[0-9]+|[a-zA-Z]+);/g;
const ATTRIBUTE = /([\w:-]+)\s*=\s*"([^"]*)"/g;

/** Replaces character and entity references by the characters they stand for. */
export function decodeEntities(text) {
  if (text.indexOf('&') < 0) return text;
  return text.replace(ENTITY, (whole, name) => {
    if (name[0] === '#') {
      const code = name[1] === 'x' ? parseInt(name.slice(2), 16) : parseInt(name.slice(1), 10);
      return code > 0 && code <= 0x10ffff ? String.fromCodePoint(code) : whole;
    }
    return Object.prototype.hasOwnProperty.call(ENTITIES, name) ? ENTITIES[name] : whole;
  });
}

function parseAttributes(text) {
  const attrs = {};
  if (text.indexOf('=') < 0) return attrs;
  ATTRIBUTE.lastIndex = 0;
  for (let m = ATTRIBUTE.exec(text); m; m = ATTRIBUTE.exec(text)) {
    attrs[m[1]] = decodeEntities(m[2]);
  }
  return attrs;
}

/**
 * Calls visit(token) for each element boundary and each text run of src.
 * Tokens: {kind: 'open'|'close'|'empty', name, attrs} or {kind: 'text', text}.
 * Declarations, processing instructions and comments are skipped.
 */
export function scanXml(src, visit) {
  const end = src.length;
  let pos = 0;
  while (pos < end) {
    const lt = src.indexOf('<', pos);
    const textEnd = lt < 0 ? end : lt;
    if (textEnd > pos) visit({ kind: 'text', text: decodeEntities(src.slice(pos, textEnd)) });
    if (lt < 0) return;
    const next = src[lt + 1];
    if (next === '!' || next === '?') {
      const close = next === '!' && src.startsWith('<!--', lt) ? '-->' : '>';
      const stop = src.indexOf(close, lt + 2);
      pos = stop < 0 ? end : stop + close.length;
      continue;
    }
    const gt = src.indexOf('>', lt + 1);
    if (gt < 0) return; // truncated file: keep what was read
    if (next === '/') {
      visit({ kind: 'close', name: src.slice(lt + 2, gt).trim() });
    } else {
      const selfClosing = src[gt - 1] === '/';
      const inner = src.slice(lt + 1, selfClosing ? gt - 1 : gt);
      const space = inner.search(/\s/);
      const name = space < 0 ? inner : inner.slice(0, space);
      const attrs = space < 0 ? {} : parseAttributes(inner.slice(space));
      visit({ kind: selfClosing ? 'empty' : 'open', name, attrs });
    }
    pos = gt + 1;
  }
}
