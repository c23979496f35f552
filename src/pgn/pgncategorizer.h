#pragma once
// The game catalogue: the games of the current file grouped by event and round,
// and its file headers.xml.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "pgn/llist.h"
#include "pgn/pgngame.h"
#include "pgn/pgntext.h"

class TPGNParser;

// A round of one event: its games in file order (owned by the parser).
class TPGNRound {
 public:
  explicit TPGNRound(std::string_view name);  // "0" for an empty name
  const std::string& Name() const { return name_; }
  TLList<TPGNGame>& Games() { return games_; }

 private:
  std::string name_;
  TLList<TPGNGame> games_{false};
};

// An event: its rounds in the order they first occur.
class TPGNTourney {
 public:
  explicit TPGNTourney(std::string_view name);  // "Event" for an empty name
  const std::string& Name() const { return name_; }
  TLList<TPGNRound>& Rounds() { return rounds_; }
  // The round whose name equals the key ignoring ASCII case, or null.
  TPGNRound* FindRound(std::string_view key) const;
  TPGNRound* AddRound(std::string_view key);

 private:
  std::string name_;
  TLList<TPGNRound> rounds_{true};
  std::unordered_map<std::string, TPGNRound*> roundIndex_;  // by case-folded name
};

class TPGNCategorizer {
 public:
  explicit TPGNCategorizer(TPGNParser* parser);
  ~TPGNCategorizer();
  TPGNCategorizer(const TPGNCategorizer&) = delete;
  TPGNCategorizer& operator=(const TPGNCategorizer&) = delete;

  // Has the parser split the text (on up to `threads` threads); the previous
  // catalogue is discarded.
  void LoadText(TPGNText text, int threads = 1);
  void Reset();
  TLList<TPGNGame>* GetGames();
  // The catalogue, grouped on first request.
  TLList<TPGNTourney>* GetTourneys();
  void Categorize();
  void AddGame(TPGNGame* game);

  // The whole content of headers.xml, UTF-8.
  std::string HeadersXml(int gamesPerFile);
  // The same handed to `write` in pieces of about 1 MB, each ending where a
  // game's entry does, so a large catalogue is never held whole; stops and
  // returns false as soon as write does.
  bool WriteHeadersXml(int gamesPerFile, const std::function<bool(std::string_view)>& write);

 private:
  TPGNParser* parser_;
  TLList<TPGNGame>* games_ = nullptr;
  std::unique_ptr<TLList<TPGNTourney>> tourneys_;
  std::unordered_map<std::string, TPGNTourney*> tourneyIndex_;  // by case-folded name
  bool categorized_ = false;
  // The round the last game joined, and that game's keys.
  TPGNRound* lastRound_ = nullptr;
  std::string lastEventKey_;
  std::string lastRoundKey_;
};

// The key an event is grouped by: its name with ASCII letters in lower case
// (event names are unique ignoring ASCII case).
std::string TourneyKey(std::string_view eventName);
// The key of the event a game (its tags parsed) is grouped in.
std::string TourneyKeyOf(const TPGNGame& game);

// What headers.xml holds before its events, and after them.
std::string HeadersXmlHead(int gamesPerFile);
inline constexpr std::string_view kHeadersXmlTail = "</chessgames>";

// The catalogue's elements, appended to out in the input's encoding. `extra` is
// the attribute text the parent hands down (a single blank at the top).
// `spill`, when given, is called after each game's entry and may take away
// what out holds.
using XmlSpill = std::function<void(std::string& out)>;
void TourneyXml(std::string& out, TPGNTourney& tourney, std::string_view extra,
                const XmlSpill& spill = nullptr);
void RoundXml(std::string& out, TPGNRound& round, std::string_view extra,
              const XmlSpill& spill = nullptr);
void GameEntryXml(std::string& out, TPGNGame& game, std::string_view extra);
