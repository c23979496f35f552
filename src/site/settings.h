#pragma once
// The user's settings: organisation "VYR Projects", application "Quorvel",
// group "1.00", in the user's own store (~/.config on Linux, HKCU on Windows).
// No password is ever kept here.

#include <QSettings>
#include <QString>
#include <memory>

namespace quorvel {

inline constexpr const char* FTPHostKey = "FTPHost";
inline constexpr const char* FTPUserKey = "FTPUser";
inline constexpr const char* FTPDirKey = "FTPDir";
inline constexpr const char* FTPPassiveKey = "FTPPassive";
inline constexpr const char* TempPathKey = "TempPath";

// The settings, opened inside the version group.
std::unique_ptr<QSettings> OpenSettings();

// The values a first run stores: "ftp host", "ftp username", "auto", passive
// off, and the data folder. Returns false when the store cannot be written.
bool WriteFirstRunSettings(const QString& baseFolder);

}  // namespace quorvel
