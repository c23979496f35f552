#include "convert/catalogue_files.h"

#include <charconv>

#include "convert/conversion.h"  // WriteTextFile
#include "convert/pgnfile.h"
#include "pgn/cataloguepages.h"
#include "pgn/pgncategorizer.h"

namespace fs = std::filesystem;

namespace quorvel {

namespace {

// Writes the file into the staging folder unless the compared folder holds it as it is.
bool Put(const CatalogueTarget& target, const std::string& name, std::string_view text,
         std::string& error) {
  std::string now;
  if (!target.compare.empty() && ReadSmallFile(target.compare / name, now) && now == text)
    return true;
  if (!WriteTextFile(target.staging / name, text, error)) return false;
  if (target.written != nullptr) target.written->push_back(name);
  return true;
}

// The id a row line starts with, or -1.
std::int32_t RowId(std::string_view line) {
  constexpr std::string_view kHead = "<g id=\"";
  if (line.substr(0, kHead.size()) != kHead) return -1;
  std::int32_t id = 0;
  const char* const from = line.data() + kHead.size();
  const auto [end, ec] = std::from_chars(from, line.data() + line.size(), id);
  return ec == std::errc() && end != from && *end == '"' ? id : -1;
}

}  // namespace

std::string CatalogueEventsXml(TPGNCategorizer& categorizer, bool utf8, std::size_t& events) {
  std::string xml(CatalogueEventsHead());
  TLList<TPGNTourney>& tourneys = *categorizer.GetTourneys();
  events = 0;
  for (TPGNTourney* t = tourneys.GetFirst(); t != nullptr; t = tourneys.GetNext(t), ++events) {
    AppendEventLine(xml, *t, utf8);
  }
  xml.append(kCatalogueEventsTail);
  return xml;
}

std::vector<std::string_view> CatalogueEventLines(std::string_view xml) {
  std::vector<std::string_view> lines;
  const std::string_view head = CatalogueEventsHead();
  if (xml.substr(0, head.size()) != head ||
      xml.size() < head.size() + kCatalogueEventsTail.size() ||
      xml.substr(xml.size() - kCatalogueEventsTail.size()) != kCatalogueEventsTail) {
    return lines;
  }
  std::string_view body =
      xml.substr(head.size(), xml.size() - head.size() - kCatalogueEventsTail.size());
  while (!body.empty()) {
    const std::size_t end = body.find('\n');
    if (end == std::string_view::npos || body.substr(0, 7) != "<event ") return {};
    lines.push_back(body.substr(0, end + 1));
    body.remove_prefix(end + 1);
  }
  return lines;
}

bool EarlierPageRows(const fs::path& folder, std::int32_t firstId, std::string& rows) {
  rows.clear();
  const long page = (firstId - 1) / kPageGames;
  const std::int32_t pageFirst = static_cast<std::int32_t>(page) * kPageGames + 1;
  if (pageFirst == firstId) return true;
  std::string text;
  const std::string head = CataloguePageHead(page);
  if (!ReadSmallFile(folder / CataloguePageName(page), text) || text.rfind(head, 0) != 0)
    return false;
  std::string_view body = std::string_view(text).substr(head.size());
  for (std::int32_t id = pageFirst; id < firstId; ++id) {
    const std::size_t end = body.find('\n');
    if (end == std::string_view::npos || RowId(body) != id) return false;
    rows.append(body.substr(0, end + 1));
    body.remove_prefix(end + 1);
  }
  return true;
}

bool WriteCataloguePages(const CatalogueTarget& target, TPGNCategorizer& categorizer,
                         const std::vector<TPGNGame*>& games, std::string_view earlierRows,
                         bool utf8, std::string& error) {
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
        if (g->Id() >= firstId && at < groups.size()) groups[at] = {t, r};
      }
    }
  }
  std::string xml;
  long page = (firstId - 1) / kPageGames;
  xml.assign(CataloguePageHead(page)).append(earlierRows);
  for (std::size_t i = 0; i < games.size(); ++i) {
    TPGNGame& game = *games[i];
    const auto [tourney, round] = groups[i];
    if (tourney == nullptr) continue;  // every game is in the catalogue
    AppendPageRow(xml, game, tourney->Name(), round->Name(), utf8);
    if (game.Id() % kPageGames == 0 || i + 1 == games.size()) {
      xml.append(kCataloguePageTail);
      if (!Put(target, CataloguePageName(page), xml, error)) return false;
      xml.assign(CataloguePageHead(++page));
    }
  }
  return true;
}

bool WriteCatalogueIndex(const CatalogueTarget& target, std::string_view eventsXml,
                         std::size_t events, std::size_t games, int gamesPerFile,
                         std::string& error) {
  return Put(target, std::string(kCatalogueEventsName), eventsXml, error) &&
         Put(target, std::string(kCatalogueIndexName),
             CatalogueIndexXml(games, gamesPerFile, events), error);
}

bool WriteCatalogueFiles(const CatalogueTarget& target, TPGNCategorizer& categorizer,
                         const std::vector<TPGNGame*>& games, int gamesPerFile, bool utf8,
                         std::string& error) {
  std::size_t events = 0;
  const std::string eventsXml = CatalogueEventsXml(categorizer, utf8, events);
  return WriteCataloguePages(target, categorizer, games, {}, utf8, error) &&
         WriteCatalogueIndex(target, eventsXml, events, games.size(), gamesPerFile, error);
}

std::vector<std::string> StaleCataloguePages(const fs::path& folder, long pages) {
  std::vector<std::string> stale;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = PathText(it->path().filename());
    if (CataloguePageNumber(name) >= pages) stale.push_back(std::move(name));
  }
  return stale;
}

}  // namespace quorvel
