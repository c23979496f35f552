/*
 * Encodes board state as compact text and plays resolved moves on a 64-byte board. ApplyMove
 * changes a TBoard in place, handling castling, en passant and promotion. EncodeFfenu then writes
 * only the squares that differ from the board before, each preceded by a count of the unchanged
 * squares skipped. ReadPositionCode fills a board and king squares from FEN text. With SSE2,
 * SquaresHolding and ChangedSquares compare sixteen squares per step; otherwise they loop over all
 * 64.
 */
#include "chess/board.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The index of each letter is its piece code, so PieceChar and PieceCode are inverse lookups over
// this one string.
constexpr char PieceLetters[] = ".PRNBKQprnbkq";

// Writes a count of 1-64 in decimal.
char* WriteCount(char* out, int count) {
  if (count >= 10) *out++ = static_cast<char>('0' + count / 10);
  *out++ = static_cast<char>('0' + count % 10);
  return out;
}

// The piece a promotion puts down: white on the eighth rank, black elsewhere.
std::uint8_t PromotedPiece(const TChessMove& move) {
  // Only a target on row 0 (the eighth rank) makes a white piece; every other square gives a black
  // one.
  const bool white = move.To < 8;
  switch (move.Kind) {
    case PromoteQueen:
      return white ? WhiteQueen : BlackQueen;
    case PromoteRook:
      return white ? WhiteRook : BlackRook;
    case PromoteBishop:
      return white ? WhiteBishop : BlackBishop;
    // PromoteKnight, and any other kind reaching here, puts down a knight.
    default:
      return white ? WhiteKnight : BlackKnight;
  }
}

// Castling to c1/g1 (c8/g8), the king already lifted from `from`: the
// outermost rook of its side between the corner and the king's file goes to
// d1/f1 (d8/f8), the king to `to`. The rook is put down even when none was found.
void Castle(TBoard& board, int from, int to) {
  const bool white = to >= 56;
  const int first = white ? 56 : 0;
  const bool queenSide = to == first + 2;
  if (!queenSide && to != first + 6) return;
  const std::uint8_t rook = white ? WhiteRook : BlackRook;
  // When the king starts on another row, the e-file (column 4) is taken as its file.
  const int kingFile = SquareRow(from) == SquareRow(to) ? SquareColumn(from) : 4;
  // Walking from the corner towards the king means the first rook met is the outermost one.
  for (int file = queenSide ? 0 : 7; file != kingFile; file += queenSide ? 1 : -1) {
    if (board[first + file] == rook) {
      board[first + file] = Empty;
      break;
    }
  }
  // The rook is placed after the old one is cleared, so a rook already standing on d1/f1 stays
  // there.
  board[first + (queenSide ? 3 : 5)] = rook;
  board[to] = white ? WhiteKing : BlackKing;
}

}  // namespace

// Values are TPieceCode numbers: row 0 holds black's back rank and row 7 holds white's.
const TBoard InitialBoard = {
    8, 9, 10, 12, 11, 10, 9, 8,  // r n b q k b n r
    7, 7, 7,  7,  7,  7,  7, 7,  //
    0, 0, 0,  0,  0,  0,  0, 0,  //
    0, 0, 0,  0,  0,  0,  0, 0,  //
    0, 0, 0,  0,  0,  0,  0, 0,  //
    0, 0, 0,  0,  0,  0,  0, 0,  //
    1, 1, 1,  1,  1,  1,  1, 1,  //
    2, 3, 4,  6,  5,  4,  3, 2,  // R N B Q K B N R
};

char PieceChar(int code) {
  // The range check keeps the table lookup inside PieceLetters.
  return code >= 0 && code <= BlackQueen ? PieceLetters[code] : '?';
}

std::uint8_t PieceCode(char letter) {
  // The table is built once, on the first call; characters not among the twelve letters stay 0
  // (Empty).
  static const auto codes = [] {
    std::array<std::uint8_t, 256> table{};
    for (std::uint8_t code = WhitePawn; code <= BlackQueen; ++code) {
      table[static_cast<unsigned char>(PieceLetters[code])] = code;
    }
    return table;
  }();
  return codes[static_cast<unsigned char>(letter)];
}

void ApplyMove(TBoard& board, const TChessMove& move) {
  // The piece is read before its square is cleared, because castling and promotion overwrite the
  // target.
  const std::uint8_t piece = board[move.From];
  board[move.From] = Empty;
  switch (move.Kind) {
    case Castling:
      Castle(board, move.From, move.To);
      break;
    case EnPassant:
      board[move.To] = piece;
      // A target on rank 6 is a white capture, so the pawn taken is one row down. For example, d6
      // (19) clears d5 (27).
      if (move.To >= 16 && move.To <= 23) board[move.To + 8] = Empty;
      if (move.To >= 40 && move.To <= 47) board[move.To - 8] = Empty;
      break;
    case PromoteQueen:
    case PromoteRook:
    case PromoteBishop:
    case PromoteKnight:
      board[move.To] = PromotedPiece(move);
      break;
    default:
      board[move.To] = piece;
      break;
  }
}

TPosition ReadPositionCode(std::string_view fen) {
  TPosition position;
  // White stays false unless a 'w' is found, so black moves by default.
  position.Flags = {-1, -1, false};
  std::size_t i = 0;
  int square = 0;
  int filled = 0;  // characters of the current rank, slashes included
  for (; i < fen.size() && square < 64; ++i) {
    const char c = fen[i];
    if (c >= '0' && c <= '9') {
      square += c - '0';
      filled += c - '0';
      continue;
    }
    ++filled;
    if (c == '/' || c == '\\' || c == '|') {
      // For example, with "rnbq/" filled is 5 after the slash, so square jumps from 4 to 8. A full
      // rank reaches 9 with its slash and leaves square alone.
      if (filled <= 8) square = (square / 8 + 1) * 8;  // a short rank
      filled = 0;
    } else if (const std::uint8_t code = PieceCode(c); code != Empty) {
      if (code == WhiteKing) position.Flags.WhiteKing = static_cast<std::int8_t>(square);
      if (code == BlackKing) position.Flags.BlackKing = static_cast<std::int8_t>(square);
      position.Board[square++] = code;
    }
  }
  for (; i < fen.size(); ++i) {
    const char c = fen[i];
    if (c >= 'a' && c <= 'h') {
      // Any letter a-h skips the following character. A 'b' for black side is skipped the same
      // way, so White stays false.
      ++i;  // an en-passant square: its rank goes with it
    } else if (c == 'w') {
      position.Flags.White = true;
    }
  }
  return position;
}

#if defined(__SSE2__)
// Sixteen squares compared at a time.
TSquareSet SquaresHolding(const TBoard& board, std::uint8_t piece) {
  const __m128i pattern = _mm_set1_epi8(static_cast<char>(piece));
  TSquareSet squares = 0;
  for (int i = 0; i < 4; ++i) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(board.data() + 16 * i));
    // cmpeq sets 0xFF in each matching byte. movemask gathers their top bits, so bit j stands for
    // square 16*i+j.
    const auto equal =
        static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, pattern)));
    squares |= TSquareSet{equal} << (16 * i);
  }
  return squares;
}

TSquareSet ChangedSquares(const TBoard& board, const TBoard& before) {
  TSquareSet same = 0;
  for (int i = 0; i < 4; ++i) {
    const __m128i now = _mm_loadu_si128(reinterpret_cast<const __m128i*>(board.data() + 16 * i));
    const __m128i then = _mm_loadu_si128(reinterpret_cast<const __m128i*>(before.data() + 16 * i));
    const auto equal = static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(now, then)));
    same |= TSquareSet{equal} << (16 * i);
  }
  // The mask of equal squares is inverted to give the changed ones.
  return ~same;
}
#else
TSquareSet SquaresHolding(const TBoard& board, std::uint8_t piece) {
  TSquareSet squares = 0;
  for (int square = 0; square < 64; ++square) {
    if (board[square] == piece) squares |= TSquareSet{1} << square;
  }
  return squares;
}

TSquareSet ChangedSquares(const TBoard& board, const TBoard& before) {
  TSquareSet changed = 0;
  for (int square = 0; square < 64; ++square) {
    if (board[square] != before[square]) changed |= TSquareSet{1} << square;
  }
  return changed;
}
#endif

std::size_t EncodeFfenu(const TBoard& board, const TBoard* before, char* out) {
  // An all-Empty board makes every occupied square a change, while empty squares fall into the
  // skipped runs.
  static const TBoard kEmptyBoard{};
  char* const start = out;
  int unwritten = 0;  // first square after the last change written
  // A ply changes few squares: visit only the changes.
  for (TSquareSet changed = ChangedSquares(board, before != nullptr ? *before : kEmptyBoard);
       changed != 0; changed &= changed - 1) {
    const int square = LowestSquare(changed);
    // For example, after e2-e4 from the start, squares 36 and 52 change. This writes "36P", then
    // 52-37 gives "15.", for "36P15.".
    if (square > unwritten) out = WriteCount(out, square - unwritten);
    *out++ = PieceChar(board[square]);
    unwritten = square + 1;
  }
  return static_cast<std::size_t>(out - start);
}

std::string EncodeFfenu(const TBoard& board, const TBoard* before) {
  char text[MaxCodeLength];
  return std::string(text, EncodeFfenu(board, before, text));
}

std::string EncodeFfen(const TBoard& board) {
  return EncodeFfenu(board, nullptr);
}

std::size_t EncodeNullMove(const TBoard& board, int kingSquare, char* out) {
  // A king square outside 0-63 falls back to 0, and square 0 is written with no count.
  const int square = kingSquare >= 0 && kingSquare < 64 ? kingSquare : 0;
  char* const start = out;
  if (square > 0) out = WriteCount(out, square);
  *out++ = PieceChar(board[square]);
  return static_cast<std::size_t>(out - start);
}
