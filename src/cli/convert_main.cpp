// quorvel-convert [--games-per-file N] [--jobs N] [--stats] [--update] [--report FILE]
//                 INPUT.pgn OUTDIR
// Converts a PGN file into OUTDIR/headers.xml and OUTDIR/gamedata<K>.xml, byte
// for byte as the window does. OUTDIR is written through a GamesFolderWriter
// (convert/games_folder.h): locked, staged and switched in whole, so a failure
// leaves it as it was.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "cli/progressbar.h"
#include "convert/catalogue_files.h"
#include "convert/conversion.h"
#include "convert/folders.h"
#include "convert/games_folder.h"
#include "convert/incremental.h"
#include "convert/product.h"
#include "pgn/cataloguepages.h"

namespace fs = std::filesystem;
using quorvel::PathText;

namespace {

constexpr const char* kUsage =
    "usage: quorvel-convert [--games-per-file N] [--jobs N] [--stats] [--update] [--allow-empty]\n"
    "                       [--report FILE] INPUT.pgn OUTDIR\n"
    "Writes OUTDIR/headers.xml and OUTDIR/gamedata0.xml, gamedata1.xml, ...\n"
    "  --games-per-file N  games in each game data file (default: from the game count)\n"
    "  --jobs N            games converted on N threads (default: the number of cores;\n"
    "                      at most 4 per core)\n"
    "  --stats             also print the number of plies converted and the time of each step\n"
    "  --update            rewrite only the files whose games changed since the last\n"
    "                      --update of OUTDIR (the result is the same)\n"
    "  --allow-empty       let an input without games replace the games of OUTDIR\n"
    "  --report FILE       write every move that could not be read or played to FILE,\n"
    "                      one tab-separated line each (standard error shows the first few)\n"
    "  --version           print the version and exit\n";

struct Options {
  int gamesPerFile = 0;  // 0: chosen from the number of games
  int jobs = quorvel::Conversion::DefaultJobs();
  bool stats = false;
  bool update = false;
  bool allowEmpty = false;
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
    } else if (arg == "--allow-empty") {
      options.allowEmpty = true;
    } else if (arg == "--report" || arg.rfind("--report=", 0) == 0) {
      std::string value;
      if (arg.size() > 8) {
        value = arg.substr(9);
      } else if (i + 1 < argc) {
        value = argv[++i];
      }
      if (value.empty()) return UsageError("--report needs a file name");
      options.report = fs::u8path(value);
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
  // More threads than cores only cost: each holds memory and a share of the work.
  const int most = quorvel::MaxJobs();
  if (options.jobs > most) {
    std::fprintf(stderr, "quorvel-convert: --jobs %d is more than %d (4 per core); using %d\n",
                 options.jobs, most, most);
    options.jobs = most;
  }
  // The arguments are UTF-8 (on Windows made so from the wide command line).
  options.input = fs::u8path(paths[0]);
  options.outDir = fs::u8path(paths[1]);
  return 0;
}

// The game data files, catalogue pages and search shards of the folder that a
// conversion of `files` files and `games` games (staged in `staging`) does not
// write, and what an earlier --update knew of the folder,
// which no longer holds.
std::vector<std::string> StaleFiles(const fs::path& outDir, const fs::path& staging, int files,
                                    std::size_t games) {
  std::vector<std::string> stale{quorvel::kUpdateStateFile};
  std::error_code ec;
  for (const std::string& name : quorvel::NamesIn(outDir, ec)) {
    if (!quorvel::IsGameDataName(name)) continue;
    const long number = quorvel::GameDataNumber(name);  // -1: a spelling we never write
    if (number < 0 || number >= files) stale.push_back(name);
  }
  for (std::string& name : quorvel::StaleCataloguePages(outDir, CataloguePagesFor(games))) {
    stale.push_back(std::move(name));
  }
  for (const std::string& name : quorvel::NamesIn(outDir, ec)) {
    if (IsSearchShardName(name) && !quorvel::Exists(staging / name)) stale.push_back(name);
  }
  return stale;
}

// A text without games is refused over a folder of games: a file caught
// empty for a moment must not wipe them.
int NoGames(const Options& options, const std::string& error) {
  return Failure(PathText(options.input) + ": " + error + " (--allow-empty replaces them)");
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
                                          result, error, nullptr, options.allowEmpty)) {
    return result.refusedEmpty ? NoGames(options, error) : Failure(error);
  }
  if (result.torn) {
    return Failure("cannot read " + PathText(options.input) + ": " + quorvel::kChangedWhileRead);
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
    return Failure("cannot read " + PathText(options.input) + ": " + error);
  }
  const auto read = std::chrono::steady_clock::now();
  quorvel::Conversion conversion;
  conversion.SetJobs(options.jobs);
  conversion.LoadText(std::move(text));
  const auto split = std::chrono::steady_clock::now();

  quorvel::GamesFolderWriter writer(options.outDir);
  if (!writer.Begin(error)) return Failure(error);
  if (conversion.GameCount() == 0 && !options.allowEmpty &&
      quorvel::FolderHoldsGames(options.outDir)) {
    return NoGames(options, quorvel::NoGamesMessage(options.outDir));
  }
  bool ok = conversion.Start(writer.Staging(), options.gamesPerFile, error);
  {
    quorvel::ProgressBar progress(conversion.GameCount());
    while (ok && !conversion.Finished()) {
      ok = conversion.ConvertSlice(std::chrono::milliseconds(100), error);
      progress.Update(static_cast<std::size_t>(conversion.LastGameId()));
    }
  }
  if (ok)
    ok = writer.Commit(StaleFiles(options.outDir, writer.Staging(), conversion.FilesWritten(),
                                  conversion.GameCount()),
                       error);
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

int Run(int argc, char** argv) {
  Options options;
  const int status = ParseArguments(argc, argv, options);
  if (status != 0) return status < 0 ? 0 : status;
  try {
    return options.update ? Update(options) : Convert(options);
  } catch (const std::bad_alloc&) {
    return Failure(PathText(options.input) + ": " + quorvel::kTooLarge);
  }
}

}  // namespace

#ifdef _WIN32
// The command line as wide text, so that a name in any script arrives whole;
// messages go out as UTF-8, which the console is told to show.
int wmain(int argc, wchar_t** wargv) {
  SetConsoleOutputCP(CP_UTF8);
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, wargv[i], -1, nullptr, 0, nullptr, nullptr);
    std::string arg(static_cast<std::size_t>(std::max(size, 1)), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wargv[i], -1, arg.data(), size, nullptr, nullptr);
    arg.resize(std::strlen(arg.c_str()));
    args.push_back(std::move(arg));
  }
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  return Run(argc, argv.data());
}
#else
int main(int argc, char** argv) {
  return Run(argc, argv);
}
#endif
