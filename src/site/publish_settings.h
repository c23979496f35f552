#pragma once
// The FTP settings in the user's settings store ("VYR Projects"/"Quorvel",
// group "1.00"), and the certificates the user chose to trust, one SHA-256
// fingerprint per host. The password is never among them.

#include <QString>
#include <optional>

namespace quorvel {

struct FtpSettings {
  QString Host;                 // FTPHost
  QString User;                 // FTPUser
  QString Dir;                  // FTPDir
  std::optional<bool> Passive;  // FTPPassive; none when the store lacks it
  bool Tls = true;              // FTPTls; on when the store lacks it
};

// Values missing from the store come back empty (texts) or as above.
FtpSettings ReadFtpSettings();
// Writes every field; silently nothing when the store cannot be written.
void WriteFtpSettings(const FtpSettings& settings);

// The fingerprint trusted for host (normalised), or empty.
QString PinnedFingerprint(const QString& host);
void PinFingerprint(const QString& host, const QString& fingerprint);

}  // namespace quorvel
