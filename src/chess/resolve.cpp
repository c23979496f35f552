#include "chess/resolve.h"

#include <cstring>

#include "chess/movetables.h"

namespace {

bool IsCapital(char c) {
  return c >= 'A' && c <= 'Z';
}
bool IsFile(char c) {
  return c >= 'a' && c <= 'h';
}
bool IsRankDigit(char c) {
  return c >= '1' && c <= '8';
}

// The walk that finds the pieces able to reach a square, by piece letter.
int WalkTypeFor(char piece) {
  switch (piece) {
    case 'B':
      return BishopRay;
    case 'K':
      return KingRay;
    case 'Q':
      return QueenRay;
    case 'R':
      return RookRay;
    default:
      return KnightRay;  // "N", and "P" (which then normally finds nothing)
  }
}

bool Matches(const TMoveToken& token, int square) {
  const bool onFile = token.File >= 0 && SquareColumn(square) == token.File;
  const bool onRank = token.Rank >= 0 && SquareRow(square) == 7 - token.Rank;
  if (token.File < 0 && token.Rank < 0) return true;
  return (onFile && (token.Rank < 0 || onRank)) || onRank;
}

// Whether moving the piece from `from` to `to` leaves the mover's king attacked.
bool ExposesKing(const TBoard& board, int from, int to, int kingSquare, bool whiteMoves) {
  if (kingSquare < 0) return false;
  TBoard after = board;
  ApplyMove(after, {static_cast<std::int8_t>(from), static_cast<std::int8_t>(to), Normal});
  return whiteMoves ? SquareAttackedByBlack(after, kingSquare)
                    : SquareAttackedByWhite(after, kingSquare);
}

void ResolvePieceMove(const TBoard& board, const TMoveToken& token, std::uint8_t piece,
                      bool whiteMoves, int kingSquare, TChessMove& move) {
  const int to = token.Destination;
  move.To = token.Destination;
  move.Kind = Normal;
  const TMoveTables& tables = MoveTables();
  const int type = WalkTypeFor(token.Piece);
  // Nearly always at most one piece of the kind can reach the square: then it
  // is the one the walk below would pick, found without walking.
  TSquareSet reaching = 0;
  TSquareSet empty = 0;  // the empty squares, once a line needs them
  for (TSquareSet in = SquaresHolding(board, piece) & tables.Reach[type][to]; in != 0;
       in &= in - 1) {
    const TSquareSet between = tables.Between[to][LowestSquare(in)];
    if (between != 0 && empty == 0) empty = SquaresHolding(board, Empty);
    if ((between & ~empty) == 0) reaching |= in & (0 - in);
  }
  if ((reaching & (reaching - 1)) == 0) {
    move.From = static_cast<std::int8_t>(reaching == 0 ? to : LowestSquare(reaching));
    return;
  }
  const std::int8_t* nextSquare = tables.NextSquare[type][to];
  const std::int8_t* nextRay = tables.NextRay[type][to];
  bool accepted = false;  // a matching candidate holds From
  for (int u = nextSquare[to]; u != to; u = board[u] == Empty ? nextSquare[u] : nextRay[u]) {
    if (board[u] != piece) continue;
    if (!Matches(token, u)) {
      if (move.From < 0) move.From = static_cast<std::int8_t>(u);
      continue;
    }
    if (piece == WhiteKing || piece == BlackKing) {
      move.From = static_cast<std::int8_t>(u);
      return;
    }
    if (!accepted) {
      move.From = static_cast<std::int8_t>(u);
      accepted = true;
    } else if (ExposesKing(board, move.From, to, kingSquare, whiteMoves)) {
      move.From = static_cast<std::int8_t>(u);
    }
  }
  if (move.From < 0) move.From = move.To;  // nothing found: a move that changes nothing
}

TMoveKind PromotionKind(char capital) {
  switch (capital) {
    case 'B':
      return PromoteBishop;
    case 'Q':
      return PromoteQueen;
    case 'R':
      return PromoteRook;
    default:
      return PromoteKnight;
  }
}

void ResolvePawnMove(const TBoard& board, const TMoveToken& token, bool whiteMoves,
                     TChessMove& move) {
  const int to = token.Destination;
  const bool capture = token.Capture || token.File >= 0;
  const bool fromLeft = token.File < SquareColumn(to);
  const int forward = whiteMoves ? -8 : 8;  // index step of a pawn of the mover
  int origin = to - forward;
  if (capture) origin = whiteMoves ? (fromLeft ? to + 7 : to + 9) : (fromLeft ? to - 9 : to - 7);
  move = {-1, -1, Unresolved};
  if (origin < 0 || origin > 63) return;  // a pawn move from beyond the board edge
  const auto from = static_cast<std::int8_t>(origin);
  if (token.TrailingCapital != '.') {
    move = {from, token.Destination, PromotionKind(token.TrailingCapital)};
    return;
  }
  const std::uint8_t pawn = whiteMoves ? WhitePawn : BlackPawn;
  const std::uint8_t enemyPawn = whiteMoves ? BlackPawn : WhitePawn;
  if (board[origin] == pawn) {
    const int passedRow = whiteMoves ? 2 : 5;  // the sixth or the third rank
    const int lastRow = whiteMoves ? 0 : 7;
    TMoveKind kind = Normal;
    if (SquareRow(to) == passedRow && board[to] == Empty && board[to - forward] == enemyPawn) {
      kind = EnPassant;
    } else if (SquareRow(to) == lastRow) {
      kind = PromoteQueen;
    }
    move = {from, token.Destination, kind};
    return;
  }
  const int stepRow = whiteMoves ? 5 : 2;  // the third or the sixth rank: a double step
  if (!capture && SquareRow(origin) == stepRow && board[origin] == Empty &&
      board[origin - forward] == pawn) {
    move = {static_cast<std::int8_t>(origin - forward), token.Destination, Normal};
  }
}

// Castling on the mover's first rank: the king from wherever it stands there,
// when a rook of its side stands beyond it on the castling side; else unresolved.
void ResolveCastling(const TBoard& board, bool queenSide, bool whiteMoves, TChessMove& move) {
  const int first = whiteMoves ? 56 : 0;  // a1 or a8
  const std::uint8_t king = whiteMoves ? WhiteKing : BlackKing;
  const std::uint8_t rook = whiteMoves ? WhiteRook : BlackRook;
  int kingFile = 0;
  while (kingFile < 8 && board[first + kingFile] != king) ++kingFile;
  if (kingFile == 8) return;
  bool rookBeyond = false;
  for (int file = queenSide ? 0 : 7; file != kingFile; file += queenSide ? 1 : -1) {
    rookBeyond = rookBeyond || board[first + file] == rook;
  }
  if (!rookBeyond) return;
  move = {static_cast<std::int8_t>(first + kingFile),
          static_cast<std::int8_t>(first + (queenSide ? 2 : 6)), Castling};
}

// A pawn move naming its origin: one step forward, two from the start rank
// over an empty square, or one diagonal step; else unresolved.
void ResolvePawnFromOrigin(const TBoard& board, const TMoveToken& token, bool whiteMoves,
                           TChessMove& move) {
  const int from = token.Origin;
  const int to = token.Destination;
  const int ahead = whiteMoves ? -1 : 1;  // one row forward
  const int rows = SquareRow(to) - SquareRow(from);
  const int columns = SquareColumn(to) - SquareColumn(from);
  const bool push = columns == 0 && (rows == ahead || (rows == 2 * ahead &&
                                                       SquareRow(from) == (whiteMoves ? 6 : 1) &&
                                                       board[from + 8 * ahead] == Empty));
  const bool capture = (columns == 1 || columns == -1) && rows == ahead;
  if (!push && !capture) return;
  TMoveKind kind = Normal;
  const std::uint8_t enemyPawn = whiteMoves ? BlackPawn : WhitePawn;
  if (SquareRow(to) == (whiteMoves ? 0 : 7)) {
    kind = token.TrailingCapital != '.' ? PromotionKind(token.TrailingCapital) : PromoteQueen;
  } else if (capture && SquareRow(to) == (whiteMoves ? 2 : 5) && board[to] == Empty &&
             board[to - 8 * ahead] == enemyPawn) {
    kind = EnPassant;
  }
  move = {static_cast<std::int8_t>(from), static_cast<std::int8_t>(to), kind};
}

// A move naming its origin square ("e2-e4", "Ng1xf3", "e7e8q", "e1g1"): the
// mover's piece standing there makes it when it can reach the destination
// (else the move changes nothing); a king going two files or onto its own
// rook castles. Unresolved when the square holds none of the mover's pieces,
// or another piece than the token's letter.
void ResolveFromOrigin(const TBoard& board, const TMoveToken& token, bool whiteMoves,
                       TChessMove& move) {
  const int from = token.Origin;
  const int to = token.Destination;
  const std::uint8_t piece = board[from];
  const std::uint8_t lowest = whiteMoves ? WhitePawn : BlackPawn;
  if (piece < lowest || piece > lowest + (WhiteQueen - WhitePawn)) return;
  const auto kind = static_cast<std::uint8_t>(piece - lowest + WhitePawn);  // in white's codes
  if (token.Piece != '.' && PieceCode(token.Piece) != kind) return;
  if (kind == WhitePawn) return ResolvePawnFromOrigin(board, token, whiteMoves, move);
  const int columns = SquareColumn(to) - SquareColumn(from);
  if (kind == WhiteKing && SquareRow(to) == SquareRow(from) &&
      (columns > 1 || columns < -1 || board[to] == (whiteMoves ? WhiteRook : BlackRook))) {
    return ResolveCastling(board, columns < 0, whiteMoves, move);
  }
  // The walk from the destination that finds the pieces able to reach it.
  const TMoveTables& tables = MoveTables();
  const int type = WalkTypeFor(PieceChar(kind));
  const std::int8_t* nextSquare = tables.NextSquare[type][to];
  const std::int8_t* nextRay = tables.NextRay[type][to];
  move = {static_cast<std::int8_t>(to), static_cast<std::int8_t>(to), Normal};  // changes nothing
  for (int u = nextSquare[to]; u != to; u = board[u] == Empty ? nextSquare[u] : nextRay[u]) {
    if (u == from) move.From = static_cast<std::int8_t>(from);
  }
}

}  // namespace

TMoveToken ParseMoveToken(std::string_view token) {
  TMoveToken result;
  const int length = static_cast<int>(token.size());
  if (length == 0) return result;
  if (IsCapital(token[0])) result.Piece = token[0];

  // The commonest forms, "e4" and "Nf3", as the general reading below has them.
  const bool plainPiece = length == 3 && IsCapital(token[0]) && PieceCode(token[0]) != Empty;
  if ((length == 2 || plainPiece) && IsFile(token[length - 2]) && IsRankDigit(token[length - 1])) {
    result.Destination = static_cast<std::int8_t>(SquareAt(token[length - 2], token[length - 1]));
    return result;
  }

  // From the end: trailing marks and promotion letters, then the destination.
  int i = length - 1;
  while (i >= 0) {
    const char c = token[i];
    if (IsCapital(c)) {
      result.TrailingCapital = c;
    } else if (IsRankDigit(c)) {
      if (i > 0 && IsFile(token[i - 1])) {
        result.Destination = static_cast<std::int8_t>(SquareAt(token[i - 1], c));
        break;
      }
      i -= 2;  // the character before the digit and the one before that are passed over
    }
    --i;
  }

  // A lower-case promotion letter right after the destination ("e7e8q", "e8=q").
  if (result.Destination >= 0 && result.TrailingCapital == '.') {
    int k = i + 1;
    if (k < length && (token[k] == '=' || token[k] == '(')) ++k;
    if (k < length && std::strchr("qrbn", token[k]) != nullptr && token[k] != '\0') {
      result.TrailingCapital = static_cast<char>(token[k] - 'a' + 'A');
    }
  }

  // Left of the destination: the capture mark, a whole origin square, then
  // file and rank hints.
  i = result.Destination < 0 ? -1 : i - 2;
  result.Capture = i >= 0 && (token[i] == 'x' || token[i] == 'X' || token[i] == ':');
  if (const int j = i >= 0 && (result.Capture || token[i] == '-') ? i - 1 : i;
      j >= 1 && IsRankDigit(token[j]) && IsFile(token[j - 1])) {
    result.Origin = static_cast<std::int8_t>(SquareAt(token[j - 1], token[j]));
  }
  for (; i >= 0; --i) {
    if (IsRankDigit(token[i])) result.Rank = static_cast<std::int8_t>(token[i] - '1');
    if (IsFile(token[i])) result.File = static_cast<std::int8_t>(token[i] - 'a');
  }
  return result;
}

void ResolveMove(const TBoard* before, std::string_view token, bool whiteMoves, int kingSquare,
                 TChessMove& move) {
  const TMoveToken parsed = ParseMoveToken(token);
  move = TChessMove{};
  if (before == nullptr) return;
  if (parsed.TrailingCapital == 'O') {
    ResolveCastling(*before, token.size() > 3 && token[3] == '-', whiteMoves, move);
    return;
  }
  if (parsed.Destination < 0) return;  // e.g. a truncated "Nf" or a lower-case "o-o"
  if (parsed.Origin >= 0) {
    ResolveFromOrigin(*before, parsed, whiteMoves, move);
    return;
  }
  if (const std::uint8_t white = PieceCode(parsed.Piece); white != Empty) {
    const std::uint8_t piece = whiteMoves ? white : white + (BlackPawn - WhitePawn);
    ResolvePieceMove(*before, parsed, piece, whiteMoves, kingSquare, move);
  } else {
    ResolvePawnMove(*before, parsed, whiteMoves, move);
  }
}

TChessMove PlayMove(TBoard& board, TPositionFlags& flags, bool white, std::string_view token) {
  TChessMove move;
  ResolveMove(&board, token, white, white ? flags.WhiteKing : flags.BlackKing, move);
  if (move.From < 0) return move;
  const std::uint8_t piece = board[move.From];
  if (piece == WhiteKing) flags.WhiteKing = move.To;
  if (piece == BlackKing) flags.BlackKing = move.To;
  ApplyMove(board, move);
  return move;
}
