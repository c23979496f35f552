#pragma once
// Writing a games folder (headers.xml, gamedata<K>.xml, an update's state file)
// so that a failure at any step leaves it as it was, a reader never finds a
// catalogue naming files of another conversion, and two writers never mix.
// Every writer goes through GamesFolderWriter: quorvel-convert, --update and
// live publishing.
//
// A writer holds the folder's lock for its whole run: one writer per folder;
// another waits a bounded time, then gives up naming the holder. It makes its
// new files in a staging folder inside the games folder (kStagingFolder/new),
// then switches them in:
//   1. a journal naming the files to move in and the files to delete is
//      written whole beside them and renamed to "switch": from then on the
//      change is decided;
//   2. the files are renamed into place, game data files first, then the
//      catalogue's pages, events.xml, catalogue.xml and the rest (headers.xml),
//      then the stale files are deleted, the state file last;
//   3. the staging folder is removed.
// A failure before step 1 (a full disk, a read-only folder, a kill) leaves the
// folder byte for byte as it was; renames within a folder need no space. A
// writer killed during step 2 leaves the journal, and the next writer of the
// folder finishes the switch before anything else: the folder is then whole
// with the new conversion. No Qt here.

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace quorvel {

// What an update keeps of the conversion it wrote (convert/incremental.h).
inline constexpr const char* kUpdateStateFile = ".quorvel-games-state";

// The staging folder's name inside a games folder.
inline constexpr const char* kStagingFolder = ".quorvel-staging";

// How long a writer waits for another writer of the same folder by default.
inline constexpr std::chrono::seconds kFolderLockWait{30};

// gamedata<digits>.xml, in any spelling of the number.
bool IsGameDataName(const std::string& name);

// The number of a game data file as the conversion names it (no leading
// zeros); -1 for any other name.
long GameDataNumber(const std::string& name);

// Whether the folder holds game data files (a conversion with games).
bool FolderHoldsGames(const std::filesystem::path& folder);

// Why a text without games does not replace the games of a folder.
std::string NoGamesMessage(const std::filesystem::path& folder);

class GamesFolderWriter {
 public:
  explicit GamesFolderWriter(std::filesystem::path folder);
  // Without a Commit: the staging folder is removed, and a folder that Begin
  // created is removed again when it is still empty. Releases the lock.
  ~GamesFolderWriter();
  GamesFolderWriter(const GamesFolderWriter&) = delete;
  GamesFolderWriter& operator=(const GamesFolderWriter&) = delete;

  // Creates the folder when missing, takes its lock (waiting up to `wait` for
  // another writer), finishes a switch that a killed writer left and makes an
  // empty staging folder. False with a message naming the folder and the
  // reason ("... is being written by quorvel-convert (process 12); try again
  // when it has finished").
  bool Begin(std::string& error, std::chrono::milliseconds wait = kFolderLockWait);

  const std::filesystem::path& Folder() const { return folder_; }
  // Where the new files are made; Begin must have succeeded.
  const std::filesystem::path& Staging() const { return staged_; }

  // Switches every file of Staging() into the folder and deletes `stale`
  // (names of files in the folder that the new conversion does not have).
  // False with a message when the switch cannot be decided (nothing changed)
  // or a rename fails after it was (the next writer finishes it).
  bool Commit(const std::vector<std::string>& stale, std::string& error);

 private:
  struct Lock;
  void Release();

  std::filesystem::path folder_;
  std::filesystem::path staging_;  // folder_ / kStagingFolder
  std::filesystem::path staged_;   // staging_ / "new"
  std::unique_ptr<Lock> lock_;
  bool created_ = false;  // Begin made the folder
};

}  // namespace quorvel
