#pragma once
// Change-only publication of a site folder (pages + games folder, see
// site_manifest.h) through a connected TFtpClient, a server or a local folder
// alike, on the caller's thread: the plan of site_manifest.h carried out with
// the steps of site_steps.h, one after the other. Every step is a blocking
// client call bounded by the client's time-out.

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
  bool Full = false;    // no usable manifest: every file was sent
  bool Switch = false;  // the games folder was replaced whole
};

// Enters the remote folder from the login folder: segments split at "/" or
// "\"; a leading "/" starts at the root; a first segment "auto" is the first
// of auto, www, public_html, htdocs, httpdocs that exists; missing folders are
// made. Returns false with the reason.
bool EnterRemoteFolder(TFtpClient& client, const std::string& remoteDir, std::string& error);

// Brings the client's current folder to the site: lists it (ListSite), plans
// against the manifest file, writes the plan's journal into it, carries out
// the steps and rewrites the manifest with what the server holds afterwards,
// after a failure too. Returns false with the reason at the first failed step.
bool UploadSiteChanges(TFtpClient& client, const std::filesystem::path& siteFolder,
                       const std::filesystem::path& manifestFile, SiteUploadResult& result,
                       std::string& error);

}  // namespace quorvel
