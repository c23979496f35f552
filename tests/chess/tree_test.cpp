/*
 * Tests the game tree: lines of nodes, each holding a move token and comments, with variations
 * hanging on the node whose move they replace. A node's board, flags, move and position codes
 * follow from the node before it, so the tests append moves with Play and check the resolved moves
 * and codes along the line, including comment-only nodes, unresolved moves, lines without a
 * starting position and very deep trees.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "chess/vyrchesstree.h"

namespace {

int Sq(const char* name) {
  return SquareAt(name[0], name[1]);
}

constexpr const char* kStartFfen = "rnbqkbnrpppppppp32PPPPPPPPRNBQKBNR";

// Appends one node per token; returns the last one.
TVYRChessTreeNode* Play(TVYRChessTree& line, std::initializer_list<const char*> tokens) {
  // An empty token list returns null.
  TVYRChessTreeNode* node = nullptr;
  for (const char* token : tokens) {
    node = line.AppendNode();
    node->SetSan(token);
  }
  return node;
}

// A main line with its first node set up as the reader does for a game
// without a FEN tag.
struct Game {
  // The first node carries the tag text as a comment and the start position and flags; later nodes
  // take their positions from it.
  Game() {
    first = main.AppendNode();
    first->AddComment("[Event \"x\"]\r\n\r\n");
    first->SetBoard(InitialBoard);
    first->SetFlags(InitialFlags);
  }
  TVYRChessTree main;
  TVYRChessTreeNode* first;
};

void ExpectMove(TVYRChessTreeNode* node, int from, int to, int kind = Normal) {
  const TChessMove& move = node->GetMove();
  EXPECT_EQ(move.From, from) << node->San();
  EXPECT_EQ(move.To, to) << node->San();
  EXPECT_EQ(move.Kind, kind) << node->San();
}

// 1. e4 e5 {good} (1... c5 2. Nf3) 2. Nf3
TEST(ChessTree, VariationHangsOnTheMoveItReplaces) {
  Game game;
  TVYRChessTreeNode* e4 = Play(game.main, {"e4"});
  TVYRChessTreeNode* e5 = Play(game.main, {"e5"});
  e5->AddComment("good");
  TVYRChessTree* variation = e5->AddVariation();
  TVYRChessTreeNode* c5 = Play(*variation, {"c5"});
  TVYRChessTreeNode* nf3Variation = Play(*variation, {"Nf3"});
  // Playing on variation->Parent() continues the main line, so this Nf3 follows e5, not c5.
  TVYRChessTreeNode* nf3 = Play(*variation->Parent(), {"Nf3"});

  EXPECT_EQ(variation->Parent(), &game.main);
  // The variation starts from e4, the node before the replaced e5, so c5 is played after 1. e4
  // with Black to move.
  EXPECT_EQ(variation->StartNode(), e4);
  EXPECT_EQ(c5->Previous(), e4);
  EXPECT_EQ(c5->Tree(), variation);
  EXPECT_EQ(nf3->Previous(), e5);
  EXPECT_EQ(game.main.LastNode(), nf3);
  EXPECT_EQ(game.main.Nodes().Count(), 4);

  EXPECT_EQ(game.first->GetFfenu(), kStartFfen);
  EXPECT_EQ(e4->GetFfenu(), "36P15.");
  // e7 (12) is emptied and the pawn lands 16 squares on, on e5 (28); c5 below gives 10.15p the
  // same way from c7.
  EXPECT_EQ(e5->GetFfenu(), "12.15p");
  EXPECT_EQ(e5->Previous()->GetFfen(), "rnbqkbnrpppppppp20P11PPPP1PPPRNBQKBNR");
  EXPECT_FALSE(c5->WhiteMoves());
  EXPECT_EQ(c5->GetFfenu(), "10.15p");
  EXPECT_EQ(nf3Variation->GetFfenu(), "45N16.");
  EXPECT_EQ(nf3->GetFfenu(), "45N16.");
  EXPECT_EQ(e5->Comments()->GetFirst()->Text(), "good");
  // Nodes with no comments or variations return null rather than empty lists.
  EXPECT_EQ(e4->Comments(), nullptr);
  EXPECT_EQ(e4->Variations(), nullptr);
}

// 1. e4 e5 (1... c5 (1... e6 2. d4) 2. Nf3)
TEST(ChessTree, NestedVariationStartsFromTheSamePosition) {
  Game game;
  TVYRChessTreeNode* e4 = Play(game.main, {"e4"});
  TVYRChessTreeNode* e5 = Play(game.main, {"e5"});
  TVYRChessTree* outer = e5->AddVariation();
  TVYRChessTreeNode* c5 = Play(*outer, {"c5"});
  TVYRChessTree* inner = c5->AddVariation();
  TVYRChessTreeNode* e6 = Play(*inner, {"e6"});
  TVYRChessTreeNode* d4 = Play(*inner, {"d4"});
  TVYRChessTreeNode* nf3 = Play(*outer, {"Nf3"});

  EXPECT_EQ(inner->Parent(), outer);
  // The inner variation replaces c5, so it too starts after e4, not after e5.
  EXPECT_EQ(e6->Previous(), e4);
  EXPECT_EQ(nf3->Previous(), c5);
  ExpectMove(e6, Sq("e7"), Sq("e6"));
  ExpectMove(d4, Sq("d2"), Sq("d4"));
  EXPECT_EQ(d4->GetFfen(), "rnbqkbnrpppp1ppp4p14PP11PPP2PPPRNBQKBNR");
  ExpectMove(nf3, Sq("g1"), Sq("f3"));
}

// 1. e4 ({a comment} 1. d4)
TEST(ChessTree, CommentOnlyNodeAtAVariationStart) {
  Game game;
  TVYRChessTreeNode* e4 = Play(game.main, {"e4"});
  TVYRChessTree* variation = e4->AddVariation();
  TVYRChessTreeNode* comment = variation->AppendNode();
  comment->AddComment("a comment");
  TVYRChessTreeNode* d4 = Play(*variation, {"d4"});

  // A comment-only node keeps the previous position, so its update code is empty and White is
  // still to move for d4.
  EXPECT_EQ(comment->Previous(), game.first);
  EXPECT_FALSE(comment->HasSan());
  EXPECT_EQ(*comment->GetBoard(), InitialBoard);
  EXPECT_EQ(comment->GetFfenu(), "");
  EXPECT_TRUE(d4->WhiteMoves());
  ExpectMove(d4, Sq("d2"), Sq("d4"));
  EXPECT_EQ(d4->GetFfenu(), "35P15.");
}

TEST(ChessTree, FenGameWithBlackToMove) {
  TVYRChessTree main;
  TVYRChessTreeNode* first = main.AppendNode();
  first->SetPositionCode("4k3/8/8/8/8/8/4P3/4K3 b - - 0 1");
  TVYRChessTreeNode* kd7 = Play(main, {"Kd7"});
  TVYRChessTreeNode* e4 = Play(main, {"e4"});

  EXPECT_FALSE(first->WhiteMoves());
  // The first node has no previous board, so its update code is the full code of the FEN.
  EXPECT_EQ(first->GetFfenu(), "4k47P7K");
  EXPECT_FALSE(kd7->WhiteMoves());
  ExpectMove(kd7, Sq("e8"), Sq("d7"));
  EXPECT_EQ(kd7->GetFlags().BlackKing, Sq("d7"));
  ExpectMove(e4, Sq("e2"), Sq("e4"));
}

TEST(ChessTree, UnresolvedMoveKeepsThePositionAndPassesTheTurn) {
  Game game;
  TVYRChessTreeNode* e4 = Play(game.main, {"e4"});
  TVYRChessTreeNode* bad = Play(game.main, {"e4"});  // no black pawn can reach e4
  TVYRChessTreeNode* d4 = Play(game.main, {"d4"});

  // An unresolved move copies the board unchanged and leaves an empty update code, yet the turn
  // still passes, so d4 is White's.
  ExpectMove(bad, -1, -1, Unresolved);
  EXPECT_EQ(*bad->GetBoard(), *e4->GetBoard());
  EXPECT_EQ(bad->GetFfenu(), "");
  EXPECT_TRUE(d4->WhiteMoves());
  ExpectMove(d4, Sq("d2"), Sq("d4"));
}

TEST(ChessTree, KingSquaresFollowKingMovesAndCastling) {
  Game game;
  TVYRChessTreeNode* ke2 = Play(game.main, {"e4", "e5", "Ke2"});
  TVYRChessTreeNode* castled = Play(game.main, {"Nf6", "Kd3", "Be7", "Kc3", "O-O"});
  EXPECT_EQ(ke2->GetFlags().WhiteKing, Sq("e2"));
  EXPECT_EQ(ke2->GetFlags().BlackKing, Sq("e8"));
  EXPECT_EQ(castled->GetFlags().WhiteKing, Sq("c3"));
  // Castling moves the king square too: O-O takes Black's king from e8 to g8, while White's
  // follows Ke2, Kd3 and Kc3.
  EXPECT_EQ(castled->GetFlags().BlackKing, Sq("g8"));
}

TEST(ChessTree, CommentsKeepOrderAndLoseTheCarriageReturnOfCrLf) {
  Game game;
  // Each AddComment adds its own entry in order; only a carriage return before a line feed is
  // removed, so the tag comment's "\r\n\r\n" becomes "\n\n" and lone ones stay.
  game.first->AddComment("Opening\r\nline two\r\rthree\n");
  TLList<TCommentary>* comments = game.first->Comments();
  ASSERT_EQ(comments->Count(), 2);
  EXPECT_EQ(comments->GetFirst()->Text(), "[Event \"x\"]\n\n");
  EXPECT_EQ(comments->GetLast()->Text(), "Opening\nline two\r\rthree\n");
}

// ( 1. d4 ) 1. e4: a variation on the game's first node starts from its position.
TEST(ChessTree, VariationOnTheFirstNodeStartsFromTheGameStart) {
  Game game;
  TVYRChessTree* variation = game.first->AddVariation();
  TVYRChessTreeNode* d4 = Play(*variation, {"d4", "d5"});
  TVYRChessTreeNode* e4 = Play(game.main, {"e4"});

  EXPECT_EQ(variation->StartNode(), game.first);
  EXPECT_EQ(variation->StartNode()->GetFfen(), kStartFfen);
  EXPECT_EQ(variation->Nodes().GetFirst()->Previous(), game.first);
  // d5 is Black's reply, so the last update is d7 (11) emptied and a pawn on d5 (27).
  EXPECT_EQ(d4->GetFfenu(), "11.15p");
  EXPECT_EQ(e4->Previous(), game.first);
  EXPECT_EQ(e4->GetFfenu(), "36P15.");
}

TEST(ChessTree, LineWithoutAPositionHasNoBoardAndEmptyCodes) {
  TVYRChessTree main;
  TVYRChessTreeNode* first = main.AppendNode();
  TVYRChessTreeNode* e4 = Play(main, {"e4"});
  // Without SetBoard or SetPositionCode no node has a board, moves stay -1 and both codes are
  // empty.
  EXPECT_EQ(first->GetBoard(), nullptr);
  EXPECT_EQ(e4->GetBoard(), nullptr);
  ExpectMove(e4, -1, -1);
  EXPECT_EQ(first->GetFfenu(), "");
  EXPECT_EQ(e4->GetFfenu(), "");
  EXPECT_EQ(e4->GetFfen(), "");
}

// A hostile movetext may hold hundreds of thousands of plies or nested
// variations: computing and destroying must not recurse once per ply or level.
TEST(ChessTree, DeepTreesNeitherOverflowTheStackNorStall) {
  {
    Game game;
    // Four knight moves return to the start position and 400000 is a multiple of four, so the last
    // full code is the start again and the last update is Ng8: knight on g8 (6), f6 (21) emptied.
    const char* cycle[] = {"Nf3", "Nf6", "Ng1", "Ng8"};
    TVYRChessTreeNode* last = nullptr;
    for (int ply = 0; ply < 400000; ++ply) {
      last = game.main.AppendNode();
      last->SetSan(cycle[ply % 4]);
    }
    EXPECT_EQ(last->GetFfen(), kStartFfen);  // computes every node from the first
    EXPECT_EQ(last->GetFfenu(), "6n14.");
  }
  {
    Game game;
    TVYRChessTreeNode* node = Play(game.main, {"e4"});
    for (int level = 0; level < 200000; ++level) {
      // Each new variation replaces the move before it, so every level starts from the game start;
      // level 199999 is odd and plays c4, giving c4 (34) filled and c2 (50) emptied.
      node = Play(*node->AddVariation(), {level % 2 == 0 ? "d4" : "c4"});
    }
    EXPECT_EQ(node->GetFfenu(), "34P15.");
  }
}

}  // namespace
