// The catalogue in pages, byte for byte: the index, the events with their
// rounds and runs of ids, and the page rows with the optional tags.

#include "pgn/cataloguepages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pgn/pgncategorizer.h"
#include "pgn/pgnparser.h"
#include "pgn/quickparser.h"

namespace {

// Each member is built from a pointer to the one declared before it, so the declaration order is
// also the construction order this chain needs.
struct Catalogue {
  TQuickParser scanner;
  TPGNParser parser{&scanner};
  TPGNCategorizer categorizer{&parser};

  // LoadText runs the whole chain on the text, so the parser's games and the categorizer's
  // tourneys are ready before Rows or Events is called.
  explicit Catalogue(const std::string& pgn) { categorizer.LoadText(pgn); }

  // Each game's row with its event and round, in game order.
  std::string Rows() {
    // Indexed by game id. The extra slot is there because ids start at 1, as the expected rows
    // show, so slot 0 stays unused.
    std::vector<std::pair<std::string, std::string>> groups(parser.Games().Count() + 1);
    // Walks tourneys, then rounds, then games, recording each game's event and round as the
    // catalogue names them. These names can differ from the game's own tags: a game tagged "OPEN"
    // is filed under the first spelling, "Open".
    TLList<TPGNTourney>& tourneys = *categorizer.GetTourneys();
    for (TPGNTourney* t = tourneys.GetFirst(); t; t = tourneys.GetNext(t)) {
      for (TPGNRound* r = t->Rounds().GetFirst(); r; r = t->Rounds().GetNext(r)) {
        for (TPGNGame* g = r->Games().GetFirst(); g; g = r->Games().GetNext(g)) {
          groups[g->Id()] = {t->Name(), r->Name()};
        }
      }
    }
    std::string rows;
    TLList<TPGNGame>& games = parser.Games();
    // Rows come out in the parser's game order, not the catalogue's grouping order, with each
    // game's names looked up by id in the table above.
    for (TPGNGame* g = games.GetFirst(); g; g = games.GetNext(g)) {
      // The parser's UTF-8 verdict tells AppendPageRow how to read the tag bytes. The Latin-1 case
      // below expects the row to be written in UTF-8.
      AppendPageRow(rows, *g, groups[g->Id()].first, groups[g->Id()].second, parser.TextIsUtf8());
    }
    return rows;
  }

  std::string Events() {
    std::string lines;
    TLList<TPGNTourney>& tourneys = *categorizer.GetTourneys();
    for (TPGNTourney* t = tourneys.GetFirst(); t; t = tourneys.GetNext(t)) {
      AppendEventLine(lines, *t, parser.TextIsUtf8());
    }
    return lines;
  }
};

// Adds the blank line and a one-move game ending in "*", so each call yields one complete game.
std::string Game(const std::string& tags) {
  return tags + "\r\n1. e4 *\r\n\r\n";
}

TEST(CataloguePages, RowsCarryTheCatalogueNamesAndTheOptionalTags) {
  struct Case {
    const char* name;
    std::string pgn;
    std::string rows;
  };
  // A missing event or round falls back to "Event" and "0", a missing player or result to
  // "(null)". Optional attributes follow only when their tag has a value other than '?'.
  const std::vector<Case> cases = {
      {"the fields of headers.xml; missing tags as it writes them",
       Game("[Event \"Open\"]\r\n[Round \"1\"]\r\n[White \"Ann\"]\r\n[Result \"1-0\"]\r\n"),
       "<g id=\"1\" white=\"Ann\" black=\"(null)\" result=\"1-0\" event=\"Open\" round=\"1\" />\n"},
      {"every optional tag, in a fixed order whatever the order of the tags",
       Game("[Event \"E\"]\r\n[BlackFed \"NOR\"]\r\n[WhiteFederation \"IND\"]\r\n"
            "[BlackTeam \"Tb\"]\r\n[WhiteTeam \"Ta\"]\r\n[BlackFideId \"2\"]\r\n"
            "[WhiteFideId \"1\"]\r\n[BlackTitle \"IM\"]\r\n[WhiteTitle \"GM\"]\r\n"
            "[BlackElo \"2400\"]\r\n[WhiteElo \"2500\"]\r\n[Opening \"Sicilian\"]\r\n"
            "[ECO \"B20\"]\r\n[Date \"2024.05.01\"]\r\n[White \"A\"]\r\n[Black \"B\"]\r\n"
            "[Result \"*\"]\r\n"),
       "<g id=\"1\" white=\"A\" black=\"B\" result=\"*\" event=\"E\" round=\"0\" "
       "date=\"2024.05.01\" eco=\"B20\" opening=\"Sicilian\" whiteelo=\"2500\" blackelo=\"2400\" "
       "whitetitle=\"GM\" blacktitle=\"IM\" whitefideid=\"1\" blackfideid=\"2\" whiteteam=\"Ta\" "
       "blackteam=\"Tb\" whitefed=\"IND\" blackfed=\"NOR\" />\n"},
      {"the first of two spellings wins; '?' and empty values are left out; names any case",
       Game("[whitefed \"FRA\"]\r\n[WhiteFederation \"GER\"]\r\n[Date \"?\"]\r\n[ECO \"\"]\r\n"),
       "<g id=\"1\" white=\"(null)\" black=\"(null)\" result=\"(null)\" event=\"Event\" "
       "round=\"0\" whitefed=\"FRA\" />\n"},
      {"the event and round as the catalogue names them: the first spelling",
       Game("[Event \"Open\"]\r\n[Round \"?\"]\r\n") + Game("[Event \"OPEN\"]\r\n"),
       "<g id=\"1\" white=\"(null)\" black=\"(null)\" result=\"(null)\" event=\"Open\" "
       "round=\"0\" />\n"
       "<g id=\"2\" white=\"(null)\" black=\"(null)\" result=\"(null)\" event=\"Open\" "
       "round=\"0\" />\n"},
      {"markup escaped, a tab in a value becomes a blank, Latin-1 becomes UTF-8",
       Game("[White \"R&D <x>\"]\r\n[Opening \"two\tlines\"]\r\n[Black \"M\xfcller\"]\r\n"),
       "<g id=\"1\" white=\"R&amp;D &lt;x&gt;\" black=\"M\xc3\xbcller\" result=\"(null)\" "
       "event=\"Event\" round=\"0\" opening=\"two lines\" />\n"},
  };
  for (const Case& c : cases) {
    // A fresh Catalogue for each case, so game ids start again at 1.
    Catalogue catalogue(c.pgn);
    EXPECT_EQ(catalogue.Rows(), c.rows) << c.name;
  }
}

TEST(CataloguePages, EventsListRoundsWithTheirRunsOfIdsLeftOutWhereTheyGoOn) {
  std::string pgn;
  for (const char* tags :
       {"[Event \"A\"][Round \"1\"]", "[Event \"A\"][Round \"1\"]",
        "[Event \"B & C\"][Round \"1\"]", "[Event \"A\"][Round \"2\"]",
        "[Event \"A\"][Round \"1\"]", "[Event \"A\"][Round \"1\"]", "[Event \"A\"][Round \"1\"]",
        "[Event \"D\"][Round \"1\"]", "[Event \"D\"][Round \"2\"]", "[Event \"D\"][Round \"2\"]",
        "[Event \"D\"][Round \"3\"]"}) {
    std::string lines(tags);
    // Turns each "][" into "]\r\n[" so every tag stands on its own line. The search starts from
    // the front again each time; the text just replaced no longer matches.
    for (std::size_t at = lines.find("]["); at != std::string::npos; at = lines.find("]["))
      lines.replace(at, 2, "]\r\n[");
    pgn += Game(lines + "\r\n");
  }
  Catalogue catalogue(pgn);
  // Event A holds games 1, 2, 4, 5, 6 and 7. Its round 1 lists them as the runs "1-2 5-7" and its
  // round 2 lists "4". D's games 8 to 11 follow one another round by round, so D gives only
  // first="8" and no ids.
  EXPECT_EQ(catalogue.Events(),
            "<event name=\"A\" games=\"6\"><round name=\"1\" games=\"5\" ids=\"1-2 5-7\" />"
            "<round name=\"2\" games=\"1\" ids=\"4\" /></event>\n"
            "<event name=\"B &amp; C\" games=\"1\" first=\"3\"><round name=\"1\" games=\"1\" />"
            "</event>\n"
            "<event name=\"D\" games=\"4\" first=\"8\"><round name=\"1\" games=\"1\" />"
            "<round name=\"2\" games=\"2\" /><round name=\"3\" games=\"1\" /></event>\n");
}

TEST(CataloguePages, IndexAndPageNames) {
  // 501 games at 250 per page need 3 pages: two full pages and one page holding game 501. The 11
  // is passed through as gamesperfile and the 3 as the event count.
  EXPECT_EQ(CatalogueIndexXml(501, 11, 3),
            "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<catalogue format=\"2\" games=\"501\" "
            "gamesperfile=\"11\" pagegames=\"250\" pages=\"3\" events=\"3\" />");
  EXPECT_NE(CatalogueIndexXml(0, 5, 0).find(" pages=\"0\" events=\"0\" />"), std::string::npos);
  // Pages are numbered from 0, so page n starts at game n * 250 + 1, which gives 501 for page 2.
  EXPECT_EQ(CataloguePageHead(2),
            "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<page first=\"501\">\n");
  EXPECT_EQ(CataloguePageName(12), "catalogue12.xml");
  // Only "catalogue", then digits without a leading zero (0 alone is allowed), then exactly ".xml"
  // gives a number; anything else gives -1.
  const std::pair<const char*, long> names[] = {
      {"catalogue0.xml", 0},   {"catalogue12.xml", 12},     {"catalogue.xml", -1},
      {"catalogue01.xml", -1}, {"catalogue1.xml.part", -1}, {"catalogue1a.xml", -1},
      {"gamedata1.xml", -1}};
  for (const auto& [name, number] : names) EXPECT_EQ(CataloguePageNumber(name), number) << name;
  EXPECT_EQ(CataloguePagesFor(0), 0);
  EXPECT_EQ(CataloguePagesFor(250), 1);
  EXPECT_EQ(CataloguePagesFor(251), 2);
}

}  // namespace

namespace {

TEST(CataloguePages, SearchKeysAreTheFirstTwoCharactersOfEachWord) {
  // Words break at blanks, commas and hyphens. Words shorter than two characters give no key, keys
  // are lower case, and a repeated key appears once. A multi-byte UTF-8 character counts as one
  // character and becomes '_'.
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"Carlsen, Magnus", {"ca", "ma"}},
      {"Nepomniachtchi, Ian R.", {"ne", "ia"}},  // "R" is too short to search by
      {"M\xc3\xbcller, J\xc3\xb6rg", {"m_", "j_"}},
      {"\xc3\x89tienne Bacrot", {"_t", "ba"}},
      {"Open 2024 Open", {"op", "20"}},
      {"de la Cruz-Pe\xc3\xb1"
       "a",
       {"de", "la", "cr", "pe"}},
  };
  for (const auto& [name, keys] : cases) EXPECT_EQ(SearchKeys(name), keys) << name;
  std::string key;
  // The key is handed back through the pointer, which may be left out.
  EXPECT_TRUE(IsSearchShardName("search-m_.xml", &key));
  EXPECT_EQ(key, "m_");
  // Rejected in turn: no key, three characters, an upper-case letter, and a trailing ".part".
  for (const char* name :
       {"search-.xml", "search-abc.xml", "search-A1.xml", "search-ab.xml.part"}) {
    EXPECT_FALSE(IsSearchShardName(name)) << name;
  }
}

}  // namespace
