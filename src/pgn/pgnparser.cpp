#include "pgn/pgnparser.h"

#include <cstring>

#include "pgn/quickparser.h"
#include "pgn/xmltext.h"

namespace {

constexpr CharSet kLineFeed("\n");
constexpr CharSet kBlankLines(" \r\n");
constexpr CharSet kBraceClose("}");
constexpr CharSet kNameStart("[ \n\r");
constexpr CharSet kNameEnd(" \n\r");
constexpr CharSet kQuote("\"");

// The movetext of a game that has tags only.
constexpr std::string_view kEmptyMoveText = "1. *";

}  // namespace

TPGNParser::TPGNParser(TQuickParser* scanner) : scanner_(scanner) {}

TPGNParser::~TPGNParser() = default;

const char* TPGNParser::SkipBrace(const char* pos, const char* end) const {
  if (pos == nullptr || pos >= end) return nullptr;
  if (*pos == '{') return scanner_->FindAny(kBraceClose, pos + 1, end);
  return pos + 1;
}

// The next '[' outside brace comments at or after pos, or null. Both
// characters are looked for with memchr: a movetext is long and has neither
// for most of its length. A '[' found once is kept until a comment passes it,
// so many comments before it are not each followed by a search to the end.
const char* TPGNParser::SkipToBracket(const char* pos, const char* end) const {
  const char* bracket = nullptr;
  bool searched = false;  // bracket is the first '[' at or after pos (null: none)
  while (pos != nullptr && pos < end) {
    if (!searched || (bracket != nullptr && bracket < pos)) {
      bracket = static_cast<const char*>(std::memchr(pos, '[', end - pos));
      searched = true;
    }
    const char* const until = bracket != nullptr ? bracket : end;
    const auto* brace = static_cast<const char*>(std::memchr(pos, '{', until - pos));
    if (brace == nullptr) return bracket;
    pos = SkipBrace(SkipBrace(brace, end), end);  // over the comment and its '}'
  }
  return nullptr;
}

void TPGNParser::Parse(TPGNText text) {
  games_.Clear();  // before the text they view is replaced
  gameCount_ = 0;
  text_ = std::move(text);
  textIsUtf8_ = text_.Utf8() ? *text_.Utf8() : IsValidUtf8(text_.View());

  const char* const end = text_.Data() + text_.Size();
  const char* pos = SkipToBracket(text_.Data(), end);
  while (pos != nullptr) {
    auto* game = new TPGNGame(this, ++gameCount_);
    games_.Add(game);

    // The tag section: the first line, then every line whose first character
    // other than space, CR and LF is '['.
    const char* const tagStart = pos;
    const char* moveStart = pos;
    do {
      moveStart = scanner_->SkipAny(kBlankLines, scanner_->FindAny(kLineFeed, moveStart, end), end);
    } while (moveStart != nullptr && *moveStart == '[');

    if (moveStart == nullptr) {
      game->SetTextViews(std::string_view(tagStart, end - tagStart), kEmptyMoveText);
      return;
    }
    pos = SkipToBracket(moveStart, end);
    const char* const moveEnd = pos == nullptr ? end : pos;
    game->SetTextViews(std::string_view(tagStart, moveStart - tagStart),
                       std::string_view(moveStart, moveEnd - moveStart));
  }
}

const char* TPGNParser::ReadTagName(std::string& name, const char* pos, const char* end) const {
  if (pos == nullptr || pos >= end || *pos != '[') return pos;
  std::string_view written;
  const char* const to = ReadTagName(written, pos, end);
  name.assign(written);
  for (char& c : name) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return to;
}

const char* TPGNParser::ReadTagName(std::string_view& name, const char* pos,
                                    const char* end) const {
  if (pos == nullptr || pos >= end || *pos != '[') return pos;
  name = {};
  const char* const from = scanner_->SkipAny(kNameStart, pos + 1, end);
  if (from == nullptr) return nullptr;
  const char* const to = scanner_->FindAny(kNameEnd, from, end);
  if (to != nullptr && to > from) name = std::string_view(from, to - from);
  return to;
}

const char* TPGNParser::ReadTagValue(std::string_view& value, const char* pos,
                                     const char* end) const {
  const char* const open = scanner_->FindAny(kQuote, pos, end);
  const char* const close = open == nullptr ? nullptr : scanner_->FindAny(kQuote, open + 1, end);
  if (close == nullptr) {
    value = std::string_view(open == nullptr ? pos : open, 0);
    return nullptr;
  }
  value = std::string_view(open + 1, close - open - 1);
  if (value == "?") value = value.substr(0, 0);
  return close;
}
