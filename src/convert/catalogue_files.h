#pragma once
// Writing the catalogue in pages (pgn/cataloguepages.h) into a games folder's
// staging folder, beside headers.xml, for every writer of a games folder: a
// conversion writes every file; an update writes the pages from the first
// game it read again on, and only files whose bytes differ from the folder's.
// No Qt here.

#include <cstdint>
#include <filesystem>
#include <map>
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

// The search index (pgn/cataloguepages.h): shard key -> name as written -> ids.
class SearchIndex {
 public:
  // The game's players and its event (the catalogue's name).
  void AddGame(TPGNGame& game, std::string_view event, bool utf8);
  // The players and events of page rows (lines as a page holds them).
  void AddRows(std::string_view rows);
  // Takes the shards of the folder with their ids up to `upTo`; false when
  // one is not as written.
  bool Read(const std::filesystem::path& folder, std::int32_t upTo);
  // Writes every shard; the shard files of the folder it has no names for
  // are added to `stale`.
  bool Write(const CatalogueTarget& target, const std::filesystem::path& folder,
             std::vector<std::string>& stale, std::string& error) const;

 private:
  void Add(std::string_view value, bool utf8, std::int32_t id);
  std::map<std::string, std::map<std::string, std::vector<std::int32_t>>> shards_;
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
// The players and events of each page that is full join `search` when given:
// the search index holds the full pages only, and a viewer searches the last
// page's rows itself, so that games appended to it leave the index as it is.
bool WriteCataloguePages(const CatalogueTarget& target, TPGNCategorizer& categorizer,
                         const std::vector<TPGNGame*>& games, std::string_view earlierRows,
                         bool utf8, std::string& error, SearchIndex* search = nullptr);

// Writes events.xml and catalogue.xml.
bool WriteCatalogueIndex(const CatalogueTarget& target, std::string_view eventsXml,
                         std::size_t events, std::size_t games, int gamesPerFile,
                         std::string& error);

// The whole catalogue of a conversion: every page, the search index, the
// events and the index; search shards of `folder` it has no names for join
// `stale` when given.
bool WriteCatalogueFiles(const CatalogueTarget& target, TPGNCategorizer& categorizer,
                         const std::vector<TPGNGame*>& games, int gamesPerFile, bool utf8,
                         std::string& error, std::vector<std::string>* stale = nullptr);

// The page files of the folder from number `pages` on.
std::vector<std::string> StaleCataloguePages(const std::filesystem::path& folder, long pages);

}  // namespace quorvel
