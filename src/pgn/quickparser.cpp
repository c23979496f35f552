#include "pgn/quickparser.h"

#include <cstring>

const char* TQuickParser::FindAny(const CharSet& set, const char* text, const char* end) const {
  if (text == nullptr || text >= end || set.Empty()) return nullptr;
  if (set.Single() && end - text > 16) {  // a call pays off on longer texts only
    return static_cast<const char*>(std::memchr(text, set.Only(), end - text));
  }
  for (; text < end; ++text) {
    if (set.Has(*text)) return text;
  }
  return nullptr;
}

const char* TQuickParser::SkipAny(const CharSet& set, const char* text, const char* end) const {
  if (text == nullptr || set.Empty()) return nullptr;
  for (; text < end; ++text) {
    if (!set.Has(*text)) return text;
  }
  return nullptr;
}

const char* TQuickParser::CopyRange(std::string& destination, const char* from, const char* to,
                                    const char* end) const {
  if (from == nullptr || from >= end) return to;
  if (to == nullptr || to <= from) {
    destination.clear();
  } else {
    destination.assign(from, to);
  }
  return to;
}
