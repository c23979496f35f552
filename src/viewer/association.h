#pragma once
// The .pgn file association, rewritten on every start. Linux: a desktop entry
// quorvel_100.desktop and the default application for both PGN types in the
// user's mimeapps.list. Windows: the classes under HKCU\Software\Classes.

#include <QString>

namespace quorvel {

// The desktop entry for the program at programPath (its text, ending in "\n").
QString DesktopEntryText(const QString& programPath);

// mimeapps.list text with this program as the default for both PGN types in
// [Default Applications]; every other line stays as it was.
QString WithDefaultApplication(const QString& mimeappsText);

// Whether an installed package's desktop entry (AppId + ".desktop") exists in
// the system's application folders (XDG_DATA_DIRS), which then register the
// type for every user.
bool SystemEntryExists();

// Writes the association for the running program; failures are skipped quietly.
// Skipped while a system-wide entry exists.
void RegisterPgnAssociation(const QString& programPath);

}  // namespace quorvel
