#pragma once
// Boards, piece codes, the resolved move of a ply and the two position codes.
//
// A square is an index 0-63: 0 is a8, 7 is h8, 56 is a1, 63 is h1, so
// index = (8 - rank) * 8 + file. White pawns move towards smaller indices.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// One byte per square, in index order, each holding a piece code.
using TBoard = std::array<std::uint8_t, 64>;

// Piece codes; black = white + 6.
enum TPieceCode : std::uint8_t {
  Empty = 0,
  WhitePawn = 1,
  WhiteRook = 2,
  WhiteKnight = 3,
  WhiteBishop = 4,
  WhiteKing = 5,
  WhiteQueen = 6,
  BlackPawn = 7,
  BlackRook = 8,
  BlackKnight = 9,
  BlackBishop = 10,
  BlackKing = 11,
  BlackQueen = 12,
};

// Row 0 is the eighth rank, column 0 the a-file.
constexpr int SquareRow(int square) {
  return square / 8;
}
constexpr int SquareColumn(int square) {
  return square % 8;
}
// The square of a file letter 'a'-'h' and a rank digit '1'-'8'.
constexpr int SquareAt(char file, char rank) {
  return ('8' - rank) * 8 + (file - 'a');
}

// The letter of a piece code (".", "P", ... "q"); "?" for anything else.
char PieceChar(int code);
// The code of one of the twelve piece letters; 0 for every other character.
std::uint8_t PieceCode(char letter);

// How a resolved move is played.
enum TMoveKind : std::int8_t {
  Unresolved = -1,  // only in a pawn move that fits no pattern
  Normal = 0,       // plain move or capture
  Castling = 1,
  EnPassant = 2,
  PromoteQueen = 3,
  PromoteRook = 4,
  PromoteBishop = 5,
  PromoteKnight = 6,
};

// The resolved move of a ply. From is -1 when the move did not resolve; such a
// ply leaves the position unchanged.
struct TChessMove {
  std::int8_t From = -1;
  std::int8_t To = -1;
  std::int8_t Kind = Normal;
};

// The position word: where the kings stand (-1 when the position has none) and,
// for a game's first node, whether white is to move.
struct TPositionFlags {
  std::int8_t WhiteKing = -1;
  std::int8_t BlackKing = -1;
  bool White = true;
};

// The standard start position, with kings on e1 and e8 and white to move.
extern const TBoard InitialBoard;
inline constexpr TPositionFlags InitialFlags{60, 4, true};

// A set of squares: bit i stands for square i.
using TSquareSet = std::uint64_t;

// The squares holding the piece code (Empty: the empty squares).
TSquareSet SquaresHolding(const TBoard& board, std::uint8_t piece);
// The squares whose piece differs between the two boards.
TSquareSet ChangedSquares(const TBoard& board, const TBoard& before);
// The lowest square of a set that is not empty.
inline int LowestSquare(TSquareSet set) {
#if defined(__GNUC__)
  return __builtin_ctzll(set);
#else
  int square = 0;
  while (!((set >> square) & 1)) ++square;
  return square;
#endif
}

// Plays a resolved move (From not -1) on the board in place.
void ApplyMove(TBoard& board, const TChessMove& move);

// A set-up position read from a FEN text.
struct TPosition {
  TBoard Board{};
  TPositionFlags Flags;
};

// Reads a FEN text tolerantly: the board field, then "w" anywhere in the rest
// for white to move (black otherwise). Castling rights, the en-passant square
// and the counters are not kept. With several kings of a colour the last one
// read counts; with none that king's square is -1.
TPosition ReadPositionCode(std::string_view fen);

// Longest text either code can have; a buffer of this size always suffices.
inline constexpr std::size_t MaxCodeLength = 192;

// "ffen": the whole board, a8 to h1, runs of empty squares as decimal counts,
// no rank separators, a trailing empty run left out.
std::string EncodeFfen(const TBoard& board);
// "ffenu": the squares that differ from the board before (an absent board before
// counts as empty), runs of unchanged squares as counts, a trailing run left out.
std::string EncodeFfenu(const TBoard& board, const TBoard* before);
// The update code written into out (MaxCodeLength bytes); returns its length.
// Against no board it equals the ffen code.
std::size_t EncodeFfenu(const TBoard& board, const TBoard* before, char* out);
// The update code of a null move, which changes nothing but the side to move:
// the mover's king square (a8 when it has none) set to what stands there, as
// "60K", so that the ply is not lost. Written into out; returns its length.
std::size_t EncodeNullMove(const TBoard& board, int kingSquare, char* out);
