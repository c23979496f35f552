#include "publish/remote_path.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace quorvel {

namespace {

bool IsBlank(char c) {
  return static_cast<unsigned char>(c) <= ' ';
}

std::string Upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

std::string LocalFileName(const std::string& localPath) {
  return std::filesystem::path(localPath).filename().string();
}

}  // namespace

std::string TrimBlanks(const std::string& text) {
  auto first = std::find_if_not(text.begin(), text.end(), IsBlank);
  auto last = std::find_if_not(text.rbegin(), text.rend(), IsBlank).base();
  return first < last ? std::string(first, last) : std::string();
}

std::string NormaliseRemotePath(const std::string& remotePath) {
  std::string path = remotePath;
  std::replace(path.begin(), path.end(), '/', '\\');
  path = TrimBlanks(path);
  std::string result;
  for (char c : path) {
    if (c == '\\' && !result.empty() && result.back() == '\\') continue;
    result += c;
  }
  return result;
}

std::string RemoteDirKey(const std::string& normalisedPath) {
  auto last = normalisedPath.rfind('\\');
  if (last == std::string::npos) return {};
  if (last == 0) return "\\";
  return Upper(normalisedPath.substr(0, last));
}

bool IsAutoPath(const std::string& normalisedPath) {
  return normalisedPath.compare(0, 4, "auto") == 0 &&
         (normalisedPath.size() == 4 || normalisedPath[4] == '\\');
}

std::string RemoteFileName(const std::string& remotePath, const std::string& localPath) {
  if (remotePath.compare(0, 4, "auto") == 0 && remotePath.find('.') == std::string::npos)
    return LocalFileName(localPath);
  std::string path = TrimBlanks(remotePath);
  auto last = path.find_last_of("\\/:");
  std::string name = last == std::string::npos ? path : path.substr(last + 1);
  return name.empty() ? LocalFileName(localPath) : name;
}

std::string UpperExtension(const std::string& localPath) {
  std::string name = LocalFileName(localPath);
  auto dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : Upper(name.substr(dot));
}

bool IsAsciiFile(const std::string& localPath) {
  std::string ext = UpperExtension(localPath);
  return ext == ".TXT" || ext == ".HTM" || ext == ".XML" || ext == ".HTML";
}

}  // namespace quorvel
