#pragma once
// What a destination holds of a published site, and what an upload must change
// there. A site is the pages beside a games folder:
//
//   vyr_quorvel.htm, quorvel_gui.html, vyr_quorvel_games/headers.xml,
//   vyr_quorvel_games/gamedata0.xml, ...
//
// named here by their path below the site's folder with "/". A manifest maps
// those names to size and SHA-256; one is kept on this machine per destination
// (host, user, folder) for what was last stored there, so that the next upload
// sends only new and changed files. The plan is pure: the caller lists the
// server and carries it out.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace quorvel {

struct SiteFileState {
  std::int64_t Size = 0;
  std::string Sha256;  // lower-case hex
  bool operator==(const SiteFileState& other) const {
    return Size == other.Size && Sha256 == other.Sha256;
  }
};

using SiteManifest = std::map<std::string, SiteFileState>;

// A file the server listed: its size, -1 when the server does not say.
using SiteListing = std::map<std::string, std::int64_t>;

// The files of a site folder as a manifest: the two pages and the games
// folder's headers.xml and gamedata<N>.xml, those present. Returns false with
// the file's name when one cannot be read.
bool ScanSite(const std::filesystem::path& siteFolder, SiteManifest& manifest, std::string& error);

// The size and SHA-256 of one local file; false when it cannot be read.
bool HashFile(const std::filesystem::path& file, SiteFileState& state);

// Whether a name is one an upload manages on the server (and may delete): a
// page, the catalogue, a game data file, or a temporary name of an upload.
bool ManagedName(const std::string& name);

// The temporary name a file is stored under before it is renamed into place.
std::string TemporaryName(const std::string& fileName);

struct SitePlan {
  bool Full = false;                // everything is sent: no usable manifest
  std::vector<std::string> Send;    // game data files, headers.xml, then the pages
  std::vector<std::string> Delete;  // managed names the server has and the site has not
};

// What to send and delete. remembered is the manifest of the last upload to
// the destination (null when there is none); listing what the server holds of
// the managed names now. A manifest that disagrees with the listing (a name
// missing on either side, or a size that differs) is not used.
SitePlan PlanUpload(const SiteManifest& site, const SiteManifest* remembered,
                    const SiteListing& listing);

// The manifest file of a destination inside stateFolder: one file per host,
// user and remote folder, its name a hash of the three.
std::filesystem::path ManifestFile(const std::filesystem::path& stateFolder,
                                   const std::string& host, const std::string& user,
                                   const std::string& folder);
// Reading fails (false) on a missing or damaged file; writing goes through a
// temporary file and a rename.
bool LoadManifest(const std::filesystem::path& file, SiteManifest& manifest);
bool SaveManifest(const std::filesystem::path& file, const SiteManifest& manifest);

}  // namespace quorvel
