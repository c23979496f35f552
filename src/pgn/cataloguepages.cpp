#include "pgn/cataloguepages.h"

#include <array>
#include <charconv>

#include "pgn/pgncategorizer.h"
#include "pgn/xmltext.h"

namespace {

constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n";
constexpr std::string_view kPagePrefix = "catalogue", kPageSuffix = ".xml";
constexpr std::string_view kMissing = "(null)";  // as headers.xml writes a missing tag

// The optional fields of a row in the order they are written, with the tag
// names they are read from (the first of them a game has wins).
struct OptionalField {
  std::string_view attribute;
  std::array<std::string_view, 2> tags;
};
constexpr OptionalField kOptional[] = {
    {"date", {"Date", ""}},
    {"eco", {"ECO", ""}},
    {"opening", {"Opening", ""}},
    {"whiteelo", {"WhiteElo", ""}},
    {"blackelo", {"BlackElo", ""}},
    {"whitetitle", {"WhiteTitle", ""}},
    {"blacktitle", {"BlackTitle", ""}},
    {"whitefideid", {"WhiteFideId", ""}},
    {"blackfideid", {"BlackFideId", ""}},
    {"whiteteam", {"WhiteTeam", ""}},
    {"blackteam", {"BlackTeam", ""}},
    {"whitefed", {"WhiteFederation", "WhiteFed"}},
    {"blackfed", {"BlackFederation", "BlackFed"}},
};
constexpr std::size_t kOptionalCount = std::size(kOptional);

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The field a tag name fills, or kOptionalCount.
std::size_t OptionalFieldOf(std::string_view tag) {
  for (std::size_t i = 0; i < kOptionalCount; ++i) {
    for (const std::string_view name : kOptional[i].tags) {
      if (!name.empty() && SameNameIgnoringCase(tag, name)) return i;
    }
  }
  return kOptionalCount;
}

void AppendNumber(std::string& out, long long value) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

// ` name="value"`, escaped; line breaks and tabs become blanks (a row is one
// line, and an XML reader would make them blanks anyway).
void AppendAttribute(std::string& out, std::string_view name, std::string_view value) {
  out.append(" ").append(name).append("=\"");
  const std::size_t from = out.size();
  AppendEscaped(out, value);
  for (std::size_t i = from; i < out.size(); ++i) {
    if (out[i] == '\n' || out[i] == '\r' || out[i] == '\t') out[i] = ' ';
  }
  out.append("\"");
}

}  // namespace

std::string CataloguePageName(long page) {
  return std::string(kPagePrefix) + std::to_string(page) + std::string(kPageSuffix);
}

long CataloguePageNumber(const std::string& name) {
  if (name.size() <= kPagePrefix.size() + kPageSuffix.size() || name.rfind(kPagePrefix, 0) != 0 ||
      name.compare(name.size() - kPageSuffix.size(), kPageSuffix.size(), kPageSuffix) != 0) {
    return -1;
  }
  const std::string_view digits = std::string_view(name).substr(
      kPagePrefix.size(), name.size() - kPagePrefix.size() - kPageSuffix.size());
  if (digits.size() > 9 || (digits.size() > 1 && digits[0] == '0')) return -1;
  long number = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  return ec == std::errc() && end == digits.data() + digits.size() ? number : -1;
}

long CataloguePagesFor(std::size_t games) {
  return static_cast<long>((games + kPageGames - 1) / kPageGames);
}

std::string CatalogueIndexXml(std::size_t games, int gamesPerFile, std::size_t events) {
  std::string xml(kDeclaration);
  xml.append("<catalogue format=\"1\" games=\"");
  AppendNumber(xml, static_cast<long long>(games));
  xml.append("\" gamesperfile=\"");
  AppendNumber(xml, gamesPerFile);
  xml.append("\" pagegames=\"");
  AppendNumber(xml, kPageGames);
  xml.append("\" pages=\"");
  AppendNumber(xml, CataloguePagesFor(games));
  xml.append("\" events=\"");
  AppendNumber(xml, static_cast<long long>(events));
  xml.append("\" />");
  return xml;
}

std::string CataloguePageHead(long page) {
  std::string head(kDeclaration);
  head.append("<page first=\"");
  AppendNumber(head, static_cast<long long>(page) * kPageGames + 1);
  head.append("\">\n");
  return head;
}

void AppendPageRow(std::string& out, TPGNGame& game, std::string_view event, std::string_view round,
                   bool utf8) {
  game.ParseTags(false);
  const std::size_t from = out.size();
  out.append("<g id=\"");
  AppendNumber(out, game.Id());
  out.append("\"");
  AppendAttribute(out, "white", game.WhiteTag().value_or(kMissing));
  AppendAttribute(out, "black", game.BlackTag().value_or(kMissing));
  AppendAttribute(out, "result", game.ResultTag().value_or(kMissing));
  AppendAttribute(out, "event", event);
  AppendAttribute(out, "round", round);
  std::array<std::string_view, kOptionalCount> values{};
  game.ForEachTag([](std::string_view name) { return OptionalFieldOf(name) < kOptionalCount; },
                  [&values](std::string_view name, std::string_view value) {
                    std::string_view& field = values[OptionalFieldOf(name)];
                    if (field.empty()) field = value;
                  });
  for (std::size_t i = 0; i < kOptionalCount; ++i) {
    if (!values[i].empty()) AppendAttribute(out, kOptional[i].attribute, values[i]);
  }
  out.append(" />\n");
  MakeXmlUtf8(out, from, utf8);
}

std::string_view CatalogueEventsHead() {
  static const std::string head = std::string(kDeclaration) + "<events>\n";
  return head;
}

void AppendEventLine(std::string& out, TPGNTourney& tourney, bool utf8) {
  const std::size_t from = out.size();
  TLList<TPGNRound>& rounds = tourney.Rounds();
  long long games = 0;
  for (TPGNRound* r = rounds.GetFirst(); r != nullptr; r = rounds.GetNext(r)) {
    games += r->Games().Count();
  }
  out.append("<event");
  AppendAttribute(out, "name", tourney.Name());
  out.append(" games=\"");
  AppendNumber(out, games);
  out.append("\">");
  for (TPGNRound* r = rounds.GetFirst(); r != nullptr; r = rounds.GetNext(r)) {
    out.append("<round");
    AppendAttribute(out, "name", r->Name());
    out.append(" games=\"");
    AppendNumber(out, r->Games().Count());
    out.append("\" ids=\"");
    // Runs of consecutive ids, "first-last" or a lone id, blank-separated.
    TLList<TPGNGame>& list = r->Games();
    const char* separator = "";
    for (TPGNGame* g = list.GetFirst(); g != nullptr;) {
      const std::int32_t first = g->Id();
      std::int32_t last = first;
      for (g = list.GetNext(g); g != nullptr && g->Id() == last + 1; g = list.GetNext(g)) ++last;
      out.append(separator);
      AppendNumber(out, first);
      if (last != first) {
        out.append("-");
        AppendNumber(out, last);
      }
      separator = " ";
    }
    out.append("\" />");
  }
  out.append("</event>\n");
  MakeXmlUtf8(out, from, utf8);
}
