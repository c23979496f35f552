#include "chess/board.h"

#include <cstring>

namespace {

constexpr char PieceLetters[] = ".PRNBKQprnbkq";

// Writes a count of 1-64 in decimal.
char* WriteCount(char* out, int count) {
  if (count >= 10) *out++ = static_cast<char>('0' + count / 10);
  *out++ = static_cast<char>('0' + count % 10);
  return out;
}

// The index (0-7, in memory order) of the first non-zero byte of a word read
// from memory; clears that byte.
int TakeLowestByte(std::uint64_t& word) {
#if defined(__GNUC__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  const int index = __builtin_ctzll(word) / 8;
  word &= ~(std::uint64_t{0xFF} << (8 * index));
#else
  unsigned char bytes[8];
  std::memcpy(bytes, &word, sizeof bytes);
  int index = 0;
  while (bytes[index] == 0) ++index;
  bytes[index] = 0;
  std::memcpy(&word, bytes, sizeof bytes);
#endif
  return index;
}

// The piece a promotion puts down: white on the eighth rank, black elsewhere.
std::uint8_t PromotedPiece(const TChessMove& move) {
  const bool white = move.To < 8;
  switch (move.Kind) {
    case PromoteQueen:
      return white ? WhiteQueen : BlackQueen;
    case PromoteRook:
      return white ? WhiteRook : BlackRook;
    case PromoteBishop:
      return white ? WhiteBishop : BlackBishop;
    default:
      return white ? WhiteKnight : BlackKnight;
  }
}

// Empties the first square holding the rook, scanning from `from` by `step`.
void LiftRook(TBoard& board, std::uint8_t rook, int from, int step) {
  for (int square = from, i = 0; i < 8; ++i, square += step) {
    if (board[square] == rook) {
      board[square] = Empty;
      return;
    }
  }
}

void Castle(TBoard& board, int to) {
  switch (to) {
    case 58:  // c1
      LiftRook(board, WhiteRook, 56, 1);
      board[59] = WhiteRook;
      board[58] = WhiteKing;
      break;
    case 62:  // g1
      LiftRook(board, WhiteRook, 63, -1);
      board[61] = WhiteRook;
      board[62] = WhiteKing;
      break;
    case 2:  // c8
      LiftRook(board, BlackRook, 0, 1);
      board[3] = BlackRook;
      board[2] = BlackKing;
      break;
    case 6:  // g8
      LiftRook(board, BlackRook, 7, -1);
      board[5] = BlackRook;
      board[6] = BlackKing;
      break;
    default:
      break;
  }
}

}  // namespace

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
  return code >= 0 && code <= BlackQueen ? PieceLetters[code] : '?';
}

std::uint8_t PieceCode(char letter) {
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
  const std::uint8_t piece = board[move.From];
  board[move.From] = Empty;
  switch (move.Kind) {
    case Castling:
      Castle(board, move.To);
      break;
    case EnPassant:
      board[move.To] = piece;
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
      ++i;  // an en-passant square: its rank goes with it
    } else if (c == 'w') {
      position.Flags.White = true;
    }
  }
  return position;
}

std::size_t EncodeFfenu(const TBoard& board, const TBoard* before, char* out) {
  static const TBoard kEmptyBoard{};
  const TBoard& old = before != nullptr ? *before : kEmptyBoard;
  char* const start = out;
  int unwritten = 0;  // first square after the last change written
  // A ply changes few squares: compare eight at a time, visit only the changes.
  for (int row = 0; row < 64; row += 8) {
    std::uint64_t now, then;
    std::memcpy(&now, board.data() + row, sizeof now);
    std::memcpy(&then, old.data() + row, sizeof then);
    for (std::uint64_t changed = now ^ then; changed != 0;) {
      const int square = row + TakeLowestByte(changed);
      if (square > unwritten) out = WriteCount(out, square - unwritten);
      *out++ = PieceChar(board[square]);
      unwritten = square + 1;
    }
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
