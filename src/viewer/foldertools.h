#pragma once
// Folder operations of the working folder: delete, copy, create, test.
// Paths may end with a separator or not. Symbolic links are never followed:
// a link inside a folder is deleted as a link and never copied, so nothing
// outside the folder is ever reached.

#include <QString>
#include <QStringList>

class TFolderTools {
 public:
  // Deletes the folder's files and, when recursive, its subfolders with their
  // content; then removes the folder itself when it is empty. Entries that
  // cannot be deleted stay, and the rest goes on. Returns true when the folder
  // is gone.
  bool DeleteTree(const QString& path, bool recursive) const;

  // Copies the files and subfolders of source into target, except subfolders
  // whose name begins with "tmp_" and the top-level entries named in skip. An
  // existing target file is replaced when overwrite is true. A missing source
  // copies nothing. Returns false when an entry could not be copied (the copy
  // goes on with the next one).
  bool CopyTree(const QString& source, const QString& target, bool overwrite,
                const QStringList& skip = {}) const;

  // Creates the folder and its missing parents, unless it exists.
  bool CreateFolder(const QString& path) const;

  bool FolderExists(const QString& path) const;
};
