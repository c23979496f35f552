#pragma once
// The catalogue in pages. headers.xml holds the whole catalogue in one file,
// which a viewer must read whole before it shows anything; beside it (and
// byte for byte as it was) a games folder holds the same catalogue cut so
// that what a visit reads does not grow with the archive:
//
//   catalogue.xml     the index: counts and figures, a few hundred bytes
//     <catalogue format="2" games="N" gamesperfile="G" pagegames="P" pages="K" events="E" />
//   events.xml        the events in catalogue order, one line each, with
//                     their rounds, games and the runs of game ids per round;
//                     a round that goes on where the one before it ended
//                     (the first: at the event's `first`) leaves ids out
//     <event name="Open" games="12" first="1"><round name="1" games="5" />
//       <round name="2" games="7" ids="6-10 15 17" /></event>
//   catalogue<k>.xml  the rows of games kP+1 .. (k+1)P in game order, one line
//                     each: id, players, result, the event and round names
//                     of headers.xml, and the optional tags that are there
//     <g id="1" white="Ann" black="Bob" result="1-0" event="Open" round="1" date="2024.05.01" />
//
// Pages hold games in file order, so appending games changes the index, the
// event's line and the last page only. Each row and each event is one line:
// an update copies the lines of games it does not read again. All files are
// UTF-8 as headers.xml is; values hold no line breaks. No Qt here.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TPGNGame;
class TPGNTourney;

// Games per page: a page is some 40 kB, 8 kB compressed.
inline constexpr int kPageGames = 250;
inline constexpr std::string_view kCatalogueIndexName = "catalogue.xml";
inline constexpr std::string_view kCatalogueEventsName = "events.xml";

// catalogue<page>.xml.
std::string CataloguePageName(long page);
// The number of a page as CataloguePageName writes it; -1 for any other name.
long CataloguePageNumber(const std::string& name);
// Pages for a number of games.
long CataloguePagesFor(std::size_t games);

// The index.
std::string CatalogueIndexXml(std::size_t games, int gamesPerFile, std::size_t events);

// A page: its head (the XML declaration and <page first="ID">, a line each),
// rows, and the tail.
std::string CataloguePageHead(long page);
inline constexpr std::string_view kCataloguePageTail = "</page>";
// The game's row with the names of its event and round, as a UTF-8 line.
void AppendPageRow(std::string& out, TPGNGame& game, std::string_view event, std::string_view round,
                   bool utf8);

// The events file: its head (declaration and <events>, a line each), event
// lines, and the tail.
std::string_view CatalogueEventsHead();
inline constexpr std::string_view kCatalogueEventsTail = "</events>";
// The event's line, UTF-8.
void AppendEventLine(std::string& out, TPGNTourney& tourney, bool utf8);

// The search index: the names of players and events of the games of full
// pages (a viewer searches the last page's rows itself, so that games
// appended to it leave the index as it is), in shards by the first
// two characters of each of their words of two characters or more (ASCII
// letters and digits in lower case, any other character '_'; words are split
// at other ASCII characters),
// so that a viewer reads one small file per word typed:
//   search-<key>.xml  <search key="ca">, one line per name, sorted, </search>
//     <n name="Carlsen, Magnus" ids="1-3 17" />
// `name` as the rows write it (escaped UTF-8), `ids` the games it plays or
// that are of that event, in runs.
std::string SearchShardName(std::string_view key);
// Whether a name is a shard's; its key in `key`.
bool IsSearchShardName(const std::string& name, std::string* key = nullptr);
// The keys of a UTF-8 name's words of two characters or more, each once.
std::vector<std::string> SearchKeys(std::string_view utf8Name);
// The value as a row's attribute holds it: escaped, blanks for line breaks, UTF-8.
std::string AttributeText(std::string_view value, bool utf8);
// Appends ` name="value"` (AttributeText before UTF-8) to out.
void AppendAttribute(std::string& out, std::string_view name, std::string_view value);
// Appends the ids as runs "1-3 17" (ascending ids).
void AppendIdRuns(std::string& out, const std::vector<std::int32_t>& ids);
