// The reader's settings, kept in the browser where it allows that; where it
// does not (storage blocked, a sandboxed frame) they last for the visit.

const PREFIX = 'quorvel.';
const memory = new Map();

export function getPref(name, fallback) {
  if (memory.has(name)) return memory.get(name);
  try {
    return globalThis.localStorage?.getItem(PREFIX + name) ?? fallback;
  } catch {
    return fallback;
  }
}

export function setPref(name, value) {
  memory.set(name, value);
  try {
    globalThis.localStorage?.setItem(PREFIX + name, value);
  } catch {
    // kept in memory only
  }
}
