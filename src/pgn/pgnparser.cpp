#include "pgn/pgnparser.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "pgn/largepages.h"
#include "pgn/quickparser.h"
#include "pgn/threads.h"
#include "pgn/xmltext.h"

namespace {

constexpr CharSet kLineFeed("\n");
constexpr CharSet kBlankLines(" \r\n");
constexpr CharSet kBraceClose("}");
constexpr CharSet kNameStart("[ \n\r");
constexpr CharSet kNameEnd(" \n\r");
constexpr CharSet kQuote("\"");
constexpr CharSet kTagNameEnd(" \t\"]\r\n");

// The names of a tag section's tag lines (the name of each line's first tag),
// to find a line that repeats one: there a new game starts. Sections hold a
// dozen tags or so: a 64-bit mask of name hashes answers almost every look-up
// without comparing names.
class TagLineNames {
 public:
  // Adds the name of the tag line at pos ('[') and returns whether it is new.
  bool Add(const char* pos, const char* end) {
    const char* from = pos + 1;
    while (from < end && (*from == ' ' || *from == '\t')) ++from;
    const char* to = from;
    while (to < end && !kTagNameEnd.Has(*to)) ++to;
    const std::string_view name(from, static_cast<std::size_t>(to - from));
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
    const std::uint64_t bit = std::uint64_t{1} << (hash >> 58);
    if ((mask_ & bit) != 0 && std::find(names_.begin(), names_.end(), name) != names_.end()) {
      return false;
    }
    mask_ |= bit;
    names_.push_back(name);
    return true;
  }
  void Clear() {
    mask_ = 0;
    names_.clear();
  }

 private:
  std::uint64_t mask_ = 0;
  std::vector<std::string_view> names_;
};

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

void TPGNParser::GameStore::Clear() {
  for (std::size_t i = count; i > 0; --i) games[i - 1].~TPGNGame();
  ::operator delete(games);
  games = nullptr;
  count = 0;
}

void TPGNParser::Parse(TPGNText text, int threads) {
  games_.Clear();  // before the text they view is replaced
  store_.Clear();
  gameCount_ = 0;
  text_ = std::move(text);
  textIsUtf8_ = text_.Utf8() ? *text_.Utf8() : IsValidUtf8(text_.View());

  // Room for games of 512 bytes or more: growing would hold two copies at
  // once, and room never written takes no memory.
  std::vector<Span> spans;
  spans.reserve(text_.Size() / 512 + 16);
  const std::size_t parts =
      std::min<std::size_t>(std::max(threads, 1), text_.Size() / kBytesPerThread);
  if (parts > 1) {
    SplitInParts(static_cast<int>(parts), spans);
  } else {
    Split(SkipToBracket(text_.Data(), text_.Data() + text_.Size()), nullptr,
          text_.Data() + text_.Size(), spans);
  }
  const std::size_t bytes = spans.size() * sizeof(TPGNGame);
  store_.games = static_cast<TPGNGame*>(::operator new(bytes));
  PreferLargePages(store_.games, bytes);
  // Made on as many threads as the text was split on: the first write to each
  // of the block's pages costs about as much as the rest.
  RunInRanges(spans.size(), parts, [&](std::size_t first, std::size_t last) {
    for (std::size_t i = first; i < last; ++i) {
      const Span& span = spans[i];
      auto* game = new (store_.games + i) TPGNGame(this, static_cast<std::int32_t>(i + 1));
      if (span.moves == nullptr) {
        game->SetTextViews(std::string_view(span.tags, span.end - span.tags), kEmptyMoveText);
      } else {
        game->SetTextViews(std::string_view(span.tags, span.moves - span.tags),
                           std::string_view(span.moves, span.end - span.moves));
      }
    }
  });
  store_.count = spans.size();
  gameCount_ = static_cast<std::int32_t>(spans.size());
  for (std::size_t i = 0; i < store_.count; ++i) games_.Add(store_.games + i);
}

const char* TPGNParser::Split(const char* pos, const char* until, const char* end,
                              std::vector<Span>& spans) const {
  TagLineNames names;
  while (pos != nullptr && (until == nullptr || pos < until)) {
    // The tag section: the first line, then every line whose first character
    // other than space, CR and LF is '[', up to a line that repeats a tag name
    // of the section: that line starts the next game, and this one has no
    // movetext (results and pairings lists are written so).
    const char* const tagStart = pos;
    const char* moveStart = pos;
    names.Clear();
    names.Add(pos, end);
    bool repeated = false;
    do {
      moveStart = scanner_->SkipAny(kBlankLines, scanner_->FindAny(kLineFeed, moveStart, end), end);
      repeated = moveStart != nullptr && *moveStart == '[' && !names.Add(moveStart, end);
    } while (moveStart != nullptr && *moveStart == '[' && !repeated);

    if (repeated) {
      spans.push_back({tagStart, nullptr, moveStart});
      pos = moveStart;
      continue;
    }
    if (moveStart == nullptr) {
      spans.push_back({tagStart, nullptr, end});
      return nullptr;
    }
    pos = SkipToBracket(moveStart, end);
    spans.push_back({tagStart, moveStart, pos == nullptr ? end : pos});
  }
  return pos;
}

// Each part after the first is split from its start as if a game began there:
// where that is wrong (the start is inside a game or a comment), its first
// games are not games. Once the games of the part before reach a game start
// the part also found, the two agree from there on, since where the next game
// starts depends only on where this one does; a part they never agree in is
// split again from where the part before ended.
void TPGNParser::SplitInParts(int parts, std::vector<Span>& spans) const {
  const char* const text = text_.Data();
  const char* const end = text + text_.Size();
  std::vector<const char*> starts;
  for (int i = 0; i <= parts; ++i) starts.push_back(text + text_.Size() / parts * i);
  starts.back() = end;
  std::vector<std::vector<Span>> found(parts);
  std::vector<const char*> stops(parts);  // where each part's games end
  RunOnThreads(static_cast<std::size_t>(parts), [&](std::size_t part) {
    found[part].reserve(static_cast<std::size_t>(starts[part + 1] - starts[part]) / 512 + 16);
    stops[part] = Split(SkipToBracket(starts[part], end), starts[part + 1], end, found[part]);
  });

  spans.insert(spans.end(), found[0].begin(), found[0].end());
  std::vector<Span>().swap(found[0]);
  const char* next = stops[0];  // the first game start in the parts not yet taken
  for (int part = 1; part < parts && next != nullptr; ++part) {
    const std::vector<Span>& own = found[part];
    const auto agree = std::lower_bound(own.begin(), own.end(), next,
                                        [](const Span& s, const char* p) { return s.tags < p; });
    if (agree != own.end() && agree->tags == next) {
      spans.insert(spans.end(), agree, own.end());
      next = stops[part];
    } else {
      next = Split(next, starts[part + 1], end, spans);
    }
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
