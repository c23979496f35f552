#pragma once
// Text on its way into XML. Input text stays in its own encoding while XML is
// assembled (lengths are counted in those bytes); each finished output unit is
// then turned into UTF-8 once: valid UTF-8 input passes through, anything else
// is read as Windows-1252. Characters XML 1.0 forbids never reach the output.

#include <string>
#include <string_view>

// Whether the text is well-formed UTF-8 (shortest forms, no surrogates).
bool IsValidUtf8(std::string_view text);

// Appends the text with "&", "<" and ">" written as entities.
void AppendEscaped(std::string& out, std::string_view text);

// The text as UTF-8 without the characters XML 1.0 forbids (control characters
// other than tab, LF and CR; U+FFFE, U+FFFF). With inputIsUtf8, valid sequences
// are kept and any stray byte is read as Windows-1252; otherwise every byte is.
std::string ToXmlUtf8(std::string text, bool inputIsUtf8);
// The same for text[from, end) in place; the text before `from` is untouched.
void MakeXmlUtf8(std::string& text, std::size_t from, bool inputIsUtf8);
// AppendEscaped followed by MakeXmlUtf8 on what it appended, in one pass over
// the leading run of printable ASCII without markup (usually all of it).
void AppendXmlText(std::string& out, std::string_view text, bool inputIsUtf8);
