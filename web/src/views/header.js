// The game's header, from its tag pairs (with the catalogue entry as fallback).

import { h, replaceChildren } from '../dom.js';
import { tagValue, formatDate } from '../tags.js';
import { playerName, shownResult } from './catalogue.js';
import { roundBoard } from '../tournament.js';

export function createHeader() {
  const el = h('header', { class: 'game-head' });
  let shown;

  function player(name, elo, side) {
    return h(
      'span',
      { class: `player ${side}` },
      h('span', { class: 'swatch', 'aria-hidden': 'true' }),
      h('span', { class: 'name' }, name),
      elo ? h('span', { class: 'elo' }, elo) : null,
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
        player(white, tagValue(t, 'WhiteElo'), 'white'),
        h('span', { class: 'game-result' }, h('span', { class: 'sr-only' }, 'result '), result),
        player(black, tagValue(t, 'BlackElo'), 'black'),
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
