#pragma once
// Folder calls for a path of any length and any name. MinGW's std::filesystem
// neither reaches a path of more than 260 characters nor takes the
// extended-length form (\\?\C:\...), so on Windows these call the wide Win32
// functions with LongPath(); elsewhere they are std::filesystem's. No Qt here.

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace quorvel {

bool Exists(const std::filesystem::path& path);
bool IsFolder(const std::filesystem::path& path);

// Creates the folder and any missing parents; true when it created the folder.
bool MakeFolders(const std::filesystem::path& folder, std::error_code& ec);

// Renames a file, replacing one of the new name.
void RenameFile(const std::filesystem::path& from, const std::filesystem::path& to,
                std::error_code& ec);

// Removes a file or an empty folder; one that is not there is no error.
void RemovePath(const std::filesystem::path& path, std::error_code& ec);

// Removes a folder with everything in it.
void RemoveTree(const std::filesystem::path& folder, std::error_code& ec);

// The names (UTF-8) of what the folder holds, "." and ".." left out.
std::vector<std::string> NamesIn(const std::filesystem::path& folder, std::error_code& ec);

}  // namespace quorvel
