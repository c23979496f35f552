/*
 * Checks how a game object reads its tag section on demand. SetText stores the tag text and the
 * movetext, TagsPending stays true until ParseTags runs, and each tag accessor then yields a
 * value, an empty value or nothing for a tag that never appeared. The table fixes the outcome for
 * question marks, repeated tags, unclosed or unquoted values, comment lines and stray text. A
 * second test covers the tags that are only stored, the stored movetext, the id, and ParseTags on
 * a game that has no text yet.
 */
#include "pgn/pgngame.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "pgn/pgnparser.h"
#include "pgn/quickparser.h"

namespace {

using Tag = std::optional<std::string>;

// Turns the accessor's optional view into an owned optional string so it compares with a case's
// expectation; an absent tag stays nullopt.
Tag Value(const TPGNGame::Tag& tag) {
  return tag ? Tag(std::string(*tag)) : std::nullopt;
}

TEST(PgnGame, ParseTags) {
  struct Case {
    const char* name;
    std::string tags;
    Tag event, round, white, black, result, fen;
  };
  // Each case gives Event, Round, White, Black, Result and FEN in that order: {} means the tag
  // must be absent, "" means present but empty, as "?" yields for Event.
  const std::vector<Case> cases = {
      {"the usual seven",
       "[Event \"Open\"]\r\n[Site \"Here\"]\r\n[Date \"2024.01.01\"]\r\n[Round \"3\"]\r\n"
       "[White \"Ann\"]\r\n[Black \"Bob\"]\r\n[Result \"1-0\"]\r\n\r\n",
       "Open", "3", "Ann", "Bob", "1-0", std::nullopt},
      {"question mark is empty, a missing tag stays missing",
       "[Event \"?\"]\r\n",
       "",
       {},
       {},
       {},
       {},
       {}},
      {"repeated tag keeps the last value",
       "[White \"A\"] [White \"B\"]\r\n",
       {},
       {},
       "B",
       {},
       {},
       {}},
      {"unclosed value ends the parsing",
       "[Round \"5\"]\r\n[Event \"Open]\r\n[White Ann]\r\n",
       "",
       "5",
       {},
       {},
       {},
       {}},
      {"other tags are passed over",
       "[PlyCount \"40\"]\r\n[WhiteElo \"2700\"]\r\n[FEN \"8/8 w\"]\r\n",
       {},
       {},
       {},
       {},
       {},
       "8/8 w"},
      {"semicolon comment line",
       "[Event \"A\"]\r\n; note [White \"X\"]\r\n[Black \"B\"]\r\n",
       "A",
       {},
       {},
       "B",
       {},
       {}},
      {"bracket in a skipped value stops the parsing",
       "[Annotator \"a]b\"]\r\n[White \"Ann\"]\r\n",
       {},
       {},
       {},
       {},
       {},
       {}},
      {"unquoted tag takes the next quoted text",
       "[Event Open]\r\n[White \"Ann\"]\r\n[Black \"Bob\"]\r\n",
       "Ann",
       {},
       {},
       "Bob",
       {},
       {}},
      {"stray text stops the parsing",
       "[White \"Ann\"] x [Black \"Bob\"]\r\n",
       {},
       {},
       "Ann",
       {},
       {},
       {}},
      {"empty FEN is present", "[FEN \"\"]\r\n", {}, {}, {}, {}, {}, ""},
  };
  TQuickParser scanner;
  TPGNParser parser(&scanner);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh game for each case, so no tag read for one case can show up in the next.
    TPGNGame game(&parser, 1);
    game.SetText(c.tags, "1. *");
    // SetText alone does not parse the tags; only ParseTags clears the pending state.
    EXPECT_TRUE(game.TagsPending());
    game.ParseTags(false);
    EXPECT_FALSE(game.TagsPending());
    EXPECT_EQ(Value(game.EventTag()), c.event);
    EXPECT_EQ(Value(game.RoundTag()), c.round);
    EXPECT_EQ(Value(game.WhiteTag()), c.white);
    EXPECT_EQ(Value(game.BlackTag()), c.black);
    EXPECT_EQ(Value(game.ResultTag()), c.result);
    EXPECT_EQ(Value(game.FenTag()), c.fen);
  }
}

TEST(PgnGame, StoredOnlyTagsAndTexts) {
  TQuickParser scanner;
  TPGNParser parser(&scanner);
  TPGNGame game(&parser, 7);
  // Before SetText the tag text is a view with no data at all, not merely an empty one.
  EXPECT_EQ(game.TagText().data(), nullptr);
  game.ParseTags(false);  // no text yet: nothing to read
  EXPECT_EQ(game.EventTag(), std::nullopt);

  game.SetText("[Site \"S\"] [Date \"D\"] [Board \"4\"] [Input \"I\"]\r\n", "1. e4 *");
  EXPECT_EQ(game.MoveText(), "1. e4 *");
  game.ParseTags(false);
  EXPECT_EQ(Value(game.SiteTag()), "S");
  EXPECT_EQ(Value(game.DateTag()), "D");
  EXPECT_EQ(Value(game.BoardTag()), "4");
  EXPECT_EQ(Value(game.InputTag()), "I");
  // Id returns the number given to the constructor, here 7.
  EXPECT_EQ(game.Id(), 7);
}

}  // namespace
