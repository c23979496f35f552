// One tab stop for a group of controls (a "roving tabindex"): the group's
// current control has tabindex 0, the others -1, and arrow keys move the
// focus between them. Used by toolbars, the view tabs and the links of the
// tournament tables.

const shown = (el) => el.getClientRects().length > 0;

/**
 * @param {HTMLElement} group
 * @param {() => HTMLElement[]} items the group's controls in order (hidden ones are skipped)
 * @param {(items: HTMLElement[], index: number, e: KeyboardEvent) => number} move the index a key
 *   leads to, or -1 for a key the group leaves alone
 * @param {(el: HTMLElement) => void} [onMove] called when a key has moved the focus to el
 * @returns {{sync: () => void}} call sync after the controls changed (it runs once they are all made)
 */
export function roving(group, items, move, onMove) {
  let current = null;
  const visible = () => items().filter(shown);

  // Visibility is asked of the controls that may become current, not of
  // all: a table's links are thousands.
  function sync() {
    const all = items();
    if (!current || !all.includes(current) || !shown(current))
      current = all.find((el) => el.getAttribute('aria-selected') === 'true' && shown(el)) ?? all.find(shown) ?? null;
    for (const el of all) {
      const tabIndex = el === current ? 0 : -1;
      if (el.tabIndex !== tabIndex) el.tabIndex = tabIndex; // unchanged: no styles to work out again
    }
  }

  group.addEventListener('keydown', (e) => {
    if (e.altKey || e.metaKey) return;
    const all = visible();
    const i = all.indexOf(e.target);
    if (i < 0) return;
    const to = move(all, i, e);
    if (to < 0) return;
    e.preventDefault();
    if (to === i) return;
    current = all[to];
    sync();
    current.focus();
    onMove?.(current);
  });
  group.addEventListener('focusin', (e) => {
    if (e.target !== current && items().includes(e.target)) {
      current = e.target;
      sync();
    }
  });
  // After a render: once the page's changes are all made, so that the
  // layout it needs is the one the next frame makes anyway.
  let queued = false;
  const syncLater = () => {
    if (queued) return;
    queued = true;
    queueMicrotask(() => {
      queued = false;
      sync();
    });
  };
  return { sync: syncLater };
}

/** Left/Right (and Up/Down when `vertical`) to the previous/next control, wrapping; Home/End to the ends. */
export function lineMove(vertical = false) {
  return (all, i, e) => {
    const n = all.length;
    if (e.key === 'ArrowRight' || (vertical && e.key === 'ArrowDown')) return (i + 1) % n;
    if (e.key === 'ArrowLeft' || (vertical && e.key === 'ArrowUp')) return (i - 1 + n) % n;
    if (e.key === 'Home') return 0;
    if (e.key === 'End') return n - 1;
    return -1;
  };
}

/**
 * Controls laid out in table rows: Left/Right to the previous/next one,
 * Up/Down to the nearest column of the row above/below, Home/End to the ends
 * of the row, Ctrl+Home/End to the first/last. Controls outside a table are
 * rows of their own.
 */
export function gridMove(all, i, e) {
  const row = (el) => el.closest('tr') ?? el;
  const col = (el) => el.closest('td, th')?.cellIndex ?? 0;
  const n = all.length;
  const sameRow = (step) => {
    let j = i;
    while (j + step >= 0 && j + step < n && row(all[j + step]) === row(all[i])) j += step;
    return j;
  };
  switch (e.key) {
    case 'ArrowRight':
      return Math.min(i + 1, n - 1);
    case 'ArrowLeft':
      return Math.max(i - 1, 0);
    case 'Home':
      return e.ctrlKey ? 0 : sameRow(-1);
    case 'End':
      return e.ctrlKey ? n - 1 : sameRow(1);
    case 'ArrowDown':
    case 'ArrowUp': {
      const step = e.key === 'ArrowDown' ? 1 : -1;
      const j = sameRow(step) + step;
      if (j < 0 || j >= n) return i;
      let best = j;
      for (let k = j; k >= 0 && k < n && row(all[k]) === row(all[j]); k += step) {
        if (Math.abs(col(all[k]) - col(all[i])) < Math.abs(col(all[best]) - col(all[i]))) best = k;
      }
      return best;
    }
    default:
      return -1;
  }
}
