/*
 * Checks how the parser cuts a whole PGN text into games, each a tag section and a movetext, and
 * the scanner and tag-reading helpers it uses. Split runs Parse and turns the resulting game list
 * into pairs of copied tag text and movetext, checking on the way that ids run from 1 and that
 * GameCount agrees. The cases fix where cuts fall around preamble comments, missing blank lines,
 * tag-only games (which get "1. *"), brackets inside comments or movetext, indentation and
 * repeated tag names. Further tests require several threads to give the same games as one, a
 * second Parse to replace the first, encoding detection to follow each text, and the helpers to
 * return the expected pointers on edge input.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "pgn/pgnparser.h"
#include "pgn/quickparser.h"

namespace {

using Pieces = std::vector<std::pair<std::string, std::string>>;  // tag section, movetext

// The parser keeps a pointer to the scanner, so the scanner must be declared first: members are
// built in declaration order.
struct Split {
  TQuickParser scanner;
  TPGNParser parser{&scanner};

  // Takes the text by value and moves it into Parse, so each call hands the parser a text of its
  // own.
  Pieces operator()(std::string text) {
    parser.Parse(std::move(text));
    Pieces pieces;
    // Ids must start again at 1 on every call, also when one Split parses a second text.
    int expectedId = 1;
    TLList<TPGNGame>& games = parser.Games();
    for (TPGNGame* g = games.GetFirst(); g != nullptr; g = games.GetNext(g)) {
      EXPECT_EQ(g->Id(), expectedId++);
      // The views are copied into std::string, so the pairs compare as plain text in EXPECT_EQ.
      pieces.emplace_back(g->TagText(), g->MoveText());
    }
    EXPECT_EQ(parser.GameCount(), static_cast<int>(pieces.size()));
    return pieces;
  }
};

TEST(QuickParser, FindAnySkipAnyAndCopyRange) {
  const TQuickParser q;
  const std::string text = "ab  cd";
  const char* b = text.data();
  const char* e = b + text.size();
  // FindAny returns the first position holding any character of the set: in "ab  cd" the first
  // blank sits at offset 2.
  EXPECT_EQ(q.FindAny(" ", b, e), b + 2);
  EXPECT_EQ(q.FindAny("xyz", b, e), nullptr);
  // An empty set or a null start gives null rather than the end pointer.
  EXPECT_EQ(q.FindAny("", b, e), nullptr);
  EXPECT_EQ(q.FindAny("a", nullptr, e), nullptr);
  EXPECT_EQ(q.FindAny("a", e, e), nullptr);  // empty text
  // SkipAny passes over set characters: "a", "b" and two blanks are skipped, landing on "c" at
  // offset 4.
  EXPECT_EQ(q.SkipAny("ab ", b, e), b + 4);
  EXPECT_EQ(q.SkipAny("abcd ", b, e), nullptr);  // only set characters remain
  EXPECT_EQ(q.SkipAny("", b, e), nullptr);
  EXPECT_EQ(q.SkipAny("a", nullptr, e), nullptr);

  std::string dest = "old";
  // CopyRange copies the characters from from up to to into dest and returns to.
  EXPECT_EQ(q.CopyRange(dest, b, b + 2, e), b + 2);
  EXPECT_EQ(dest, "ab");
  dest = "old";
  q.CopyRange(dest, nullptr, b, e);
  EXPECT_EQ(dest, "old");  // null from: untouched
  q.CopyRange(dest, e, e, e);
  EXPECT_EQ(dest, "old");  // from at the end: untouched
  // With a null to the destination is cleared and null comes back.
  EXPECT_EQ(q.CopyRange(dest, b + 1, nullptr, e), nullptr);
  EXPECT_EQ(dest, "");  // null to: empty
  dest = "old";
  q.CopyRange(dest, b + 2, b + 1, e);
  EXPECT_EQ(dest, "");  // to before from: empty
}

TEST(PgnParser, SplitsGamesAsTheRulesSay) {
  const std::string game2 = "[Event \"B\"]\r\n\r\n1. d4 *\r\n";
  struct Case {
    const char* name;
    std::string text;
    Pieces expected;
  };
  // Each expected pair is exact text, so a case shows both where a game ends and where the next
  // begins: in the semicolon case the first movetext stops right before "[x]", which opens the
  // second game's tag section.
  const std::vector<Case> cases = {
      {"empty text", "", {}},
      {"no bracket", "1. e4 e5 {just moves}\r\n", {}},
      {"bracket only inside a preamble comment", "{see [this]}\r\n", {}},
      {"unclosed preamble comment hides everything",
       "{open\r\n[Event \"A\"]\r\n\r\n1. e4 *\r\n",
       {}},
      {"preamble comment with a bracketed word",
       "{a [bracketed] word}\r\n[Event \"A\"]\r\n\r\n1. e4 *\r\n",
       {{"[Event \"A\"]\r\n\r\n", "1. e4 *\r\n"}}},
      {"two games separated by a blank line",
       "[Event \"A\"]\r\n[Round \"1\"]\r\n\r\n1. e4 1-0\r\n\r\n" + game2,
       {{"[Event \"A\"]\r\n[Round \"1\"]\r\n\r\n", "1. e4 1-0\r\n\r\n"},
        {"[Event \"B\"]\r\n\r\n", "1. d4 *\r\n"}}},
      {"no blank line between games",
       "[Event \"A\"]\r\n1. e4 1-0\r\n" + game2,
       {{"[Event \"A\"]\r\n", "1. e4 1-0\r\n"}, {"[Event \"B\"]\r\n\r\n", "1. d4 *\r\n"}}},
      {"tag-only game at the end gets 1. *",
       "[Event \"A\"]\r\n\r\n1. e4 *\r\n[Event \"B\"]\r\n[Site \"x\"]\r\n\r\n",
       {{"[Event \"A\"]\r\n\r\n", "1. e4 *\r\n"},
        {"[Event \"B\"]\r\n[Site \"x\"]\r\n\r\n", "1. *"}}},
      {"tag line without a line feed", "[Event \"A\"]", {{"[Event \"A\"]", "1. *"}}},
      {"clock in a comment stays in the game",
       "[Event \"A\"]\r\n\r\n1. e4 {[%clk 0:10:00]\r\nsecond line} e5 *\r\n",
       {{"[Event \"A\"]\r\n\r\n", "1. e4 {[%clk 0:10:00]\r\nsecond line} e5 *\r\n"}}},
      {"bracket in the movetext starts a new game",
       "[Event \"A\"]\r\n\r\n1. e4 ; see [x]\r\ne5 *\r\n",
       {{"[Event \"A\"]\r\n\r\n", "1. e4 ; see "}, {"[x]\r\n", "e5 *\r\n"}}},
      {"unclosed comment runs the movetext to the end",
       "[Event \"A\"]\r\n\r\n1. e4 {oops\r\n[Event \"B\"]\r\n",
       {{"[Event \"A\"]\r\n\r\n", "1. e4 {oops\r\n[Event \"B\"]\r\n"}}},
      {"space-indented tag line belongs to the tags",
       "[Event \"A\"]\r\n  [Site \"x\"]\r\n1. e4 *\r\n",
       {{"[Event \"A\"]\r\n  [Site \"x\"]\r\n", "1. e4 *\r\n"}}},
      {"tab-indented tag line starts the movetext",
       "[Event \"A\"]\r\n\t[Site \"x\"]\r\n1. e4 *\r\n",
       {{"[Event \"A\"]\r\n", "\t"}, {"[Site \"x\"]\r\n", "1. e4 *\r\n"}}},
      {"a repeated tag name starts a game: sections without movetext",
       "[Event \"A\"]\r\n[Result \"1-0\"]\r\n\r\n[Event \"B\"]\r\n[Result \"0-1\"]\r\n"
       "[Event \"C\"]\r\n\r\n1. e4 *\r\n",
       {{"[Event \"A\"]\r\n[Result \"1-0\"]\r\n\r\n", "1. *"},
        {"[Event \"B\"]\r\n[Result \"0-1\"]\r\n", "1. *"},
        {"[Event \"C\"]\r\n\r\n", "1. e4 *\r\n"}}},
      {"any repeated tag name starts a game",
       "[Event \"A\"]\r\n[Site \"x\"]\r\n[ Site \"y\"]\r\n1. e4 *\r\n",
       {{"[Event \"A\"]\r\n[Site \"x\"]\r\n", "1. *"}, {"[ Site \"y\"]\r\n", "1. e4 *\r\n"}}},
      {"names differing in case or repeated within one line do not split",
       "[White \"A\"] [White \"B\"]\r\n[WHITE \"C\"]\r\n1. e4 *\r\n",
       {{"[White \"A\"] [White \"B\"]\r\n[WHITE \"C\"]\r\n", "1. e4 *\r\n"}}},
      {"anything after the first bracket of a game is its first line",
       "[Event \"A\" 1. e4\r\ne5 *\r\n",
       {{"[Event \"A\" 1. e4\r\n", "e5 *\r\n"}}},
  };
  // One Split serves every case, so each case also checks that ids restart at 1.
  Split split;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(split(c.text), c.expected);
  }
}

// A large text is split in parts on several threads, each part from a guessed
// game start; the games must be the same as from one thread, wherever the parts'
// edges fall: inside tags, comments holding brackets, or a comment left open.
TEST(PgnParser, SplitOnSeveralThreadsGivesTheSameGames) {
  // The six pieces are chosen at random below; each holds a form that splits in a particular way,
  // such as a bracket inside a comment or a semicolon comment, or tags indented by blanks and by a
  // tab.
  const char* const pieces[] = {
      "[Event \"A\"]\r\n[Round \"1\"]\r\n\r\n1. e4 1-0\r\n\r\n",
      "[Event \"B\"]\r\n1. e4 {a [bracketed] word\r\n[Event \"no\"]} e5 *\r\n",
      "1. e4 ; see [x]\r\ne5 *\r\n",
      "{preamble [not a game]}\r\n",
      "[Event \"C\"]\r\n  [Site \"x\"]\r\n\t[Site \"y\"]\r\n1. e4 *\r\n",
      "[Event \"F\"]\r\n[Result \"1-0\"]\r\n\r\n",  // no movetext: the next Event splits
  };
  // A text over 50000 characters full of brackets and braces, long enough that a part's edge can
  // fall somewhere inside it.
  std::string comment = "{";  // brackets for a long way: a part may start inside
  while (comment.size() < 50000) comment += "[x] {y} ";
  comment += "}\r\n";
  // Positions are kept as offsets from the first game's tag start, so results from parsers holding
  // the text at different addresses can still be compared; the second value is the movetext's
  // length.
  const auto offsets = [](TPGNParser& parser, const char* base) {
    std::vector<std::pair<std::ptrdiff_t, std::ptrdiff_t>> games;  // tag and movetext starts
    TLList<TPGNGame>& list = parser.Games();
    for (TPGNGame* g = list.GetFirst(); g != nullptr; g = list.GetNext(g)) {
      games.emplace_back(g->TagText().data() - base, g->MoveText().size());
    }
    return games;
  };
  // Run once without and once with an unclosed comment in the middle of the text.
  for (const bool leftOpen : {false, true}) {
    std::string text;
    // A linear congruential generator with the fixed seed 7 gives the same text on every run;
    // pieces are added until the text reaches 17 MiB.
    for (unsigned n = 7; text.size() < (std::size_t{17} << 20); n = n * 1103515245 + 12345) {
      // Bits from 16 up pick the piece: one value in 4096 adds the long text, the rest choose
      // among the six pieces by pick % 6.
      const unsigned pick = (n >> 16) % 4096;
      text += pick == 0 ? comment : std::string(pieces[pick % 6]);
      // Between 10 and 11 MiB a game with an open comment follows every piece; as in the
      // single-thread case, its movetext then runs to the end, which is why far fewer games are
      // required when leftOpen is set.
      if (leftOpen && text.size() > (std::size_t{10} << 20) &&
          text.size() < (std::size_t{11} << 20)) {
        text += "[Event \"D\"]\r\n1. e4 {open\r\n";
      }
    }
    text += "[Event \"E\"]\r\n";  // tags only at the end
    TQuickParser scanner;
    TPGNParser one(&scanner);
    // One thread gives the reference list that every thread count must match.
    one.Parse(text, 1);
    const auto expected = offsets(one, one.Games().GetFirst()->TagText().data());
    ASSERT_GT(expected.size(), leftOpen ? 1000u : 50000u);
    // Both even and uneven thread counts, so the part edges fall in different places.
    for (const int threads : {2, 3, 7}) {
      TPGNParser many(&scanner);
      many.Parse(text, threads);
      // The vectors are compared with == inside EXPECT_TRUE, so a mismatch prints only the thread
      // count and the flag, not millions of offsets.
      EXPECT_TRUE(offsets(many, many.Games().GetFirst()->TagText().data()) == expected)
          << threads << " threads, comment left open: " << leftOpen;
    }
  }
}

TEST(PgnParser, SecondParseReplacesAndRenumbers) {
  Split split;
  split("[Event \"A\"]\r\n1. e4 *\r\n[Event \"B\"]\r\n1. d4 *\r\n");
  TPGNGame* first = split.parser.Games().GetFirst();
  // Parse the tags of one game before the text is replaced, so the replaced list includes a game
  // whose tags were already read.
  first->ParseTags(false);
  const Pieces second = split("[Event \"C\"]\r\n1. c4 *\r\n");  // checks ids from 1
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].first, "[Event \"C\"]\r\n");
  // Nothing from the first text is left in the list.
  EXPECT_EQ(split.parser.Games().Count(), 1);
}

TEST(PgnParser, TextEncodingIsDetected) {
  Split split;
  split("[White \"Polg\xC3\xA1r\"]\r\n");
  // TextIsUtf8 is worked out again on every Parse: the same parser reports true for the first text
  // and false for the second.
  EXPECT_TRUE(split.parser.TextIsUtf8());
  split("[White \"Polg\xE1r\"]\r\n");
  EXPECT_FALSE(split.parser.TextIsUtf8());
}

TEST(PgnParser, TagReaders) {
  TQuickParser scanner;
  TPGNParser parser(&scanner);
  struct Case {
    const char* name;
    std::string text;
    std::string tagName;  // after ReadTagName
    long nameEnd;         // offset of the result, -1 for null
    std::string value;    // ReadTagValue from the name's end (or the start)
    long valueEnd;
  };
  // ReadTagName skips the bracket and blanks, upper-cases the name and stops at the next blank, so
  // nameEnd 6 in the first case is the blank after "Event"; valueEnd 12 is the closing quote, and
  // "?" reads as an empty value.
  const std::vector<Case> cases = {
      {"plain", "[Event \"Open\"]", "EVENT", 6, "Open", 12},
      {"lower case after two spaces", "[  white \"Ann\"]", "WHITE", 8, "Ann", 13},
      {"question mark", "[Round \"?\"]", "ROUND", 6, "", 9},
      {"escaped quote ends the value", "[White \"A \\\"B\\\" C\"]", "WHITE", 6, "A \\", 11},
      {"no closing quote", "[Event \"Open]", "EVENT", 6, "", -1},
      {"no quote at all", "[Event Open]", "EVENT", 6, "", -1},
      {"quote right after the name", "[Event\"Open\"] x", "EVENT\"OPEN\"]", 13, "", -1},
      {"nothing but brackets and blanks", "[[  ", "", -1, "", -1},
      {"name runs to the end", "[Event", "", -1, "", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const char* b = c.text.data();
    const char* e = b + c.text.size();
    // The stale starting values show that both readers overwrite their output, giving "" when they
    // return null.
    std::string name = "stale";
    const char* nameEnd = parser.ReadTagName(name, b, e);
    EXPECT_EQ(name, c.tagName);
    EXPECT_EQ(nameEnd == nullptr ? -1 : nameEnd - b, c.nameEnd);
    std::string_view value = "stale";
    // ReadTagValue is called even with a null nameEnd; it must then give an empty value and null.
    const char* valueEnd = parser.ReadTagValue(value, nameEnd, e);
    if (c.nameEnd >= 0) {
      EXPECT_EQ(value, c.value);
      EXPECT_EQ(valueEnd == nullptr ? -1 : valueEnd - b, c.valueEnd);
    } else {
      EXPECT_EQ(value, "");
      EXPECT_EQ(valueEnd, nullptr);
    }
  }
  // Text that does not start with a bracket: the name keeps its old value and the start pointer
  // comes back instead of null.
  std::string name = "kept";
  const std::string notTag = "Event";
  EXPECT_EQ(parser.ReadTagName(name, notTag.data(), notTag.data() + 5), notTag.data());
  EXPECT_EQ(name, "kept");
}

TEST(PgnParser, SkipBrace) {
  TQuickParser scanner;
  TPGNParser parser(&scanner);
  const std::string text = "{a [b] c} d";
  const char* b = text.data();
  const char* e = b + text.size();
  // The result is the closing brace itself, offset 8; the brackets inside the comment are passed
  // over.
  EXPECT_EQ(parser.SkipBrace(b, e), b + 8);
  // Started on the blank at offset 9, away from any brace, it returns offset 10.
  EXPECT_EQ(parser.SkipBrace(b + 9, e), b + 10);
  const std::string open = "{never closed";
  EXPECT_EQ(parser.SkipBrace(open.data(), open.data() + open.size()), nullptr);
}

}  // namespace
