/*
 * File system helpers over QDir and QFile in which symbolic links and junctions are handled as
 * plain entries and never entered. Listings include hidden and system entries, and each path is
 * cleaned first so that a trailing separator does not make QFileInfo look through a link.
 * DeleteTree and CopyTree recurse only into real subfolders; CreateFolder relies on FolderExists,
 * which uses the same path handling.
 */
#include "viewer/foldertools.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

constexpr QDir::Filters AllEntries =
    QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;

QFileInfoList EntriesOf(const QString& path) {
  return QDir(path).entryInfoList(AllEntries, QDir::Name);
}

bool IsLink(const QFileInfo& entry) {
  return entry.isSymLink() || entry.isJunction();
}

// Without its trailing separator, so that a link is seen as a link.
QFileInfo InfoOf(const QString& path) {
  return QFileInfo(QDir::cleanPath(path));
}

}  // namespace

bool TFolderTools::DeleteTree(const QString& path, bool recursive) const {
  const QFileInfo folder = InfoOf(path);
  // A link to a folder is removed as a link; its target stays untouched.
  if (IsLink(folder)) return QFile::remove(folder.filePath());
  // A plain file at the path is not deleted, so the result is false; a missing path counts as
  // deleted.
  if (!folder.isDir()) return !folder.exists();
  for (const QFileInfo& entry : EntriesOf(path)) {
    if (IsLink(entry) || !entry.isDir()) {
      // A failed removal is not reported here; the entry stays, and the rmdir below then fails.
      QFile::remove(entry.filePath());
    } else if (recursive) {
      // When not recursive, subfolders stay, so the folder cannot be removed and the result is
      // false.
      DeleteTree(entry.filePath(), true);
    }
  }
  // rmdir succeeds only on an empty folder; the result is also true when the folder is gone by
  // other means.
  return QDir().rmdir(folder.filePath()) || !folder.exists();
}

bool TFolderTools::CopyTree(const QString& source, const QString& target, bool overwrite,
                            const QStringList& skip) const {
  const QFileInfo from = InfoOf(source);
  // A source that is a link or not a folder copies nothing and counts as success.
  if (IsLink(from) || !from.isDir()) return true;
  if (!CreateFolder(target)) return false;
  bool complete = true;
  for (const QFileInfo& entry : EntriesOf(source)) {
    const QString name = entry.fileName();
    // skip applies to this level only: the recursive call below passes no skip list.
    if (IsLink(entry) || skip.contains(name)) continue;
    const QString to = QDir(target).filePath(name);
    if (entry.isDir()) {
      if (name.startsWith(QLatin1String("tmp_"))) continue;
      // The call comes before "&& complete", so the later subfolders are still copied after an
      // earlier failure.
      complete = CopyTree(entry.filePath(), to, overwrite) && complete;
      continue;
    }
    if (QFileInfo::exists(to)) {
      if (!overwrite) continue;
      // QFile::copy does not replace an existing file, so the old one is removed first; without
      // overwrite, the existing file stays and this is no failure.
      QFile::remove(to);
    }
    complete = QFile::copy(entry.filePath(), to) && complete;
  }
  return complete;
}

bool TFolderTools::CreateFolder(const QString& path) const {
  // An existing folder returns true without mkpath; a file at that path makes mkpath fail.
  return FolderExists(path) || QDir().mkpath(path);
}

bool TFolderTools::FolderExists(const QString& path) const {
  return InfoOf(path).isDir();
}
