/*
 * Implements the remote path rules: NormaliseRemotePath turns any mix of separators into single
 * backslashes, and the other helpers work on that form or on the raw path. RefusedName walks each
 * folder of the normalised path, then checks the file name RemoteFileName picks, and returns a
 * readable reason built with Shown. SplitHost separates an optional port from a host name,
 * handling bracketed and bare IPv6 addresses. The functions keep no state.
 */
#include "publish/remote_path.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace quorvel {

namespace {

bool IsBlank(char c) {
  // Every byte up to and including space counts as blank, so tabs, newlines and other control
  // characters are trimmed too. The cast keeps bytes above 127 from counting as negative.
  return static_cast<unsigned char>(c) <= ' ';
}

std::string Upper(std::string text) {
  // Casting to unsigned char before std::toupper avoids undefined behaviour for bytes above 127.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

std::string LocalFileName(const std::string& localPath) {
  // Uses the platform's path rules, so on POSIX a backslash in a local path is part of the name.
  return std::filesystem::path(localPath).filename().string();
}

bool HasControlCharacter(const std::string& name) {
  return std::any_of(name.begin(), name.end(), [](char c) {
    // DEL (0x7f) counts as a control character along with 0x00 to 0x1f.
    return static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) == 0x7f;
  });
}

// The name as an event may show it: control characters as \xNN.
std::string Shown(const std::string& name) {
  std::string shown;
  for (char c : name) {
    auto byte = static_cast<unsigned char>(c);
    // A tab (0x09), for example, is shown as \x09, and the whole name is wrapped in double quotes.
    if (byte < 0x20 || byte == 0x7f) {
      static const char* hex = "0123456789ABCDEF";
      shown += "\\x";
      shown += hex[byte >> 4];
      shown += hex[byte & 15];
    } else {
      shown += c;
    }
  }
  return "\"" + shown + "\"";
}

}  // namespace

std::string RefusedName(const std::string& remotePath, const std::string& localPath, bool fileToo) {
  const std::string path = NormaliseRemotePath(remotePath);
  // A leading "\" marks a path from the root and is skipped, so it does not yield an empty first
  // folder.
  std::size_t start = path.empty() || path.front() != '\\' ? 0 : 1;
  // Only parts followed by a "\" count as folders. The text after the last one is the file part,
  // checked below only when fileToo is set.
  for (auto end = path.find('\\', start); end != std::string::npos;
       start = end + 1, end = path.find('\\', start)) {
    const std::string folder = path.substr(start, end - start);
    if (HasControlCharacter(folder))
      return "the folder " + Shown(folder) + " holds a control character";
    if (folder == "." || folder == "..")
      return "the folder " + Shown(folder) + " leaves the remote directory";
  }
  if (!fileToo) return {};
  // When the remote path names no file, the name comes from the local file, so it is checked here
  // as well.
  const std::string name = RemoteFileName(remotePath, localPath);
  if (HasControlCharacter(name))
    return "the file name " + Shown(name) + " holds a control character";
  if (name.find_first_of("/\\") != std::string::npos)
    return "the file name " + Shown(name) + " holds a folder separator";
  if (name.empty() || name == "." || name == "..")
    return "the file name " + Shown(name) + " names no file";
  return {};
}

std::string TrimBlanks(const std::string& text) {
  auto first = std::find_if_not(text.begin(), text.end(), IsBlank);
  auto last = std::find_if_not(text.rbegin(), text.rend(), IsBlank).base();
  // When every character is blank, first lands past last and an empty string is returned.
  return first < last ? std::string(first, last) : std::string();
}

std::string NormaliseRemotePath(const std::string& remotePath) {
  std::string path = remotePath;
  std::replace(path.begin(), path.end(), '/', '\\');
  // Trimming runs after the slash swap, so a trailing "/" survives as "\". For example, " /a//b/ "
  // becomes "\a\b\".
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
  // A path with no folder part, such as "index.htm", has an empty key.
  if (last == std::string::npos) return {};
  // "\file" gives "\", and "\a\b\c.htm" gives "\A\B".
  if (last == 0) return "\\";
  return Upper(normalisedPath.substr(0, last));
}

bool IsAutoPath(const std::string& normalisedPath) {
  // The match is case-sensitive, so "AUTO" is not an auto path. "autos" is not one either, since
  // the fifth character must be "\" or the end.
  return normalisedPath.compare(0, 4, "auto") == 0 &&
         (normalisedPath.size() == 4 || normalisedPath[4] == '\\');
}

std::string RemoteFileName(const std::string& remotePath, const std::string& localPath) {
  // Tested on the raw path. Any text starting with "auto" and holding no "." takes the local name:
  // "auto\dir" stores under the local file's name, while "auto\x.htm" stores as "x.htm".
  if (remotePath.compare(0, 4, "auto") == 0 && remotePath.find('.') == std::string::npos)
    return LocalFileName(localPath);
  std::string path = TrimBlanks(remotePath);
  // ":" also ends a folder part, so "c:name" gives "name". A trailing separator leaves an empty
  // name, which falls back to the local file name.
  auto last = path.find_last_of("\\/:");
  std::string name = last == std::string::npos ? path : path.substr(last + 1);
  return name.empty() ? LocalFileName(localPath) : name;
}

std::string UpperExtension(const std::string& localPath) {
  std::string name = LocalFileName(localPath);
  auto dot = name.rfind('.');
  // Only the part from the last "." of the file name counts, so "a.tar.gz" gives ".GZ" and a dot
  // in a folder name is ignored.
  return dot == std::string::npos ? std::string() : Upper(name.substr(dot));
}

bool IsAsciiFile(const std::string& localPath) {
  std::string ext = UpperExtension(localPath);
  // Compared upper-cased, so ".html" and ".Html" both match.
  return ext == ".TXT" || ext == ".HTM" || ext == ".XML" || ext == ".HTML";
}

void SplitHost(const std::string& hostName, std::uint16_t defaultPort, std::string& host,
               std::uint16_t& port) {
  host = hostName;
  port = defaultPort;
  // The defaults are set first, so every early return leaves host as given and port at
  // defaultPort.
  const bool bracketed = !hostName.empty() && hostName.front() == '[';
  // For example, "[::1]" gives host "::1" with the default port.
  if (bracketed && hostName.back() == ']') {  // "[v6]" alone
    host = hostName.substr(1, hostName.size() - 2);
    return;
  }
  auto colon = hostName.rfind(':');
  if (colon == std::string::npos) return;
  // For example, "::1" stays whole and keeps the default port.
  if (!bracketed && hostName.find(':') != colon) return;  // a bare IPv6 address
  std::string digits = hostName.substr(colon + 1);
  // At most five digits keeps std::stoul from throwing on overflow. A malformed port leaves the
  // whole text as the host, so "host:ftp" stays "host:ftp".
  if (digits.empty() || digits.size() > 5 ||
      digits.find_first_not_of("0123456789") != std::string::npos)
    return;
  unsigned long value = std::stoul(digits);
  // Port 0 and values above 65535 are rejected the same way.
  if (value == 0 || value > 65535) return;
  port = static_cast<std::uint16_t>(value);
  host = hostName.substr(0, colon);
  // "[::1]:2121" gives host "::1" and port 2121; the brackets come off only after the port is
  // split off.
  if (bracketed && host.size() >= 2 && host.back() == ']') host = host.substr(1, host.size() - 2);
}

}  // namespace quorvel
