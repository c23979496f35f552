#pragma once
// TQuickParser: the character-scanning primitives every PGN reader uses. A text
// is the range [text, end); a position is a pointer into it, null meaning "not
// found" or "the text ended". Stateless: one instance is shared by all readers.

#include <cstring>
#include <string>

// A set of characters for FindAny and SkipAny, built once from a literal.
class CharSet {
 public:
  constexpr CharSet(const char* chars) {  // NOLINT: implicit, so a literal can be passed
    for (; *chars != '\0'; ++chars) {
      member_[static_cast<unsigned char>(*chars)] = true;
      only_ = *chars;
      ++size_;
    }
  }
  constexpr bool Has(char c) const { return member_[static_cast<unsigned char>(c)]; }
  constexpr bool Empty() const { return size_ == 0; }
  constexpr bool Single() const { return size_ == 1; }
  constexpr char Only() const { return only_; }

 private:
  bool member_[256] = {};
  int size_ = 0;
  char only_ = '\0';
};

// The scanning primitives are inline: readers call them for every token, with
// sets fixed at compile time.
class TQuickParser {
 public:
  // The first character of [text, end) that is in the set; null when there is
  // none, when the text is null or empty, or when the set is empty.
  const char* FindAny(const CharSet& set, const char* text, const char* end) const {
    if (text == nullptr || text >= end || set.Empty()) return nullptr;
    if (set.Single() && end - text > 16) {  // a call pays off on longer texts only
      return static_cast<const char*>(std::memchr(text, set.Only(), end - text));
    }
    for (; text < end; ++text) {
      if (set.Has(*text)) return text;
    }
    return nullptr;
  }

  // The first character of [text, end) that is not in the set; null when only set
  // characters remain, when the text is null, or when the set is empty.
  const char* SkipAny(const CharSet& set, const char* text, const char* end) const {
    if (text == nullptr || set.Empty()) return nullptr;
    for (; text < end; ++text) {
      if (!set.Has(*text)) return text;
    }
    return nullptr;
  }

  // Copies [from, to) into the destination and returns `to`. A null `from` or one
  // at the end of the text leaves the destination alone; a `to` that is null or
  // not after `from` empties it.
  const char* CopyRange(std::string& destination, const char* from, const char* to,
                        const char* end) const;
};
