// The path rules of the upload steps, apart from any connection: remote paths
// use "\" and "/" as separators; local paths use the platform's own.
#pragma once

#include <cstdint>
#include <string>

namespace quorvel {

// Every "/" becomes "\", blanks and control characters are trimmed from both
// ends, and runs of "\" shrink to one.
std::string NormaliseRemotePath(const std::string& remotePath);

// The directory part of a normalised path, upper-cased: before its last "\",
// "\" when that is the first character, empty without any "\".
std::string RemoteDirKey(const std::string& normalisedPath);

// Whether a normalised path asks for the web root: "auto" alone or "auto\...".
bool IsAutoPath(const std::string& normalisedPath);

// The name a file is stored under: the last part of the remote path (after its
// last "\", "/" or ":", blanks trimmed), or the local file's name when the remote path is an
// "auto" path without any "." or names no file.
std::string RemoteFileName(const std::string& remotePath, const std::string& localPath);

// The local file's extension from its last ".", dot included, upper-cased;
// empty without one.
std::string UpperExtension(const std::string& localPath);

// .TXT, .HTM, .XML and .HTML files go in ASCII mode, the rest in binary.
bool IsAsciiFile(const std::string& localPath);

// Why the names of a job cannot go to the server, empty when they can: every
// folder of the normalised remote path and (with fileToo) the name the file is
// stored under must be free of control characters and must not be "." or
// ".."; the file name must not hold a separator either.
std::string RefusedName(const std::string& remotePath, const std::string& localPath, bool fileToo);

// Trims blanks and control characters (anything up to and including " ").
std::string TrimBlanks(const std::string& text);

// "host", "host:port", "[v6]" or "[v6]:port" into its parts; defaultPort when
// none is given.
void SplitHost(const std::string& hostName, std::uint16_t defaultPort, std::string& host,
               std::uint16_t& port);

}  // namespace quorvel
