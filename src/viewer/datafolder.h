#pragma once
// Where the program keeps its data between runs: the base folder.

#include <QString>

namespace quorvel {

// <generic data folder>/VYR Projects/Quorvel/1.00/ with native separators,
// or the program folder when the system names no data folder.
QString BaseFolderFor(const QString& dataLocation, const QString& programFolder);

// The first-run wipe of the base folder is allowed only for a path longer than
// 10 characters that holds "VYR Projects/Quorvel/1.00" (native separators)
// after its first character, and never for a folder holding the program (the
// program folder itself or one of its parents).
bool FirstRunWipeAllowed(const QString& baseFolder, const QString& programFolder);

}  // namespace quorvel
