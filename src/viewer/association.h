#pragma once
// The .pgn file association. Linux: a desktop entry quorvel_100.desktop with
// our icon (kept up to date on every start), and the default application for
// both PGN types in the user's mimeapps.list, written on a first run and
// otherwise only while the user has no default for PGN files: a choice of the
// user's is never replaced. Windows: the classes under HKCU\Software\Classes,
// by the same rule.

#include <QString>

namespace quorvel {

// The desktop entry for the program at programPath (its text, ending in "\n").
QString DesktopEntryText(const QString& programPath);

// mimeapps.list text with this program as the default for both PGN types in
// [Default Applications]; every other line stays as it was.
QString WithDefaultApplication(const QString& mimeappsText);

// True when mimeapps.list text names a default application for PGN files.
bool HasDefaultApplication(const QString& mimeappsText);

// Whether an installed package's desktop entry (AppId + ".desktop") exists in
// the system's application folders (XDG_DATA_DIRS), which then register the
// type for every user.
bool SystemEntryExists();

// Writes the association for the running program; failures are skipped quietly.
// Skipped while a system-wide entry exists.
void RegisterPgnAssociation(const QString& programPath, bool firstRun);

}  // namespace quorvel
