/*
 * Supplies the viewer pages, taking each one from the program folder when a file of that name can
 * be read there and from the executable's ":/pages/" resources otherwise, and writes pages into
 * folders as needed. ReadAll can report whether the file opened, which lets PageBytes and
 * RefreshPage tell a missing file from an empty one. WriteAll is the only way pages are written.
 * PageBytes, PageUrl and RefreshPage prefer the program folder's copy, while InstallPages copies
 * only from the resources.
 */
#include "site/pages.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUrlQuery>

namespace quorvel {

namespace {

QString ResourcePath(const QString& name) {
  return QStringLiteral(":/pages/") + name;
}

// When ok is given it is set to whether the file opened. A file that cannot be opened yields an
// empty array, just as an empty file does.
QByteArray ReadAll(const QString& path, bool* ok = nullptr) {
  QFile file(path);
  const bool opened = file.open(QIODevice::ReadOnly);
  if (ok) *ok = opened;
  return opened ? file.readAll() : QByteArray();
}

// Written under a temporary name and renamed, so no reader sees half a page.
bool WriteAll(const QString& path, const QByteArray& bytes) {
  QSaveFile file(path);
  // A short write returns false before commit(), so the file at path keeps whatever it held
  // before.
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

}  // namespace

QStringList PageNames() {
  return {QString::fromLatin1(GuiPage), QString::fromLatin1(ProgressPage),
          QString::fromLatin1(WebPage), QString::fromLatin1(HelpPage)};
}

QString GetProgramFolder() {
  return QDir::toNativeSeparators(QCoreApplication::applicationDirPath() + QLatin1Char('/'));
}

// The macro holds a path relative to the program folder. canonicalPath() resolves ".." and links,
// so the result is absolute.
QString GetSharedFolder() {
  const QDir shared(QDir(QCoreApplication::applicationDirPath())
                        .filePath(QStringLiteral(QUORVEL_SHARED_FROM_BIN)));
  if (!shared.exists()) return QString();
  return QDir::toNativeSeparators(shared.canonicalPath() + QLatin1Char('/'));
}

QByteArray PageBytes(const QString& programFolder, const QString& name) {
  bool ok = false;
  const QByteArray bytes = ReadAll(QDir(programFolder).filePath(name), &ok);
  // A file beside the program is used even when it is empty, because ok reports opening, not
  // content. Only a file that cannot be opened falls back to the resource.
  return ok ? bytes : ReadAll(ResourcePath(name));
}

bool InstallPages(const QString& programFolder) {
  bool complete = true;
  for (const QString& name : PageNames()) {
    const QString path = QDir(programFolder).filePath(name);
    // A page already present is never overwritten. A failed write sets complete to false, but the
    // loop goes on, and WriteAll is evaluated before the &&, so later pages are still written.
    if (!QFileInfo::exists(path))
      complete = WriteAll(path, ReadAll(ResourcePath(name))) && complete;
  }
  return complete;
}

bool RefreshPage(const QString& programFolder, const QString& folder, const QString& name,
                 bool writeMissing) {
  const QString path = QDir(folder).filePath(name);
  bool exists = false;
  const QByteArray current = ReadAll(path, &exists);
  // A missing page that is not wanted counts as success.
  if (!exists && !writeMissing) return true;
  const QByteArray wanted = PageBytes(programFolder, name);
  // Equal content skips the write, so an unchanged page keeps its modification time. A missing
  // page reaches WriteAll only when writeMissing is true.
  return (exists && current == wanted) || WriteAll(path, wanted);
}

QUrl PageUrl(const QString& programFolder, const QString& name) {
  const QString path = QDir(programFolder).filePath(name);
  // isFile() is used rather than exists(), so a folder bearing the page's name falls back to the
  // resource.
  if (QFileInfo(path).isFile()) return QUrl::fromLocalFile(path);
  return QUrl(QStringLiteral("qrc:/pages/") + name);
}

QUrl GuiPageUrl(const QString& pageFolder, const QString& gamesFolder) {
  QString games = QDir::fromNativeSeparators(gamesFolder);
  if (!games.endsWith(QLatin1Char('/'))) games += QLatin1Char('/');
  QUrl url = QUrl::fromLocalFile(QDir(pageFolder).filePath(QString::fromLatin1(GuiPage)));
  QUrlQuery query;
  // Separators are converted first, so "C:\My Games" becomes "C:/My Games/". toPercentEncoding
  // then encodes the space but leaves "/" literal.
  query.addQueryItem(QStringLiteral("xmlpath"),
                     QString::fromLatin1(QUrl::toPercentEncoding(games, "/")));
  url.setQuery(query);
  return url;
}

}  // namespace quorvel
