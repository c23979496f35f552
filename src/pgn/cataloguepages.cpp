/*
 * Writes the XML of a games folder's catalogue: an index line with the counts, page heads, one
 * `<g>` row per game, and one `<event>` line per event with its rounds' runs of game ids. It also
 * makes and checks the names of catalogue page and search files, and derives two-character search
 * keys from names. Each value goes through AppendAttribute, which escapes it and keeps it on one
 * line. Rows and event lines are then passed to MakeXmlUtf8 from the offset where they begin, with
 * the text's utf8 flag.
 */
#include "pgn/cataloguepages.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <utility>
#include <vector>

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
// Written in this order after the fixed attributes; an empty second tag means the field has one
// source, and those blanks are skipped when matching.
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

// Folds only ASCII A–Z, so "WHITEELO" matches "WhiteElo", but bytes of 0x80 and up must be equal
// as they are.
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
  // 24 bytes hold any long long, whose longest text is 20 characters with its sign.
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

}  // namespace

void AppendAttribute(std::string& out, std::string_view name, std::string_view value) {
  out.append(" ").append(name).append("=\"");
  // Only the escaped value, from here on, is scanned for CR, LF and tab, never the name or the
  // quotes around it.
  const std::size_t from = out.size();
  AppendEscaped(out, value);
  // A row is one line; an XML reader would make these blanks anyway.
  for (std::size_t i = from; i < out.size(); ++i) {
    if (out[i] == '\n' || out[i] == '\r' || out[i] == '\t') out[i] = ' ';
  }
  out.append("\"");
}

std::string AttributeText(std::string_view value, bool utf8) {
  std::string text;
  AppendAttribute(text, "n", value);
  // The text is ` n="..."`: offset 4 skips the blank, the name, '=' and the opening quote, and
  // size minus 5 also drops the closing quote. Value "a" gives ` n="a"`, six bytes, and substr(4,
  // 1) is "a".
  text = text.substr(4, text.size() - 5);
  MakeXmlUtf8(text, 0, utf8);
  return text;
}

// Ids ascending by one form a run, so 3 4 5 9 is written "3-5 9"; a repeated or falling id starts
// a new run.
void AppendIdRuns(std::string& out, const std::vector<std::int32_t>& ids) {
  for (std::size_t i = 0; i < ids.size();) {
    std::size_t j = i;
    while (j + 1 < ids.size() && ids[j + 1] == ids[j] + 1) ++j;
    if (i > 0) out.append(" ");
    AppendNumber(out, ids[i]);
    if (j > i) {
      out.append("-");
      AppendNumber(out, ids[j]);
    }
    i = j + 1;
  }
}

std::string SearchShardName(std::string_view key) {
  return "search-" + std::string(key) + ".xml";
}

bool IsSearchShardName(const std::string& name, std::string* key) {
  constexpr std::string_view kHead = "search-", kTail = ".xml";
  // The key must be one or two characters, so "search-ab.xml" passes and "search-abc.xml" fails on
  // its length before its characters are looked at.
  if (name.size() < kHead.size() + kTail.size() + 1 ||
      name.size() > kHead.size() + kTail.size() + 2 || name.rfind(kHead, 0) != 0 ||
      name.compare(name.size() - kTail.size(), kTail.size(), kTail) != 0) {
    return false;
  }
  const std::string_view k =
      std::string_view(name).substr(kHead.size(), name.size() - kHead.size() - kTail.size());
  for (const char c : k) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  if (key != nullptr) *key = std::string(k);
  return true;
}

// Each word gives its first two characters, lowercased, and a word ends at any ASCII byte that is
// not a letter or digit. Every byte of 0xC0 and up starts a character that counts as '_', and
// bytes 0x80–0xBF that follow it are skipped. So "Ng, Ali" gives "ng" and "al", while "Émile"
// gives "_m".
std::vector<std::string> SearchKeys(std::string_view utf8Name) {
  std::vector<std::string> keys;
  std::string key;
  bool inWord = false;
  // A word of one character is no key: a search needs two to start.
  const auto endWord = [&] {
    // One-character words and repeated keys are dropped, so "Al Alan" yields "al" once.
    if (key.size() == 2 && std::find(keys.begin(), keys.end(), key) == keys.end())
      keys.push_back(key);
    key.clear();
    inWord = false;
  };
  for (const char ch : utf8Name) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x80 && c < 0xc0) continue;  // the rest of a character
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (c < 0x80 && !alnum) {
      endWord();
      continue;
    }
    inWord = true;
    if (key.size() < 2)
      key += c >= 0x80 ? '_' : static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  }
  if (inWord) endWord();
  return keys;
}

std::string CataloguePageName(long page) {
  return std::string(kPagePrefix) + std::to_string(page) + std::string(kPageSuffix);
}

long CataloguePageNumber(const std::string& name) {
  // A name no longer than the prefix and suffix together, such as "catalogue.xml", has no digits
  // and is refused.
  if (name.size() <= kPagePrefix.size() + kPageSuffix.size() || name.rfind(kPagePrefix, 0) != 0 ||
      name.compare(name.size() - kPageSuffix.size(), kPageSuffix.size(), kPageSuffix) != 0) {
    return -1;
  }
  const std::string_view digits = std::string_view(name).substr(
      kPagePrefix.size(), name.size() - kPagePrefix.size() - kPageSuffix.size());
  // Leading zeros are refused so each page has one name ("catalogue07.xml" gives -1), and nine
  // digits always fit a long.
  if (digits.size() > 9 || (digits.size() > 1 && digits[0] == '0')) return -1;
  long number = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  return ec == std::errc() && end == digits.data() + digits.size() ? number : -1;
}

long CataloguePagesFor(std::size_t games) {
  // Rounds up: kPageGames + 1 games take two pages, and no games take none.
  return static_cast<long>((games + kPageGames - 1) / kPageGames);
}

std::string CatalogueIndexXml(std::size_t games, int gamesPerFile, std::size_t events) {
  std::string xml(kDeclaration);
  xml.append("<catalogue format=\"2\" games=\"");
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
  // Pages count from 0: page 2 starts at game 2 * kPageGames + 1.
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
  // A missing White, Black or Result tag is written as "(null)"; a missing optional field is left
  // out of the row.
  AppendAttribute(out, "white", game.WhiteTag().value_or(kMissing));
  AppendAttribute(out, "black", game.BlackTag().value_or(kMissing));
  AppendAttribute(out, "result", game.ResultTag().value_or(kMissing));
  AppendAttribute(out, "event", event);
  AppendAttribute(out, "round", round);
  // Each field keeps the first non-empty value found. With both WhiteFederation and WhiteFed
  // present, whichever comes first in the game fills "whitefed", and an empty value leaves the
  // field open to a later tag.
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
  // Each round's runs of consecutive ids (the games are in file order).
  TLList<TPGNRound>& rounds = tourney.Rounds();
  // Per round, pairs (first, last) of ids that follow each other in list order: games 5 6 7 10
  // give (5,7) and (10,10).
  std::vector<std::vector<std::pair<std::int32_t, std::int32_t>>> runs;
  long long games = 0;
  for (TPGNRound* r = rounds.GetFirst(); r != nullptr; r = rounds.GetNext(r)) {
    TLList<TPGNGame>& list = r->Games();
    games += list.Count();
    auto& round = runs.emplace_back();
    for (TPGNGame* g = list.GetFirst(); g != nullptr;) {
      const std::int32_t first = g->Id();
      std::int32_t last = first;
      for (g = list.GetNext(g); g != nullptr && g->Id() == last + 1; g = list.GetNext(g)) ++last;
      round.emplace_back(first, last);
    }
  }
  out.append("<event");
  AppendAttribute(out, "name", tourney.Name());
  out.append(" games=\"");
  AppendNumber(out, games);
  out.append("\"");
  // A round that goes on where the one before it ended (the event's first
  // round: at `first`) leaves its ids out: most do, and the ids would be
  // nearly all of a large archive's events.xml.
  std::int32_t next = 0;
  // With rounds 1–20 and 21–40, first="1" is written and neither round writes ids. A third round
  // of 45–50 breaks the chain and writes ids="45-50". A first round of two runs writes no first;
  // next stays 0, so that round writes its ids.
  if (!runs.empty() && runs.front().size() == 1) {
    next = runs.front().front().first;
    out.append(" first=\"");
    AppendNumber(out, next);
    out.append("\"");
  }
  out.append(">");
  std::size_t index = 0;
  for (TPGNRound* r = rounds.GetFirst(); r != nullptr; r = rounds.GetNext(r), ++index) {
    const auto& round = runs[index];
    out.append("<round");
    AppendAttribute(out, "name", r->Name());
    out.append(" games=\"");
    AppendNumber(out, r->Games().Count());
    out.append("\"");
    // A round with no games has no runs, so it takes this branch and writes an empty ids="".
    if (round.size() != 1 || round.front().first != next) {
      // Runs of consecutive ids, "first-last" or a lone id, blank-separated.
      out.append(" ids=\"");
      const char* separator = "";
      for (const auto& [first, last] : round) {
        out.append(separator);
        AppendNumber(out, first);
        if (last != first) {
          out.append("-");
          AppendNumber(out, last);
        }
        separator = " ";
      }
      out.append("\"");
    }
    // next follows the last id written even when ids were given, so the round after 45–50 may
    // again leave its ids out if it starts at 51; an empty round leaves next as it was.
    if (!round.empty()) next = round.back().second + 1;
    out.append(" />");
  }
  out.append("</event>\n");
  MakeXmlUtf8(out, from, utf8);
}
