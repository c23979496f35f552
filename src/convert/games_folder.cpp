#include "convert/games_folder.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "convert/conversion.h"  // WriteTextFile
#include "convert/folders.h"
#include "convert/pgnfile.h"
#include "pgn/cataloguepages.h"

namespace fs = std::filesystem;

namespace quorvel {

namespace {

constexpr const char* kNewFiles = "new";        // the staged files
constexpr const char* kWriterFile = "writer";   // who holds the lock, for a waiter's message
constexpr const char* kSwitchFile = "switch";   // the journal of a decided switch
constexpr std::size_t kJournalLimit = 1 << 24;  // bytes; a longer one is not ours

// A plain file name: a journal names nothing outside its folder.
bool IsPlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

// The process that runs this, as a waiter's message names it.
std::string ThisWriter() {
  std::string name = "a Quorvel program";
#ifdef __linux__
  std::ifstream comm("/proc/self/comm");
  std::string own;
  if (std::getline(comm, own) && !own.empty()) name = own;
#endif
#ifdef _WIN32
  const auto pid = static_cast<unsigned long>(GetCurrentProcessId());
#else
  const auto pid = static_cast<unsigned long>(getpid());
#endif
  return name + " (process " + std::to_string(pid) + ")";
}

// Up to limit bytes of a file; empty when it cannot be read.
std::string ReadUpTo(const fs::path& file, std::size_t limit) {
  const File in(OpenFile(file, "rb"));
  std::string text(in ? limit : 0, '\0');
  text.resize(in ? std::fread(text.data(), 1, text.size(), in.get()) : 0);
  return text;
}

// The holder a writer's lock file names, printable and short.
std::string HolderOf(const fs::path& staging) {
  std::string holder = ReadUpTo(staging / kWriterFile, 120);
  holder = holder.substr(0, holder.find('\n'));
  if (holder.empty() || !std::all_of(holder.begin(), holder.end(), [](char c) {
        return static_cast<unsigned char>(c) >= 0x20 && c != 0x7f;
      })) {
    return "another program";
  }
  return holder;
}

// Carries out a decided switch: each line "move NAME" renames the staged
// file into the folder, "delete NAME" removes the folder's file. Done again
// after a kill, a step already taken is passed over.
bool RunJournal(const fs::path& folder, const fs::path& staged, const std::string& journal,
                std::string& error) {
  std::istringstream lines(journal);
  std::string line;
  std::error_code ec;
  while (std::getline(lines, line)) {
    const auto space = line.find(' ');
    if (space == std::string::npos) continue;
    const std::string verb = line.substr(0, space);
    const std::string name = line.substr(space + 1);
    if (!IsPlainName(name)) continue;
    if (verb == "move") {
      RenameFile(staged / name, folder / name, ec);
      // A file moved before the kill is no longer staged.
      if (ec && ec != std::errc::no_such_file_or_directory) {
        error = "cannot write " + PathText(folder / name) + ": " + ec.message();
        return false;
      }
    } else if (verb == "delete") {
      RemovePath(folder / name, ec);
    }
  }
  return true;
}

}  // namespace

bool IsGameDataName(const std::string& name) {
  constexpr std::string_view kHead = "gamedata", kTail = ".xml";
  if (name.size() <= kHead.size() + kTail.size() || name.rfind(kHead, 0) != 0 ||
      name.compare(name.size() - kTail.size(), kTail.size(), kTail) != 0) {
    return false;
  }
  return std::all_of(name.begin() + kHead.size(), name.end() - kTail.size(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

long GameDataNumber(const std::string& name) {
  if (!IsGameDataName(name)) return -1;
  const std::string digits = name.substr(8, name.size() - 12);
  if (digits.size() > 9 || (digits.size() > 1 && digits[0] == '0')) return -1;
  return std::stol(digits);
}

bool FolderHoldsGames(const fs::path& folder) {
  std::error_code ec;
  const std::vector<std::string> names = NamesIn(folder, ec);
  return std::any_of(names.begin(), names.end(), IsGameDataName);
}

std::string NoGamesMessage(const fs::path& folder) {
  return "no games found; the games already in " + PathText(folder) + " are kept";
}

// The folder's lock: flock() on the folder itself where the system has it (no
// file of ours stays in the folder); on Windows a lock file inside it that
// goes with its last handle.
struct GamesFolderWriter::Lock {
#ifdef _WIN32
  HANDLE handle = INVALID_HANDLE_VALUE;
  ~Lock() {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
  // True when taken; false with busy set when another writer holds it.
  bool TryTake(const fs::path& folder, bool& busy, std::string& reason) {
    if (handle == INVALID_HANDLE_VALUE) {
      handle = CreateFileW(LongPath(folder / ".quorvel-lock").c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
      if (handle == INVALID_HANDLE_VALUE) {
        // Access is denied while the last holder's file is being deleted.
        busy = GetLastError() == ERROR_ACCESS_DENIED;
        if (!busy) reason = std::system_category().message(static_cast<int>(GetLastError()));
        return false;
      }
    }
    OVERLAPPED at{};
    if (LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
      return true;
    }
    busy = GetLastError() == ERROR_LOCK_VIOLATION;
    if (!busy) reason = std::system_category().message(static_cast<int>(GetLastError()));
    return false;
  }
#else
  int fd = -1;
  ~Lock() {
    Close();
  }
  void Close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  bool TryTake(const fs::path& folder, bool& busy, std::string& reason) {
    if (fd < 0) fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
      reason = std::strerror(errno);
      return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      busy = errno == EWOULDBLOCK;
      if (!busy) reason = std::strerror(errno);
      return false;
    }
    // The folder may have been replaced while this waited: the lock must be
    // the one on the folder that the name gives now.
    struct stat held {
    }, named{};
    if (::fstat(fd, &held) == 0 && ::stat(folder.c_str(), &named) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
      return true;
    }
    Close();
    busy = true;
    return false;
  }
#endif
};

GamesFolderWriter::GamesFolderWriter(fs::path folder)
    : folder_(std::move(folder)),
      staging_(folder_ / kStagingFolder),
      staged_(staging_ / kNewFiles) {}

GamesFolderWriter::~GamesFolderWriter() {
  Release();
}

void GamesFolderWriter::Release() {
  if (!lock_) return;
  std::error_code ec;
  if (!Exists(staging_ / kSwitchFile)) RemoveTree(staging_, ec);
  lock_.reset();
  if (created_) RemovePath(folder_, ec);  // only when empty
}

bool GamesFolderWriter::Begin(std::string& error, std::chrono::milliseconds wait) {
  std::error_code ec;
  if (!IsFolder(folder_)) {
    created_ = MakeFolders(folder_, ec);
    if (ec) {
      error = "cannot create folder " + PathText(folder_) + ": " + ec.message();
      return false;
    }
  }
  auto lock = std::make_unique<Lock>();
  const auto until = std::chrono::steady_clock::now() + wait;
  for (;;) {
    bool busy = false;
    std::string reason;
    if (lock->TryTake(folder_, busy, reason)) break;
    if (!busy) {
      error = "cannot lock folder " + PathText(folder_) + ": " + reason;
      return false;
    }
    if (std::chrono::steady_clock::now() >= until) {
      error = PathText(folder_) + " is being written by " + HolderOf(staging_) +
              "; try again when it has finished";
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  lock_ = std::move(lock);

  // What a writer killed before left: a decided switch is finished, anything
  // else thrown away.
  const std::string journal = ReadUpTo(staging_ / kSwitchFile, kJournalLimit);
  if (!journal.empty() && journal.size() < kJournalLimit &&
      !RunJournal(folder_, staged_, journal, error)) {
    return false;
  }
  RemoveTree(staging_, ec);
  if (!ec) MakeFolders(staged_, ec);
  if (ec) {
    error = "cannot write into folder " + PathText(folder_) + ": " + ec.message();
    RemoveTree(staging_, ec);
    return false;
  }
  std::string ignored;
  WriteTextFile(staging_ / kWriterFile, ThisWriter() + "\n", ignored);
  return true;
}

bool GamesFolderWriter::Commit(const std::vector<std::string>& stale, std::string& error) {
  std::error_code ec;
  std::vector<std::string> gameData, others;
  bool state = false;
  for (std::string& name : NamesIn(staged_, ec)) {
    if (name == kUpdateStateFile) {
      state = true;
    } else {
      (IsGameDataName(name) ? gameData : others).push_back(std::move(name));
    }
  }
  if (ec) {
    error = "cannot read " + PathText(staged_) + ": " + ec.message();
    return false;
  }
  // The catalogue's pages and search shards before its index, the index
  // before headers.xml: a reader never finds a name of a file not yet there.
  const auto rank = [](const std::string& name) {
    if (CataloguePageNumber(name) >= 0) return 0;
    if (name == kCatalogueEventsName || IsSearchShardName(name)) return 1;
    if (name == kCatalogueIndexName) return 2;
    return 3;
  };
  std::stable_sort(
      others.begin(), others.end(),
      [&rank](const std::string& a, const std::string& b) { return rank(a) < rank(b); });
  std::string journal;
  for (const auto* names : {&gameData, &others}) {
    for (const auto& name : *names) journal += "move " + name + "\n";
  }
  for (const auto& name : stale) journal += "delete " + name + "\n";
  if (state) journal += std::string("move ") + kUpdateStateFile + "\n";

  // Decided once the whole journal has its name.
  const fs::path part = staging_ / (std::string(kSwitchFile) + ".part");
  if (!WriteTextFile(part, journal, error)) return false;
  RenameFile(part, staging_ / kSwitchFile, ec);
  if (ec) {
    error = "cannot write " + PathText(staging_ / kSwitchFile) + ": " + ec.message();
    return false;
  }
  if (!RunJournal(folder_, staged_, journal, error)) return false;
  RemoveTree(staging_, ec);
  created_ = false;
  return true;
}

}  // namespace quorvel
