// The polite live region: screen readers speak what is written into it
// (moves played, games opened, views shown, the text board's answers).

import { h } from '../dom.js';

export function createAnnouncer() {
  const el = h('div', { class: 'announcer sr-only', role: 'status', 'aria-live': 'polite', 'aria-atomic': 'true' });
  let odd = false;
  /** Speaks text; the same text twice in a row is spoken twice. */
  function say(text) {
    if (!text) return;
    odd = !odd;
    el.textContent = odd ? text : `${text}\u00a0`;
  }
  return { el, say };
}
