#pragma once
// Move tokens as written in PGN movetext, read tolerantly, and their resolution
// on the board before the move. Only enough legality is tested to pick the right
// piece: piece geometry, blocking pieces, pawn directions, en passant, and one
// pin test when two pieces of the same kind could make the move. Check and
// annotation marks are ignored; castling rights are not kept.

#include <cstdint>
#include <string_view>

#include "chess/board.h"

// The parts of a move token.
struct TMoveToken {
  std::int8_t Destination = -1;  // square, or -1 when the token names none
  std::int8_t File = -1;         // disambiguation file 0-7 ("a"-"h"), or -1
  std::int8_t Rank = -1;         // disambiguation rank 0-7 counted from rank 1, or -1
  char Piece = '.';              // the leading capital, "." for none
  char TrailingCapital = '.';    // the capital nearest after the destination: promotion, "O"
  bool Capture = false;          // "x", "X" or ":" right before the destination
};

TMoveToken ParseMoveToken(std::string_view token);

// Resolves a token into `move`. `before` may be null (no position: unresolved).
// kingSquare is the moving side's king in the position before the move, -1 when
// unknown; it is read only by the pin test. A token without a destination square
// (other than castling) stays unresolved.
void ResolveMove(const TBoard* before, std::string_view token, bool whiteMoves, int kingSquare,
                 TChessMove& move);
