#pragma once
// Change-only publication of a site folder (pages + games folder, see
// site_manifest.h) through a connected TFtpClient, a server or a local folder
// alike. Runs on the caller's thread; every step is a blocking client call
// bounded by the client's time-out.

#include <cstdint>
#include <filesystem>
#include <string>

#include "publish/site_manifest.h"

class TFtpClient;

namespace quorvel {

struct SiteUploadResult {
  int FilesSent = 0;
  std::int64_t BytesSent = 0;
  int FilesDeleted = 0;
  bool Full = false;  // no usable manifest: every file was sent
};

// Enters the remote folder from the login folder: segments split at "/" or
// "\"; a leading "/" starts at the root; a first segment "auto" is the first
// of auto, www, public_html, htdocs, httpdocs that exists; missing folders are
// made. Returns false with the reason.
bool EnterRemoteFolder(TFtpClient& client, const std::string& remoteDir, std::string& error);

// What the client's current folder and its games folder hold, as site names
// (site_manifest.h); a missing games folder holds nothing. The current folder
// is the same afterwards. Throws the client's failures.
SiteListing ListSite(TFtpClient& client);

// Brings the client's current folder to the site: lists it and its games
// folder, plans against the manifest file (site_manifest.h), stores each file
// to send under a temporary name and renames it into place (game data files,
// then headers.xml, then the pages), then deletes what the site no longer has.
// The manifest file is rewritten with what the server holds afterwards, after
// a failure too. Returns false with the reason at the first failed step.
bool UploadSiteChanges(TFtpClient& client, const std::filesystem::path& siteFolder,
                       const std::filesystem::path& manifestFile, SiteUploadResult& result,
                       std::string& error);

}  // namespace quorvel
