/*
 * Tests the board layer: piece letter codes, the two position codes, FEN reading, how each move
 * kind changes a board, and the precomputed walk tables and attack tests. Squares run from 0 on a8
 * to 63 on h1, row by row from rank 8 down, so e2 is 52, e4 is 36 and a1 is 56. Most tests read a
 * board from a FEN with ReadPositionCode and compare its EncodeFfen string, which spells pieces as
 * letters and each run of empty squares as its length.
 */
#include "chess/board.h"

#include <gtest/gtest.h>

#include <vector>

#include "chess/movetables.h"

namespace {

// The second character is the rank digit: Sq("e4") gives 36 and Sq("a1") gives 56.
constexpr int Sq(const char* name) {
  return SquareAt(name[0], name[1]);
}

TEST(Board, PieceLettersAndCodes) {
  // Code 0 is the empty square, white pieces are 1 to 6 and black 7 to 12 in the same order, so
  // PieceCode inverts PieceChar for every non-empty letter.
  const char* letters = ".PRNBKQprnbkq";
  for (int code = 0; code <= 12; ++code) {
    EXPECT_EQ(PieceChar(code), letters[code]);
    if (code > 0) {
      EXPECT_EQ(PieceCode(letters[code]), code);
    }
  }
  // Codes outside 0 to 12 print as '?', and a letter that names no piece, '.' included, reads back
  // as code 0.
  EXPECT_EQ(PieceChar(13), '?');
  EXPECT_EQ(PieceChar(-1), '?');
  EXPECT_EQ(PieceCode('.'), 0);
  EXPECT_EQ(PieceCode('x'), 0);
  EXPECT_EQ(PieceCode('O'), 0);
}

TEST(Board, PositionCodes) {
  // The four empty middle ranks form one run of 32 empty squares.
  EXPECT_EQ(EncodeFfen(InitialBoard), "rnbqkbnrpppppppp32PPPPPPPPRNBQKBNR");
  // With no previous board the update code falls back to the full code; against an unchanged board
  // it is empty.
  EXPECT_EQ(EncodeFfenu(InitialBoard, nullptr), EncodeFfen(InitialBoard));
  EXPECT_EQ(EncodeFfen(TBoard{}), "");
  EXPECT_EQ(EncodeFfenu(InitialBoard, &InitialBoard), "");

  TBoard e4 = InitialBoard;
  ApplyMove(e4, {static_cast<std::int8_t>(Sq("e2")), static_cast<std::int8_t>(Sq("e4")), Normal});
  // Only changes are listed: skip 36 squares, P on e4 (36), skip 15 (37 to 51), then '.' for the
  // emptied e2 (52).
  EXPECT_EQ(EncodeFfenu(e4, &InitialBoard), "36P15.");

  // White short castling with f1 and g1 empty.
  TBoard before = InitialBoard;
  before[Sq("f1")] = before[Sq("g1")] = Empty;
  TBoard after = before;
  ApplyMove(after, {60, 62, Castling});
  // From e1 (60) on, four changed squares in a row: e1 empty, rook on f1, king on g1, h1 empty.
  EXPECT_EQ(EncodeFfenu(after, &before), "60.RK.");

  // An empty h1 leaves no trailing count.
  TBoard board{};
  board[Sq("a8")] = BlackKing;
  board[Sq("g1")] = WhiteKing;
  // A run of empty squares at the end is dropped: k on a8, 61 empty squares, K on g1, nothing for
  // h1.
  EXPECT_EQ(EncodeFfen(board), "k61K");
}

TEST(Board, ReadPositionCode) {
  struct Row {
    const char* name;
    const char* fen;
    const char* ffen;
    int whiteKing, blackKing;
    bool white;
  };
  // Each row gives a FEN, its full code, the king squares it records (-1 when there is none) and
  // whether White is to move.
  const Row rows[] = {
      {"black to move", "8/8/8/8/8/8/8/K6k b - - 0 1", "56K6k", 56, 63, false},
      {"white to move", "8/8/8/8/8/8/8/K6k w - - 0 1", "56K6k", 56, 63, true},
      {"start position", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
       "rnbqkbnrpppppppp32PPPPPPPPRNBQKBNR", 60, 4, true},
      {"en-passant square is not a side", "4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 3", "4k22pP31K", 60, 4,
       true},
      {"no side field means black", "4k3/8/8/8/8/8/8/4K3", "4k55K", 60, 4, false},
      {"short ranks jump to the next row", "k/8/8/8/8/8/8/K7 w", "k55K", 56, 0, true},
      {"no kings", "8/8/8/8/8/8/8/8 w - - 0 1", "", -1, -1, true},
      {"two white kings: the last counts", "K7/8/8/8/8/8/8/7K w", "K62K", 63, -1, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const TPosition position = ReadPositionCode(row.fen);
    EXPECT_EQ(EncodeFfen(position.Board), row.ffen);
    EXPECT_EQ(position.Flags.WhiteKing, row.whiteKing);
    EXPECT_EQ(position.Flags.BlackKing, row.blackKing);
    EXPECT_EQ(position.Flags.White, row.white);
  }
}

TEST(Board, ApplyMoveKinds) {
  struct Row {
    const char* name;
    const char* fen;
    TChessMove move;
    const char* ffen;
  };
  // For the first row, 4k then 14 empty squares up to d6 (19), where the pawn lands; the passed
  // pawn on d5 (27) is gone from the code.
  const Row rows[] = {
      {"en passant empties the passed pawn",
       "4k3/8/8/3pP3/8/8/8/4K3 w",
       {28, 19, EnPassant},
       "4k14P40K"},
      {"black en passant", "4k3/8/8/8/3Pp3/8/8/4K3 b", {36, 43, EnPassant}, "4k38p16K"},
      {"promotion on rank 8 is white", "8/4P3/8/8/8/8/8/k3K3 w", {12, 4, PromoteRook}, "4R51k3K"},
      {"promotion on rank 1 is black", "8/8/8/8/8/8/4p3/k3K3 b", {52, 59, PromoteKnight}, "56k2nK"},
      {"long castling lifts the a-rook", "4k3/8/8/8/8/8/8/R3K2R w", {60, 58, Castling}, "4k53KR3R"},
      {"short castling, black", "r3k2r/8/8/8/8/8/8/4K3 b", {4, 6, Castling}, "r4rk53K"},
      {"Chess960 long castling from b1", "4k3/8/8/8/8/8/8/RK6 w", {57, 58, Castling}, "4k53KR"},
      {"Chess960 castling, king and rook trade squares",
       "4k3/8/8/8/8/8/8/5KR1 w",
       {61, 62, Castling},
       "4k56RK"},
      {"castling with the king elsewhere",
       "4k3/8/8/8/8/8/8/3K3R w",
       {60, 62, Castling},
       "4k54K1RK"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TBoard board = ReadPositionCode(row.fen).Board;
    ApplyMove(board, row.move);
    EXPECT_EQ(EncodeFfen(board), row.ffen);
  }
}

// The squares a walk of the given type visits around an origin on an empty board.
std::vector<int> Walk(int type, int origin) {
  // NextSquare links a walk's squares into a ring through the origin: following the links from
  // NextSquare[type][origin][origin] until the origin comes back yields the walk in order.
  const TMoveTables& tables = MoveTables();
  std::vector<int> squares;
  for (int u = tables.NextSquare[type][origin][origin]; u != origin;
       u = tables.NextSquare[type][origin][u]) {
    squares.push_back(u);
  }
  return squares;
}

TEST(MoveTables, WalkOrder) {
  // Knight jumps in offset order; directions off the board drop out.
  EXPECT_EQ(Walk(KnightRay, Sq("d2")),
            (std::vector<int>{Sq("b1"), Sq("f3"), Sq("f1"), Sq("b3"), Sq("e4"), Sq("c4")}));
  // A rook on g2 starts to the right, and on an empty board reaches 7 squares on its rank and 7 on
  // its file.
  EXPECT_EQ(Walk(RookRay, Sq("g2")).front(), Sq("h2"));
  EXPECT_EQ(Walk(RookRay, Sq("g2")).size(), 14u);
  EXPECT_EQ(Walk(QueenRay, Sq("d4")).size(), 27u);
  // From a corner the king has only three squares.
  EXPECT_EQ(Walk(KingRay, Sq("a1")), (std::vector<int>{Sq("b1"), Sq("a2"), Sq("b2")}));
  // Pawns: forward squares (two from a start square), captures in the other table.
  EXPECT_EQ(Walk(WhitePawnRay, Sq("e2")), (std::vector<int>{Sq("e3"), Sq("e4")}));
  // Off its start square a pawn gets only the single step; black pawns walk down the board.
  EXPECT_EQ(Walk(WhitePawnRay, Sq("e3")), (std::vector<int>{Sq("e4")}));
  EXPECT_EQ(Walk(BlackPawnRay, Sq("e7")), (std::vector<int>{Sq("e6"), Sq("e5")}));
  // Pawn captures sit in NextRay: from a2 the only capture square is b3, which links back to a2.
  const auto& captures = MoveTables().NextRay[WhitePawnRay][Sq("a2")];
  EXPECT_EQ(captures[Sq("a2")], Sq("b3"));
  EXPECT_EQ(captures[Sq("b3")], Sq("a2"));
  // A ray walk stops at the first piece and goes on with the next direction.
  EXPECT_EQ(MoveTables().NextRay[RookRay][Sq("d1")][Sq("e1")], Sq("c1"));
}

TEST(MoveTables, Attacks) {
  struct Row {
    const char* name;
    const char* fen;
    const char* square;
    bool byWhite, byBlack;
  };
  const Row rows[] = {
      {"pawns attack diagonally forward", "4k3/8/8/3p4/4P3/8/8/4K3 w", "d5", true, false},
      {"a pawn does not attack straight ahead", "4k3/8/8/4p3/4P3/8/8/4K3 w", "e5", false, false},
      {"black pawn attacks downwards", "4k3/8/8/3p4/8/8/8/4K3 w", "e4", false, true},
      {"knight", "4k3/8/8/8/8/5n2/8/4K3 w", "d4", false, true},
      {"rook along a free file", "r3k3/8/8/8/8/8/8/4K3 w", "a1", false, true},
      {"rook blocked", "r3k3/8/8/p7/8/8/8/4K3 w", "a1", false, false},
      {"queen on a diagonal", "4k3/8/8/8/8/8/8/q3K3 w", "e5", false, true},
      {"bishop", "4k3/8/8/8/8/8/8/B3K3 w", "d4", true, false},
      {"bishop blocked by its own pawn", "4k3/8/8/8/8/8/1P6/B3K3 w", "d4", false, false},
      {"kings", "4k3/8/8/8/8/8/8/4K3 w", "d2", true, false},
  };
  // Each square is tested for both colours, so every row also pins that the other side does not
  // attack it.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const TBoard board = ReadPositionCode(row.fen).Board;
    EXPECT_EQ(SquareAttackedByWhite(board, Sq(row.square)), row.byWhite);
    EXPECT_EQ(SquareAttackedByBlack(board, Sq(row.square)), row.byBlack);
  }
}

}  // namespace
