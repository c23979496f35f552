#pragma once
// TPGNParser: splits the whole text of a PGN file into games, each with its tag
// section and its movetext, in one pass and without reading tags or moves. It
// also offers the tag-pair readers the games use.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pgn/llist.h"
#include "pgn/pgngame.h"
#include "pgn/pgntext.h"

class TQuickParser;

class TPGNParser {
 public:
  explicit TPGNParser(TQuickParser* scanner);
  ~TPGNParser();
  TPGNParser(const TPGNParser&) = delete;
  TPGNParser& operator=(const TPGNParser&) = delete;

  // Replaces the games by those of the text, numbered from 1 in file order. The
  // parser keeps the text: the games' texts are views into it. A large text is
  // split on up to `threads` threads, with the same games.
  void Parse(TPGNText text, int threads = 1);

  TLList<TPGNGame>& Games() { return games_; }
  std::int32_t GameCount() const { return gameCount_; }
  // Whether the last parsed text is valid UTF-8 (else it is read as Windows-1252).
  bool TextIsUtf8() const { return textIsUtf8_; }
  // The last parsed text, which the games' texts view (an update that resumes
  // mid-file records where a game starts in it).
  std::string_view Text() const { return text_.View(); }
  const TQuickParser& Scanner() const { return *scanner_; }

  // At a '{' the position of the next '}' (null when none); else the next position.
  const char* SkipBrace(const char* pos, const char* end) const;
  // At a '[', reads the tag name up to the next blank, upper-cased, and returns the
  // position of that blank (null, with an empty name, when the text ends first).
  // Elsewhere returns the position and leaves the name alone.
  const char* ReadTagName(std::string& name, const char* pos, const char* end) const;
  // The same without a copy: the name as written (not upper-cased), a view
  // into the text; empty where the other leaves an empty name.
  const char* ReadTagName(std::string_view& name, const char* pos, const char* end) const;
  // Reads the text between the next two double quotes ("?" gives an empty value)
  // and returns the closing quote's position; null, with an empty value, when
  // either quote is missing. The value is a view into the text.
  const char* ReadTagValue(std::string_view& value, const char* pos, const char* end) const;

 private:
  // A game's place in the text: tag section [tags, moves), movetext [moves,
  // end); moves null for a game without movetext, whose tag section is
  // [tags, end).
  struct Span {
    const char* tags;
    const char* moves;
    const char* end;
  };
  const char* SkipToBracket(const char* pos, const char* end) const;
  // Splits the games that start at pos and after, up to the first that starts
  // at or after `until`, whose start it returns (null when no game follows).
  const char* Split(const char* pos, const char* until, const char* end,
                    std::vector<Span>& spans) const;
  void SplitInParts(int parts, std::vector<Span>& spans) const;

  // The games of the text in one block (a parse makes many at once); the list
  // only links them.
  struct GameStore {
    TPGNGame* games = nullptr;
    std::size_t count = 0;
    GameStore() = default;
    GameStore(const GameStore&) = delete;
    GameStore& operator=(const GameStore&) = delete;
    ~GameStore() { Clear(); }
    void Clear();
  };

  const TQuickParser* scanner_;
  TLList<TPGNGame> games_{false};
  GameStore store_;
  std::int32_t gameCount_ = 0;
  TPGNText text_;
  bool textIsUtf8_ = true;
};
