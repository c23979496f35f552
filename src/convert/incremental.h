#pragma once
// Bringing a games folder up to date with a PGN file that changed, such as a
// live event's file that relay software rewrites every few seconds.
//
// A full conversion writes every game data file. An update, given the folder of
// an earlier conversion, rewrites headers.xml and only the game data files whose
// games changed; the folder ends byte for byte as a full conversion of the new
// text would leave it. What the earlier conversion held is kept in a state file
// inside the folder (kUpdateStateFile): the games-per-file figure, the text
// encoding, per game data file a hash of its games' text and the file's size,
// and what lets the next update read only the end of the file:
//  - a resume point, the first game of a game data file some 32 games before
//    the end (a live event's current round is usually after it), with where it
//    starts in the file's bytes and the hash of every byte before it;
//  - per game after it, a hash of its text and the size of its element, so a
//    file written again copies the elements of the games that did not change;
//  - the catalogue: which part of headers.xml each event took, and the
//    catalogue entries of the games before the resume point of the events
//    that have games after it.
// When the bytes before the resume point are unchanged (the usual live case:
// moves and games appended, the last games growing, the file rewritten whole
// with the same beginning), only the text from there on is split and read, and
// the catalogue parts of the events it does not touch are copied. Anything else
// (an earlier game edited, the file cut short or replaced, a new game of an
// event whose part was copied, headers.xml or an earlier game data file not as
// it was left, the games-per-file figure or the encoding changing) takes the
// path that splits the whole text. The game data files before the resume point
// are only checked to be there: one edited by hand in place stays until the
// whole text is read again. Without a usable state file, or when the figure or
// the encoding changes, every file is rewritten. No Qt here.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "convert/games_folder.h"  // kUpdateStateFile

namespace quorvel {

struct UpdateResult {
  std::size_t games = 0;
  int gamesPerFile = 0;
  int files = 0;                     // game data files of the new conversion
  bool full = false;                 // every game data file was rewritten
  bool tail = false;                 // only the end of the text was split and read
  bool torn = false;                 // the file changed while it was read: nothing written
  bool refusedEmpty = false;         // no games in the text, games in the folder: kept
  std::vector<std::string> written;  // names written, game data files first, headers.xml last
  std::vector<std::string> removed;  // game data files beyond the new count
};

// Converts pgnFile (read as ReadPgnFile reads it) into folder, which is
// created when missing, through a GamesFolderWriter (games_folder.h): the
// changed files are staged and switched in whole, the state last, so a
// failure leaves the folder as it was. gamesPerFile 0 means
// GamesPerFileFor(games). Returns false with a message naming the file and
// the reason on failure ("cannot read <file>: ...", "cannot write <file>:
// ..."). Once the file's bytes are read it must be as it was when opened, and
// intact, when given, must agree: else the update ends with result.torn and
// nothing written. A text without games over a folder that holds games fails
// with result.refusedEmpty and leaves it, unless allowEmpty.
bool UpdateGamesFolderFromFile(const std::filesystem::path& pgnFile,
                               const std::filesystem::path& folder, int gamesPerFile,
                               UpdateResult& result, std::string& error,
                               const std::function<bool()>& intact = nullptr,
                               bool allowEmpty = false);

// The same for the bytes of a PGN file held in memory.
bool UpdateGamesFolder(std::string text, const std::filesystem::path& folder, int gamesPerFile,
                       UpdateResult& result, std::string& error, bool allowEmpty = false);

}  // namespace quorvel
