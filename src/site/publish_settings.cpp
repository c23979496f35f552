/*
 * Reads and writes the FTP fields and the per-host pinned certificate fingerprints, opening the
 * store anew through OpenSettings on each call. A fingerprint passes through NormalizeFingerprint
 * both when pinned and when read back, so two spellings of one fingerprint come out the same.
 */
#include "site/publish_settings.h"

#include <QSettings>

#include "publish/certificate_trust.h"
#include "site/settings.h"

namespace quorvel {

namespace {

// One settings key per host: no group separators, any letter case.
QString TrustKey(const QString& host) {
  // Trimming and lower-casing make " FTP.Example.com/x " map to
  // "FTPTrustedCertificates/ftp.example.com_x". Slashes are replaced because QSettings would read
  // them as group separators.
  QString key = host.trimmed().toLower();
  key.replace(QLatin1Char('/'), QLatin1Char('_'));
  key.replace(QLatin1Char('\\'), QLatin1Char('_'));
  return QStringLiteral("FTPTrustedCertificates/") + key;
}

}  // namespace

FtpSettings ReadFtpSettings() {
  const std::unique_ptr<QSettings> store = OpenSettings();
  FtpSettings settings;
  settings.Host = store->value(QLatin1String(FTPHostKey)).toString();
  settings.User = store->value(QLatin1String(FTPUserKey)).toString();
  settings.Dir = store->value(QLatin1String(FTPDirKey)).toString();
  const QVariant passive = store->value(QLatin1String(FTPPassiveKey));
  // An absent key leaves Passive empty rather than false, so callers can tell a value that was
  // never set from one that is off.
  if (passive.isValid()) settings.Passive = passive.toBool();
  // The default of true means TLS stays on unless a stored value turns it off.
  settings.Tls = store->value(QStringLiteral("FTPTls"), true).toBool();
  return settings;
}

void WriteFtpSettings(const FtpSettings& settings) {
  const std::unique_ptr<QSettings> store = OpenSettings();
  if (!store->isWritable()) return;
  store->setValue(QLatin1String(FTPHostKey), settings.Host);
  store->setValue(QLatin1String(FTPUserKey), settings.User);
  store->setValue(QLatin1String(FTPDirKey), settings.Dir);
  // 0/1 integers, as the first run writes them, read back as booleans.
  store->setValue(QLatin1String(FTPPassiveKey), settings.Passive.value_or(false) ? 1 : 0);
  store->setValue(QStringLiteral("FTPTls"), settings.Tls ? 1 : 0);
}

QString PinnedFingerprint(const QString& host) {
  return NormalizeFingerprint(OpenSettings()->value(TrustKey(host)).toString());
}

void PinFingerprint(const QString& host, const QString& fingerprint) {
  const std::unique_ptr<QSettings> store = OpenSettings();
  if (store->isWritable()) store->setValue(TrustKey(host), NormalizeFingerprint(fingerprint));
}

}  // namespace quorvel
