// The game's header, from its tag pairs (with the catalogue entry as fallback).

import { h, replaceChildren } from '../dom.js';
import { tagValue, formatDate } from '../tags.js';
import { playerName, shownResult } from './catalogue.js';
import { roundBoard } from '../tournament.js';

export function createHeader() {
  const el = h('header', { class: 'game-head' });
  let shown;

  // A side: title, name, rating, and federation and team when the tags give them.
  function player(tags, name, side) {
    const tag = (t) => tagValue(tags, `${side === 'white' ? 'White' : 'Black'}${t}`);
    const more = [tag('Fed'), tag('Team')].filter(Boolean).join(' · ');
    return h(
      'span',
      { class: `player ${side}` },
      h('span', { class: 'swatch', 'aria-hidden': 'true' }),
      tag('Title') ? h('span', { class: 'chess-title' }, tag('Title')) : null,
      h('span', { class: 'name' }, name),
      tag('Elo') ? h('span', { class: 'elo' }, tag('Elo')) : null,
      more ? h('span', { class: 'elo' }, more) : null,
    );
  }

  /** @param game the game model or null; entry its catalogue entry */
  function render(game, entry, status, error) {
    const key = game ?? `${status}:${error}:${entry?.id}`;
    if (key === shown) return;
    shown = key;
    if (!game) {
      replaceChildren(
        el,
        h(
          'p',
          { class: status === 'error' ? 'error' : 'muted', role: status === 'error' ? 'alert' : null },
          status === 'error' ? error : status === 'loading' ? 'Loading game…' : '',
        ),
      );
      return;
    }
    const t = game.tags;
    const white = tagValue(t, 'White') || playerName(entry?.white);
    const black = tagValue(t, 'Black') || playerName(entry?.black);
    const result = tagValue(t, 'Result') || shownResult(entry);
    const round = roundBoard(tagValue(t, 'Round'));
    const facts = [
      tagValue(t, 'Event') || entry?.event,
      round.round ? `Round ${round.round}${round.board ? `, board ${round.board}` : ''}` : '',
      tagValue(t, 'Site'),
      formatDate(tagValue(t, 'Date')),
      [tagValue(t, 'ECO'), tagValue(t, 'Opening')].filter(Boolean).join(' '),
    ].filter(Boolean);
    replaceChildren(
      el,
      h(
        'h2',
        { class: 'players-line' },
        player(t, white, 'white'),
        h('span', { class: 'game-result' }, h('span', { class: 'sr-only' }, 'result '), result),
        player(t, black, 'black'),
      ),
      h(
        'p',
        { class: 'facts' },
        facts.map((f, i) => [i ? h('span', { class: 'sep', 'aria-hidden': 'true' }, ' · ') : null, h('span', {}, f)]),
      ),
    );
  }
  return { el, render };
}
