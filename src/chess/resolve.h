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
  std::int8_t Origin = -1;       // a whole origin square before it ("e2-e4", "Ng1xf3", "e2e4")
};

TMoveToken ParseMoveToken(std::string_view token);

// Resolves a token into `move`. Castling moves the mover's king from wherever
// it stands on its first rank with the outermost rook on that side (the usual
// squares, or any others as in Chess960) to the c- or g-file. A token naming
// its origin square moves the mover's piece from there (a king two files over
// or onto its own rook castles). `before` may be null (no position: unresolved).
// kingSquare is the moving side's king in the position before the move, -1 when
// unknown; it is read only by the pin test. A token without a destination square
// (other than castling) stays unresolved.
void ResolveMove(const TBoard* before, std::string_view token, bool whiteMoves, int kingSquare,
                 TChessMove& move);

// Whether a resolved move changes the position: false for an unresolved move
// and for a piece move that found no piece to make it.
inline bool MovePlayed(const TChessMove& move) {
  return move.From >= 0 && (move.From != move.To || move.Kind == Castling);
}

// Resolves the token by the side `white` on the board and plays it there;
// flags' king squares follow the king. Returns the move.
TChessMove PlayMove(TBoard& board, TPositionFlags& flags, bool white, std::string_view token);
