// Defaults shared by the pages.

/** Names the catalogue writer gives to a missing event or round. */
export const DEFAULT_EVENT = 'Event';
export const DEFAULT_ROUND = '0';
/** Used only when headers.xml does not state its games per file. */
export const DEFAULT_GAMES_PER_FILE = 1;

/** What the writer puts for a missing tag. */
export const MISSING_TAG = '(null)';

/** The games folder of the published page, beside it on the web site. */
export const PUBLISHED_GAMES_FOLDER = 'vyr_quorvel_games/';

/** The labels of the three commands, sent to the desktop app as they stand. */
export const COMMANDS = ['Open PGN', 'Publish', 'Help'];

/** Height in pixels of one catalogue row; the list is virtual and needs it fixed. */
export const ROW_HEIGHT = 44;
