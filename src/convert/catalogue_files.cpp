/*
 * Builds and writes a catalogue's files: pages of game rows, an events file, an index file and
 * search shards. WriteCatalogueFiles drives a conversion. It builds the events XML, then
 * WriteCataloguePages writes pages and feeds each full page's players and events into a
 * SearchIndex. The shards are written next, and finally the events and index files. Every file
 * goes through Put, which skips a file identical to the compare folder's copy and records the
 * names it writes. An update can seed the first page with EarlierPageRows and reload earlier
 * shards with SearchIndex::Read, which accepts only the exact framing Write produces.
 */
#include "convert/catalogue_files.h"

#include <algorithm>
#include <charconv>

#include "convert/conversion.h"  // WriteTextFile
#include "convert/folders.h"
#include "convert/pgnfile.h"
#include "pgn/cataloguepages.h"
#include "pgn/pgncategorizer.h"
#include "pgn/xmltext.h"

namespace fs = std::filesystem;

namespace quorvel {

namespace {

// Writes the file into the staging folder unless the compared folder holds it as it is.
bool Put(const CatalogueTarget& target, const std::string& name, std::string_view text,
         std::string& error) {
  std::string now;
  // An empty compare path skips the check; an unreadable or differing file is written.
  if (!target.compare.empty() && ReadSmallFile(target.compare / name, now) && now == text)
    return true;
  if (!WriteTextFile(target.staging / name, text, error)) return false;
  // Only files really written are recorded, so an identical file skipped above is not listed.
  if (target.written != nullptr) target.written->push_back(name);
  return true;
}

// The id a row line starts with, or -1.
std::int32_t RowId(std::string_view line) {
  constexpr std::string_view kHead = "<g id=\"";
  // Only a line starting exactly with the head counts: `<g id="42" …` gives 42, while `<g id="42x`
  // or `<g id=""` gives -1.
  if (line.substr(0, kHead.size()) != kHead) return -1;
  std::int32_t id = 0;
  const char* const from = line.data() + kHead.size();
  const char* const stop = line.data() + line.size();
  const auto [end, ec] = std::from_chars(from, stop, id);
  // The digits must be followed by a closing quote. from_chars accepts a leading minus, so a
  // negative id can come back; AddRows drops ids of 0 or less.
  return ec == std::errc() && end != from && end != stop && *end == '"' ? id : -1;
}

// A row's value as it was before AppendEscaped (&, <, > escaped; a row value
// holds no quote).
std::string UnescapeRowValue(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const std::size_t amp = text.find('&');
    out.append(text.substr(0, amp));
    if (amp == std::string_view::npos) break;
    text.remove_prefix(amp);
    char c = '&';
    std::size_t length = 1;
    // rfind at position 0 is a starts-with test. A lone '&' that starts no known entity is kept
    // and only one character is consumed. For example, "A&amp;B&lt;" becomes "A&B<".
    if (text.rfind("&amp;", 0) == 0) {
      length = 5;
    } else if (text.rfind("&lt;", 0) == 0 || text.rfind("&gt;", 0) == 0) {
      // Both entities have four characters, so the second character alone tells &lt; from &gt;.
      c = text[1] == 'l' ? '<' : '>';
      length = 4;
    }
    out += c;
    text.remove_prefix(length);
  }
  return out;
}

// The ids up to `limit` of runs "1-3 17"; false when the text is not such.
bool ParseIdRuns(std::string_view text, std::int32_t limit, std::vector<std::int32_t>& ids) {
  while (!text.empty()) {
    std::int32_t first = 0, last = 0;
    const char* const stop = text.data() + text.size();
    auto read = std::from_chars(text.data(), stop, first);
    if (read.ec != std::errc()) return false;
    last = first;
    if (read.ptr != stop && *read.ptr == '-') {
      read = std::from_chars(read.ptr + 1, stop, last);
      if (read.ec != std::errc() || last < first) return false;
    }
    const char* end = read.ptr;
    // Ids above `limit` are dropped, but the run is still parsed. With limit 2, "1-3 17" gives 1
    // and 2.
    for (std::int32_t id = first; id <= std::min(last, limit); ++id) ids.push_back(id);
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    // Runs are separated by exactly one space. Any other character, or a second space, makes the
    // next from_chars fail, and the whole text is rejected.
    if (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  }
  return true;
}

// A shard line reads `<n name="NAME" ids="RUNS" />` plus a newline; Read checks for exactly these
// pieces.
constexpr std::string_view kShardLine = "<n name=\"";
constexpr std::string_view kShardIds = "\" ids=\"";
constexpr std::string_view kShardLineEnd = "\" />\n";

std::string ShardHead(const std::string& key) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<search key=\"" + key + "\">\n";
}
constexpr std::string_view kShardTail = "</search>";

}  // namespace

void SearchIndex::Add(std::string_view value, bool utf8, std::int32_t id) {
  // Empty and "(null)" values are not indexed.
  if (value.empty() || value == "(null)") return;
  // The stored name is the attribute-escaped text, while the keys come from the UTF-8 text. One
  // value can fall under several shard keys.
  const std::string name = AttributeText(value, utf8);
  for (const std::string& key : SearchKeys(ToXmlUtf8(std::string(value), utf8))) {
    std::vector<std::int32_t>& ids = shards_[key][name];
    // Only a repeat of the last id is dropped. If white and event give the same key and name for
    // one game, its id is stored once.
    if (ids.empty() || ids.back() != id) ids.push_back(id);
  }
}

void SearchIndex::AddGame(TPGNGame& game, std::string_view event, bool utf8) {
  // Tags are parsed before they are read; a missing tag becomes empty, and Add skips it.
  game.ParseTags(false);
  Add(game.WhiteTag().value_or(""), utf8, game.Id());
  Add(game.BlackTag().value_or(""), utf8, game.Id());
  Add(event, utf8, game.Id());
}

void SearchIndex::AddRows(std::string_view rows) {
  while (!rows.empty()) {
    const std::size_t end = rows.find('\n');
    const std::string_view line = rows.substr(0, end);
    // A last line with no newline is still taken.
    rows.remove_prefix(end == std::string_view::npos ? rows.size() : end + 1);
    const std::int32_t id = RowId(line);
    // Lines that are not rows give -1 and are skipped.
    if (id <= 0) continue;
    for (const std::string_view name : {" white=\"", " black=\"", " event=\""}) {
      const std::size_t at = line.find(name);
      if (at == std::string_view::npos) continue;
      const std::size_t from = at + name.size();
      const std::size_t to = line.find('"', from);
      if (to != std::string_view::npos)
        Add(UnescapeRowValue(line.substr(from, to - from)), true, id);
    }
  }
}

bool SearchIndex::Read(const fs::path& folder, std::int32_t upTo) {
  std::error_code ec;
  std::string key, text;
  std::vector<std::int32_t> ids;
  // A listing error is only reported through the final return; shards read before it stay loaded.
  for (const std::string& name : NamesIn(folder, ec)) {
    if (!IsSearchShardName(name, &key)) continue;
    const std::string head = ShardHead(key);
    // The file must start with the head for its own key and end with the tail.
    if (!ReadSmallFile(folder / name, text) || text.rfind(head, 0) != 0 ||
        text.size() < head.size() + kShardTail.size() ||
        text.compare(text.size() - kShardTail.size(), kShardTail.size(), kShardTail) != 0) {
      return false;
    }
    std::string_view body =
        std::string_view(text).substr(head.size(), text.size() - head.size() - kShardTail.size());
    while (!body.empty()) {
      const std::size_t line = body.find('\n');
      const std::size_t idsAt = body.find(kShardIds);
      // Each line must end in a newline, begin with the name head, hold the ids marker inside
      // itself after that head, and end with `" />`.
      if (line == std::string_view::npos || body.substr(0, kShardLine.size()) != kShardLine ||
          idsAt > line || idsAt < kShardLine.size() ||
          body.substr(line + 1 - kShardLineEnd.size(), kShardLineEnd.size()) != kShardLineEnd) {
        return false;
      }
      ids.clear();
      const std::size_t idsFrom = idsAt + kShardIds.size();
      // The ids text is what lies between `ids="` and the line end. For example, "1-3 17" with
      // upTo 10 keeps 1, 2 and 3.
      if (!ParseIdRuns(body.substr(idsFrom, line + 1 - kShardLineEnd.size() - idsFrom), upTo,
                       ids)) {
        return false;
      }
      // A name left with no ids at or below upTo is dropped. A name read again replaces the ids
      // held for it. A malformed shard stops the read but keeps the shards already loaded.
      if (!ids.empty()) {
        const std::string name(body.substr(kShardLine.size(), idsAt - kShardLine.size()));
        shards_[key][name] = ids;
      }
      body.remove_prefix(line + 1);
    }
  }
  return !ec;
}

bool SearchIndex::Write(const CatalogueTarget& target, const fs::path& folder,
                        std::vector<std::string>& stale, std::string& error) const {
  std::string xml;
  // std::map visits keys and names in sorted order, so the same index always gives the same bytes
  // and Put can skip unchanged shards.
  for (const auto& [key, names] : shards_) {
    xml.assign(ShardHead(key));
    for (const auto& [name, ids] : names) {
      xml.append(kShardLine).append(name).append(kShardIds);
      AppendIdRuns(xml, ids);
      xml.append(kShardLineEnd);
    }
    xml.append(kShardTail);
    if (!Put(target, SearchShardName(key), xml, error)) return false;
  }
  std::error_code ec;
  std::string key;
  // Shard files whose key this index no longer holds are only listed in `stale`, not removed.
  for (std::string& name : NamesIn(folder, ec)) {
    if (IsSearchShardName(name, &key) && shards_.count(key) == 0) stale.push_back(std::move(name));
  }
  return true;
}

std::string CatalogueEventsXml(TPGNCategorizer& categorizer, bool utf8, std::size_t& events) {
  std::string xml(CatalogueEventsHead());
  TLList<TPGNTourney>& tourneys = *categorizer.GetTourneys();
  events = 0;
  // Every tourney adds one line, in list order; the loop's increment does the counting.
  for (TPGNTourney* t = tourneys.GetFirst(); t != nullptr; t = tourneys.GetNext(t), ++events) {
    AppendEventLine(xml, *t, utf8);
  }
  xml.append(kCatalogueEventsTail);
  return xml;
}

std::vector<std::string_view> CatalogueEventLines(std::string_view xml) {
  std::vector<std::string_view> lines;
  const std::string_view head = CatalogueEventsHead();
  // A text too short or with the wrong head or tail gives no lines.
  if (xml.substr(0, head.size()) != head ||
      xml.size() < head.size() + kCatalogueEventsTail.size() ||
      xml.substr(xml.size() - kCatalogueEventsTail.size()) != kCatalogueEventsTail) {
    return lines;
  }
  std::string_view body =
      xml.substr(head.size(), xml.size() - head.size() - kCatalogueEventsTail.size());
  while (!body.empty()) {
    const std::size_t end = body.find('\n');
    // A line that does not start with "<event " or lacks a newline discards the whole result.
    // Lines keep their newline and point into `xml`, which must outlive them.
    if (end == std::string_view::npos || body.substr(0, 7) != "<event ") return {};
    lines.push_back(body.substr(0, end + 1));
    body.remove_prefix(end + 1);
  }
  return lines;
}

bool EarlierPageRows(const fs::path& folder, std::int32_t firstId, std::string& rows) {
  rows.clear();
  // Page p holds ids p*kPageGames+1 to (p+1)*kPageGames. Were kPageGames 50, firstId 120 would
  // give page 2 and pageFirst 101, and rows 101 to 119 would be copied.
  const long page = (firstId - 1) / kPageGames;
  const std::int32_t pageFirst = static_cast<std::int32_t>(page) * kPageGames + 1;
  // A game that starts its page needs no earlier rows, so nothing is read.
  if (pageFirst == firstId) return true;
  std::string text;
  const std::string head = CataloguePageHead(page);
  if (!ReadSmallFile(folder / CataloguePageName(page), text) || text.rfind(head, 0) != 0)
    return false;
  std::string_view body = std::string_view(text).substr(head.size());
  for (std::int32_t id = pageFirst; id < firstId; ++id) {
    const std::size_t end = body.find('\n');
    // Each row must carry the next expected id, in order.
    if (end == std::string_view::npos || RowId(body) != id) return false;
    rows.append(body.substr(0, end + 1));
    body.remove_prefix(end + 1);
  }
  return true;
}

bool WriteCataloguePages(const CatalogueTarget& target, TPGNCategorizer& categorizer,
                         const std::vector<TPGNGame*>& games, std::string_view earlierRows,
                         bool utf8, std::string& error, SearchIndex* search) {
  // With no games, no file is written.
  if (games.empty()) return true;
  // Each game's event and round, found from the catalogue's side; the games
  // are numbered on from the first.
  const std::int32_t firstId = games.front()->Id();
  std::vector<std::pair<const TPGNTourney*, const TPGNRound*>> groups(games.size());
  TLList<TPGNTourney>& tourneys = *categorizer.GetTourneys();
  for (TPGNTourney* t = tourneys.GetFirst(); t != nullptr; t = tourneys.GetNext(t)) {
    for (TPGNRound* r = t->Rounds().GetFirst(); r != nullptr; r = t->Rounds().GetNext(r)) {
      TLList<TPGNGame>& list = r->Games();
      for (TPGNGame* g = list.GetFirst(); g != nullptr; g = list.GetNext(g)) {
        const auto at = static_cast<std::size_t>(g->Id() - firstId);
        // Slots are indexed by id minus firstId, so games[i] is taken to have id firstId + i.
        // Games outside that range are ignored.
        if (g->Id() >= firstId && at < groups.size()) groups[at] = {t, r};
      }
    }
  }
  std::string xml;
  long page = (firstId - 1) / kPageGames;
  // The first page starts with the rows that come before games[0].
  xml.assign(CataloguePageHead(page)).append(earlierRows);
  std::size_t pageFrom = 0;  // the first of `games` on this page
  for (std::size_t i = 0; i < games.size(); ++i) {
    TPGNGame& game = *games[i];
    const auto [tourney, round] = groups[i];
    if (tourney == nullptr) continue;  // every game is in the catalogue
    AppendPageRow(xml, game, tourney->Name(), round->Name(), utf8);
    // A page closes when the game's id is a multiple of kPageGames. The last game closes its page
    // even when that page is not full.
    const bool full = game.Id() % kPageGames == 0;
    if (!full && i + 1 < games.size()) continue;
    if (full && search != nullptr) {
      // The first page's earlier rows are on that page but not in `games`, so they are indexed
      // from their text.
      if (pageFrom == 0) search->AddRows(earlierRows);
      for (std::size_t j = pageFrom; j <= i; ++j) {
        if (groups[j].first != nullptr) search->AddGame(*games[j], groups[j].first->Name(), utf8);
      }
    }
    xml.append(kCataloguePageTail);
    if (!Put(target, CataloguePageName(page), xml, error)) return false;
    // The next page's head is prepared; after the last game it goes unused.
    xml.assign(CataloguePageHead(++page));
    pageFrom = i + 1;
  }
  return true;
}

bool WriteCatalogueIndex(const CatalogueTarget& target, std::string_view eventsXml,
                         std::size_t events, std::size_t games, int gamesPerFile,
                         std::string& error) {
  // The index file is written only when the events file succeeded.
  return Put(target, std::string(kCatalogueEventsName), eventsXml, error) &&
         Put(target, std::string(kCatalogueIndexName),
             CatalogueIndexXml(games, gamesPerFile, events), error);
}

bool WriteCatalogueFiles(const CatalogueTarget& target, TPGNCategorizer& categorizer,
                         const std::vector<TPGNGame*>& games, int gamesPerFile, bool utf8,
                         std::string& error, std::vector<std::string>* stale) {
  std::size_t events = 0;
  const std::string eventsXml = CatalogueEventsXml(categorizer, utf8, events);
  SearchIndex search;
  std::vector<std::string> unused;
  // Each step runs only if the one before succeeded. A conversion has no earlier rows. Stale
  // shards are looked for in the compare folder. Without `stale`, names go into a local vector
  // that is discarded.
  return WriteCataloguePages(target, categorizer, games, {}, utf8, error, &search) &&
         search.Write(target, target.compare, stale != nullptr ? *stale : unused, error) &&
         WriteCatalogueIndex(target, eventsXml, events, games.size(), gamesPerFile, error);
}

std::vector<std::string> StaleCataloguePages(const fs::path& folder, long pages) {
  std::vector<std::string> stale;
  std::error_code ec;
  for (std::string& name : NamesIn(folder, ec)) {
    // Every name whose page number is at least `pages` is listed, so pages 3 lists pages 3, 4 and
    // on.
    if (CataloguePageNumber(name) >= pages) stale.push_back(std::move(name));
  }
  return stale;
}

}  // namespace quorvel
