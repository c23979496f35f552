#include "convert/incremental.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "chess/gamedata.h"
#include "convert/conversion.h"
#include "convert/product.h"
#include "pgn/pgncategorizer.h"
#include "pgn/pgnparser.h"

namespace fs = std::filesystem;

namespace quorvel {

namespace {

// What one game data file was made from.
struct FileState {
  std::uint64_t hash = 0;
  std::uintmax_t size = 0;
};

struct FolderState {
  int gamesPerFile = 0;
  bool utf8 = true;
  std::vector<FileState> files;
};

std::string StateHeader() {
  return std::string("quorvel-games-state 1 ") + ProductVersion;
}

// FNV-1a, 64 bits: fast and stable across builds, which std::hash is not.
void Mix(std::uint64_t& hash, std::string_view bytes) {
  for (const unsigned char c : bytes) {
    hash ^= c;
    hash *= 0x100000001b3ULL;
  }
}

void MixGame(std::uint64_t& hash, const TPGNGame& game) {
  // The lengths keep "ab"+"c" apart from "a"+"bc".
  Mix(hash, std::to_string(game.TagText().size()) + ":");
  Mix(hash, game.TagText());
  Mix(hash, std::to_string(game.MoveText().size()) + ":");
  Mix(hash, game.MoveText());
}

bool ReadState(const fs::path& file, FolderState& state) {
  std::ifstream in(file, std::ios::binary);
  std::string line;
  if (!in || !std::getline(in, line) || line != StateHeader()) return false;
  int utf8 = 0;
  std::size_t count = 0;
  if (!(in >> line >> state.gamesPerFile) || line != "gamesperfile") return false;
  if (!(in >> line >> utf8) || line != "utf8") return false;
  if (!(in >> line >> count) || line != "files") return false;
  state.utf8 = utf8 != 0;
  for (std::size_t i = 0; i < count; ++i) {
    FileState file;
    if (!(in >> std::hex >> file.hash >> std::dec >> file.size)) return false;
    state.files.push_back(file);
  }
  return state.gamesPerFile > 0;
}

std::string StateText(const FolderState& state) {
  std::ostringstream out;
  out << StateHeader() << "\ngamesperfile " << state.gamesPerFile << "\nutf8 "
      << (state.utf8 ? 1 : 0) << "\nfiles " << state.files.size() << "\n";
  for (const FileState& file : state.files) {
    out << std::hex << file.hash << std::dec << " " << file.size << "\n";
  }
  return out.str();
}

// Writes under a temporary name in the same folder, then renames into place.
bool ReplaceFile(const fs::path& file, std::string_view text, std::string& error) {
  const fs::path temporary = file.parent_path() / ("." + file.filename().string() + ".part");
  if (!WriteTextFile(temporary, text, error)) return false;
  std::error_code ec;
  fs::rename(temporary, file, ec);
  if (!ec) return true;
  error = "cannot write " + file.string() + ": " + ec.message();
  fs::remove(temporary, ec);
  return false;
}

// gamedata<digits>.xml, in any spelling of the number.
bool IsGameDataName(const std::string& name) {
  constexpr std::string_view kHead = "gamedata", kTail = ".xml";
  if (name.size() <= kHead.size() + kTail.size() || name.rfind(kHead, 0) != 0 ||
      name.compare(name.size() - kTail.size(), kTail.size(), kTail) != 0) {
    return false;
  }
  const std::string digits = name.substr(kHead.size(), name.size() - kHead.size() - kTail.size());
  return digits.find_first_not_of("0123456789") == std::string::npos;
}

// The number of a game data file as the conversion names it (no leading
// zeros); -1 for any other name.
long GameDataNumber(const std::string& name) {
  if (!IsGameDataName(name)) return -1;
  const std::string digits = name.substr(8, name.size() - 12);
  if (digits.size() > 9 || (digits.size() > 1 && digits[0] == '0')) return -1;
  return std::stol(digits);
}

std::string GameDataName(int index) {
  return "gamedata" + std::to_string(index) + ".xml";
}

}  // namespace

bool UpdateGamesFolder(std::string text, const fs::path& folder, int gamesPerFile,
                       UpdateResult& result, std::string& error) {
  result = UpdateResult{};
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) {
    error = "cannot create folder " + folder.string() + ": " + ec.message();
    return false;
  }

  Conversion conversion;
  conversion.LoadText(std::move(text));
  TPGNParser& parser = conversion.Parser();
  auto& games = parser.Games();
  const int count = games.Count();

  FolderState next;
  next.gamesPerFile = gamesPerFile > 0 ? gamesPerFile : GamesPerFileFor(conversion.GameCount());
  next.utf8 = parser.TextIsUtf8();
  const int perFile = next.gamesPerFile;
  const int fileCount = (count + perFile - 1) / perFile;
  next.files.resize(static_cast<std::size_t>(fileCount));
  {
    int index = 0;
    for (TPGNGame* game = games.GetFirst(); game != nullptr; game = games.GetNext(game), ++index) {
      FileState& file = next.files[static_cast<std::size_t>(index / perFile)];
      if (index % perFile == 0) file.hash = 0xcbf29ce484222325ULL;
      MixGame(file.hash, *game);
    }
  }

  const fs::path stateFile = folder / kUpdateStateFile;
  FolderState earlier;
  const bool usable =
      ReadState(stateFile, earlier) && earlier.gamesPerFile == perFile && earlier.utf8 == next.utf8;
  result.full = !usable;

  // A file is written when its games changed, or it is not as it was left.
  std::vector<bool> write(static_cast<std::size_t>(fileCount), true);
  for (int i = 0; usable && i < fileCount; ++i) {
    const auto at = static_cast<std::size_t>(i);
    if (at >= earlier.files.size() || earlier.files[at].hash != next.files[at].hash) continue;
    const auto size = fs::file_size(folder / GameDataName(i), ec);
    write[at] = ec || size != earlier.files[at].size;
  }

  fs::remove(stateFile, ec);
  if (fs::exists(stateFile, ec)) {
    error = "cannot write " + stateFile.string() + ": cannot replace it";
    return false;
  }

  int index = 0;
  std::string xml;
  for (TPGNGame* game = games.GetFirst(); game != nullptr;) {
    const int file = index / perFile;
    const auto at = static_cast<std::size_t>(file);
    const int end = std::min(count, (file + 1) * perFile);
    if (!write[at]) {
      for (; index < end; ++index) game = games.GetNext(game);
      next.files[at].size = earlier.files[at].size;
      continue;
    }
    xml.assign(GameDataFilePrefix(file));
    for (; index < end; ++index, game = games.GetNext(game)) {
      AppendGameDataXml(xml, *game);
      game->FreeMainLine();
    }
    xml.append(GameDataFileSuffix());
    const std::string name = GameDataName(file);
    if (!ReplaceFile(folder / name, xml, error)) return false;
    next.files[at].size = xml.size();
    result.written.push_back(name);
  }

  if (!ReplaceFile(folder / "headers.xml", conversion.Categorizer().HeadersXml(perFile), error)) {
    return false;
  }
  result.written.push_back("headers.xml");

  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    const long number = GameDataNumber(name);
    if (number >= fileCount || (number < 0 && IsGameDataName(name))) result.removed.push_back(name);
  }
  std::sort(result.removed.begin(), result.removed.end());
  for (const auto& name : result.removed) fs::remove(folder / name, ec);

  result.games = static_cast<std::size_t>(count);
  result.gamesPerFile = perFile;
  result.files = fileCount;
  // Without its state the folder is still right; the next update is a full one.
  std::string ignored;
  ReplaceFile(stateFile, StateText(next), ignored);
  return true;
}

}  // namespace quorvel
