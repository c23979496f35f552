#pragma once
// What a destination holds of a published site, and what an upload must do
// there. A site is the pages beside a games folder:
//
//   vyr_quorvel.htm, quorvel_gui.html, vyr_quorvel_games/headers.xml,
//   vyr_quorvel_games/gamedata0.xml, ...
//
// named here by their path below the site's folder with "/". A manifest maps
// those names to size and SHA-256; one is kept on this machine per destination
// (host, user, folder) for what was last stored there, so that the next upload
// sends only new and changed files, and deletes stale ones by name even where
// the server's listing is cut short. An upload first marks what it is about to
// change as pending in the manifest, so that a run killed midway leaves a
// manifest that still tells what may be on the server.
//
// Every upload goes the same way, whoever carries it out (the engine's jobs,
// or a live cycle on one connection): PlanUpload turns the local site, the
// manifest and a listing of the server into steps, in this order:
//   1. the leftovers of earlier runs go (temporary files, staging folders);
//   2. game data files by number, then headers.xml;
//   3. when the games-per-file figure changes (or the server's is unknown), the
//      games of step 2 went into a staging folder, which now replaces the games
//      folder whole (two renames), so the catalogue never points into files
//      that hold other games;
//   4. the pages;
//   5. stale files are deleted, and a replaced games folder is removed.
// Each file is stored under TemporaryName(name) and renamed into place.

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace quorvel {

struct SiteFileState {
  std::int64_t Size = 0;  // -1: pending, what the server holds under the name is unknown
  std::string Sha256;     // lower-case hex; empty when pending
  // headers.xml only: its games-per-file figure; 0 for other files, -1 when
  // not known (a manifest written before the figure was recorded).
  int GamesPerFile = 0;
  bool Pending() const { return Size < 0; }
  bool operator==(const SiteFileState& other) const {
    return Size == other.Size && Sha256 == other.Sha256;
  }
};

using SiteManifest = std::map<std::string, SiteFileState>;

// The names an upload works with on the server.
std::string TemporaryName(const std::string& fileName);  // "name.part"
std::string StagingFolder();                             // "vyr_quorvel_games.part"
std::string RetiredFolder();                             // "vyr_quorvel_games.old.part"

// Whether a site name is one an upload manages on the server (and may
// delete): a page, the catalogue or a game data file.
bool ManagedName(const std::string& name);
// Whether a site name is a temporary file an upload left: a managed name with
// ".part" (also the hidden ".name.part" and ".name.part.part" of earlier
// versions' SFTP uploads); or (IsLeftoverFolder) a staging or replaced games
// folder.
bool IsLeftover(const std::string& name);
bool IsLeftoverFolder(const std::string& name);

// What the server holds of the site, as far as it could be listed.
struct SiteListing {
  std::map<std::string, std::int64_t> Files;  // site names; size -1 when the server did not say
  std::set<std::string> Folders;  // folders of the site folder: the games folder, staging ones
  // Folders ("" for the site folder, else the games folder's name) whose
  // listing may lack entries: cut by a server's limit, and not made whole by
  // name patterns. A name missing there is no sign that the server lacks it.
  std::set<std::string> Partial;
  // Nothing could be listed: every folder is partial.
  static SiteListing Unknown();
  bool Complete(const std::string& folder) const { return Partial.count(folder) == 0; }
};

// The files of a site folder as a manifest: the two pages and the games
// folder's headers.xml and gamedata<N>.xml, those present. Returns false with
// the file's name when one cannot be read.
bool ScanSite(const std::filesystem::path& siteFolder, SiteManifest& manifest, std::string& error);

// The size and SHA-256 of one local file (and, for headers.xml, its
// games-per-file figure); false when it cannot be read.
bool HashFile(const std::filesystem::path& file, SiteFileState& state);

// One step of an upload. Store steps name one site file; the others work in
// Folder ("" is the site folder).
enum class SiteStepKind : std::uint8_t {
  DeleteFiles,   // Names: files of Folder; one the server lacks counts as gone
  RemoveFolder,  // Names: folders of Folder, removed with their content; absent ones are done
  Store,         // Names: the site name of the file; Folder: where it goes
  Switch,        // the games folder is retired and the staging folder takes its name
};

struct SiteStep {
  SiteStepKind Kind = SiteStepKind::Store;
  std::string Folder;
  std::vector<std::string> Names;
};

struct SitePlan {
  bool Full = false;                // no usable manifest: every file is sent
  bool Switch = false;              // the games go through the staging folder
  std::vector<std::string> Send;    // site names, in the order stored
  std::vector<std::string> Delete;  // managed names the server may have and the site has not
  std::vector<SiteStep> Steps;      // everything, in order
  // The manifest to write before the first step: what was known, with every
  // name the steps may change marked pending.
  SiteManifest Journal;
};

// What to send and delete. site: the files to publish (ScanSite); remembered:
// the manifest of the last upload to the destination (null when there is
// none); listing: what the server holds now. A manifest is not used when the
// server shows a managed file it does not know or at another size, or lacks
// one it names where the listing is complete.
// stage: the destination can rename folders; where it cannot (object
// storage), a changed games-per-file figure overwrites the games in place,
// game files before the catalogue, instead of going through a staging folder.
SitePlan PlanUpload(const SiteManifest& site, const SiteManifest* remembered,
                    const SiteListing& listing, bool stage = true);

// The manifest after a step was carried out: what the server holds now.
// staged collects what went into the staging folder until the switch.
void ApplyStep(const SiteStep& step, const SiteManifest& site, SiteManifest& held,
               SiteManifest& staged);

// The names a listing should find: those the manifest records as stored.
std::set<std::string> ExpectedNames(const SiteManifest& remembered);

// The folder of a site name ("" or the games folder) and its name there.
std::string FolderOf(const std::string& name);
std::string BaseName(const std::string& name);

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
