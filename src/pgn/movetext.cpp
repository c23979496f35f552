// The movetext reader: TPGNGame::GetMainLine and ReadMoveText. A hand-written
// tokenizer that puts move numbers, moves (as written), results, comments,
// glyphs and variations into the move tree and stops quietly at anything else.

#include "chess/vyrchesstree.h"
#include "pgn/pgngame.h"
#include "pgn/quickparser.h"

namespace {

constexpr CharSet kTokenStart("123456789abcdefghNBRQKOo;{$*0");
constexpr CharSet kMoveStart("edcbgfahNBRQKOo");
constexpr CharSet kDot(".");
constexpr CharSet kAfterMoveNumber(". \n\r");
constexpr CharSet kTokenEnd(" )\n\r");
constexpr CharSet kBlanks(" \n\r");
constexpr CharSet kBlanksAndDigits(" 1234567890\n\r");
constexpr CharSet kWinResult(" -01\n\r");
constexpr CharSet kCastlingRest("-0 \n\r");
constexpr CharSet kLongCastlingRest("-0Oo \n\r");
constexpr CharSet kBraceClose("}");
constexpr CharSet kAfterComment("} \n\r");
constexpr CharSet kAfterVariationStart("( \n\r");

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// The reader's state while one movetext is read.
class MoveTextReader {
 public:
  MoveTextReader(const TQuickParser& scan, TVYRChessTree* mainLine, std::string_view text)
      : scan_(scan), mainLine_(mainLine), line_(mainLine), end_(text.data() + text.size()) {
    pos_ = scan_.FindAny(kTokenStart, text.data(), end_);
  }

  void Read() {
    while (pos_ != nullptr) {
      if (IsDigit(*pos_)) {
        if (!Digit()) return;
      } else if (!Other()) {
        return;
      }
    }
  }

 private:
  char At(const char* p) const { return p < end_ ? *p : '\0'; }

  void AppendMove(std::string_view token) {
    current_ = line_->AppendNode();
    current_->SetSan(token);
  }

  // The node a comment or glyph goes to: the line's last node, or a new node
  // without a move when the line is still empty. It becomes the current node.
  TVYRChessTreeNode* CommentNode() {
    current_ = line_->LastNode() != nullptr ? line_->LastNode() : line_->AppendNode();
    return current_;
  }

  // Text handed to the current node; before any move, comment or glyph that is
  // the game's first node.
  void CommentOnCurrent(const char* from) {
    TVYRChessTreeNode* node = current_ != nullptr ? current_ : mainLine_->LastNode();
    node->AddComment(std::string_view(from, end_ - from));
  }

  // A win for either side: the rest after the result, if any, becomes a comment.
  void Win() {
    const char* rest = scan_.SkipAny(kWinResult, pos_, end_);
    if (rest != nullptr) CommentOnCurrent(rest);
  }

  // At a digit. Returns false when the reading stops.
  bool Digit() {
    // Only a '.' less than 4 characters on counts; looking no further keeps a
    // long movetext without dots linear.
    const char* dot = scan_.FindAny(kDot, pos_, end_ - pos_ > 4 ? pos_ + 4 : end_);
    if (dot != nullptr) {  // a move number
      pos_ = scan_.SkipAny(kAfterMoveNumber, dot, end_);
      return pos_ != nullptr && Other();  // no second look for a digit
    }
    const char digit = *pos_;
    const char next = At(pos_ + 1);
    if (next == '/') return false;  // a draw ends the reading
    if (next == '-') {
      const char after = At(pos_ + 2);
      if (digit == '1' || after == '1') {
        Win();
        return false;
      }
      if (after != '0' && after != 'o' && after != 'O') {
        CommentOnCurrent(pos_ + 2);
        return false;
      }
      // Castling written with a leading zero.
      const char fourth = At(pos_ + 3);
      if (fourth == '-' || fourth == ' ' || fourth == '\r' || fourth == '\n' || fourth == '\t') {
        AppendMove(fourth == '-' ? "O-O-O" : "O-O");
        // From the character after the digit: a digit other than 0 is not in
        // the set, and skipping from it would read the same castling forever.
        pos_ = scan_.SkipAny(kCastlingRest, pos_ + 1, end_);
        return true;
      }
    }
    pos_ = scan_.SkipAny(kBlanksAndDigits, pos_, end_);
    return pos_ != nullptr && Other();
  }

  // At a move token's first letter: appends the move. False when this is not a
  // move token; a token that has no end is dropped and ends the reading.
  bool MoveToken() {
    if (!kMoveStart.Has(*pos_)) return false;
    const char* tokenEnd = scan_.FindAny(kTokenEnd, pos_, end_);
    if (tokenEnd == nullptr) {
      pos_ = nullptr;
      return true;
    }
    AppendMove(std::string_view(pos_, tokenEnd - pos_));
    pos_ = scan_.SkipAny(kBlanks, tokenEnd, end_);
    return true;
  }

  // Anything but a digit seen first: a move token, a glyph, a comment, a
  // variation's start or end, or (after a move number) castling with zeros.
  // Returns false when the reading stops.
  bool Other() {
    if (MoveToken()) return true;
    switch (*pos_) {
      case '$': {
        const char* glyphEnd = scan_.FindAny(kTokenEnd, pos_, end_);
        if (glyphEnd == nullptr) return false;
        CommentNode()->AddComment(std::string_view(pos_, glyphEnd - pos_));
        pos_ = scan_.SkipAny(kBlanks, glyphEnd, end_);
        return true;
      }
      case '{': {
        const char* close = scan_.FindAny(kBraceClose, pos_ + 1, end_);
        if (close == nullptr) return false;
        if (close > pos_ + 1)
          CommentNode()->AddComment(std::string_view(pos_ + 1, close - pos_ - 1));
        pos_ = scan_.SkipAny(kAfterComment, close, end_);
        return true;
      }
      case '(':
        // With no node to hang a variation on, the moves stay in the current line.
        if (line_->LastNode() != nullptr) line_ = line_->LastNode()->AddVariation();
        pos_ = scan_.SkipAny(kAfterVariationStart, pos_, end_);
        return true;
      case ')':
        line_ = line_->Parent() != nullptr ? line_->Parent() : mainLine_;
        pos_ = scan_.SkipAny(kBlanks, pos_ + 1, end_);
        return true;
      case '0':
        return ZeroCastling();
      default:  // '*', ';' and anything unknown end the reading
        return false;
    }
  }

  // "0-0" or "0-0-0" right after a move number.
  bool ZeroCastling() {
    if (At(pos_ + 2) != '0') return false;
    const char next = At(pos_ + 3);
    if (next == '-') {
      AppendMove("O-O-O");
      pos_ = scan_.SkipAny(kLongCastlingRest, pos_ + 3, end_);
      return true;
    }
    if (pos_ + 3 >= end_ || next == ' ' || next == '\n' || next == '\r') {
      AppendMove("O-O");
      pos_ = scan_.SkipAny(kBlanks, pos_ + 3, end_);
      return true;
    }
    return false;
  }

  const TQuickParser& scan_;
  TVYRChessTree* const mainLine_;
  TVYRChessTree* line_;                   // the line receiving moves
  TVYRChessTreeNode* current_ = nullptr;  // the node that last got a move, comment or glyph
  const char* const end_;
  const char* pos_;
};

}  // namespace

TVYRChessTree* TPGNGame::GetMainLine() {
  if (mainLine_) return mainLine_.get();
  mainLine_ = std::make_unique<TVYRChessTree>();
  TVYRChessTreeNode* first = mainLine_->AppendNode();
  first->AddComment(tagText_);
  ParseTags(false);
  if (const Tag fen = FenTag()) {
    first->SetPositionCode(*fen);
  } else {
    first->SetBoard(InitialBoard);
    first->SetFlags(InitialFlags);
  }
  ReadMoveText();
  return mainLine_.get();
}

void TPGNGame::ReadMoveText() {
  if (moveText_.data() == nullptr) return;
  MoveTextReader(Scanner(), mainLine_.get(), moveText_).Read();
}

void TPGNGame::FreeMainLine() {
  mainLine_.reset();
}
