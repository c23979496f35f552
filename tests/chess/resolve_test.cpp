/*
 * Tests move-token parsing and move resolution on boards. ParseMoveToken splits a token into
 * destination, disambiguating file and rank, piece letter, trailing capital and capture mark;
 * ResolveMove then finds the origin on a board for the side to move, given that side's king
 * square, and writes From, To and Kind into a TChessMove. The table of cases runs as one
 * parameterized suite, and a seeded random test feeds arbitrary tokens and malformed FENs to check
 * that results always stay on the board.
 */
#include "chess/resolve.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

namespace {

int Sq(const char* name) {
  // A null name stands for -1, the value expected where no square is given.
  return name == nullptr ? -1 : SquareAt(name[0], name[1]);
}

TEST(ParseMoveToken, Parts) {
  struct Row {
    const char* token;
    const char* destination;  // null: none
    // file and rank are 0-based (file a and rank 1 are 0), -1 when the token gives none: "Qh4xe1+"
    // has file 7 and rank 3.
    int file, rank;
    // '.' means no piece letter or no trailing capital.
    char piece, trailing;
    bool capture;
  };
  // Checks, annotations and braces after the destination are ignored; castling tokens and tokens
  // without a destination give -1 for the square, and in "bf3" the lower-case b is a file, not a
  // bishop.
  const Row rows[] = {
      {"Nbd7", "d7", 1, -1, 'N', '.', false},
      {"R1a3", "a3", -1, 0, 'R', '.', false},
      {"Qh4xe1+", "e1", 7, 3, 'Q', '.', true},
      {"exd8=N+", "d8", 4, -1, '.', 'N', true},
      {"e8(Q)", "e8", -1, -1, '.', 'Q', false},
      {"Bb5:c6!?", "c6", 1, 4, 'B', '.', true},
      {"e4{good}", "e4", -1, -1, '.', '.', false},
      {"O-O-O+", nullptr, -1, -1, 'O', 'O', false},
      {"Nf", nullptr, -1, -1, 'N', 'N', false},
      {"N1", nullptr, -1, -1, 'N', '.', false},
      {"o-o", nullptr, -1, -1, '.', '.', false},
      {"", nullptr, -1, -1, '.', '.', false},
      // The short forms read on a shortcut, and look-alikes that are not.
      {"e4", "e4", -1, -1, '.', '.', false},
      {"Nf3", "f3", -1, -1, 'N', '.', false},
      {"bf3", "f3", 1, -1, '.', '.', false},
      {"Xe4", "e4", -1, -1, 'X', '.', true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.token);
    const TMoveToken t = ParseMoveToken(row.token);
    EXPECT_EQ(t.Destination, Sq(row.destination));
    EXPECT_EQ(t.File, row.file);
    EXPECT_EQ(t.Rank, row.rank);
    EXPECT_EQ(t.Piece, row.piece);
    EXPECT_EQ(t.TrailingCapital, row.trailing);
    EXPECT_EQ(t.Capture, row.capture);
  }
}

// One resolution: the side to move and the king squares come from the FEN.
struct Case {
  const char* name;
  const char* fen;
  const char* token;
  const char* from;  // null: -1
  const char* to;    // null: -1
  int kind;
};

// Failure messages and test listings show the case by its name, not its bytes.
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

// Failures take three shapes: a pawn move that finds no pawn ends Unresolved with -1 squares; a
// lettered piece move that finds no fitting piece is a null move from the destination to itself
// (Pe4, Ke2, Bc1-f4); castling without king or rook, an origin that does not fit, and a token with
// no destination leave -1 with kind Normal.
const Case kCases[] = {
    // Two knights reach d2: walk order, disambiguation, pin test.
    {"Nfd2 picks f3", "4k3/8/8/8/8/5N2/8/1N2K3 w", "Nfd2", "f3", "d2", Normal},
    {"N3d2 picks f3", "4k3/8/8/8/8/5N2/8/1N2K3 w", "N3d2", "f3", "d2", Normal},
    {"Nd2 picks b1, first in walk order", "4k3/8/8/8/8/5N2/8/1N2K3 w", "Nd2", "b1", "d2", Normal},
    {"Nfd2 with no knight on f falls back to b1", "4k3/8/8/8/8/8/8/1N2K3 w", "Nfd2", "b1", "d2",
     Normal},
    {"Nd2 skips the pinned b1 knight", "4k3/8/8/8/8/5N2/8/KN5r w", "Nd2", "f3", "d2", Normal},
    {"black Nd7 skips the pinned f6 knight", "1n5k/8/5n2/8/3B4/8/8/4K3 b", "Nd7", "b8", "d7",
     Normal},
    {"no king: no pin test, the first knight stays", "4k3/8/8/8/8/5N2/8/1N5r w", "Nd2", "b1", "d2",
     Normal},
    {"Rd1 takes the rook that is not blocked", "3R3k/8/8/8/8/8/8/K4B1R w", "Rd1", "d8", "d1",
     Normal},
    {"Rd1 without the blocker takes h1 first", "3R3k/8/8/8/8/8/8/K6R w", "Rd1", "h1", "d1", Normal},
    {"Pe4 searches knight jumps and finds nothing", "4k3/8/8/8/8/8/4P3/4K3 w", "Pe4", "e4", "e4",
     Normal},
    {"Pe4 takes a pawn a knight's jump away", "4k3/8/8/8/8/8/3P4/4K3 w", "Pe4", "d2", "e4", Normal},
    {"Ke2 with no king near is a null move", "4k3/8/8/8/8/8/8/K7 w", "Ke2", "e2", "e2", Normal},
    {"a matching king is taken at once", "4k3/8/8/8/8/8/8/4K3 w", "Kd2", "e1", "d2", Normal},
    // Pawns.
    {"double step", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w", "e4", "e2", "e4", Normal},
    {"black double step", "4k3/4p3/8/8/8/8/8/4K3 b", "e5", "e7", "e5", Normal},
    {"blocked double step", "4k3/8/8/8/8/4N3/4P3/4K3 w", "e4", nullptr, nullptr, Unresolved},
    {"single step", "4k3/8/8/8/8/4P3/8/4K3 w", "e4", "e3", "e4", Normal},
    {"capture from the right", "4k3/8/8/3p4/4P3/8/8/4K3 w", "exd5", "e4", "d5", Normal},
    {"capture from the left", "4k3/8/8/4p3/3P4/8/8/4K3 w", "dxe5", "d4", "e5", Normal},
    {"capture mark without a file comes from the left", "4k3/8/8/4p3/3P4/8/8/4K3 w", "xe5", "d4",
     "e5", Normal},
    {"en passant from the board alone", "4k3/8/8/3pP3/8/8/8/4K3 w", "exd6", "e5", "d6", EnPassant},
    {"black en passant", "4k3/8/8/8/3Pp3/8/8/4K3 b", "exd3", "e4", "d3", EnPassant},
    {"e8=Q", "8/4P3/8/8/8/8/8/k3K3 w", "e8=Q", "e7", "e8", PromoteQueen},
    {"e8Q", "8/4P3/8/8/8/8/8/k3K3 w", "e8Q", "e7", "e8", PromoteQueen},
    {"e8(Q)", "8/4P3/8/8/8/8/8/k3K3 w", "e8(Q)", "e7", "e8", PromoteQueen},
    {"exd8=N", "3r4/4P3/8/8/8/8/8/k3K3 w", "exd8=N", "e7", "d8", PromoteKnight},
    {"e8=K promotes to a knight", "8/4P3/8/8/8/8/8/k3K3 w", "e8=K", "e7", "e8", PromoteKnight},
    {"e8=B+", "8/4P3/8/8/8/8/8/k3K3 w", "e8=B+", "e7", "e8", PromoteBishop},
    {"e8 without a letter promotes to a queen", "8/4P3/8/8/8/8/8/k3K3 w", "e8", "e7", "e8",
     PromoteQueen},
    {"black e1 promotes to a queen", "k7/8/8/8/8/8/4p3/K7 b", "e1", "e2", "e1", PromoteQueen},
    {"promotion letter: no board test", "k7/8/8/8/8/8/8/K7 b", "e1=R", "e2", "e1", PromoteRook},
    {"no pawn to move", "4k3/8/8/8/8/8/8/4K3 w", "e4", nullptr, nullptr, Unresolved},
    {"a pawn from beyond rank 1", "4k3/8/8/8/8/8/8/4K3 w", "e1=Q", nullptr, nullptr, Unresolved},
    {"a black pawn from beyond rank 8", "4k3/8/8/8/8/8/8/4K3 b", "xa8", nullptr, nullptr,
     Unresolved},
    // Castling: the king from wherever it stands on its first rank (Chess960
    // too), with a rook beyond it on that side; marks ignored.
    {"O-O", "4k3/8/8/8/8/8/8/4K2R w", "O-O", "e1", "g1", Castling},
    {"O-O+", "4k3/8/8/8/8/8/8/4K2R w", "O-O+", "e1", "g1", Castling},
    {"O-O-O", "4k3/8/8/8/8/8/8/R3K3 w", "O-O-O", "e1", "c1", Castling},
    {"O-O-O+", "4k3/8/8/8/8/8/8/R3K3 w", "O-O-O+", "e1", "c1", Castling},
    {"black O-O-O", "r3k3/8/8/8/8/8/8/4K3 b", "O-O-O", "e8", "c8", Castling},
    {"castling from where the king stands", "4k3/8/8/8/8/8/8/3K3R w", "O-O", "d1", "g1", Castling},
    {"Chess960 short castling from b1", "4k3/8/8/8/8/8/8/RK4R1 w", "O-O", "b1", "g1", Castling},
    {"Chess960 long castling from f1", "4k3/8/8/8/8/8/8/1R3K1R w", "O-O-O", "f1", "c1", Castling},
    {"Chess960 black short castling", "1r3kr1/8/8/8/8/8/8/4K3 b", "O-O", "f8", "g8", Castling},
    {"no rook on that side", "4k3/8/8/8/8/8/8/R3K3 w", "O-O", nullptr, nullptr, Normal},
    {"no king on its first rank", "4k3/8/8/8/8/8/4K3/R6R w", "O-O-O", nullptr, nullptr, Normal},
    // Moves naming their origin: long algebraic and coordinates.
    {"long algebraic push", "4k3/8/8/8/8/8/4P3/4K3 w", "e2-e4", "e2", "e4", Normal},
    {"coordinate double step", "4k3/8/8/8/8/8/4P3/4K3 w", "e2e4", "e2", "e4", Normal},
    {"coordinate knight move", "4k3/8/8/8/8/8/8/4K1N1 w", "g1f3", "g1", "f3", Normal},
    {"long algebraic capture", "4k3/8/8/8/8/5p2/8/4K1N1 w", "Ng1xf3", "g1", "f3", Normal},
    {"long algebraic among two knights", "4k3/8/8/8/8/5N2/8/1N2K3 w", "Nb1-d2", "b1", "d2", Normal},
    {"coordinate promotion, lower case", "8/4P3/8/8/8/8/8/k3K3 w", "e7e8n", "e7", "e8",
     PromoteKnight},
    {"long algebraic promotion", "8/4P3/8/8/8/8/8/k3K3 w", "e7-e8=Q", "e7", "e8", PromoteQueen},
    {"coordinate promotion without a letter", "8/4P3/8/8/8/8/8/k3K3 w", "e7e8", "e7", "e8",
     PromoteQueen},
    {"coordinate capture promotion", "3r4/4P3/8/8/8/8/8/k3K3 w", "e7xd8=R", "e7", "d8",
     PromoteRook},
    {"coordinate en passant", "4k3/8/8/3pP3/8/8/8/4K3 w", "e5d6", "e5", "d6", EnPassant},
    {"coordinate castling", "4k3/8/8/8/8/8/8/4K2R w", "e1g1", "e1", "g1", Castling},
    {"king onto its own rook castles", "4k3/8/8/8/8/8/8/R3K3 w", "e1a1", "e1", "c1", Castling},
    {"coordinate king step", "4k3/8/8/8/8/8/8/4K3 w", "e1-f2", "e1", "f2", Normal},
    {"nothing of the mover's on the origin", "4k3/8/8/8/8/8/8/4K3 w", "e2e4", nullptr, nullptr,
     Normal},
    {"another piece than the letter", "4k3/8/8/8/8/8/8/4K1N1 w", "Bg1-f3", nullptr, nullptr,
     Normal},
    {"a pawn three rows on", "4k3/8/8/8/8/8/4P3/4K3 w", "e2e5", nullptr, nullptr, Normal},
    {"a blocked bishop changes nothing", "4k3/8/8/8/8/8/3P4/2B1K3 w", "Bc1-f4", "f4", "f4", Normal},
    // No destination square: unresolved, nothing read past the token.
    {"truncated Nf", "4k3/8/8/8/8/8/8/4K3 w", "Nf", nullptr, nullptr, Normal},
    {"lower-case o-o", "4k3/8/8/8/8/8/8/4K2R w", "o-o", nullptr, nullptr, Normal},
    {"a lone digit", "4k3/8/8/8/8/8/8/4K3 w", "4", nullptr, nullptr, Normal},
};

// Each entry of kCases runs as its own test, named by CaseName.
class ResolveMoveCase : public testing::TestWithParam<Case> {};

TEST_P(ResolveMoveCase, Resolves) {
  const Case& c = GetParam();
  // The side to move and its king square come from the FEN flags, so a FEN without that king
  // passes -1 and the pin test is skipped.
  const TPosition position = ReadPositionCode(c.fen);
  const bool white = position.Flags.White;
  TChessMove move;
  ResolveMove(&position.Board, c.token, white,
              white ? position.Flags.WhiteKing : position.Flags.BlackKing, move);
  EXPECT_EQ(move.From, Sq(c.from));
  EXPECT_EQ(move.To, Sq(c.to));
  EXPECT_EQ(move.Kind, c.kind);
}

// gtest allows only letters, digits and underscores in parameter names, so every other character
// becomes '_'; names must still differ after this mapping ("e8=Q" gives e8_Q, "e8(Q)" gives
// e8_Q_), since duplicate names fail the suite.
std::string CaseName(const testing::TestParamInfo<Case>& info) {
  std::string name;
  for (const char* p = info.param.name; *p != 0; ++p) {
    const bool alnum =
        (*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9');
    name += alnum ? *p : '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Table, ResolveMoveCase, testing::ValuesIn(kCases), CaseName);

// Tokens and set-ups of any shape stay on the board: the result is a square or
// -1, and playing it touches only the board (the sanitizer build checks that).
TEST(ResolveMove, ArbitraryTokensStayOnTheBoard) {
  // The alphabet mixes files, piece and castling letters, digits and every mark used in the tables
  // above, in any order.
  const std::string alphabet = "abcdefghijNBRQKPOo0123456789xX:=+#()-!? ";
  // The last FEN has over-long ranks and a stray field, and the empty board has no king at all.
  const char* fens[] = {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w", "k7/1P6/8/8/8/8/6p1/7K b",
                        "8/8/8/8/8/8/8/8 w", "RNBQKBNRRNBQKBNR/pppp9pppp KQ w"};
  std::uint32_t seed = 12345;
  // A fixed-seed linear congruential generator keeps all 20000 rounds the same on every run; the
  // high bits are returned because the low bits of such a generator repeat quickly.
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 16; };
  for (int round = 0; round < 20000; ++round) {
    std::string token;
    // Tokens are 0 to 8 characters long, the empty token included.
    for (std::uint32_t n = next() % 9; n > 0; --n) token += alphabet[next() % alphabet.size()];
    TPosition position = ReadPositionCode(fens[round % 4]);
    TChessMove move;
    // The side alternates each round and the king square is random from -1 to 63, not necessarily
    // where a king stands.
    ResolveMove(&position.Board, token, round % 2 == 0, static_cast<int>(next() % 65) - 1, move);
    // From is -1 or a square, and To never runs past 63.
    ASSERT_GE(move.From, -1) << token;
    ASSERT_LE(move.From, 63) << token;
    ASSERT_LE(move.To, 63) << token;
    // Only a resolved move is played, and then its destination must be on the board as well.
    if (move.From >= 0) {
      ASSERT_GE(move.To, 0) << token;
      ApplyMove(position.Board, move);
    }
    // The token also goes to the FEN reader, joined by '/' so it spans two ranks, to run the
    // reader on arbitrary text.
    ReadPositionCode(token + "/" + token);
  }
}

// Origin is set only when the token names the starting square; lower-case promotion letters come
// back upper-case.
TEST(ParseMoveToken, OriginAndLowerCasePromotion) {
  EXPECT_EQ(ParseMoveToken("e2-e4").Origin, Sq("e2"));
  EXPECT_EQ(ParseMoveToken("e2e4").Origin, Sq("e2"));
  EXPECT_EQ(ParseMoveToken("Ng1xf3+").Origin, Sq("g1"));
  EXPECT_EQ(ParseMoveToken("Nbd7").Origin, -1);
  EXPECT_EQ(ParseMoveToken("exd6").Origin, -1);
  EXPECT_EQ(ParseMoveToken("e7e8q").TrailingCapital, 'Q');
  EXPECT_EQ(ParseMoveToken("e8=b").TrailingCapital, 'B');
  EXPECT_EQ(ParseMoveToken("e4").TrailingCapital, '.');
}

TEST(ResolveMove, NoBoardLeavesTheMoveUnresolved) {
  // Starts from made-up values to show they are overwritten: with no board every token, castling
  // included, gives From -1.
  TChessMove move{1, 2, Castling};
  ResolveMove(nullptr, "e4", true, -1, move);
  EXPECT_EQ(move.From, -1);
  EXPECT_EQ(move.To, -1);
  ResolveMove(nullptr, "O-O", true, -1, move);
  EXPECT_EQ(move.From, -1);
}

}  // namespace
