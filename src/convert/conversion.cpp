/*
 * Runs a conversion on the calling thread, with scanner, parser and categorizer chained inside
 * State. LoadText resets progress and hands the text to the categorizer. Start writes headers.xml
 * and points at the first game. Each ConvertNextGame then only records that game's id and steps to
 * the next one; no game data file is written here.
 */
#include "convert/conversion.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "pgn/pgncategorizer.h"
#include "pgn/pgnparser.h"
#include "pgn/quickparser.h"

namespace quorvel {

int GamesPerFileFor(std::size_t games) {
  // For 1000 games, 1000/50+1 gives 21. For 100 games the result of 3 is raised to 5, and for 2000
  // games 41 is cut to 30.
  const std::size_t perFile = games / 50 + 1;
  return static_cast<int>(std::clamp<std::size_t>(perFile, 5, 30));
}

bool WriteTextFile(const std::filesystem::path& file, std::string_view text, std::string& error) {
  // errno is cleared so that a value seen afterwards comes from this open or write.
  errno = 0;
  std::FILE* out = std::fopen(file.string().c_str(), "wb");
  bool ok = out != nullptr && std::fwrite(text.data(), 1, text.size(), out) == text.size();
  // errno is captured before fclose, which may change it. If nothing set errno, EIO is reported.
  const int writeErrno = errno;
  if (out != nullptr && std::fclose(out) != 0) ok = false;
  if (ok) return true;
  const int reason = writeErrno != 0 ? writeErrno : (errno != 0 ? errno : EIO);
  error = "cannot write " + file.string() + ": " + std::strerror(reason);
  std::error_code ignored;
  // A partial file is removed, and any error from the removal is ignored.
  if (out != nullptr) std::filesystem::remove(file, ignored);
  return false;
}

// Declaration order matters: parser holds &scanner and categorizer holds &parser, so each must be
// built after what it points to.
struct Conversion::State {
  TQuickParser scanner;
  TPGNParser parser{&scanner};
  TPGNCategorizer categorizer{&parser};
  std::filesystem::path folder;
  bool started = false;
  int gamesPerFile = 0;
  TPGNGame* nextGame = nullptr;
  int lastGameId = 0;
  int filesWritten = 0;
};

Conversion::Conversion() : state_(std::make_unique<State>()) {}

Conversion::~Conversion() = default;

void Conversion::LoadText(std::string text) {
  state_->started = false;
  state_->nextGame = nullptr;
  state_->lastGameId = 0;
  state_->filesWritten = 0;
  state_->categorizer.LoadText(std::move(text));
}

std::size_t Conversion::GameCount() const {
  return static_cast<std::size_t>(state_->parser.Games().Count());
}

bool Conversion::Start(const std::filesystem::path& gamesFolder, int gamesPerFile,
                       std::string& error) {
  State& s = *state_;
  s.folder = gamesFolder;
  // Zero or a negative value means the count is derived from the game total.
  s.gamesPerFile = gamesPerFile > 0 ? gamesPerFile : GamesPerFileFor(GameCount());
  s.lastGameId = 0;
  s.filesWritten = 0;
  s.nextGame = nullptr;
  s.started = false;
  // If headers.xml cannot be written, started stays false and nextGame null, so Finished stays
  // false.
  if (!WriteTextFile(gamesFolder / "headers.xml", s.categorizer.HeadersXml(s.gamesPerFile),
                     error)) {
    return false;
  }
  s.nextGame = s.parser.Games().GetFirst();
  s.started = true;
  return true;
}

bool Conversion::ConvertNextGame(std::string& /*error*/) {
  State& s = *state_;
  // After the last game, further calls do nothing and succeed.
  if (s.nextGame == nullptr) return true;
  s.lastGameId = s.nextGame->Id();
  s.nextGame = s.parser.Games().GetNext(s.nextGame);
  return true;
}

bool Conversion::Finished() const {
  // Finished needs started, so it is false before Start even though nextGame is null then.
  return state_->started && state_->nextGame == nullptr;
}
int Conversion::LastGameId() const {
  return state_->lastGameId;
}
int Conversion::GamesPerFile() const {
  return state_->gamesPerFile;
}
int Conversion::FilesWritten() const {
  return state_->filesWritten;
}
TPGNParser& Conversion::Parser() {
  return state_->parser;
}
TPGNCategorizer& Conversion::Categorizer() {
  return state_->categorizer;
}

}  // namespace quorvel
