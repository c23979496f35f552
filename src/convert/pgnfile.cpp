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

#ifdef _WIN32
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "pgn/largepages.h"
#include "pgn/threads.h"
#include "pgn/xmltext.h"  // IsValidUtf8

namespace quorvel {

namespace {

constexpr std::size_t kChunk = std::size_t{1} << 20;  // bytes read at a time

}  // namespace

PgnLineJoiner::PgnLineJoiner(std::size_t expectedBytes) {
  if (expectedBytes == 0) return;
  text_.reserve(expectedBytes + expectedBytes / 8 + 2);
  PreferLargePages(text_.data(), text_.capacity());
}

namespace {

// Appends [p, end) to out (append(from, to) and append("\r\n")) with every
// line break made CR LF: lines that already end in CR LF are copied in runs; a
// line ending in a lone LF or CR is copied up to its break, then CR LF is
// appended. A CR as the last byte is left out when holdLastCr (the bytes that
// follow tell whether it is lone): returns whether it was.
template <typename Out>
bool JoinLines(const char* p, const char* const end, Out& out, bool holdLastCr) {
  const char* run = p;  // first byte not yet copied
  if (std::memchr(p, '\r', end - p) == nullptr) {
    // No CR at all, as in most files written on Unix: every LF is lone.
    while (const auto* lf = static_cast<const char*>(std::memchr(run, '\n', end - run))) {
      out.append(run, lf).append("\r\n");
      run = lf + 1;
    }
    out.append(run, end);
    return false;
  }
  while (p < end) {
    const auto* lf = static_cast<const char*>(std::memchr(p, '\n', end - p));
    const char* const stop = lf != nullptr ? lf : end;
    const auto* cr = static_cast<const char*>(std::memchr(p, '\r', stop - p));
    if (cr == nullptr) {
      if (lf == nullptr) break;
      out.append(run, lf).append("\r\n");  // a lone LF
      p = run = lf + 1;
    } else if (cr + 1 == lf) {
      p = lf + 1;  // CR LF: stays in the run
    } else if (cr + 1 == end && holdLastCr) {
      out.append(run, cr);
      return true;
    } else {
      out.append(run, cr).append("\r\n");  // a lone CR
      p = run = cr + 1;
    }
  }
  out.append(run, end);
  return false;
}

// The next chunk of a stream into out; pendingCr: a CR ended the chunk before
// and was held (an LF may follow). Returns the same for this chunk.
template <typename Out>
bool JoinChunk(std::string_view chunk, bool pendingCr, Out& out) {
  const char* p = chunk.data();
  const char* const end = p + chunk.size();
  if (pendingCr && p < end) {
    pendingCr = false;
    out.append("\r\n");
    if (*p == '\n') ++p;
  }
  return p < end ? JoinLines(p, end, out, true) : pendingCr;
}

// Whether the joined text [text, text + size) needs a last line break.
bool NeedsFinalBreak(const char* text, std::size_t size, bool pendingCr) {
  return pendingCr || (size > 0 && text[size - 1] != '\n');
}

}  // namespace

void PgnLineJoiner::Append(std::string_view chunk) {
  pendingCr_ = JoinChunk(chunk, pendingCr_, text_);
}

std::string PgnLineJoiner::Finish() {
  if (NeedsFinalBreak(text_.data(), text_.size(), pendingCr_)) text_.append("\r\n");
  pendingCr_ = false;
  return std::move(text_);
}

std::string PathText(const std::filesystem::path& path) {
  const auto text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::filesystem::path LongPath(const std::filesystem::path& path) {
#ifdef _WIN32
  if (path.native().rfind(L"\\\\?\\", 0) == 0) return path;
  std::error_code ec;
  std::filesystem::path whole = std::filesystem::absolute(path, ec);
  if (ec || whole.native().size() < 240) return path;
  whole.make_preferred();
  return std::filesystem::path(L"\\\\?\\" + whole.native());
#else
  return path;
#endif
}

std::FILE* OpenFile(const std::filesystem::path& file, const char* mode) {
#ifdef _WIN32
  std::wstring wideMode;
  for (const char* c = mode; *c != '\0'; ++c) wideMode += static_cast<wchar_t>(*c);
  return _wfopen(LongPath(file).c_str(), wideMode.c_str());
#else
  return std::fopen(file.c_str(), mode);
#endif
}

File OpenPgnFile(const std::filesystem::path& file, std::string& error) {
  std::error_code ec;
  if (std::filesystem::is_directory(file, ec)) {
    error = std::make_error_code(std::errc::is_a_directory).message();
    return nullptr;
  }
  errno = 0;
#ifdef _WIN32
  File in(OpenFile(file, "rb"));
  struct _stat64 st {};
  if (in && _fstat64(_fileno(in.get()), &st) == 0 && (st.st_mode & _S_IFREG) == 0) {
    error = kNotRegular;
    return nullptr;
  }
#else
  // Without blocking: opening a pipe that has no writer would wait for one.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    error = std::strerror(errno);
    return nullptr;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = S_ISDIR(st.st_mode) ? std::make_error_code(std::errc::is_a_directory).message()
                                : kNotRegular;
    ::close(fd);
    return nullptr;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  File in(fdopen(fd, "rb"));
  if (!in) ::close(fd);
#endif
  if (!in) error = std::strerror(errno != 0 ? errno : ENOENT);
  return in;
}

bool SeekTo(std::FILE* in, std::uint64_t offset) {
#ifdef _WIN32
  return _fseeki64(in, static_cast<__int64>(offset), SEEK_SET) == 0;
#else
  return fseeko(in, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
}

namespace {

int ReadFailure(std::FILE* in) {
  return std::ferror(in) ? (errno != 0 ? errno : EIO) : 0;
}

// The offset just after the first LF at or after `offset`, or `size` when none
// comes within 16 MB (the part before then takes the rest: a file without line
// breaks is not searched to its end). A part that starts there leaves no CR
// waiting for an LF in the part before.
std::uint64_t LineStartFrom(std::FILE* in, std::uint64_t offset, std::uint64_t size) {
  char buffer[4096];
  if (!SeekTo(in, offset)) return size;
  const std::uint64_t until = std::min(size, offset + (std::uint64_t{16} << 20));
  while (offset < until) {
    const std::size_t got = std::fread(buffer, 1, sizeof buffer, in);
    if (got == 0) return size;
    if (const auto* lf = static_cast<const char*>(std::memchr(buffer, '\n', got))) {
      return offset + static_cast<std::uint64_t>(lf - buffer) + 1;
    }
    offset += got;
  }
  return size;
}

}  // namespace

FileIdentity FileIdentity::Of(std::FILE* in) {
  FileIdentity id;
#ifdef _WIN32
  struct _stat64 st {};
  if (_fstat64(_fileno(in), &st) == 0) {
    id.size = static_cast<std::uint64_t>(st.st_size);
    id.writtenNs = static_cast<std::int64_t>(st.st_mtime) * 1000000000;
  }
#else
  struct stat st {};
  if (fstat(fileno(in), &st) == 0) {
    id.device = static_cast<std::uint64_t>(st.st_dev);
    id.inode = static_cast<std::uint64_t>(st.st_ino);
    id.size = static_cast<std::uint64_t>(st.st_size);
#ifdef __linux__
    id.writtenNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
#else
    id.writtenNs = static_cast<std::int64_t>(st.st_mtime) * 1000000000;
#endif
  }
#endif
  return id;
}

namespace {

// Reading in parts opens the file once per part: a name given to another file
// meanwhile, or a file written to while it is read, shows as a difference in
// its identity.
FileIdentity IdentityOf(std::FILE* in) {
  return FileIdentity::Of(in);
}

// Joined text written into place, as JoinLines wants it.
struct Writer {
  char* at;
  char* const limit;
  bool overflow = false;  // the text did not fit

  Writer& append(const char* from, const char* to) {
    const auto n = static_cast<std::size_t>(to - from);
    if (n > static_cast<std::size_t>(limit - at)) {
      overflow = true;
    } else {
      std::memcpy(at, from, n);
      at += n;
    }
    return *this;
  }
  Writer& append(const char* text) { return append(text, text + std::strlen(text)); }
};

// Judges a text written front to back as UTF-8 while its new bytes are still
// in the cache: up to the last ASCII byte written, as no sequence runs across one.
class Utf8Judge {
 public:
  // The text's first `size` bytes are written; more may follow.
  void Written(const char* text, std::size_t size) {
    std::size_t upTo = size;
    while (upTo > checked_ && static_cast<unsigned char>(text[upTo - 1]) >= 0x80) --upTo;
    Check(text, upTo);
  }
  // The text is complete.
  bool Valid(const char* text, std::size_t size) {
    Check(text, size);
    return valid_;
  }

 private:
  void Check(const char* text, std::size_t upTo) {
    if (valid_ && upTo > checked_)
      valid_ = IsValidUtf8(std::string_view(text + checked_, upTo - checked_));
    checked_ = upTo;
  }

  std::size_t checked_ = 0;
  bool valid_ = true;
};

// One part of a large file, from a line start to the next part's, joined on a
// thread of its own (which opens the file itself) into a room of its own in
// the text's block: as large as the part and an eighth, which holds the usual
// file (a lone line break every eight bytes or fewer).
struct Part {
  std::uint64_t from = 0;
  std::uint64_t to = 0;
  bool last = false;  // ends at the end of the file
  char* into = nullptr;
  std::size_t room = 0;
  std::size_t joined = 0;  // its size once joined
  int failure = 0;         // errno
  FileIdentity file;       // the file the parts are cut from
  bool changed = false;    // the file is not what was measured
  bool overflow = false;   // more lone line breaks than the room holds
  bool utf8 = true;

  static std::size_t RoomFor(std::uint64_t bytes) {
    return static_cast<std::size_t>(bytes + bytes / 8) + 2;  // + a last line break
  }

  // Feeds [from, to) to visit(p, end) in chunks while it returns true; a CR at
  // the end of a chunk other than the last is kept for the next one, so CR LF
  // never splits.
  template <typename Visit>
  void Walk(const std::filesystem::path& path, Visit visit) {
    File in(OpenFile(path, "rb"));
    if (!in || !SeekTo(in.get(), from)) {
      failure = errno != 0 ? errno : EIO;
      return;
    }
    if (!IdentityOf(in.get()).SameFile(file)) {
      changed = true;  // the name is another file's now
      return;
    }
    std::unique_ptr<char[]> chunk(new char[kChunk + 1]);
    std::size_t kept = 0;  // a CR carried over
    for (std::uint64_t left = to - from; left > 0;) {
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, kChunk));
      const std::size_t got = std::fread(chunk.get() + kept, 1, want, in.get());
      left -= got;
      if (got < want) {
        failure = ReadFailure(in.get());
        changed = failure == 0;  // shorter than it was
        return;
      }
      const char* const end = chunk.get() + kept + got;
      kept = left > 0 && end[-1] == '\r' ? 1 : 0;
      if (!visit(chunk.get(), end - kept)) return;
      if (kept) chunk[0] = '\r';
    }
  }

  void Join(const std::filesystem::path& path) {
    Writer out{into, into + room};
    Utf8Judge judge;
    Walk(path, [&](const char* p, const char* end) {
      JoinLines(p, end, out, false);
      judge.Written(into, static_cast<std::size_t>(out.at - into));
      return !out.overflow;
    });
    if (last && out.at > into && out.at[-1] != '\n') out.append("\r\n");
    overflow = out.overflow;
    joined = static_cast<std::size_t>(out.at - into);
    if (!overflow && !changed && failure == 0) utf8 = judge.Valid(into, joined);
  }
};

// Reads the rest of an open file into text on this thread, a chunk at a time:
// each chunk is joined straight into the text's block, which grows when the
// chunk might not fit, and checked for UTF-8 while it is still in the cache.
// `expected` (the file's size, or 0) sizes the block; the pages of its room
// that are never written are never used.
bool ReadOnOneThread(std::FILE* in, std::uint64_t expected, TPGNText& text, std::string& error) {
  // A chunk of n bytes joins into at most 2n + 2 (a held CR first), and the
  // text may need a last line break: room for 2n + 4 before every chunk.
  const auto fits = [](std::size_t room, std::size_t n) { return room >= 2 * n + 4; };
  std::size_t room = static_cast<std::size_t>(expected + expected / 8) + 2 * kChunk + 4;
  text = TPGNText::Unfilled(room);
  PreferLargePages(text.Data(), room);
  std::unique_ptr<char[]> chunk(new char[kChunk]);
  std::size_t used = 0;
  Utf8Judge judge;
  bool pendingCr = false;
  for (;;) {
    const std::size_t got = std::fread(chunk.get(), 1, kChunk, in);
    if (!fits(room - used, got)) {  // more lone line breaks than usual, or a file that grew
      const std::size_t larger = std::max(2 * room, used + 2 * got + 4);
      TPGNText moved = TPGNText::Unfilled(larger);
      PreferLargePages(moved.Data(), larger);
      std::memcpy(moved.Data(), text.Data(), used);
      text = std::move(moved);
      room = larger;
    }
    Writer out{text.Data() + used, text.Data() + room};
    pendingCr = JoinChunk(std::string_view(chunk.get(), got), pendingCr, out);
    used = static_cast<std::size_t>(out.at - text.Data());
    judge.Written(text.Data(), used);
    if (got < kChunk) break;
  }
  if (const int failure = ReadFailure(in)) {
    error = std::strerror(failure);
    return false;
  }
  if (NeedsFinalBreak(text.Data(), used, pendingCr)) {
    std::memcpy(text.Data() + used, "\r\n", 2);
    used += 2;
  }
  text.SetUtf8(judge.Valid(text.Data(), used));
  text.Shorten(used);
  return true;
}

// Reads a file of `size` bytes in parts on `count` threads into text: each
// part is joined into its own room, then moved down to close the gap before
// it. Returns false with `again` set when the file is better read on one
// thread (it changed while it was read, or a part did not fit its room), else
// false with error on failure.
bool ReadInParts(const std::filesystem::path& file, std::FILE* in, std::uint64_t size,
                 std::uint64_t count, TPGNText& text, bool& again, std::string& error) {
  const FileIdentity identity = IdentityOf(in);
  std::vector<Part> parts;
  std::size_t room = 0;
  for (std::uint64_t i = 1, from = 0; from < size; ++i) {
    const std::uint64_t to =
        i == count ? size : std::max(from, LineStartFrom(in, size / count * i, size));
    if (to == from) continue;
    parts.emplace_back();
    parts.back().from = from;
    parts.back().to = to;
    parts.back().room = Part::RoomFor(to - from);
    parts.back().file = identity;
    room += parts.back().room;
    from = to;
  }
  parts.back().last = true;
  // Room first: a file too large for the memory fails here, at once.
  text = TPGNText::Unfilled(room);
  PreferLargePages(text.Data(), room);
  char* into = text.Data();
  for (Part& part : parts) {
    part.into = into;
    into += part.room;
  }
  RunOnThreads(parts.size(), [&](std::size_t i) { parts[i].Join(file); });
  for (const Part& part : parts) {
    if (part.failure != 0) {
      error = std::strerror(part.failure);
      return false;
    }
    again = again || part.changed || part.overflow;
  }
  // Nothing more than was measured: the file has not grown since, nor been
  // written to.
  char more;
  if (!SeekTo(in, size) || std::fread(&more, 1, 1, in) != 0) again = true;
  if (!IdentityOf(in).SameState(identity)) again = true;
  if (again) return false;
  char* end = text.Data();
  bool utf8 = true;
  for (const Part& part : parts) {
    if (part.into != end) std::memmove(end, part.into, part.joined);
    end += part.joined;
    utf8 = utf8 && part.utf8;
  }
  // The last parts' old rooms are not needed any more.
  ReleasePages(end, static_cast<std::size_t>(text.Data() + room - end));
  text.Shorten(static_cast<std::size_t>(end - text.Data()));
  text.SetUtf8(utf8);
  return true;
}

}  // namespace

int MaxJobs() {
  return 4 * static_cast<int>(std::max(1U, std::thread::hardware_concurrency()));
}

int DefaultJobs() {
  if (const char* value = std::getenv("QUORVEL_JOBS")) {
    const int jobs = std::atoi(value);
    if (jobs > 0) return std::min(jobs, MaxJobs());
  }
  return static_cast<int>(std::max(1U, std::thread::hardware_concurrency()));
}

bool ReadPgnFile(const std::filesystem::path& file, std::string& text, std::string& error) {
  TPGNText read;
  if (!ReadPgnFile(file, read, error, 1)) return false;
  try {
    text.assign(read.View());
  } catch (const std::bad_alloc&) {
    error = kTooLarge;
    return false;
  }
  return true;
}

bool ReadPgnFile(const std::filesystem::path& file, TPGNText& text, std::string& error,
                 int threads) {
  if (threads <= 0) threads = DefaultJobs();
  std::error_code ec;
  const auto size = std::filesystem::file_size(file, ec);
  if (threads > 1 && !ec && size >= 2 * kBytesPerThread) {
    File in = OpenPgnFile(file, error);
    if (!in) return false;
    bool again = false;
    try {
      if (ReadInParts(file, in.get(), size,
                      std::min<std::uint64_t>(threads, size / kBytesPerThread), text, again,
                      error)) {
        return true;
      }
    } catch (const std::bad_alloc&) {
      error = kTooLarge;
      return false;
    }
    text = TPGNText();
    if (!again) return false;
    // Changed while it was read (a live event's file), or unusual: read it again as it is now.
  }
  File in = OpenPgnFile(file, error);
  if (!in) return false;
  const FileIdentity before = IdentityOf(in.get());
  try {
    if (ReadOnOneThread(in.get(), before.size, text, error)) {
      // Written to meanwhile (an editor or relay program truncating and
      // writing it again): the text may be half old and half new.
      const FileIdentity after = IdentityOf(in.get());
      if (after.SameState(before) && text.Size() >= before.size) return true;
      error = kChangedWhileRead;
    }
  } catch (const std::bad_alloc&) {
    error = kTooLarge;
  }
  text = TPGNText();
  return false;
}

}  // namespace quorvel

namespace quorvel {

bool ReadSmallFile(const std::filesystem::path& file, std::string& text) {
  // Read to its end rather than asking the size first: that call does not
  // reach a long path on Windows.
  const File in(OpenFile(file, "rb"));
  text.clear();
  if (!in) return false;
  char buffer[1 << 16];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, in.get())) > 0;) {
    text.append(buffer, got);
  }
  return std::ferror(in.get()) == 0;
}

}  // namespace quorvel
