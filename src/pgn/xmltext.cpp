#include "pgn/xmltext.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace {

// Windows-1252 0x80..0x9F; the five unassigned bytes keep their C1 code point.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

bool IsForbiddenControl(unsigned char c) {
  return c < 0x20 && c != '\t' && c != '\n' && c != '\r';
}

// Length of the valid UTF-8 sequence at p (1 for ASCII), or 0 when it is not one.
std::size_t SequenceLength(const unsigned char* p, const unsigned char* end) {
  const unsigned char c = p[0];
  if (c < 0x80) return 1;
  std::size_t n;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) low = 0xA0;   // no overlong forms
    if (c == 0xED) high = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) low = 0x90;
    if (c == 0xF4) high = 0x8F;  // not above U+10FFFF
  } else {
    return 0;
  }
  if (static_cast<std::size_t>(end - p) < n) return 0;
  if (p[1] < low || p[1] > high) return 0;
  for (std::size_t i = 2; i < n; ++i) {
    if (p[i] < 0x80 || p[i] > 0xBF) return 0;
  }
  return n;
}

// U+FFFE and U+FFFF are valid UTF-8 but not XML characters.
bool IsNonCharacter(const unsigned char* p, std::size_t n) {
  return n == 3 && p[0] == 0xEF && p[1] == 0xBF && (p[2] == 0xBE || p[2] == 0xBF);
}

void AppendCodePoint(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

void AppendCp1252(std::string& out, unsigned char c) {
  if (c < 0x80) {
    if (!IsForbiddenControl(c)) out += static_cast<char>(c);
  } else if (c < 0xA0) {
    AppendCodePoint(out, kCp1252High[c - 0x80]);
  } else {
    AppendCodePoint(out, c);
  }
}

// Length of the leading run that needs no change (ASCII checked 8 bytes at a time).
std::size_t CleanPrefix(std::string_view text, bool inputIsUtf8) {
  const auto* const begin = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = begin + text.size();
  const auto* p = begin;
  while (p < end) {
    if (end - p >= 8) {
      std::uint64_t block;
      std::memcpy(&block, p, 8);
      // No byte >= 0x80 and none < 0x20: every byte is plain printable ASCII.
      const std::uint64_t high = block & 0x8080808080808080ULL;
      const std::uint64_t low = (block - 0x2020202020202020ULL) & ~block & 0x8080808080808080ULL;
      if ((high | low) == 0) {
        p += 8;
        continue;
      }
    }
    if (*p < 0x80) {
      if (IsForbiddenControl(*p)) break;
      ++p;
      continue;
    }
    if (!inputIsUtf8) break;
    const std::size_t n = SequenceLength(p, end);
    if (n == 0 || IsNonCharacter(p, n)) break;
    p += n;
  }
  return static_cast<std::size_t>(p - begin);
}

// Whether any of the eight bytes at p is "&", "<" or ">".
bool HasMarkup(const char* p) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  std::uint64_t block;
  std::memcpy(&block, p, sizeof block);
  // A byte of x is zero exactly where the block holds c; (x - 1) & ~x sets the
  // high bit of the lowest such byte at least, and none when there is none.
  const auto hasByte = [block](unsigned char c) {
    const std::uint64_t x = block ^ (kOnes * c);
    return ((x - kOnes) & ~x & kHigh) != 0;
  };
  return hasByte('&') || hasByte('<') || hasByte('>');
}

// Length of the leading run of printable ASCII other than "&", "<" and ">".
std::size_t PlainPrefix(std::string_view text) {
  std::size_t i = 0;
  for (; text.size() - i >= 8; i += 8) {
    std::uint64_t block;
    std::memcpy(&block, text.data() + i, 8);
    const std::uint64_t high = block & 0x8080808080808080ULL;
    const std::uint64_t low = (block - 0x2020202020202020ULL) & ~block & 0x8080808080808080ULL;
    if ((high | low) != 0 || HasMarkup(text.data() + i)) break;
  }
  for (; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c >= 0x80 || c == '&' || c == '<' || c == '>') break;
  }
  return i;
}

}  // namespace

bool IsValidUtf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = p + text.size();
  while (p < end) {
    if (end - p >= 8) {
      std::uint64_t block;
      std::memcpy(&block, p, 8);
      if ((block & 0x8080808080808080ULL) == 0) {
        p += 8;
        continue;
      }
    }
    const std::size_t n = SequenceLength(p, end);
    if (n == 0) return false;
    p += n;
  }
  return true;
}

void AppendEscaped(std::string& out, std::string_view text) {
  static constexpr auto kMarkup = [] {
    std::array<bool, 256> markup{};
    markup['&'] = markup['<'] = markup['>'] = true;
    return markup;
  }();
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Eight characters at a time while none of them is markup.
    while (text.size() - i >= 8 && !HasMarkup(text.data() + i)) i += 8;
    if (i == text.size()) break;
    if (!kMarkup[static_cast<unsigned char>(text[i])]) continue;
    out.append(text, start, i - start);
    out.append(text[i] == '&' ? "&amp;" : text[i] == '<' ? "&lt;" : "&gt;");
    start = i + 1;
  }
  out.append(text, start, std::string_view::npos);
}

void MakeXmlUtf8(std::string& text, std::size_t from, bool inputIsUtf8) {
  const std::size_t clean = from + CleanPrefix(std::string_view(text).substr(from), inputIsUtf8);
  if (clean == text.size()) return;

  std::string tail;
  tail.reserve((text.size() - clean) * 3 / 2);
  const auto* p = reinterpret_cast<const unsigned char*>(text.data()) + clean;
  const auto* const end = reinterpret_cast<const unsigned char*>(text.data()) + text.size();
  while (p < end) {
    const std::size_t n = inputIsUtf8 ? SequenceLength(p, end) : 1;
    if (n <= 1) {
      AppendCp1252(tail, *p++);
      continue;
    }
    if (!IsNonCharacter(p, n)) tail.append(reinterpret_cast<const char*>(p), n);
    p += n;
  }
  text.resize(clean);
  text.append(tail);
}

void AppendXmlText(std::string& out, std::string_view text, bool inputIsUtf8) {
  const std::size_t plain = PlainPrefix(text);
  out.append(text.data(), plain);
  if (plain == text.size()) return;
  const std::size_t rest = out.size();
  AppendEscaped(out, text.substr(plain));
  MakeXmlUtf8(out, rest, inputIsUtf8);
}

std::string ToXmlUtf8(std::string text, bool inputIsUtf8) {
  MakeXmlUtf8(text, 0, inputIsUtf8);
  return text;
}
