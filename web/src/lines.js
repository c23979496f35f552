// Moving between the lines of a game: down into the next variation, up to the
// move a variation replaces. Variations hang on the position before the move
// they replace, so the alternatives of a move are the nodes played from the
// same position; node ids follow the move list's order.

/**
 * The first move of the next variation at or after node `cursor` along its
 * line: an alternative to that move, else one branching further on. -1 if none.
 */
export function nextVariation(game, cursor) {
  for (let id = cursor; id >= 0; id = game.nodes[id].next) {
    const { prev } = game.nodes[id];
    if (prev < 0) continue;
    const alternative = game.nodes.find((n) => n.prev === prev && n.id > id);
    if (alternative) return alternative.id;
  }
  return -1;
}

/** The move that the variation holding node `cursor` replaces (-1 on the main line). */
export function replacedMove(game, cursor) {
  const { nodes } = game;
  if (!nodes[cursor] || nodes[cursor].depth === 0) return -1;
  let first = cursor;
  while (nodes[first].prev >= 0 && nodes[nodes[first].prev].next === first) first = nodes[first].prev;
  let anchor = nodes[first].prev;
  // A variation from a position of its own starts at a node without a move.
  while (anchor > 0 && !nodes[anchor].san && nodes[anchor].depth === nodes[cursor].depth) anchor = nodes[anchor].prev;
  return nodes[anchor].next >= 0 ? nodes[anchor].next : anchor;
}
