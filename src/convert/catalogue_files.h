#pragma once
// Writing the catalogue in pages (pgn/cataloguepages.h) into a games folder's
// staging folder, beside headers.xml, for every writer of a games folder: a
// conversion writes every file; an update writes the pages from the first
// game it read again on, and only files whose bytes differ from the folder's.
// No Qt here.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class TPGNCategorizer;
class TPGNGame;

namespace quorvel {

// Where the files go: the staging folder; with `compare`, a file equal to
// the one of that name in `compare` is left out (an update's folder). Names
// written are added to `written` when given.
struct CatalogueTarget {
  std::filesystem::path staging;
  std::filesystem::path compare;
  std::vector<std::string>* written = nullptr;
};

// The events file of a catalogue (pgn/cataloguepages.h), whole, and its number of events.
std::string CatalogueEventsXml(TPGNCategorizer& categorizer, bool utf8, std::size_t& events);

// The lines of an events file between its head and tail; empty when the
// text is not such a file.
std::vector<std::string_view> CatalogueEventLines(std::string_view xml);

// The rows of the page of game firstId that come before it, copied from
// that page in `folder` (lines of games firstId - n .. firstId - 1); false
// when the page is not there or not as written.
bool EarlierPageRows(const std::filesystem::path& folder, std::int32_t firstId, std::string& rows);

// Writes the pages holding `games` (the games from id games[0]->Id() on, to
// the last), `earlierRows` the rows of the first page before games[0]; the
// event and round of each game come from the categorizer, which holds them.
bool WriteCataloguePages(const CatalogueTarget& target, TPGNCategorizer& categorizer,
                         const std::vector<TPGNGame*>& games, std::string_view earlierRows,
                         bool utf8, std::string& error);

// Writes events.xml and catalogue.xml.
bool WriteCatalogueIndex(const CatalogueTarget& target, std::string_view eventsXml,
                         std::size_t events, std::size_t games, int gamesPerFile,
                         std::string& error);

// The whole catalogue of a conversion: every page, the events and the index.
bool WriteCatalogueFiles(const CatalogueTarget& target, TPGNCategorizer& categorizer,
                         const std::vector<TPGNGame*>& games, int gamesPerFile, bool utf8,
                         std::string& error);

// The page files of the folder from number `pages` on.
std::vector<std::string> StaleCataloguePages(const std::filesystem::path& folder, long pages);

}  // namespace quorvel
