#pragma once
// The FTP settings in the user's settings store ("VYR Projects"/"Quorvel",
// group "1.00"), and the certificates and SFTP host keys the user chose to
// trust, one SHA-256 fingerprint per host. The password is never among them.

#include <QString>
#include <optional>

namespace quorvel {

struct FtpSettings {
  QString Host;                 // FTPHost
  QString User;                 // FTPUser
  QString Dir;                  // FTPDir
  std::optional<bool> Passive;  // FTPPassive; none when the store lacks it
  bool Tls = true;              // FTPTls; on when the store lacks it
  bool Sftp = false;            // FTPProtocol "sftp" (else "ftps" or "ftp", as Tls says)
  QString KeyFile;              // SFTPKeyFile: SFTP's private key file, or empty
};

// Values missing from the store come back empty (texts) or as above.
FtpSettings ReadFtpSettings();
// Writes every field; silently nothing when the store cannot be written.
void WriteFtpSettings(const FtpSettings& settings);

// The fingerprint trusted for host (normalised), or empty.
QString PinnedFingerprint(const QString& host);
void PinFingerprint(const QString& host, const QString& fingerprint);

// The SFTP host key trusted for host ("host" or "host:port"), as
// "SHA256:<base64>", or empty.
QString PinnedHostKey(const QString& host);
void PinHostKey(const QString& host, const QString& fingerprint);

}  // namespace quorvel
