#pragma once
// Reading a PGN file as the window does: the bytes, with lines split at CR, LF
// or CR LF and joined again with CR LF after every line.

#include <filesystem>
#include <string>
#include <string_view>

namespace quorvel {

// Joins the lines of a byte stream fed in chunks of any size.
class PgnLineJoiner {
 public:
  // expectedBytes reserves room for the file and one added byte for every
  // eight (lone CR or LF breaks become CR LF), so the text of a usual file
  // never moves while it grows; pages never written are never used.
  explicit PgnLineJoiner(std::size_t expectedBytes = 0);
  void Append(std::string_view chunk);
  std::size_t Size() const { return text_.size(); }
  // The text so far; the joiner goes on with an empty one (a CR at the end of
  // the last chunk is still waiting for its LF).
  std::string TakeText();
  std::string Finish();  // ends the last line

 private:
  std::string text_;
  bool pendingCr_ = false;  // a CR ended the last chunk; an LF may follow
};

// The reason given when a file does not fit into memory.
inline constexpr const char* kTooLarge = "too large for the available memory";

// The number of cores, or QUORVEL_JOBS when that is a positive number: the
// threads a conversion uses unless told otherwise.
int DefaultJobs();

// Reads the whole file, on up to `threads` threads for a large one (0:
// DefaultJobs()). Returns false and a reason ("No such file or directory",
// kTooLarge, ...) when it cannot be read.
bool ReadPgnFile(const std::filesystem::path& file, std::string& text, std::string& error,
                 int threads = 0);

}  // namespace quorvel
