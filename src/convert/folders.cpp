/*
 * Folder operations that work for any path length: on Windows each call uses the wide Win32
 * functions on LongPath() forms and turns GetLastError() into std::system_category codes, and
 * elsewhere each call forwards to std::filesystem. Exists and IsFolder report any failure as
 * false, and the other calls report failures through ec.
 */
#include "convert/folders.h"

#ifdef _WIN32
#include <windows.h>
#endif

#include "convert/pgnfile.h"  // LongPath, PathText

namespace fs = std::filesystem;

namespace quorvel {

#ifdef _WIN32

namespace {

std::error_code LastError() {
  return {static_cast<int>(GetLastError()), std::system_category()};
}

bool Missing(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// The folder's entries as the system names them.
std::vector<std::wstring> EntriesOf(const fs::path& folder, std::error_code& ec) {
  ec.clear();
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found;
  // The "*" pattern lists every entry; if the search cannot start, ec is set and the list comes
  // back empty.
  const HANDLE search = FindFirstFileW((LongPath(folder) / L"*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    ec = LastError();
    return names;
  }
  do {
    const std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") names.push_back(name);
  } while (FindNextFileW(search, &found));
  // The loop ends when FindNextFileW fails, and only ERROR_NO_MORE_FILES counts as a normal end;
  // GetLastError is read before FindClose can overwrite it.
  if (GetLastError() != ERROR_NO_MORE_FILES) ec = LastError();
  FindClose(search);
  return names;
}

}  // namespace

bool Exists(const fs::path& path) {
  return GetFileAttributesW(LongPath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool IsFolder(const fs::path& path) {
  const DWORD attributes = GetFileAttributesW(LongPath(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool MakeFolders(const fs::path& folder, std::error_code& ec) {
  ec.clear();
  // An existing folder returns false with ec clear, and this also ends the recursion at the first
  // parent that exists.
  if (IsFolder(folder)) return false;
  const fs::path whole = fs::absolute(folder, ec);
  if (ec) return false;
  // At a root such as C:\, parent_path() equals the path itself, so the recursion stops there.
  if (whole.has_relative_path() && whole.parent_path() != whole) {
    MakeFolders(whole.parent_path(), ec);
    if (ec) return false;
  }
  if (CreateDirectoryW(LongPath(whole).c_str(), nullptr)) return true;
  // If another process creates the folder first, that is no error, but a file of that name is one.
  if (GetLastError() != ERROR_ALREADY_EXISTS || !IsFolder(whole)) ec = LastError();
  return false;
}

void RenameFile(const fs::path& from, const fs::path& to, std::error_code& ec) {
  ec.clear();
  if (!MoveFileExW(LongPath(from).c_str(), LongPath(to).c_str(), MOVEFILE_REPLACE_EXISTING)) {
    ec = LastError();
  }
}

void RemovePath(const fs::path& path, std::error_code& ec) {
  ec.clear();
  const fs::path whole = LongPath(path);
  const bool removed =
      IsFolder(path) ? RemoveDirectoryW(whole.c_str()) : DeleteFileW(whole.c_str());
  // A missing file or path counts as already removed, so removing twice leaves ec clear.
  if (!removed && !Missing(GetLastError())) ec = LastError();
}

std::vector<std::string> NamesIn(const fs::path& folder, std::error_code& ec) {
  std::vector<std::string> names;
  for (const std::wstring& name : EntriesOf(folder, ec)) names.push_back(PathText(name));
  return names;
}

void RemoveTree(const fs::path& folder, std::error_code& ec) {
  ec.clear();
  // A link to a folder goes, not what it leads to.
  const DWORD attributes = GetFileAttributesW(LongPath(folder).c_str());
  // A folder reached through a reparse point is not entered, so RemovePath deletes only the link.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    for (const std::wstring& name : EntriesOf(folder, ec)) {
      // Each recursive call clears ec first, so the !ec guard makes every entry after the first
      // failure skipped and keeps that failure.
      if (!ec) RemoveTree(folder / name, ec);
    }
    if (ec) return;
  }
  RemovePath(folder, ec);
}

#else

bool Exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

bool IsFolder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

bool MakeFolders(const fs::path& folder, std::error_code& ec) {
  return fs::create_directories(folder, ec);
}

void RenameFile(const fs::path& from, const fs::path& to, std::error_code& ec) {
  fs::rename(from, to, ec);
}

void RemovePath(const fs::path& path, std::error_code& ec) {
  fs::remove(path, ec);
}

void RemoveTree(const fs::path& folder, std::error_code& ec) {
  fs::remove_all(folder, ec);
}

std::vector<std::string> NamesIn(const fs::path& folder, std::error_code& ec) {
  std::vector<std::string> names;
  // Listing stops at the first error, and the names read so far come back with ec set.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    names.push_back(PathText(it->path().filename()));
  }
  return names;
}

#endif

}  // namespace quorvel
