#pragma once
// Which server certificates an FTPS upload accepts: those the system trusts
// for the host, and exactly the one whose SHA-256 fingerprint the user chose
// to trust (pinned) for it.

#include <QString>

struct TFtpCertificate;

namespace quorvel {

// "sha256:ab:CD ..." and "ABCD..." alike become "AB:CD:...": upper-case hex
// pairs joined by colons. Empty when the text is not 32 bytes of hex.
QString NormalizeFingerprint(const QString& text);

// True when the system trusts the certificate, or it is the pinned one.
bool CertificateAccepted(const TFtpCertificate& certificate, const QString& pinned);

}  // namespace quorvel
