/*
 * Checks how the categorizer groups parsed games into tourneys and rounds by event and round name,
 * and how it renders them as a headers XML document. Each test sends a PGN text through the
 * scanner, parser and categorizer chain and compares the whole document or the grouping. The
 * worked examples show when a tourney or round becomes an enclosing element and when its games
 * stand flat with the names as attributes. Other tests check that same-named rounds of two events
 * stay apart, that Latin-1 and UTF-8 names render alike, and what a categorizer without a parser
 * gives.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pgn/pgncategorizer.h"
#include "pgn/pgnparser.h"
#include "pgn/quickparser.h"

namespace {

// Each Headers call reloads the text. The worked examples below reuse one Catalogue, and their ids
// still restart at 1.
struct Catalogue {
  TQuickParser scanner;
  TPGNParser parser{&scanner};
  TPGNCategorizer categorizer{&parser};

  // In these tests gamesPerFile only shows up as the root element's attribute.
  std::string Headers(const std::string& pgn, int gamesPerFile = 5) {
    categorizer.LoadText(pgn);
    return categorizer.HeadersXml(gamesPerFile);
  }
};

// One game as a PGN text; empty strings leave the tag out.
std::string Game(const std::string& event, const std::string& round, const std::string& white,
                 const std::string& black, const std::string& result = "1-0") {
  std::string pgn;
  if (!event.empty()) pgn += "[Event \"" + event + "\"]\r\n";
  if (!round.empty()) pgn += "[Round \"" + round + "\"]\r\n";
  if (!white.empty()) pgn += "[White \"" + white + "\"]\r\n";
  if (!black.empty()) pgn += "[Black \"" + black + "\"]\r\n";
  // The Result tag is always written, and the same result ends the movetext.
  pgn += "[Result \"" + result + "\"]\r\n\r\n1. e4 " + result + "\r\n\r\n";
  return pgn;
}

// Every HeadersXml document begins with this declaration, even when there are no games.
const std::string kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n";

// A tourney or round encloses its games only past a length threshold on its escaped name.
// "Tournament" with two rounds stays flat, while "Tournament1" encloses. "Abcd&Cd" has 7
// characters, but with '&' written as "&amp;" it counts 4 + 5 + 2 = 11 bytes, so it encloses like
// the eleven-letter name.
TEST(Categorizer, WorkedExamples) {
  struct Case {
    const char* name;
    std::string pgn;
    std::string body;  // between <chessgames gamesperfile="5"> and </chessgames>
  };
  // Round "12" stays flat inside its tourney and "123" encloses. Event names are matched ignoring
  // case, and a later game joins an earlier round even with another event between. An empty or '?'
  // event or round is merged with an explicit "Event" or "0".
  const std::vector<Case> cases = {
      {"flat tourney, enclosing round",
       Game("Open", "1", "Ann", "Bob") + Game("Open", "1", "Cid", "Dan", "0-1"),
       "<round roundname=\"1\" event=\"Open\"  >\n"
       "<game id=\"1\" whiteplayer=\"Ann\" blackplayer=\"Bob\" result=\"1-0\"   />\n"
       "<game id=\"2\" whiteplayer=\"Cid\" blackplayer=\"Dan\" result=\"0-1\"   />\n"
       "</round>\n"},
      {"single game", Game("Club", "1", "Ann", "Bob"),
       "<game id=\"1\" whiteplayer=\"Ann\" blackplayer=\"Bob\" result=\"1-0\" roundname=\"1\" "
       "event=\"Club\"   />\n"},
      {"enclosing tourney with flat rounds",
       Game("Kings Tournament", "1", "A", "B") + Game("Kings Tournament", "2", "C", "D"),
       "<tourney event=\"Kings Tournament\"  >\n"
       "<game id=\"1\" whiteplayer=\"A\" blackplayer=\"B\" result=\"1-0\" roundname=\"1\"   />\n"
       "<game id=\"2\" whiteplayer=\"C\" blackplayer=\"D\" result=\"1-0\" roundname=\"2\"   />\n"
       "</tourney>\n"},
      {"ten-letter event with two rounds stays flat (A is 20 bytes)",
       Game("Tournament", "1", "A", "B") + Game("Tournament", "2", "C", "D"),
       "<game id=\"1\" whiteplayer=\"A\" blackplayer=\"B\" result=\"1-0\" roundname=\"1\" "
       "event=\"Tournament\"   />\n"
       "<game id=\"2\" whiteplayer=\"C\" blackplayer=\"D\" result=\"1-0\" roundname=\"2\" "
       "event=\"Tournament\"   />\n"},
      {"eleven letters encloses",
       Game("Tournament1", "1", "A", "B") + Game("Tournament1", "2", "C", "D"),
       "<tourney event=\"Tournament1\"  >\n"
       "<game id=\"1\" whiteplayer=\"A\" blackplayer=\"B\" result=\"1-0\" roundname=\"1\"   />\n"
       "<game id=\"2\" whiteplayer=\"C\" blackplayer=\"D\" result=\"1-0\" roundname=\"2\"   />\n"
       "</tourney>\n"},
      {"&amp; counts five bytes: 7 characters, 11 bytes, enclosing",
       Game("Abcd&Cd", "1", "X", "Y") + Game("Abcd&Cd", "2", "Z", "W"),
       "<tourney event=\"Abcd&amp;Cd\"  >\n"
       "<game id=\"1\" whiteplayer=\"X\" blackplayer=\"Y\" result=\"1-0\" roundname=\"1\"   />\n"
       "<game id=\"2\" whiteplayer=\"Z\" blackplayer=\"W\" result=\"1-0\" roundname=\"2\"   />\n"
       "</tourney>\n"},
      {"round with two games encloses when B exceeds 16 bytes",
       Game("Long Event Name", "12", "A", "B") + Game("Long Event Name", "12", "C", "D") +
           Game("Long Event Name", "123", "E", "F") + Game("Long Event Name", "123", "G", "H"),
       "<tourney event=\"Long Event Name\"  >\n"
       "<game id=\"1\" whiteplayer=\"A\" blackplayer=\"B\" result=\"1-0\" roundname=\"12\"   />\n"
       "<game id=\"2\" whiteplayer=\"C\" blackplayer=\"D\" result=\"1-0\" roundname=\"12\"   />\n"
       "<round roundname=\"123\"  >\n"
       "<game id=\"3\" whiteplayer=\"E\" blackplayer=\"F\" result=\"1-0\"   />\n"
       "<game id=\"4\" whiteplayer=\"G\" blackplayer=\"H\" result=\"1-0\"   />\n"
       "</round>\n"
       "</tourney>\n"},
      {"Open and OPEN are one tourney named after the first",
       Game("Open", "1", "A", "B") + Game("OPEN", "2", "C", "D") + Game("open", "1", "E", "F"),
       "<round roundname=\"1\" event=\"Open\"  >\n"
       "<game id=\"1\" whiteplayer=\"A\" blackplayer=\"B\" result=\"1-0\"   />\n"
       "<game id=\"3\" whiteplayer=\"E\" blackplayer=\"F\" result=\"1-0\"   />\n"
       "</round>\n"
       "<game id=\"2\" whiteplayer=\"C\" blackplayer=\"D\" result=\"1-0\" roundname=\"2\" "
       "event=\"Open\"   />\n"},
      {"interleaved events",
       Game("A", "1", "a", "b") + Game("B", "1", "c", "d") + Game("A", "1", "e", "f"),
       "<round roundname=\"1\" event=\"A\"  >\n"
       "<game id=\"1\" whiteplayer=\"a\" blackplayer=\"b\" result=\"1-0\"   />\n"
       "<game id=\"3\" whiteplayer=\"e\" blackplayer=\"f\" result=\"1-0\"   />\n"
       "</round>\n"
       "<game id=\"2\" whiteplayer=\"c\" blackplayer=\"d\" result=\"1-0\" roundname=\"1\" "
       "event=\"B\"   />\n"},
      {"Event and 0 defaults; (null) for missing players",
       Game("", "", "", "Bob") + Game("?", "?", "Ann", "") + Game("Event", "0", "Cid", "Dan"),
       "<round roundname=\"0\" event=\"Event\"  >\n"
       "<game id=\"1\" whiteplayer=\"(null)\" blackplayer=\"Bob\" result=\"1-0\"   />\n"
       "<game id=\"2\" whiteplayer=\"Ann\" blackplayer=\"(null)\" result=\"1-0\"   />\n"
       "<game id=\"3\" whiteplayer=\"Cid\" blackplayer=\"Dan\" result=\"1-0\"   />\n"
       "</round>\n"},
      {"markup characters in names", Game("E", "1", "Tom & Jerry", "<b>"),
       "<game id=\"1\" whiteplayer=\"Tom &amp; Jerry\" blackplayer=\"&lt;b&gt;\" result=\"1-0\" "
       "roundname=\"1\" event=\"E\"   />\n"},
      {"no games", "no games here\r\n", ""},
  };
  // One Catalogue serves every case; each LoadText replaces the earlier games.
  Catalogue catalogue;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The whole document is compared, so exact spacing, such as the two blanks before ">" and the
    // three before "/>", is part of the check.
    EXPECT_EQ(catalogue.Headers(c.pgn),
              kDeclaration + "<chessgames gamesperfile=\"5\">" + c.body + "</chessgames>");
  }
}

TEST(Categorizer, RoundsOfTheSameNameInTwoEventsStayApart) {
  Catalogue catalogue;
  // Both events have a round named "1".
  catalogue.categorizer.LoadText(Game("A", "1", "a", "b") + Game("B", "1", "c", "d"));
  TLList<TPGNTourney>& tourneys = *catalogue.categorizer.GetTourneys();
  ASSERT_EQ(tourneys.Count(), 2);
  EXPECT_EQ(tourneys.GetFirst()->Rounds().Count(), 1);
  EXPECT_EQ(tourneys.GetLast()->Rounds().Count(), 1);
  // Different pointers show the two rounds are separate objects, not one round shared by name.
  EXPECT_NE(tourneys.GetFirst()->Rounds().GetFirst(), tourneys.GetLast()->Rounds().GetFirst());
  // A second rendering reuses the grouping and gives the same text.
  EXPECT_EQ(catalogue.categorizer.HeadersXml(7), catalogue.categorizer.HeadersXml(7));
}

TEST(Categorizer, NamesAreEncodedOnceWhateverTheInputEncoding) {
  Catalogue catalogue;
  // The same name in Latin-1 and in UTF-8 must give one document: the UTF-8 input is not converted
  // a second time.
  const std::string fromLatin1 = catalogue.Headers(Game("Budapest", "1", "Polg\xE1r", "X"));
  const std::string fromUtf8 = catalogue.Headers(Game("Budapest", "1", "Polg\xC3\xA1r", "X"));
  EXPECT_NE(fromUtf8.find("whiteplayer=\"Polg\xC3\xA1r\""), std::string::npos);
  EXPECT_EQ(fromLatin1, fromUtf8);
  // Control characters are dropped; their bytes still counted as read.
  const std::string withControl = catalogue.Headers(Game("Cup", "1",
                                                         "A\x01"
                                                         "B",
                                                         "C\x1F"));
  // The control characters vanish from both player names.
  EXPECT_NE(withControl.find("whiteplayer=\"AB\" blackplayer=\"C\""), std::string::npos);
}

TEST(Categorizer, WithoutParserTheCatalogueIsEmpty) {
  // With no parser, LoadText has nothing to fill. GetGames stays null, yet HeadersXml still writes
  // the declaration and an empty root carrying the given gamesPerFile.
  TPGNCategorizer categorizer(nullptr);
  categorizer.LoadText(std::string("[Event \"A\"]\r\n"));
  EXPECT_EQ(categorizer.GetGames(), nullptr);
  EXPECT_EQ(categorizer.HeadersXml(9),
            kDeclaration + "<chessgames gamesperfile=\"9\"></chessgames>");
}

}  // namespace
