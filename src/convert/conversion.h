#pragma once
// One PGN file turned into a games folder: headers.xml and gamedata<K>.xml.
// Shared by the window (which converts in timed slices from its timer) and by
// quorvel-convert (which converts everything in one go). No Qt here.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "convert/pgnfile.h"  // ReadPgnFile

class TPGNParser;
class TPGNCategorizer;

namespace quorvel {

// Games per game data file for N games: N div 50 + 1, at least 5, at most 30.
int GamesPerFileFor(std::size_t games);

// Writes the whole text to the file (created or truncated). On failure removes
// what was written and returns false with "cannot write <file>: <reason>".
bool WriteTextFile(const std::filesystem::path& file, std::string_view text, std::string& error);

// The framing of game data file fileIndex: what comes before its first game
// element and after its last.
std::string_view GameDataFilePrefix(int fileIndex);
std::string GameDataFileSuffix();

class Conversion {
 public:
  Conversion();
  ~Conversion();
  Conversion(const Conversion&) = delete;
  Conversion& operator=(const Conversion&) = delete;

  // Splits the text into games numbered 1..N; earlier games are discarded.
  // Safe to call on a worker thread while nothing else uses this object.
  void LoadText(std::string text);
  std::size_t GameCount() const;

  // Writes headers.xml into gamesFolder (which must exist) and prepares the
  // game data files. gamesPerFile 0 means GamesPerFileFor(GameCount()).
  // Returns false with a message naming the file and the reason on failure.
  bool Start(const std::filesystem::path& gamesFolder, int gamesPerFile, std::string& error);

  // Converts the next game; writes a game data file whenever one is complete.
  // Returns false with a message naming the file and the reason when a file
  // cannot be written in full (the conversion is then over).
  bool ConvertNextGame(std::string& error);
  // Converts games until the budget is spent (at least one game) or none is
  // left; progress is LastGameId() of GameCount(). Fails as ConvertNextGame.
  bool ConvertSlice(std::chrono::milliseconds budget, std::string& error);

  bool Finished() const;   // no game left (true right after Start for 0 games)
  int LastGameId() const;  // Id of the game converted last, 0 before the first
  int GamesPerFile() const;
  int FilesWritten() const;
  std::size_t PliesConverted() const;  // plies with a move, variations included

  TPGNParser& Parser();
  TPGNCategorizer& Categorizer();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace quorvel
