#include "publish/file_lock.h"

#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace quorvel {

bool IsFileLocked(const std::string& path) {
  std::error_code error;
  if (!std::filesystem::exists(path, error)) return false;
#ifdef _WIN32
  HANDLE file = CreateFileW(std::filesystem::path(path).wstring().c_str(), GENERIC_READ, 0, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return true;
  CloseHandle(file);
  return false;
#else
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return true;
  // A shared lock that cannot be had means someone holds an exclusive one.
  bool locked = ::flock(fd, LOCK_SH | LOCK_NB) != 0;
  ::close(fd);  // releases our own lock, if we got it
  return locked;
#endif
}

}  // namespace quorvel
