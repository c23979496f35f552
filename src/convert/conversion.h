#pragma once
// One PGN file turned into a games folder: headers.xml and gamedata<K>.xml.
// Shared by the window (which converts in timed slices from its timer) and by
// quorvel-convert (which converts everything in one go). No Qt here.
//
// With more than one job, Start hands the game data files to worker threads
// (games are independent; a file is the unit of work) and one of them at a
// time writes the finished files in order. The caller's ConvertNextGame and
// ConvertSlice then only wait for and collect that progress, so the same calls
// drive both forms and the files are byte for byte the same.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "convert/pgnfile.h"  // ReadPgnFile
#include "pgn/pgntext.h"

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

  // Splits the text into games numbered 1..N and makes their catalogue;
  // earlier games are discarded. With more than one job the catalogue is made
  // on a thread of its own, which Start waits for; a UI thread calls
  // WaitForCatalogue off itself first.
  // Safe to call on a worker thread while nothing else uses this object.
  void LoadText(TPGNText text);
  void WaitForCatalogue();
  std::size_t GameCount() const;

  // Worker threads for the next Start: 1 converts on the calling thread. The
  // default is DefaultJobs().
  void SetJobs(int jobs);
  int Jobs() const;
  static int DefaultJobs();  // quorvel::DefaultJobs()

  // Writes headers.xml into gamesFolder (which must exist) and prepares the
  // game data files. gamesPerFile 0 means GamesPerFileFor(GameCount()).
  // Returns false with a message naming the file and the reason on failure.
  // With worker threads headers.xml is written beside them, and a failure to
  // write it is reported when the conversion ends.
  bool Start(const std::filesystem::path& gamesFolder, int gamesPerFile, std::string& error);

  // Converts the next game; writes a game data file whenever one is complete.
  // Returns false with a message naming the file and the reason when a file
  // cannot be written in full (the conversion is then over). With worker
  // threads it waits (at most 25 ms) for the next written file instead. A
  // std::bad_alloc on a worker is thrown here, as it would be with one job.
  bool ConvertNextGame(std::string& error);
  // Converts games until the budget is spent (at least one game) or none is
  // left; progress is LastGameId() of GameCount(). Fails as ConvertNextGame.
  bool ConvertSlice(std::chrono::milliseconds budget, std::string& error);

  // Ends a conversion under way: its worker threads are stopped and joined,
  // so nothing writes into the games folder any more. Start begins anew.
  void Stop();

  bool Finished() const;   // no game left (true right after Start for 0 games)
  int LastGameId() const;  // Id of the game converted (and written) last, 0 before the first
  int GamesPerFile() const;
  int FilesWritten() const;
  std::size_t PliesConverted() const;  // plies with a move, variations included

  TPGNParser& Parser();
  TPGNCategorizer& Categorizer();

 private:
  struct State;
  struct Workers;
  void StartWorkers();
  bool CollectProgress(std::chrono::steady_clock::time_point until, bool untilOver,
                       std::string& error);
  std::size_t StopWorkers();  // returns the number of game data files written

  std::unique_ptr<State> state_;
  std::unique_ptr<Workers> workers_;
};

}  // namespace quorvel
