// The movetext reader: which moves, comments and variations land where.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chess/vyrchesstree.h"
#include "pgn/pgngame.h"
#include "pgn/pgnparser.h"
#include "pgn/quickparser.h"

namespace {

// A line as text: moves by their token, "_" for a node without a move, each
// comment in braces and each variation in parentheses after its node.
std::string Describe(TVYRChessTree& line, bool skipFirstComment) {
  std::string text;
  for (auto* node = line.Nodes().GetFirst(); node != nullptr; node = line.Nodes().GetNext(node)) {
    if (!text.empty()) text += ' ';
    text += node->HasSan() ? std::string(node->San()) : "_";
    if (auto* comments = node->Comments()) {
      for (auto* c = comments->GetFirst(); c != nullptr; c = comments->GetNext(c)) {
        if (skipFirstComment) {
          skipFirstComment = false;
          continue;
        }
        text.append("{").append(c->Text()).append("}");
      }
    }
    if (auto* variations = node->Variations()) {
      for (auto* v = variations->GetFirst(); v != nullptr; v = variations->GetNext(v)) {
        text += "(" + Describe(*v, false) + ")";
      }
    }
  }
  return text;
}

struct Reader {
  TQuickParser scanner;
  TPGNParser parser{&scanner};

  // The main line of a game with the given movetext; the game's first node is
  // "_" and its tag-section comment is left out.
  std::string Read(const std::string& moveText) {
    TPGNGame game(&parser, 1);
    game.SetText("[Event \"x\"]\r\n\r\n", moveText);
    return Describe(*game.GetMainLine(), true);
  }
};

TEST(MoveText, ReadsAsTheRulesSay) {
  struct Case {
    const char* name;
    std::string moveText;
    std::string tree;
  };
  const std::vector<Case> cases = {
      {"no moves", "1. *", "_"},
      {"result ends the reading", "1. e4 e5 2. Nf3 Nc6 1-0\r\n", "_ e4 e5 Nf3 Nc6"},
      {"rest after a win is a comment", "1. e4 e5 1-0 {White won on time}\r\n",
       "_ e4 e5{{White won on time}\n}"},
      {"rest after a black win too", "1. e4 0-1 resigned\r\n", "_ e4{resigned\n}"},
      {"draw stops, rest dropped", "1. e4 1/2-1/2 {text}\r\n", "_ e4"},
      {"castling with zeros after a move number", "1. 0-0 12. 0-0-0 *", "_ O-O O-O-O"},
      {"castling with zeros at the end of the text", "1. 0-0", "_ O-O"},
      {"castling with a leading zero elsewhere", "e4 0-0 e5 0-0-0 *", "_ e4 O-O e5 O-O-O"},
      {"castling after another digit makes progress", "1. e4 5-O Be7 *", "_ e4 O-O O Be7"},
      {"letter castling as written", "1. e4 O-O-O+ *", "_ e4 O-O-O+"},
      {"comment before the first move", "{Opening} 1. e4 *", "_{Opening} e4"},
      {"glyphs", "1. e4 $1 $14 *", "_ e4{$1}{$14}"},
      {"empty comment adds nothing", "1. e4 {} e5 *", "_ e4 e5"},
      {"move numbers without a blank", "1.e4 e5 2.Nf3 *", "_ e4 e5 Nf3"},
      {"brace right after a token", "1. e4{good} e5 *", "_ e4{good} e5"},
      {"variation", "1. e4 (1. d4 d5) e5 *", "_ e4(d4 d5) e5"},
      {"nested variations", "1. e4 e5 (1... c5 (1... e6 2. d4) 2. Nf3) 2. Nf3 *",
       "_ e4 e5(c5(e6 d4) Nf3) Nf3"},
      {"comment opening a variation", "1. e4 ({a comment} 1. d4) *", "_ e4(_{a comment} d4)"},
      {"doubled parenthesis opens one variation", "1. e4 ( (1. d4) e5 *", "_ e4(d4) e5"},
      {"semicolon stops", "1. e4 e5 ; rest\r\n2. Nf3 *", "_ e4 e5"},
      {"unknown letter stops", "1. e4 P e5 *", "_ e4"},
      {"four-digit move number stops", "1. e4 1000. e5 *", "_ e4"},
      {"token without an end is dropped", "1. e4 e5", "_ e4"},
      {"unclosed comment is dropped", "1. e4 {no end", "_ e4"},
      {"unended glyph is dropped", "1. e4 $1", "_ e4"},
      {"digit, dash, other: the rest is a comment", "1. e4 2-x junk\r\n", "_ e4{x junk\n}"},
      {"digit then other: digits skipped", "1. e4 5 e5 *", "_ e4 e5"},
      // Left open by the rules; the choices made here:
      {"rest before any move goes to the first node", "1-0 {text}\r\n", "_{{text}\n}"},
      {"( with no node to hang on keeps the current line", "1. e4 ( 1. ( d4 ) ) e5 *",
       "_ e4(d4) e5"},
      {"a ( before any token is passed over", "(1. d4) 1. e4 *", "_ d4 e4"},
      {"variation on the first node", "{intro} (1. d4) 1. e4 *", "_{intro}(d4) e4"},
      {"glyph first in a variation gets its own node", "1. e4 ($1 1. d4) *", "_ e4(_{$1} d4)"},
      {"unbalanced ) returns to the main line", "1. e4 ) e5 *", "_ e4 e5"},
  };
  Reader reader;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(reader.Read(c.moveText), c.tree);
  }
}

TEST(MoveText, FirstNodeCarriesTagsAndStartPosition) {
  TQuickParser scanner;
  TPGNParser parser(&scanner);
  TPGNGame game(&parser, 1);
  game.SetText("[Event \"x\"]\r\n[FEN \"8/8/8/8/8/8/8/K6k b - - 0 1\"]\r\n\r\n", "1... Kg2 *");
  TVYRChessTree* line = game.GetMainLine();
  EXPECT_EQ(game.GetMainLine(), line);  // built once
  TVYRChessTreeNode* first = line->Nodes().GetFirst();
  EXPECT_EQ(first->Comments()->GetFirst()->Text(),
            "[Event \"x\"]\n[FEN \"8/8/8/8/8/8/8/K6k b - - 0 1\"]\n\n");
  EXPECT_FALSE(first->WhiteMoves());
  EXPECT_EQ(line->Nodes().Count(), 2);
  EXPECT_EQ(line->LastNode()->GetMove().From, 63);  // h1

  game.FreeMainLine();
  TVYRChessTree* again = game.GetMainLine();  // read again after being freed
  EXPECT_EQ(again->Nodes().Count(), 2);
  game.SetText("[Event \"y\"]\r\n", "1. e4 e5 *");
  EXPECT_EQ(game.GetMainLine()->Nodes().Count(), 3);  // new text, new tree
}

}  // namespace
