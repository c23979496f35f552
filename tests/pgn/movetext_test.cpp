// The movetext reader: which moves, comments and variations land where.

#include "pgn/movetext.h"

#include <gtest/gtest.h>

#include <algorithm>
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
  // Built from left to right, one token per node with a single blank between tokens.
  std::string text;
  // Walks the line's own node list with GetFirst and GetNext until null; variations are reached
  // only through their nodes below.
  for (auto* node = line.Nodes().GetFirst(); node != nullptr; node = line.Nodes().GetNext(node)) {
    if (!text.empty()) text += ' ';
    // A node without a move shows as "_": the game's first node, and a variation's first node when
    // it holds only a comment or glyph.
    text += node->HasSan() ? std::string(node->San()) : "_";
    if (auto* comments = node->Comments()) {
      for (auto* c = comments->GetFirst(); c != nullptr; c = comments->GetNext(c)) {
        // The flag drops just one comment for the whole line, the first met; for a main line that
        // is the tag text on the first node.
        if (skipFirstComment) {
          skipFirstComment = false;
          continue;
        }
        // Comment text goes in unchanged, so a comment that holds braces itself shows doubled, as
        // in "{{text}\n}" for a braced rest after a result.
        text.append("{").append(c->Text()).append("}");
      }
    }
    if (auto* variations = node->Variations()) {
      for (auto* v = variations->GetFirst(); v != nullptr; v = variations->GetNext(v)) {
        // Each variation is described recursively with false, so its own comments all show, and it
        // follows the node's comments: "e4(d4 d5)" hangs d4 d5 on the e4 node.
        text += "(" + Describe(*v, false) + ")";
      }
    }
  }
  return text;
}

// The parser keeps a pointer to the scanner, so the scanner must be declared first; members are
// built in declaration order.
struct Reader {
  TQuickParser scanner;
  TPGNParser parser{&scanner};

  // The main line of a game with the given movetext; the game's first node is
  // "_" and its tag-section comment is left out.
  std::string Read(const std::string& moveText) {
    TPGNGame game(&parser, 1);
    // A minimal tag section; its text becomes the first node's comment, which Describe then leaves
    // out.
    game.SetText("[Event \"x\"]\r\n\r\n", moveText);
    // GetMainLine builds the tree from the movetext the first time it is asked for.
    return Describe(*game.GetMainLine(), true);
  }
};

TEST(MoveText, ReadsAsTheRulesSay) {
  struct Case {
    const char* name;
    std::string moveText;
    std::string tree;
  };
  // Expected trees start with "_" for the first node; a line end read into a rest comes out as
  // "\n", as in "e4{resigned\n}".
  const std::vector<Case> cases = {
      {"no moves", "1. *", "_"},
      {"result ends the reading", "1. e4 e5 2. Nf3 Nc6 1-0\r\n", "_ e4 e5 Nf3 Nc6"},
      {"rest after a win is a comment", "1. e4 e5 1-0 {White won on time}\r\n",
       "_ e4 e5{{White won on time}\n}"},
      {"rest after a black win too", "1. e4 0-1 resigned\r\n", "_ e4{resigned\n}"},
      {"rest after a draw is a comment too", "1. e4 1/2-1/2 {text}\r\n", "_ e4{{text}\n}"},
      {"castling with zeros after a move number", "1. 0-0 12. 0-0-0 *", "_ O-O O-O-O"},
      {"castling with zeros at the end of the text", "1. 0-0", "_ O-O"},
      {"castling with a leading zero elsewhere", "e4 0-0 e5 0-0-0 *", "_ e4 O-O e5 O-O-O"},
      {"digit and letters: not read, kept as the rest", "1. e4 5-O Be7 *", "_ e4{5-O Be7 *}"},
      {"letter castling as written", "1. e4 O-O-O+ *", "_ e4 O-O-O+"},
      {"comment before the first move", "{Opening} 1. e4 *", "_{Opening} e4"},
      {"glyphs", "1. e4 $1 $14 *", "_ e4{$1}{$14}"},
      {"empty comment adds nothing", "1. e4 {} e5 *", "_ e4 e5"},
      {"move numbers without a blank", "1.e4 e5 2.Nf3 *", "_ e4 e5 Nf3"},
      {"brace right after a token is a comment", "1. e4{good} e5 *", "_ e4{good} e5"},
      {"variation", "1. e4 (1. d4 d5) e5 *", "_ e4(d4 d5) e5"},
      {"nested variations", "1. e4 e5 (1... c5 (1... e6 2. d4) 2. Nf3) 2. Nf3 *",
       "_ e4 e5(c5(e6 d4) Nf3) Nf3"},
      {"comment opening a variation", "1. e4 ({a comment} 1. d4) *", "_ e4(_{a comment} d4)"},
      {"doubled parenthesis opens one variation", "1. e4 ( (1. d4) e5 *", "_ e4(d4) e5"},
      {"semicolon comment to the end of the line", "1. e4 e5 ; rest\r\n2. Nf3 *",
       "_ e4 e5{ rest} Nf3"},
      {"unknown letter stops, the rest kept", "1. e4 P e5 *", "_ e4{P e5 *}"},
      {"four-digit move number", "1. e4 1000. e5 *", "_ e4 e5"},
      {"token at the very end", "1. e4 e5", "_ e4 e5"},
      {"unclosed comment kept as the rest", "1. e4 {no end", "_ e4{{no end}"},
      {"glyph at the very end", "1. e4 $1", "_ e4{$1}"},
      {"digit, dash, other: the rest is a comment", "1. e4 2-x junk\r\n", "_ e4{2-x junk\n}"},
      {"digit then other: digits skipped", "1. e4 5 e5 *", "_ e4 e5"},
      // Left open by the rules; the choices made here:
      {"rest before any move goes to the first node", "1-0 {text}\r\n", "_{{text}\n}"},
      {"( with no node to hang on keeps the current line", "1. e4 ( 1. ( d4 ) ) e5 *",
       "_ e4(d4) e5"},
      {"a ( before any move hangs on the first node", "(1. d4) 1. e4 *", "_(d4) e4"},
      {"variation on the first node", "{intro} (1. d4) 1. e4 *", "_{intro}(d4) e4"},
      {"glyph first in a variation gets its own node", "1. e4 ($1 1. d4) *", "_ e4(_{$1} d4)"},
      {"unbalanced ) returns to the main line", "1. e4 ) e5 *", "_ e4 e5"},
  };
  // One reader serves every case; each Read builds a new game from scratch.
  Reader reader;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(reader.Read(c.moveText), c.tree);
  }
}

// The reader's events as text: moves as handed on, {comment}, <rest>, ( and ),
// and !token for what was not read.
class Events final : public TMoveTextSink {
 public:
  std::string text;
  int open = 0;     // variations open
  int deepest = 0;  // the most open at once

  void Move(std::string_view token) override { Add(std::string(token)); }
  void Comment(std::string_view t) override { Add("{" + std::string(t) + "}"); }
  void Rest(std::string_view t) override { Add("<" + std::string(t) + ">"); }
  // Always accepting leaves the nesting limit to the reader itself, which the depth test relies
  // on.
  bool OpenVariation() override {
    Add("(");
    // Counted after the increment, so the variation just opened is included: three nested opens
    // leave deepest at 3.
    deepest = std::max(deepest, ++open);
    return true;
  }
  void CloseVariation() override {
    Add(")");
    // An open count of 0 at the end shows every opened variation was closed again.
    --open;
  }
  void NotRead(TReadProblem::TKind kind, std::string_view token) override {
    // The kind appears as its number, so "!0:%x" is kind 0 with the token "%x".
    Add("!" + std::to_string(kind) + ":" + std::string(token));
  }

 private:
  // Events are joined by single blanks with none before the first.
  void Add(const std::string& event) { text += (text.empty() ? "" : " ") + event; }
};

// A fresh sink for each call; the encoding flag defaults to UTF-8.
std::string EventsOf(std::string_view moveText, bool utf8 = true) {
  Events events;
  ReadMoveText(moveText, utf8, events);
  return events.text;
}

TEST(MoveText, ReadsWhatRealSourcesWrite) {
  struct Case {
    const char* name;
    std::string moveText;
    std::string events;
    bool utf8 = true;
  };
  const std::vector<Case> cases = {
      {"escape line skipped whole", "1. e4\n%C e5 f5\r\ne5 *", "e4 e5"},
      {"% inside a line is not read", "1. e4 %x e5 *", "e4 !0:%x <%x e5 *>"},
      {"no-break spaces from a web page",
       "1.\xC2\xA0"
       "e4\xC2\xA0"
       "e5 2.\xC2\xA0Nf3 *",
       "e4 e5 Nf3"},
      {"other Unicode spaces",
       "1.\xE2\x80\x83"
       "e4\xE2\x80\xAF"
       "e5\xE3\x80\x80"
       "2.\xE2\x80\x8B"
       "Nf3 *",
       "e4 e5 Nf3"},
      {"tabs, form feeds", "1.\te4\fe5\v2.\tNf3 *", "e4 e5 Nf3"},
      {"UTF-8 no-break space in a Windows-1252 text",
       "1.\xC2\xA0"
       "e4 e5 *",
       "e4 e5", false},
      {"Windows-1252 no-break space",
       "1.\xA0"
       "e4\xA0"
       "e5 *",
       "e4 e5", false},
      {"en passant mark", "1. e4 d5 2. e5 f5 3. exf6 e.p. Nf6 4. exg7ep *",
       "e4 d5 e5 f5 exf6 Nf6 exg7ep"},
      {"null moves", "1. e4 -- 2. d4 Z0 *", "e4 -- d4 --"},
      {"long algebraic and coordinates", "1. e2-e4 e7e5 2. Ng1xf3 b8-c6 3. e7e8q e7-e8=Q *",
       "e2-e4 e7e5 Ng1xf3 b8-c6 e7e8q e7-e8=Q"},
      {"castling in lower case and zeros", "1. o-o o-o-o 2. 0-0+ 0-0-0# *", "O-O O-O-O O-O O-O-O"},
      {"figurines",
       "1. \xE2\x99\x98"
       "f3 \xE2\x99\x9E"
       "f6 2. \xE2\x99\x99"
       "e4 d5 *",
       "Nf3 Nf6 e4 d5"},
      {"marks standing alone", "1. e4 !? e5 + 2. Nf3 # *", "e4 {!?} e5 Nf3"},
      {"promotion in parentheses", "1. e8(Q) (1. d4) *", "e8(Q) ( d4 )"},
      {"tokens end at comments and glyphs", "1. e4{a}e5$1(1... c5);b\n2. Nf3 *",
       "e4 {a} e5 {$1} ( c5 ) {b} Nf3"},
      {"draw with halves", "1. e4 \xC2\xBD-\xC2\xBD", "e4"},
      {"stray dots and braces", "1. e4 ... } e5 *", "e4 e5"},
      {"text before the first move is read",
       "\xEF\xBB\xBF"
       "1. e4 *",
       "e4"},
      {"unclosed comment stops", "1. e4 {open\r\n2. d4", "e4 !1:{open <{open\r\n2. d4>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EventsOf(c.moveText, c.utf8), c.events);
  }
}

TEST(MoveText, VariationsNestedTooDeepAreLeftOut) {
  // Fifty levels beyond the limit, so the cut-off is plainly exceeded.
  const int depth = kMaxVariationDepth + 50;
  std::string text = "1. e4 ";
  // Every level holds a comment with "(" inside braces, which must not count as a variation.
  for (int i = 0; i < depth; ++i) text += "( 1. d4 {x(y} ";
  // Closes every level, then a black move that must land on the main line.
  text += std::string(depth, ')') + " 1... e5 *";
  Events events;
  ReadMoveText(text, true, events);
  // The reader never went deeper than the limit and is back on the main line.
  EXPECT_EQ(events.open, 0);
  // The first variation past the limit is reported as not read, kind 3, with its text starting at
  // its own parenthesis.
  EXPECT_NE(events.text.find("!3:( 1. d4 {x(y}"), std::string::npos);
  // The very last event is e5, so reading resumed on the main line after the skipped levels.
  EXPECT_EQ(events.text.substr(events.text.size() - 3), " e5");
  EXPECT_EQ(events.deepest, kMaxVariationDepth);
}

TEST(MoveText, FirstNodeCarriesTagsAndStartPosition) {
  TQuickParser scanner;
  TPGNParser parser(&scanner);
  TPGNGame game(&parser, 1);
  // The FEN gives black to move, matching the movetext's "1..." start.
  game.SetText("[Event \"x\"]\r\n[FEN \"8/8/8/8/8/8/8/K6k b - - 0 1\"]\r\n\r\n", "1... Kg2 *");
  TVYRChessTree* line = game.GetMainLine();
  // A second call returns the same tree pointer rather than reading again.
  EXPECT_EQ(game.GetMainLine(), line);  // built once
  TVYRChessTreeNode* first = line->Nodes().GetFirst();
  // The tag section becomes the first node's comment with every "\r\n" turned into "\n".
  EXPECT_EQ(first->Comments()->GetFirst()->Text(),
            "[Event \"x\"]\n[FEN \"8/8/8/8/8/8/8/K6k b - - 0 1\"]\n\n");
  // The side to move at the first node comes from the FEN, not from the usual start.
  EXPECT_FALSE(first->WhiteMoves());
  // Two nodes: the first node plus Kg2.
  EXPECT_EQ(line->Nodes().Count(), 2);
  EXPECT_EQ(line->LastNode()->GetMove().From, 63);  // h1

  // FreeMainLine drops the tree; the next GetMainLine reads the movetext again.
  game.FreeMainLine();
  TVYRChessTree* again = game.GetMainLine();  // read again after being freed
  EXPECT_EQ(again->Nodes().Count(), 2);
  game.SetText("[Event \"y\"]\r\n", "1. e4 e5 *");
  // Three nodes: the first node plus e4 and e5.
  EXPECT_EQ(game.GetMainLine()->Nodes().Count(), 3);  // new text, new tree
}

}  // namespace
