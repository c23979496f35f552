// Whether a local file is locked: it exists but cannot be opened for reading
// without sharing, as when another program holds it open exclusively.
#pragma once

#include <string>

namespace quorvel {

// Linux: another process holds an exclusive flock() on the file, or the file
// cannot be opened for reading at all. Windows: it cannot be opened with no
// sharing allowed. A missing file is not locked.
bool IsFileLocked(const std::string& path);

}  // namespace quorvel
