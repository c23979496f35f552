/*
 * Opens the user-scope native settings store under the product's organisation and application
 * names, with the version group already entered, so every key written through the returned object
 * lands in that group. The caller owns the QSettings. WriteFirstRunSettings seeds the FTP keys and
 * the data folder.
 */
#include "site/settings.h"

#include "convert/product.h"

namespace quorvel {

std::unique_ptr<QSettings> OpenSettings() {
  auto settings = std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                              QString::fromLatin1(CompanyName),
                                              QString::fromLatin1(ProductName));
  settings->beginGroup(QString::fromLatin1(ProductVersion));
  return settings;
}

bool WriteFirstRunSettings(const QString& baseFolder) {
  const auto settings = OpenSettings();
  if (!settings->isWritable()) return false;
  settings->setValue(FTPHostKey, QStringLiteral("ftp host"));
  settings->setValue(FTPUserKey, QStringLiteral("ftp username"));
  settings->setValue(FTPDirKey, QStringLiteral("auto"));
  // A 0/1 integer, read back as a boolean. Passive: active mode rarely passes a router.
  settings->setValue(FTPPassiveKey, 1);
  settings->setValue(TempPathKey, baseFolder);
  // sync() writes to the native store at once, so status() reports a failed write here rather than
  // at some later flush.
  settings->sync();
  return settings->status() == QSettings::NoError;
}

}  // namespace quorvel
