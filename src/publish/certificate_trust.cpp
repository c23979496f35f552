/*
 * Decides whether an FTPS server certificate is accepted, comparing fingerprints only after both
 * sides are brought to one form of colon-joined upper-case hex pairs.
 */
#include "publish/certificate_trust.h"

#include "publish/ftp_client.h"

namespace quorvel {

QString NormalizeFingerprint(const QString& text) {
  QString hex = text.trimmed();
  if (hex.startsWith(QLatin1String("sha256"), Qt::CaseInsensitive)) {
    hex = hex.mid(6);
    if (hex.startsWith(QLatin1Char(':')) || hex.startsWith(QLatin1Char('='))) hex = hex.mid(1);
  }
  hex.remove(QLatin1Char(':'));
  hex.remove(QLatin1Char(' '));
  hex = hex.toUpper();
  // Once colons and spaces are gone, a SHA-256 fingerprint is 64 hex digits; any other length is
  // refused.
  if (hex.size() != 64) return QString();
  QString pairs;
  for (int i = 0; i < hex.size(); ++i) {
    const QChar c = hex.at(i);
    const bool digit = (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                       (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
    if (!digit) return QString();
    if (i > 0 && i % 2 == 0) pairs += QLatin1Char(':');
    pairs += c;
  }
  return pairs;
}

bool CertificateAccepted(const TFtpCertificate& certificate, const QString& pinned) {
  if (certificate.Trusted) return true;
  const QString normalized = NormalizeFingerprint(pinned);
  // An empty or malformed pin never matches, even when the certificate's fingerprint also
  // normalises to empty.
  return !normalized.isEmpty() &&
         normalized == NormalizeFingerprint(QString::fromStdString(certificate.Sha256));
}

}  // namespace quorvel
