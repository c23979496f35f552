#pragma once
// The movetext reader: splits a game's movetext into moves, comments and
// variations and hands them, in text order, to a sink. TPGNGame::GetMainLine
// builds the move tree with it; the game data writer writes straight from it.
//
// It reads standard PGN and what real sources write besides: move numbers of
// any length; moves as written (SAN, long algebraic "Ng1-f3", coordinates
// "e2e4", figurines), castling with letters or zeros, null moves "--" and "Z0"
// (handed on as "--"); "{...}" and ";" comments, glyphs "$1", standalone "!?"
// marks (as comments); "%" escape lines, "e.p." marks and lone check marks
// (skipped); every Unicode space as a blank. A result ends the reading. What it
// cannot place ends the reading too and is reported; in both cases the rest of
// the text, if any, goes to the current node as a comment, so nothing is lost.

#include <string_view>

#include "pgn/readproblem.h"

// Variations nested deeper than this are left out (and reported): a game's
// reading and writing never go deeper.
inline constexpr int kMaxVariationDepth = 256;

// The null move as the reader hands it on.
inline constexpr std::string_view kNullMove = "--";

class TMoveTextSink {
 public:
  virtual ~TMoveTextSink() = default;
  // A move token, as written but for castling with zeros ("O-O", "O-O-O"),
  // lower-case castling, figurines (as letters) and null moves ("--").
  virtual void Move(std::string_view token) = 0;
  // A comment or glyph: on the current line's last node, or on a new node
  // without a move when the line has none; that node becomes the current node.
  virtual void Comment(std::string_view text) = 0;
  // The text after the reading ended (after a result, or from what could not be
  // read on): on the current node (the one that last got a move or comment).
  virtual void Rest(std::string_view text) = 0;
  // "(": a variation replacing the current line's last node; false, and the
  // moves stay in the current line, when the line has no node.
  virtual bool OpenVariation() = 0;
  // ")": back to the line the current one branches from (the main line stays).
  virtual void CloseVariation() = 0;
  // Something not read: the reading stops after it (or, for TooDeep, goes on
  // after the variation left out).
  virtual void NotRead(TReadProblem::TKind kind, std::string_view token) = 0;
};

// Reads the movetext. utf8: the text is UTF-8 (else Windows-1252), which says
// how Unicode spaces and figurines are written.
void ReadMoveText(std::string_view text, bool utf8, TMoveTextSink& sink);
