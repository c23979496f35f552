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

// A path as UTF-8 text, for messages and for comparing names: on Windows
// path::string() uses the ANSI code page, which cannot hold every name.
std::string PathText(const std::filesystem::path& path);

// The path as the system's file calls take it at any length: on Windows a
// path of more than about 240 characters gets the extended-length form
// (\\?\C:\...), which is not cut at 260; elsewhere the path itself.
std::filesystem::path LongPath(const std::filesystem::path& path);

// fopen() for a path of any name (through the wide API on Windows).
std::FILE* OpenFile(const std::filesystem::path& file, const char* mode);

// The whole of a small file (such as a state or catalogue file of a games
// folder); false when it cannot be read.
bool ReadSmallFile(const std::filesystem::path& file, std::string& text);

// Opens a PGN file for reading; null, with the reason ("Is a directory", "No
// such file or directory", ...), when it cannot be. Only a regular file is
// opened: a pipe with no writer would block for ever and a device such as
// /dev/zero never ends, so they are refused at once (kNotRegular).
File OpenPgnFile(const std::filesystem::path& file, std::string& error);

// Which file an open handle reads, its size and when it was last written (the
// file's identity is known on Linux only; elsewhere its size and time).
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t writtenNs = 0;

  static FileIdentity Of(std::FILE* in);
  bool SameFile(const FileIdentity& other) const {
    return device == other.device && inode == other.inode;
  }
  bool SameState(const FileIdentity& other) const {
    return SameFile(other) && size == other.size && writtenNs == other.writtenNs;
  }
};

inline constexpr const char* kNotRegular =
    "not a regular file (pipes, devices and sockets are not read)";
// The reason given when a file was written to while it was read: what was read
// is no state the file ever had.
inline constexpr const char* kChangedWhileRead = "changed while it was read; try again";

// Moves the file's position to offset, beyond 2 GiB too.
bool SeekTo(std::FILE* in, std::uint64_t offset);

// The reason given when a file does not fit into memory.
inline constexpr const char* kTooLarge = "too large for the available memory";

// The number of cores, or QUORVEL_JOBS when that is a positive number: the
// threads a conversion uses unless told otherwise.
int DefaultJobs();
// The most threads a conversion takes: 4 per core (more only cost memory and
// time); DefaultJobs() and Conversion::SetJobs() keep to it.
int MaxJobs();

// Reads the whole file. Returns false and a reason ("No such file or
// directory", kTooLarge, kChangedWhileRead, ...) when it cannot be read.
bool ReadPgnFile(const std::filesystem::path& file, std::string& text, std::string& error);

// The same on up to `threads` threads for a large file (0: DefaultJobs()),
// which also tells the text whether it is valid UTF-8. A file that changes
// while it is read in parts, or whose lines are unusually short, is read
// again on one; one that changes while it is read on one fails with
// kChangedWhileRead.
bool ReadPgnFile(const std::filesystem::path& file, TPGNText& text, std::string& error,
                 int threads = 0);

}  // namespace quorvel
