// The movetext reader (pgn/movetext.h) and TPGNGame::GetMainLine, which builds
// the move tree with it.

#include "pgn/movetext.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "chess/vyrchesstree.h"
#include "pgn/pgngame.h"
#include "pgn/pgnparser.h"
#include "pgn/quickparser.h"

namespace {

constexpr CharSet kAsciiBlanks(" \t\n\r\f\v");
// What ends a token besides blanks.
constexpr CharSet kDelimiters(" \t\n\r\f\v(){};$");
constexpr CharSet kMoveStart("edcbgfahNBRQKOo");
constexpr CharSet kPromotionLetters("QRBNqrbn");
constexpr std::size_t kReportedTokenLength = 40;

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

bool OnlyOf(std::string_view token, std::string_view chars) {
  return !token.empty() && token.find_first_not_of(chars) == std::string_view::npos;
}

// Castling written with letters or zeros, check and annotation marks allowed
// after it: 2 for the short form, 3 for the long one, 0 for anything else.
int CastlingLength(std::string_view token) {
  const std::size_t end = token.find_last_not_of("+#!?");
  if (end == std::string_view::npos) return 0;
  token = token.substr(0, end + 1);
  if (token.size() != 3 && token.size() != 5) return 0;
  for (std::size_t i = 0; i < token.size(); ++i) {
    const bool ok = i % 2 == 1 ? token[i] == '-' : std::strchr("Oo0", token[i]) != nullptr;
    if (!ok) return 0;
  }
  return token.size() == 3 ? 2 : 3;
}

// The en-passant mark some sources write after a capture: "exd6 e.p.".
bool IsEnPassantMark(std::string_view token) {
  return token == "e.p." || token == "e.p" || token == "ep";
}

class Reader {
 public:
  Reader(std::string_view text, bool utf8, TMoveTextSink& sink)
      : begin_(text.data()),
        end_(text.data() + text.size()),
        p_(begin_),
        utf8_(utf8),
        sink_(sink) {}

  void Read() {
    for (;;) {
      p_ = SkipBlanks(p_);
      if (p_ >= end_ || !Token()) return;
    }
  }

 private:
  // The length of a Unicode space at p: NBSP, NEL, U+1680, U+2000-U+200B,
  // U+2028, U+2029, U+202F, U+205F, U+2060, U+3000, U+FEFF (UTF-8), or NBSP
  // (Windows-1252); 0 for anything else.
  std::size_t UnicodeBlank(const char* p) const {
    const auto byte = [p](int i) { return static_cast<unsigned char>(p[i]); };
    const std::ptrdiff_t left = end_ - p;
    // UTF-8's no-break space also in a file read as Windows-1252 (one stray
    // byte elsewhere makes it so), where it would be "Â" and a no-break space.
    if (left >= 2 && byte(0) == 0xC2 && (byte(1) == 0xA0 || (utf8_ && byte(1) == 0x85))) return 2;
    if (!utf8_) return byte(0) == 0xA0 ? 1 : 0;
    if (left < 3) return 0;
    const unsigned lead = byte(0) << 8 | byte(1);
    const unsigned last = byte(2);
    const bool blank =
        (lead == 0xE280 && (last <= 0x8B || last == 0xA8 || last == 0xA9 || last == 0xAF)) ||
        (lead == 0xE281 && (last == 0x9F || last == 0xA0)) || (lead == 0xE380 && last == 0x80) ||
        (lead == 0xE19A && last == 0x80) || (lead == 0xEFBB && last == 0xBF);
    return blank ? 3 : 0;
  }

  std::size_t BlankAt(const char* p) const {
    if (static_cast<unsigned char>(*p) < 0x80) return kAsciiBlanks.Has(*p) ? 1 : 0;
    return UnicodeBlank(p);
  }

  const char* SkipBlanks(const char* p) const {
    while (p < end_) {
      const std::size_t n = BlankAt(p);
      if (n == 0) break;
      p += n;
    }
    return p;
  }

  // The end of the token that starts at p: the first blank or delimiter after
  // its first character. "(Q)" right after a destination is a promotion.
  const char* TokenEnd(const char* p) const {
    for (++p; p < end_; ++p) {
      if (static_cast<unsigned char>(*p) >= 0x80) {
        if (UnicodeBlank(p) != 0) return p;
      } else if (kDelimiters.Has(*p)) {
        if (*p != '(' || end_ - p < 3 || !kPromotionLetters.Has(p[1]) || p[2] != ')') return p;
        p += 2;
      }
    }
    return end_;
  }

  const char* LineEnd(const char* p) const {
    const auto* lf = static_cast<const char*>(std::memchr(p, '\n', end_ - p));
    return lf != nullptr ? lf : end_;
  }

  bool AtLineStart(const char* p) const { return p == begin_ || p[-1] == '\n' || p[-1] == '\r'; }

  // Hands on what could not be read and the rest of the text; the reading ends.
  bool Stop(TReadProblem::TKind kind, std::string_view token) {
    sink_.NotRead(kind, token.substr(0, kReportedTokenLength));
    sink_.Rest(std::string_view(p_, end_ - p_));
    return false;
  }

  // A result ends the reading; what follows it, if anything, is the rest.
  bool Result(const char* after) {
    const char* rest = SkipBlanks(after);
    if (rest < end_) sink_.Rest(std::string_view(rest, end_ - rest));
    return false;
  }

  // At a non-blank character. False when the reading ends.
  bool Token() {
    switch (*p_) {
      case '{':
        return BraceComment();
      case ';': {  // a comment to the end of the line
        const char* end = LineEnd(p_);
        const char* textEnd = end > p_ + 1 && end[-1] == '\r' ? end - 1 : end;
        if (textEnd > p_ + 1) sink_.Comment(std::string_view(p_ + 1, textEnd - p_ - 1));
        p_ = end;
        return true;
      }
      case '%':  // an escape line: skipped whole
        if (!AtLineStart(p_)) break;
        p_ = LineEnd(p_);
        return true;
      case '(':
        return Variation();
      case ')':
        if (depth_ > 0) --depth_;
        sink_.CloseVariation();
        ++p_;
        return true;
      case '*':
        return Result(p_ + 1);
      case '.':  // dots without a number carry nothing
      case '}':  // nor does a brace that closes nothing
        ++p_;
        return true;
      default:
        break;
    }
    if (IsDigit(*p_)) return Digits();
    const char* end = TokenEnd(p_);
    std::string_view token(p_, end - p_);
    if (*p_ == '$' || OnlyOf(token, "!?")) {  // a glyph, or marks standing alone
      sink_.Comment(token);
    } else if (OnlyOf(token, "+#") || IsEnPassantMark(token)) {
      // nothing to keep
    } else if (token == "--" || token == "Z0") {
      sink_.Move(kNullMove);
    } else if (kMoveStart.Has(*p_) || Figurine(token)) {
      if (!kMoveStart.Has(*p_)) token = figurine_;
      if (const int castling = CastlingLength(token);
          castling != 0 && token.find_first_of("o0") != std::string_view::npos) {
        token = castling == 2 ? "O-O" : "O-O-O";
      }
      sink_.Move(token);
    } else if (token == "\xC2\xBD-\xC2\xBD" ||
               token == "\xBD-\xBD") {  // a draw written with halves
      return Result(end);
    } else {
      return Stop(TReadProblem::UnknownToken, token);
    }
    p_ = end;
    return true;
  }

  // A move written with a figurine (UTF-8 "♘f3"): figurine_ becomes the token
  // with the piece's letter ("Nf3"); a pawn's figurine is left out.
  bool Figurine(std::string_view token) {
    figurine_.clear();
    if (!utf8_ || token.size() < 5 || token.substr(0, 2) != "\xE2\x99") return false;
    const auto code = static_cast<unsigned char>(token[2]);
    if (code < 0x94 || code > 0x9F) return false;
    const char letter = "KQRBNP"[(code - 0x94) % 6];
    if (letter != 'P') figurine_ = letter;
    figurine_.append(token.substr(3));
    return true;
  }

  bool BraceComment() {
    const auto* close = static_cast<const char*>(std::memchr(p_ + 1, '}', end_ - p_ - 1));
    if (close == nullptr) {  // reported by its first line
      const char* lineEnd = p_;
      while (lineEnd < end_ && *lineEnd != '\n' && *lineEnd != '\r') ++lineEnd;
      return Stop(TReadProblem::UnclosedComment, std::string_view(p_, lineEnd - p_));
    }
    if (close > p_ + 1) sink_.Comment(std::string_view(p_ + 1, close - p_ - 1));
    p_ = close + 1;
    return true;
  }

  // At a digit: a move number (digits, then dots), a result, castling with
  // zeros, or a number standing alone (skipped).
  bool Digits() {
    const char* digitsEnd = p_;
    while (digitsEnd < end_ && IsDigit(*digitsEnd)) ++digitsEnd;
    const char* dot = digitsEnd;
    while (dot < end_ && *dot == ' ') ++dot;
    if (dot < end_ && *dot == '.') {
      p_ = dot;
      while (p_ < end_ && *p_ == '.') ++p_;
      return true;
    }
    const char* end = TokenEnd(p_);
    const std::string_view token(p_, end - p_);
    if (token.substr(0, 3) == "1-0" || token.substr(0, 3) == "0-1" ||
        (token.size() > 1 && token[1] == '/')) {
      return Result(end);
    }
    if (const int castling = CastlingLength(token); castling != 0) {
      sink_.Move(castling == 2 ? "O-O" : "O-O-O");
    } else if (digitsEnd != end) {
      return Stop(TReadProblem::UnknownToken, token);
    }
    p_ = end;
    return true;
  }

  bool Variation() {
    if (depth_ >= kMaxVariationDepth) return SkipVariation();
    if (sink_.OpenVariation()) ++depth_;
    // A "(" that follows, directly or after blanks, opens no second variation.
    do {
      p_ = SkipBlanks(p_ + 1);
    } while (p_ < end_ && *p_ == '(');
    return true;
  }

  // A variation nested too deep: reported and passed over up to its ")".
  bool SkipVariation() {
    const char* start = p_;
    int open = 0;
    for (; p_ < end_; ++p_) {
      if (*p_ == '(') {
        ++open;
      } else if (*p_ == ')' && --open == 0) {
        ++p_;
        break;
      } else if (*p_ == '{' || *p_ == ';') {
        const char close = *p_ == '{' ? '}' : '\n';
        const auto* at = static_cast<const char*>(std::memchr(p_, close, end_ - p_));
        if (at == nullptr) at = end_ - 1;
        p_ = at;
      }
    }
    sink_.NotRead(TReadProblem::TooDeep,
                  std::string_view(start, std::min<std::size_t>(p_ - start, kReportedTokenLength)));
    return true;
  }

  const char* const begin_;
  const char* const end_;
  const char* p_;
  const bool utf8_;
  TMoveTextSink& sink_;
  int depth_ = 0;  // variations open
  std::string figurine_;
};

// Builds the move tree: moves on the current line, comments on its last node,
// "(" and ")" down into a variation and back.
class TreeBuilder final : public TMoveTextSink {
 public:
  explicit TreeBuilder(TVYRChessTree* mainLine) : mainLine_(mainLine), line_(mainLine) {}

  void Move(std::string_view token) override {
    current_ = line_->AppendNode();
    current_->SetSan(token);
  }
  void Comment(std::string_view text) override {
    current_ = line_->LastNode() != nullptr ? line_->LastNode() : line_->AppendNode();
    current_->AddComment(text);
  }
  // Before any move or comment the rest goes to the game's first node.
  void Rest(std::string_view text) override {
    (current_ != nullptr ? current_ : mainLine_->LastNode())->AddComment(text);
  }
  bool OpenVariation() override {
    if (line_->LastNode() == nullptr) return false;
    line_ = line_->LastNode()->AddVariation();
    return true;
  }
  void CloseVariation() override {
    line_ = line_->Parent() != nullptr ? line_->Parent() : mainLine_;
  }
  void NotRead(TReadProblem::TKind, std::string_view) override {}

 private:
  TVYRChessTree* const mainLine_;
  TVYRChessTree* line_;                   // the line receiving moves
  TVYRChessTreeNode* current_ = nullptr;  // the node that last got a move or comment
};

}  // namespace

void ReadMoveText(std::string_view text, bool utf8, TMoveTextSink& sink) {
  if (text.data() == nullptr) return;
  Reader(text, utf8, sink).Read();
}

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
  TreeBuilder builder(mainLine_.get());
  ::ReadMoveText(moveText_, parser_ == nullptr || parser_->TextIsUtf8(), builder);
}

void TPGNGame::FreeMainLine() {
  mainLine_.reset();
}
