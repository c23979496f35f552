#include "convert/pgnfile.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <system_error>
#include <vector>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace quorvel {

namespace {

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

std::string PgnLineJoiner::Finish() {
  if (pendingCr_ || (!text_.empty() && text_.back() != '\n')) text_.append("\r\n");
  pendingCr_ = false;
  return std::move(text_);
}

namespace {
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
}  // namespace

bool ReadPgnFile(const std::filesystem::path& file, std::string& text, std::string& error) {
  std::error_code ec;
  if (std::filesystem::is_directory(file, ec)) {
    error = std::make_error_code(std::errc::is_a_directory).message();
    return false;
  }
  errno = 0;
  std::unique_ptr<std::FILE, FileCloser> in(std::fopen(file.string().c_str(), "rb"));
  if (!in) {
    error = std::strerror(errno != 0 ? errno : ENOENT);
    return false;
  }
  const auto size = std::filesystem::file_size(file, ec);
  try {
    PgnLineJoiner joiner(ec ? 0 : static_cast<std::size_t>(size));
    std::vector<char> chunk(1 << 20);
    for (;;) {
      const std::size_t got = std::fread(chunk.data(), 1, chunk.size(), in.get());
      joiner.Append(std::string_view(chunk.data(), got));
      if (got < chunk.size()) break;
    }
    if (std::ferror(in.get())) {
      error = std::strerror(errno != 0 ? errno : EIO);
      return false;
    }
    text = joiner.Finish();
  } catch (const std::bad_alloc&) {
    error = kTooLarge;
    return false;
  }
  return true;
}

}  // namespace quorvel
