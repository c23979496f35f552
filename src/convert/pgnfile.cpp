#include "convert/pgnfile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>
#include <vector>

namespace quorvel {

PgnLineJoiner::PgnLineJoiner(std::size_t expectedBytes) {
  if (expectedBytes > 0) text_.reserve(2 * expectedBytes + 2);
}

void PgnLineJoiner::Append(std::string_view chunk) {
  const char* p = chunk.data();
  const char* const end = p + chunk.size();
  if (pendingCr_ && p < end) {
    pendingCr_ = false;
    text_.append("\r\n");
    if (*p == '\n') ++p;
  }
  while (p < end) {
    const char* q = p;
    while (q < end && *q != '\r' && *q != '\n') ++q;
    text_.append(p, q);
    if (q == end) return;
    if (*q == '\r' && q + 1 == end) {
      pendingCr_ = true;
      return;
    }
    text_.append("\r\n");
    if (*q == '\r' && q[1] == '\n') ++q;
    p = q + 1;
  }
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
  return true;
}

}  // namespace quorvel
