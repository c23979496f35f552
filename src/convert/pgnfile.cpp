#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>
#include <vector>

#include "convert/conversion.h"

namespace quorvel {

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// Appends a chunk with every line break (CR, LF or CR LF) written as CR LF. A CR
// at the end of a chunk waits in pendingCr for the next chunk's first byte.
void AppendNormalized(std::string& text, const char* p, const char* end, bool& pendingCr) {
  if (pendingCr && p < end) {
    pendingCr = false;
    text.append("\r\n");
    if (*p == '\n') ++p;
  }
  while (p < end) {
    const char* q = p;
    while (q < end && *q != '\r' && *q != '\n') ++q;
    text.append(p, q);
    if (q == end) return;
    if (*q == '\n') {
      text.append("\r\n");
    } else if (q + 1 == end) {
      pendingCr = true;
    } else {
      text.append("\r\n");
      if (q[1] == '\n') ++q;
    }
    p = q + 1;
  }
}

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
  // Room for the worst case (every byte a lone line break) without moving the
  // text; pages never written stay unused.
  const auto size = std::filesystem::file_size(file, ec);
  std::string result;
  if (!ec) result.reserve(2 * static_cast<std::size_t>(size) + 2);

  std::vector<char> chunk(1 << 20);
  bool pendingCr = false;
  for (;;) {
    const std::size_t got = std::fread(chunk.data(), 1, chunk.size(), in.get());
    AppendNormalized(result, chunk.data(), chunk.data() + got, pendingCr);
    if (got < chunk.size()) break;
  }
  if (std::ferror(in.get())) {
    error = std::strerror(errno != 0 ? errno : EIO);
    return false;
  }
  if (pendingCr || (!result.empty() && result.back() != '\n')) result.append("\r\n");
  text = std::move(result);
  return true;
}

}  // namespace quorvel
