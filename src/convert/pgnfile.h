#pragma once
// Reading a PGN file as the window does: the bytes, with lines split at CR, LF
// or CR LF and joined again with CR LF after every line.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "pgn/pgntext.h"

namespace quorvel {

// Joins the lines of a byte stream fed in chunks of any size.
class PgnLineJoiner {
 public:
  // expectedBytes reserves room for the file and one added byte for every
  // eight (lone CR or LF breaks become CR LF), so the text of a usual file
  // never moves while it grows; pages never written are never used.
  explicit PgnLineJoiner(std::size_t expectedBytes = 0);
  void Append(std::string_view chunk);
  std::string Finish();  // ends the last line

 private:
  std::string text_;
  bool pendingCr_ = false;  // a CR ended the last chunk; an LF may follow
};

// A file open for reading, closed when dropped.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Opens a PGN file for reading; null, with the reason ("Is a directory", "No
// such file or directory", ...), when it cannot be.
File OpenPgnFile(const std::filesystem::path& file, std::string& error);

// Moves the file's position to offset, beyond 2 GiB too.
bool SeekTo(std::FILE* in, std::uint64_t offset);

// The reason given when a file does not fit into memory.
inline constexpr const char* kTooLarge = "too large for the available memory";

// The number of cores, or QUORVEL_JOBS when that is a positive number: the
// threads a conversion uses unless told otherwise.
int DefaultJobs();

// Reads the whole file. Returns false and a reason ("No such file or
// directory", kTooLarge, ...) when it cannot be read.
bool ReadPgnFile(const std::filesystem::path& file, std::string& text, std::string& error);

// The same on up to `threads` threads for a large file (0: DefaultJobs()),
// which also tells the text whether it is valid UTF-8. A file that changes
// while it is read in parts, or whose lines are unusually short, is read
// again on one.
bool ReadPgnFile(const std::filesystem::path& file, TPGNText& text, std::string& error,
                 int threads = 0);

}  // namespace quorvel
