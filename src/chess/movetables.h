#pragma once
// The ray tables that drive every board walk, and the attack tests built on them.
//
// For a ray type t and an origin o the tables describe a walk over every square
// the pattern reaches from o, direction by direction, nearest square first,
// ending when it arrives back at o. The walk starts at NextSquare[t][o][o]; after
// square u it goes on to NextSquare[t][o][u] when u is empty and to
// NextRay[t][o][u] (the next direction) when u is occupied, so it never passes
// through a piece. For the pawn types NextSquare chains the forward squares and
// NextRay the two capture squares instead.

#include <cstdint>

#include "chess/board.h"

// Move patterns of the ray tables (not piece codes).
enum TRayType : std::uint8_t {
  NoRay = 0,
  WhitePawnRay = 1,
  KnightRay = 2,
  BishopRay = 3,
  RookRay = 4,
  QueenRay = 5,
  KingRay = 6,
  BlackPawnRay = 7,
};

// A 12 x 10 frame around the board: entry 21 + 10 * row + column holds the
// square, every other entry -1. +1 is one file towards h, +10 one rank down.
extern const std::int8_t MailboxIndex[120];
// Frame offsets by ray type, in walk order; 0 = no direction.
extern const std::int8_t DirectionOffsets[8][8];
// Steps along one direction, by ray type.
extern const std::int8_t MaxSteps[8];
// Ray type of the piece on each square in the start position, either colour;
// only its pawn entries matter (the double step).
extern const std::int8_t StartRayTypes[64];

// Square sets: bit i stands for square i.
struct TMoveTables {
  std::int8_t NextSquare[8][64][64];
  std::int8_t NextRay[8][64][64];
  // The squares a knight, bishop, rook, queen or king walk reaches from an
  // origin on an empty board.
  std::uint64_t Reach[8][64];
  // The squares strictly between two squares on one rank, file or diagonal;
  // none for squares not in line.
  std::uint64_t Between[64][64];
};

// Fills both tables from the constants above.
void InitializeMoveTables(TMoveTables& tables);

// The tables, built once on first use and shared by every game (thread-safe).
const TMoveTables& MoveTables();

// Whether a piece of that colour attacks the square.
bool SquareAttackedByBlack(const TBoard& board, int square);
bool SquareAttackedByWhite(const TBoard& board, int square);
