/*
 * Works out the per-user base folder and guards the first-run wipe of it. The same company,
 * product and version path built here is both appended to the data location and required in any
 * folder the wipe may remove.
 */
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

Qt::CaseSensitivity CaseSensitivity() {
#ifdef Q_OS_WIN
  return Qt::CaseInsensitive;
#else
  return Qt::CaseSensitive;
#endif
}

}  // namespace

QString BaseFolderFor(const QString& dataLocation, const QString& programFolder) {
  // An empty location gives the program folder unchanged, with no separator appended.
  if (dataLocation.isEmpty()) return programFolder;
  return QDir::toNativeSeparators(QDir::cleanPath(dataLocation)) + QDir::separator() +
         ProductPath() + QDir::separator();
}

bool FirstRunWipeAllowed(const QString& baseFolder, const QString& programFolder) {
  // A "/" is appended to both so that a program folder beside the base folder whose name merely
  // starts the same way does not match.
  const QString base = QDir::cleanPath(QDir::fromNativeSeparators(baseFolder)) + QLatin1Char('/');
  const QString program =
      QDir::cleanPath(QDir::fromNativeSeparators(programFolder)) + QLatin1Char('/');
  // Compared case-insensitively on Windows only, where paths differ only in case name the same
  // folder.
  if (program.startsWith(base, CaseSensitivity())) return false;  // the program would go too
  // indexOf > 0 requires the product path to appear, but not at the very start, so the base folder
  // has at least one parent segment before it.
  return baseFolder.size() > 10 && baseFolder.indexOf(ProductPath()) > 0;
}

}  // namespace quorvel
