/*
 * Reads and writes the FTP connection settings, and the pinned certificate fingerprint of each
 * host, in the per-user settings store under a group named by the program's version. Each function
 * opens its own SettingsGroup, so no state is kept between calls. Fingerprints go through
 * NormalizeFingerprint both when stored and when read back, so a stored pin compares equal to any
 * fingerprint normalized the same way.
 */
#include "publish/publish_settings.h"

#include <QSettings>
#include <cctype>

#include "convert/product.h"

namespace quorvel {

namespace {

constexpr const char* TrustGroup = "FTPTrustedCertificates";

// The settings group every value of the program lives in.
class SettingsGroup {
 public:
  // The store is per user, and every later key sits under the version group, so values written
  // under another version are not seen.
  SettingsGroup()
      : store_(QSettings::UserScope, QLatin1String(CompanyName), QLatin1String(ProductName)) {
    store_.beginGroup(QLatin1String(ProductVersion));
  }
  QSettings* operator->() { return &store_; }

 private:
  QSettings store_;
};

// A host name as a single settings key: no group separators, any letter case.
QString HostKey(const QString& host) {
  // Lower-casing lets "Host.Lan" and "host.lan" share one pin. Replacing both slashes keeps a host
  // from opening subgroups: "a/b" becomes the key "FTPTrustedCertificates/a_b".
  QString key = host.trimmed().toLower();
  key.replace(QLatin1Char('/'), QLatin1Char('_'));
  key.replace(QLatin1Char('\\'), QLatin1Char('_'));
  return QLatin1String(TrustGroup) + QLatin1Char('/') + key;
}

}  // namespace

FtpSettings ReadFtpSettings() {
  SettingsGroup store;
  FtpSettings settings;
  settings.Host = store->value(QStringLiteral("FTPHost")).toString();
  settings.User = store->value(QStringLiteral("FTPUser")).toString();
  settings.Dir = store->value(QStringLiteral("FTPDir")).toString();
  const QVariant passive = store->value(QStringLiteral("FTPPassive"));
  // Passive stays unset when no value was ever stored, so the caller can tell "never chosen" apart
  // from false.
  if (passive.isValid()) settings.Passive = passive.toBool();
  // TLS defaults to on when no value is stored.
  settings.Tls = store->value(QStringLiteral("FTPTls"), true).toBool();
  return settings;
}

void WriteFtpSettings(const FtpSettings& settings) {
  SettingsGroup store;
  // A read-only store silently keeps its old values.
  if (!store->isWritable()) return;
  store->setValue(QStringLiteral("FTPHost"), settings.Host);
  store->setValue(QStringLiteral("FTPUser"), settings.User);
  store->setValue(QStringLiteral("FTPDir"), settings.Dir);
  // Stored as 0 or 1, as the first run writes it.
  store->setValue(QStringLiteral("FTPPassive"), settings.Passive.value_or(false) ? 1 : 0);
  store->setValue(QStringLiteral("FTPTls"), settings.Tls ? 1 : 0);
}

QString PinnedFingerprint(const QString& host) {
  SettingsGroup store;
  // A host with no pin, or a stored text that fails normalization, gives an empty string.
  return NormalizeFingerprint(store->value(HostKey(host)).toString());
}

void PinFingerprint(const QString& host, const QString& fingerprint) {
  SettingsGroup store;
  if (!store->isWritable()) return;
  store->setValue(HostKey(host), NormalizeFingerprint(fingerprint));
}

QString NormalizeFingerprint(const QString& text) {
  QString hex = text.trimmed();
  // Accepts a "sha256" prefix in any letter case, optionally followed by ":" or "=", as in
  // "SHA256:ab cd ...". Colons and spaces are then dropped.
  if (hex.startsWith(QLatin1String("sha256"), Qt::CaseInsensitive)) {
    hex = hex.mid(6);
    if (hex.startsWith(QLatin1Char(':')) || hex.startsWith(QLatin1Char('='))) hex = hex.mid(1);
  }
  hex.remove(QLatin1Char(':'));
  hex.remove(QLatin1Char(' '));
  hex = hex.toUpper();
  // 64 hex digits are the 32 bytes of a SHA-256 digest. Any other length, including empty input,
  // gives an empty string.
  if (hex.size() != 64) return QString();
  QString pairs;
  for (int i = 0; i < hex.size(); i += 2) {
    const QChar a = hex.at(i), b = hex.at(i + 1);
    // A single non-hex character rejects the whole text rather than being skipped. The result is
    // upper-case pairs joined by colons, as in "AB:CD:...", 95 characters long.
    if (!std::isxdigit(a.toLatin1()) || !std::isxdigit(b.toLatin1())) return QString();
    if (i > 0) pairs += QLatin1Char(':');
    pairs += a;
    pairs += b;
  }
  return pairs;
}

}  // namespace quorvel
