/*
 * Checks three text helpers used for XML output. IsValidUtf8 accepts well-formed UTF-8 and rejects
 * overlong forms, surrogates, code points above the Unicode maximum and cut-off sequences.
 * AppendEscaped adds text to a string with markup characters escaped, and ToXmlUtf8 turns UTF-8 or
 * Windows-1252 text into UTF-8 holding only characters XML allows. Every ToXmlUtf8 result is
 * itself run through IsValidUtf8.
 */
#include "pgn/xmltext.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(XmlText, Utf8Validity) {
  struct Case {
    std::string text;
    bool valid;
  };
  const std::vector<Case> cases = {
      {"plain ASCII text, long enough for the fast path", true},
      {"\xEF\xBB\xBF[Event]", true},            // byte-order mark
      {"Polg\xC3\xA1r", true},                  // two bytes
      {"\xE2\x82\xAC \xF0\x9F\x98\x80", true},  // three and four bytes
      {"Polg\xE1r", false},                     // Latin-1
      {"\xC0\xAF", false},                      // overlong
      {"\xED\xA0\x80", false},                  // surrogate
      {"\xF4\x90\x80\x80", false},              // above U+10FFFF
      {"abc\xC3", false},                       // cut short
  };
  for (const Case& c : cases) EXPECT_EQ(IsValidUtf8(c.text), c.valid) << c.text;
}

TEST(XmlText, EscapesMarkup) {
  std::string out = "x";
  AppendEscaped(out, "a&b<c>d\"e'");
  // The leading "x" stays, so the text is appended; quotes and apostrophes pass unchanged.
  EXPECT_EQ(out, "xa&amp;b&lt;c&gt;d\"e'");
}

TEST(XmlText, ToXmlUtf8) {
  struct Case {
    const char* name;
    std::string in;
    bool utf8;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"UTF-8 passes through", "Polg\xC3\xA1r \xE2\x82\xAC", true, "Polg\xC3\xA1r \xE2\x82\xAC"},
      {"Windows-1252 letters", "Polg\xE1r \x80 \x9C \xFF", false,
       "Polg\xC3\xA1r \xE2\x82\xAC \xC5\x93 \xC3\xBF"},
      {"unassigned 1252 bytes keep their code point", "\x81\x9D", false, "\xC2\x81\xC2\x9D"},
      {"forbidden controls dropped, tab and line ends kept",
       std::string("a\0b\x01\t\r\n\x1F\x7F", 9), true, "ab\t\r\n\x7F"},
      {"same in 1252", std::string("a\0b\x0B\xE9", 5), false, "ab\xC3\xA9"},
      {"non-characters U+FFFE and U+FFFF dropped",
       "a\xEF\xBF\xBE"
       "b\xEF\xBF\xBF",
       true, "ab"},
      {"stray byte in UTF-8 text read as 1252", "caf\xE9 \xC3\xA9", true, "caf\xC3\xA9 \xC3\xA9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = ToXmlUtf8(c.in, c.utf8);
    // Besides the exact output, every result must be valid UTF-8 whatever the input encoding.
    EXPECT_EQ(out, c.out);
    EXPECT_TRUE(IsValidUtf8(out));
  }
}

}  // namespace
