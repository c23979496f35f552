#include "viewer/datafolder.h"

#include <QDir>

#include "convert/product.h"

namespace quorvel {

namespace {

QString ProductPath() {
  const QChar sep = QDir::separator();
  return QString::fromLatin1(CompanyName) + sep + QString::fromLatin1(ProductName) + sep +
         QString::fromLatin1(ProductVersion);
}

}  // namespace

QString BaseFolderFor(const QString& dataLocation, const QString& programFolder) {
  if (dataLocation.isEmpty()) return programFolder;
  return QDir::toNativeSeparators(QDir::cleanPath(dataLocation)) + QDir::separator() +
         ProductPath() + QDir::separator();
}

bool FirstRunWipeAllowed(const QString& baseFolder, const QString& programFolder) {
  if (QDir::cleanPath(baseFolder) == QDir::cleanPath(programFolder)) return false;
  return baseFolder.size() > 10 && baseFolder.indexOf(ProductPath()) > 0;
}

}  // namespace quorvel
