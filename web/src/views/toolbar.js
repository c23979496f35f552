// Navigation buttons under the board.

import { h, s } from '../dom.js';

const ICONS = {
  first: 'M6 5h2v14H6zM18 5v14l-9-7z',
  prev: 'M16 5v14l-9-7z',
  next: 'M8 5v14l9-7z',
  last: 'M16 5h2v14h-2zM6 5v14l9-7z',
  flip: 'M7 4l-4 4h3v7h2V8h3zM17 20l4-4h-3V9h-2v7h-3z',
  link: 'M10.6 13.4a1 1 0 0 1 0-1.4l3.5-3.5a3 3 0 0 1 4.2 4.2l-2 2-1.4-1.4 2-2a1 1 0 0 0-1.4-1.4L12 13.4a1 1 0 0 1-1.4 0zM13.4 10.6a1 1 0 0 1 0 1.4l-3.5 3.5a3 3 0 0 1-4.2-4.2l2-2 1.4 1.4-2 2a1 1 0 0 0 1.4 1.4l3.5-3.5a1 1 0 0 1 1.4 0z',
};

const icon = (name) => s('svg', { viewBox: '0 0 24 24', 'aria-hidden': 'true', focusable: 'false' }, s('path', { d: ICONS[name] }));

export function createToolbar(actions) {
  const button = (name, label, onclick) =>
    h('button', { type: 'button', class: `tool ${name}`, 'aria-label': label, title: label, onclick }, icon(name));
  const buttons = {
    first: button('first', 'First move (Home)', () => actions.first()),
    prev: button('prev', 'Previous move (←)', () => actions.prev()),
    next: button('next', 'Next move (→)', () => actions.next()),
    last: button('last', 'Last move (End)', () => actions.last()),
  };
  const link = h('a', { class: 'tool link', href: '#', 'aria-label': 'Link to this move', title: 'Link to this move' }, icon('link'));
  const el = h(
    'nav',
    { class: 'toolbar', 'aria-label': 'Moves navigation' },
    button('flip', 'Flip board', () => actions.flip()),
    h('div', { class: 'nav-group' }, buttons.first, buttons.prev, buttons.next, buttons.last),
    link,
  );

  function render(game, cursor, permalink) {
    const node = game?.nodes[cursor];
    buttons.first.disabled = buttons.prev.disabled = !node || node.prev < 0;
    buttons.next.disabled = buttons.last.disabled = !node || node.next < 0;
    link.setAttribute('href', permalink || '#');
  }
  return { el, render };
}
