// Shapes shared by the modules (JSDoc only; nothing here runs).

/**
 * A board: 64 entries in the order a8 ... h8, a7 ... h1; each is a piece
 * letter (PNBRQK white, pnbrqk black) or '' for an empty square.
 * @typedef {string[]} Board
 */

/**
 * A game of the catalogue. The optional fields come from the game's tags
 * where the catalogue carries them (absent otherwise): Date, ECO, Opening,
 * and of each side Elo, Title, FideId, Team and Fed.
 * @typedef {{id: number, white: string, black: string, result: string, event: string, round: string,
 *   date?: string, eco?: string, opening?: string, whiteElo?: string, blackElo?: string,
 *   whiteTitle?: string, blackTitle?: string, whiteFideId?: string, blackFideId?: string,
 *   whiteTeam?: string, blackTeam?: string, whiteFed?: string, blackFed?: string,
 *   pending?: boolean}} GameEntry
 *   pending: a paged catalogue's entry whose page is not read yet (id, event and round only)
 * @typedef {{name: string, games: GameEntry[]}} Round
 * @typedef {{name: string, rounds: Round[], count: number}} Event
 * @typedef {{gamesPerFile: number, events: Event[], games: GameEntry[], total?: number,
 *   paged?: object, entry?: (id: number) => GameEntry|null}} Catalogue
 *   A paged catalogue (pages.js) has `paged` (its index), `total` (games of
 *   the site; `games` holds those read so far) and `entry` to find one by id.
 */

/**
 * A line as read from a game data file: its start position code (for a
 * variation) and its items in file order.
 * @typedef {{ffen: string|null, items: Array<{ply: string}|{comment: string}|{variation: RawLine}>}} RawLine
 */

/**
 * A mark drawn on the board: an arrow (from, to) or a coloured square.
 * @typedef {{color: string, from: number, to: number}|{color: string, square: number}} Mark
 */

/**
 * One annotation of a ply after parsing: free text, clock, evaluation, marks.
 * @typedef {{text: string, clock: string|null, eval: string|null, arrows: Mark[], squares: Mark[]}} Note
 */

/**
 * A position in the game model. Node 0 is the start of the main line.
 * @typedef {object} Node
 * @property {number} id
 * @property {Board} board position after the move
 * @property {string} san move text ('' for a start node)
 * @property {'w'|'b'} color side that made the move
 * @property {number} moveNumber
 * @property {number[]} squares from and to squares of the move, for highlighting
 * @property {string[]} nags move glyphs such as '!?'
 * @property {Note[]} notes
 * @property {Mark[]} marks arrows and coloured squares of its comments
 * @property {number} prev node before, -1 for the start
 * @property {number} next following node of the same line, -1 at its end
 * @property {number} depth 0 on the main line
 * @property {number} ply index on the main line, -1 inside a variation
 */

export {};
