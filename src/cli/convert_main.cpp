// quorvel-convert [--games-per-file N] [--jobs N] [--stats] [--update] [--report FILE]
//                 INPUT.pgn OUTDIR
// Converts a PGN file into OUTDIR/headers.xml and OUTDIR/gamedata<K>.xml, byte
// for byte as the window does. The files are made in a staging folder (beside
// a new OUTDIR, else inside it) and moved into place only when all of them are
// complete, so a failure leaves OUTDIR as it was.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "cli/progressbar.h"
#include "convert/conversion.h"
#include "convert/incremental.h"
#include "convert/product.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kUsage =
    "usage: quorvel-convert [--games-per-file N] [--jobs N] [--stats] [--update]\n"
    "                       [--report FILE] INPUT.pgn OUTDIR\n"
    "Writes OUTDIR/headers.xml and OUTDIR/gamedata0.xml, gamedata1.xml, ...\n"
    "  --games-per-file N  games in each game data file (default: from the game count)\n"
    "  --jobs N            games converted on N threads (default: the number of cores)\n"
    "  --stats             also print the number of plies converted and the time of each step\n"
    "  --update            rewrite only the files whose games changed since the last\n"
    "                      --update of OUTDIR (the result is the same)\n"
    "  --report FILE       write every move that could not be read or played to FILE,\n"
    "                      one tab-separated line each (standard error shows the first few)\n"
    "  --version           print the version and exit\n";

struct Options {
  int gamesPerFile = 0;  // 0: chosen from the number of games
  int jobs = quorvel::Conversion::DefaultJobs();
  bool stats = false;
  bool update = false;
  fs::path report;  // empty: none
  fs::path input;
  fs::path outDir;
};

int UsageError(const std::string& message) {
  std::fprintf(stderr, "quorvel-convert: %s\n%s", message.c_str(), kUsage);
  return 2;
}

int Failure(const std::string& message) {
  std::fprintf(stderr, "quorvel-convert: %s\n", message.c_str());
  return 1;
}

bool ParsePositive(const std::string& text, int& value) {
  if (text.empty() || text.size() > 9 ||
      text.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  value = std::stoi(text);
  return value > 0;
}

// The option taking a number that arg names ("--jobs 4" or "--jobs=4"), or null.
const char* NumberOption(const std::string& arg) {
  for (const char* name : {"--games-per-file", "--jobs"}) {
    const std::size_t length = std::strlen(name);
    if (arg.compare(0, length, name) == 0 && (arg.size() == length || arg[length] == '=')) {
      return name;
    }
  }
  return nullptr;
}

// Returns 0 when the options are complete, else the exit status.
int ParseArguments(int argc, char** argv, Options& options) {
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      std::fputs(kUsage, stdout);
      return -1;
    }
    if (arg == "--version") {
      std::printf("quorvel-convert %s\n", quorvel::ProductVersion);
      return -1;
    }
    if (arg == "--stats") {
      options.stats = true;
    } else if (arg == "--update") {
      options.update = true;
    } else if (arg == "--report" || arg.rfind("--report=", 0) == 0) {
      std::string value;
      if (arg.size() > 8) {
        value = arg.substr(9);
      } else if (i + 1 < argc) {
        value = argv[++i];
      }
      if (value.empty()) return UsageError("--report needs a file name");
      options.report = value;
    } else if (const char* name = NumberOption(arg)) {
      const std::size_t length = std::strlen(name);
      std::string value;
      if (arg.size() > length) {
        value = arg.substr(length + 1);
      } else if (i + 1 < argc) {
        value = argv[++i];
      }
      int& target = arg.rfind("--jobs", 0) == 0 ? options.jobs : options.gamesPerFile;
      if (!ParsePositive(value, target)) {
        return UsageError(std::string(name) + " needs a positive whole number");
      }
    } else if (arg.size() > 1 && arg[0] == '-' && arg != "--") {
      return UsageError("unknown option " + arg);
    } else {
      paths.push_back(arg);
    }
  }
  if (paths.size() != 2) return UsageError("expected an input file and an output folder");
  options.input = paths[0];
  options.outDir = paths[1];
  return 0;
}

// Where the files are made until all of them are complete: a new, empty
// folder beside an output folder that does not exist yet (it is renamed into
// place at once), else inside the output folder (each file is moved).
// Removed on every way out, an exception included.
struct StagingFolder {
  fs::path path;
  bool whole = false;  // becomes the output folder
  ~StagingFolder() {
    std::error_code ignored;
    if (!path.empty()) fs::remove_all(path, ignored);
  }
};

// The output folder as named, without a trailing separator.
fs::path FolderItself(const fs::path& outDir) {
  return outDir.has_filename() ? outDir : outDir.parent_path();
}

// Makes a folder named prefix + a random number that did not exist.
bool MakeFreshFolder(const std::string& prefix, fs::path& folder, std::error_code& ec) {
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    folder = prefix + std::to_string(random());
    if (fs::create_directory(folder, ec)) return true;
    if (ec) return false;
  }
  return false;
}

bool MakeStagingFolder(const fs::path& outDir, StagingFolder& staging, std::string& error) {
  std::error_code ec;
  const fs::path target = FolderItself(outDir);
  if (fs::symlink_status(target, ec).type() == fs::file_type::not_found && target.has_filename()) {
    const fs::path parent = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    fs::create_directories(parent, ec);
    const std::string prefix = (parent / ("." + target.filename().string())).string();
    if (!ec && MakeFreshFolder(prefix + ".quorvel-convert-", staging.path, ec)) {
      staging.whole = true;
      return true;
    }
  }
  fs::create_directories(outDir, ec);
  if (ec) {
    error = "cannot create folder " + outDir.string() + ": " + ec.message();
    return false;
  }
  if (MakeFreshFolder((outDir / ".quorvel-convert-").string(), staging.path, ec)) return true;
  staging.path.clear();
  error = "cannot write into folder " + outDir.string() + ": " +
          (ec ? ec.message() : std::string("no free staging name"));
  return false;
}

// Moves the finished files into the output folder and removes the game data
// files of an earlier conversion that the new one did not replace.
bool Publish(StagingFolder& staging, const fs::path& outDir, std::string& error) {
  std::error_code ec;
  if (staging.whole) {
    fs::rename(staging.path, FolderItself(outDir), ec);
    if (!ec) {
      staging.path.clear();
      return true;
    }
    // The output folder was made meanwhile: into it file by file.
    fs::create_directories(outDir, ec);
  }
  std::vector<std::string> made;
  for (const auto& entry : fs::directory_iterator(staging.path, ec)) {
    made.push_back(entry.path().filename().string());
  }
  for (const auto& name : made) {
    fs::rename(staging.path / name, outDir / name, ec);
    if (ec) {
      error = "cannot write " + (outDir / name).string() + ": " + ec.message();
      return false;
    }
  }
  // What an earlier --update knew of the folder no longer holds.
  fs::remove(outDir / quorvel::kUpdateStateFile, ec);
  std::sort(made.begin(), made.end());
  static const std::regex kGameData("gamedata[0-9]+\\.xml");
  for (const auto& entry : fs::directory_iterator(outDir, ec)) {
    const std::string name = entry.path().filename().string();
    if (!std::binary_search(made.begin(), made.end(), name) && std::regex_match(name, kGameData)) {
      fs::remove(entry.path(), ec);
    }
  }
  return true;
}

// Tells what could not be read: a summary line and the first few cases on
// standard error, all of them in the --report file (written, empty but for its
// header, when there are none). Returns false with a message when the report
// file cannot be written.
bool ReportProblems(const Options& options, const std::vector<TReadProblem>& problems,
                    std::string& error) {
  constexpr std::size_t kShown = 5;
  if (!problems.empty()) {
    std::fprintf(stderr, "quorvel-convert: %s\n", ProblemSummary(problems).c_str());
    for (std::size_t i = 0; i < problems.size() && i < kShown; ++i) {
      std::fprintf(stderr, "  %s\n", DescribeProblem(problems[i]).c_str());
    }
    if (problems.size() > kShown && options.report.empty()) {
      std::fprintf(stderr, "  ... %zu more (--report FILE lists them all)\n",
                   problems.size() - kShown);
    }
  }
  if (options.report.empty()) return true;
  std::string table(ProblemTableHeader());
  for (const TReadProblem& problem : problems) table += ProblemTableRow(problem);
  return quorvel::WriteTextFile(options.report, table, error);
}

// Rewrites only what changed (convert/incremental.h).
int Update(const Options& options) {
  const auto started = std::chrono::steady_clock::now();
  std::string error;
  quorvel::UpdateResult result;
  if (!quorvel::UpdateGamesFolderFromFile(options.input, options.outDir, options.gamesPerFile,
                                          result, error)) {
    return Failure(error);
  }
  const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - started;
  std::printf("%zu games, %d files, %.2f s (%zu written%s)\n", result.games, result.files,
              seconds.count(), result.written.size(), result.full ? ", all" : "");
  if (!ReportProblems(options, result.problems, error)) return Failure(error);
  return 0;
}

int Convert(const Options& options) {
  const auto started = std::chrono::steady_clock::now();
  TPGNText text;
  std::string error;
  if (!quorvel::ReadPgnFile(options.input, text, error, options.jobs)) {
    return Failure("cannot read " + options.input.string() + ": " + error);
  }
  const auto read = std::chrono::steady_clock::now();
  quorvel::Conversion conversion;
  conversion.SetJobs(options.jobs);
  conversion.LoadText(std::move(text));
  const auto split = std::chrono::steady_clock::now();

  StagingFolder staging;
  if (!MakeStagingFolder(options.outDir, staging, error)) return Failure(error);
  bool ok = conversion.Start(staging.path, options.gamesPerFile, error);
  {
    quorvel::ProgressBar progress(conversion.GameCount());
    while (ok && !conversion.Finished()) {
      ok = conversion.ConvertSlice(std::chrono::milliseconds(100), error);
      progress.Update(static_cast<std::size_t>(conversion.LastGameId()));
    }
  }
  if (ok) ok = Publish(staging, options.outDir, error);
  if (!ok) return Failure(error);

  const auto done = std::chrono::steady_clock::now();
  const auto seconds = [](auto from, auto to) {
    return std::chrono::duration<double>(to - from).count();
  };
  std::printf("%zu games, %d files, %.2f s\n", conversion.GameCount(), conversion.FilesWritten(),
              seconds(started, done));
  if (options.stats) {
    std::printf("%zu plies\n", conversion.PliesConverted());
    std::printf("read %.3f s, split %.3f s, converted %.3f s\n", seconds(started, read),
                seconds(read, split), seconds(split, done));
  }
  if (!ReportProblems(options, conversion.ReadProblems(), error)) return Failure(error);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  const int status = ParseArguments(argc, argv, options);
  if (status != 0) return status < 0 ? 0 : status;
  try {
    return options.update ? Update(options) : Convert(options);
  } catch (const std::bad_alloc&) {
    return Failure(options.input.string() + ": " + quorvel::kTooLarge);
  }
}
