#include "convert/pgnfile.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace quorvel {

namespace {

constexpr std::size_t kChunk = std::size_t{1} << 20;  // bytes read at a time
// A part read on its own thread keeps its text in pieces of this size.
constexpr std::size_t kPiece = std::size_t{4} << 20;

// Asks for the large pages of the range where the system offers them: a text of
// hundreds of MB is otherwise filled at the cost of a page fault every 4 KB.
void PreferLargePages(char* data, std::size_t size) {
#ifdef __linux__
  constexpr std::uintptr_t kLarge = std::uintptr_t{2} << 20;
  const auto from = (reinterpret_cast<std::uintptr_t>(data) + kLarge - 1) & ~(kLarge - 1);
  const auto to = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(kLarge - 1);
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#else
  (void)data;
  (void)size;
#endif
}

}  // namespace

PgnLineJoiner::PgnLineJoiner(std::size_t expectedBytes) {
  if (expectedBytes == 0) return;
  text_.reserve(expectedBytes + expectedBytes / 8 + 2);
  PreferLargePages(text_.data(), text_.capacity());
}

// Lines that already end in CR LF are copied in runs; a line ending in a bare LF
// or CR is copied up to its break, then CR LF is appended.
void PgnLineJoiner::Append(std::string_view chunk) {
  const char* p = chunk.data();
  const char* const end = p + chunk.size();
  if (pendingCr_ && p < end) {
    pendingCr_ = false;
    text_.append("\r\n");
    if (*p == '\n') ++p;
  }
  const char* run = p;  // first byte not yet copied
  while (p < end) {
    const auto* lf = static_cast<const char*>(std::memchr(p, '\n', end - p));
    const char* const stop = lf != nullptr ? lf : end;
    const auto* cr = static_cast<const char*>(std::memchr(p, '\r', stop - p));
    if (cr == nullptr) {
      if (lf == nullptr) break;
      text_.append(run, lf).append("\r\n");  // a bare LF
      p = run = lf + 1;
    } else if (cr + 1 == lf) {
      p = lf + 1;  // CR LF: stays in the run
    } else if (cr + 1 == end) {
      text_.append(run, cr);  // the next chunk tells whether an LF follows
      pendingCr_ = true;
      return;
    } else {
      text_.append(run, cr).append("\r\n");  // a bare CR
      p = run = cr + 1;
    }
  }
  text_.append(run, end);
}

std::string PgnLineJoiner::TakeText() {
  std::string text;
  text.reserve(kPiece + kChunk * 2 + 2);
  text_.swap(text);
  return text;
}

std::string PgnLineJoiner::Finish() {
  if (pendingCr_ || (!text_.empty() && text_.back() != '\n')) text_.append("\r\n");
  pendingCr_ = false;
  return std::move(text_);
}

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

bool SeekTo(std::FILE* in, std::uint64_t offset) {
#ifdef _WIN32
  return _fseeki64(in, static_cast<__int64>(offset), SEEK_SET) == 0;
#else
  return fseeko(in, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
}

// Feeds `length` bytes from the file's position (fewer at its end) to the
// joiner in chunks, moving each full piece of text to `pieces` when given.
// Returns 0 or the errno of a failed read.
int JoinRange(std::FILE* in, std::uint64_t length, PgnLineJoiner& joiner,
              std::vector<std::string>* pieces) {
  std::vector<char> chunk(kChunk);
  while (length > 0) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(length, kChunk));
    const std::size_t got = std::fread(chunk.data(), 1, want, in);
    joiner.Append(std::string_view(chunk.data(), got));
    if (pieces != nullptr && joiner.Size() >= kPiece) pieces->push_back(joiner.TakeText());
    length -= got;
    if (got < want) break;
  }
  return std::ferror(in) ? (errno != 0 ? errno : EIO) : 0;
}

// The offset just after the first LF at or after `offset`, or `size` when none.
// A part that starts there leaves no CR waiting for an LF in the part before.
std::uint64_t LineStartFrom(std::FILE* in, std::uint64_t offset, std::uint64_t size) {
  char buffer[4096];
  if (!SeekTo(in, offset)) return size;
  while (offset < size) {
    const std::size_t got = std::fread(buffer, 1, sizeof buffer, in);
    if (got == 0) return size;
    if (const auto* lf = static_cast<const char*>(std::memchr(buffer, '\n', got))) {
      return offset + static_cast<std::uint64_t>(lf - buffer) + 1;
    }
    offset += got;
  }
  return size;
}

// One part of a file read on its own thread: its joined text in pieces.
struct Part {
  std::uint64_t from = 0;
  std::uint64_t to = 0;
  std::vector<std::string> pieces;
  int failure = 0;  // errno
  bool outOfMemory = false;

  void Read(const std::filesystem::path& file) {
    try {
      File in(std::fopen(file.string().c_str(), "rb"));
      if (!in || !SeekTo(in.get(), from)) {
        failure = errno != 0 ? errno : EIO;
        return;
      }
      PgnLineJoiner joiner;
      failure = JoinRange(in.get(), to - from, joiner, &pieces);
      pieces.push_back(joiner.Finish());
    } catch (const std::bad_alloc&) {
      outOfMemory = true;
    }
  }
};

struct Readers {
  std::vector<std::thread> threads;
  ~Readers() { Join(); }
  void Join() {
    for (std::thread& thread : threads) {
      if (thread.joinable()) thread.join();
    }
  }
};

}  // namespace

int DefaultJobs() {
  if (const char* value = std::getenv("QUORVEL_JOBS")) {
    const int jobs = std::atoi(value);
    if (jobs > 0) return jobs;
  }
  return static_cast<int>(std::max(1U, std::thread::hardware_concurrency()));
}

bool ReadPgnFile(const std::filesystem::path& file, std::string& text, std::string& error,
                 int threads) {
  if (threads <= 0) threads = DefaultJobs();
  std::error_code ec;
  if (std::filesystem::is_directory(file, ec)) {
    error = std::make_error_code(std::errc::is_a_directory).message();
    return false;
  }
  errno = 0;
  File in(std::fopen(file.string().c_str(), "rb"));
  if (!in) {
    error = std::strerror(errno != 0 ? errno : ENOENT);
    return false;
  }
  const auto fileSize = std::filesystem::file_size(file, ec);
  const std::uint64_t size = ec ? 0 : fileSize;
  try {
    // The whole text's room first: a file too large for the memory fails here,
    // at once, before any part of it is looked at.
    PgnLineJoiner joiner(static_cast<std::size_t>(size));
    // The parts after the first, each from the start of a line to the start of
    // the next part's line: joined apart, they give the same text as a whole.
    std::vector<Part> parts;
    std::uint64_t firstEnd = UINT64_MAX;
    if (threads > 1 && size >= 2 * kPiece) {
      const auto count = std::min<std::uint64_t>(threads, size / kPiece);
      firstEnd = LineStartFrom(in.get(), size / count, size);
      std::uint64_t from = firstEnd;
      for (std::uint64_t i = 2; i <= count; ++i) {
        const std::uint64_t to =
            i == count ? UINT64_MAX  // to the end, should the file have grown
                       : std::max(from, LineStartFrom(in.get(), size / count * i, size));
        if (to > from) {
          parts.emplace_back();
          parts.back().from = from;
          parts.back().to = to;
        }
        from = to;
      }
      if (!SeekTo(in.get(), 0)) parts.clear();
      if (parts.empty()) firstEnd = UINT64_MAX;
    }
    Readers readers;  // joined on every way out, running out of memory here included
    readers.threads.reserve(parts.size());
    for (Part& part : parts) {
      try {
        readers.threads.emplace_back([&part, &file] { part.Read(file); });
      } catch (const std::system_error&) {
        part.Read(file);  // no thread to spare: read it here, after all
      }
    }
    const int failure = JoinRange(in.get(), firstEnd, joiner, nullptr);
    readers.Join();
    bool outOfMemory = false;
    int partFailure = 0;
    for (const Part& part : parts) {
      outOfMemory = outOfMemory || part.outOfMemory;
      if (partFailure == 0) partFailure = part.failure;
    }
    if (outOfMemory) throw std::bad_alloc();
    if (failure != 0 || partFailure != 0) {
      error = std::strerror(failure != 0 ? failure : partFailure);
      return false;
    }
    text = joiner.Finish();
    for (Part& part : parts) {
      for (std::string& piece : part.pieces) {
        text.append(piece);
        std::string().swap(piece);  // freed as soon as it is copied
      }
    }
  } catch (const std::bad_alloc&) {
    error = kTooLarge;
    return false;
  }
  return true;
}

}  // namespace quorvel
