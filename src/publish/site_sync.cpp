/*
 * Publishes a site folder through one connected client, step by step on the caller's thread.
 * EnterRemoteFolder first walks the client to the destination folder. UploadSiteChanges then scans
 * the local site, lists the server, plans with PlanUpload and saves the plan's journal before
 * anything changes. It runs each step in the folder the step names, with SiteCursor moving the
 * client and making a missing folder. ApplyStep folds each finished step into held, which is saved
 * after a failure and at the end, so the manifest follows the last step that completed.
 */
#include "publish/site_sync.h"

#include <vector>

#include "convert/product.h"
#include "publish/ftp_client.h"
#include "publish/site_steps.h"

namespace fs = std::filesystem;

namespace quorvel {

namespace {

// Server replies get their numeric code in front, as in "550 " plus the text. Other failures give
// their text alone.
std::string Describe(const std::exception& failure) {
  if (const auto* reply = dynamic_cast<const TFtpReplyError*>(&failure)) {
    return std::to_string(reply->Code) + " " + reply->what();
  }
  return failure.what();
}

// Makes the folder only when entering it is refused. A failing MakeDir or ChangeDir throws to the
// caller.
void EnterOrMake(TFtpClient& client, const std::string& folder) {
  if (TryEnter(client, folder)) return;
  client.MakeDir(folder);
  client.ChangeDir(folder);
}

// Moves between the site folder and the folders in it as the steps require.
class SiteCursor {
 public:
  explicit SiteCursor(TFtpClient& client) : client_(client) {}
  // Moves at most one level out and one in, since step folders are "" or a folder of the site
  // folder. folder_ is cleared between the two moves, so a failed entry leaves the cursor
  // recording the site folder, where ".." put the client.
  void GoTo(const std::string& folder) {
    if (folder == folder_) return;
    if (!folder_.empty()) client_.ChangeDir("..");
    folder_.clear();
    if (!folder.empty()) EnterOrMake(client_, folder);
    folder_ = folder;
  }

 private:
  TFtpClient& client_;
  std::string folder_;  // "" is the site folder
};

}  // namespace

bool EnterRemoteFolder(TFtpClient& client, const std::string& remoteDir, std::string& error) {
  std::vector<std::string> parts;
  std::string part;
  // The appended "/" flushes the last segment. Doubled or trailing separators give empty segments,
  // which are skipped: "/www//site/" yields www and site.
  for (const char c : remoteDir + "/") {
    if (c != '/' && c != '\\') {
      part += c;
    } else if (!part.empty()) {
      parts.push_back(part);
      part.clear();
    }
  }
  try {
    if (!remoteDir.empty() && (remoteDir[0] == '/' || remoteDir[0] == '\\')) client.ChangeDir("/");
    for (std::size_t i = 0; i < parts.size(); ++i) {
      if (parts[i] == "." || parts[i] == "..") {
        error = "the remote folder " + remoteDir + " may not hold \".\" or \"..\"";
        return false;
      }
      // "auto" counts only as the first segment. Its own name is tried first, so an existing
      // folder named auto wins. The continue skips EnterOrMake, so no web root is ever made.
      if (i == 0 && parts[i] == "auto") {
        bool found = false;
        for (const char* root : {"auto", "www", "public_html", "htdocs", "httpdocs"}) {
          if ((found = TryEnter(client, root))) break;
        }
        if (!found) {
          error =
              "no web root found (tried auto, www, public_html, htdocs, httpdocs); name the "
              "folder with --dir";
          return false;
        }
        continue;
      }
      EnterOrMake(client, parts[i]);
    }
  } catch (const std::exception& failure) {
    error = "cannot enter the remote folder " + remoteDir + ": " + Describe(failure);
    return false;
  }
  return true;
}

bool UploadSiteChanges(TFtpClient& client, const fs::path& siteFolder, const fs::path& manifestFile,
                       SiteUploadResult& result, std::string& error) {
  // Reset first, so a call that fails early reports zero counts.
  result = SiteUploadResult{};
  SiteManifest site;
  if (!ScanSite(siteFolder, site, error)) return false;

  SiteManifest remembered;
  // A missing or damaged manifest reaches PlanUpload as null, which makes the upload full.
  const bool known = LoadManifest(manifestFile, remembered);
  SiteListing listing;
  try {
    listing = ListSite(client, ExpectedNames(remembered));
  } catch (const std::exception& failure) {
    // A connection gone stale: nothing has changed, the manifest stays as true as it was.
    error = "cannot list the site folder: " + Describe(failure);
    return false;
  }
  const SitePlan plan =
      PlanUpload(site, known ? &remembered : nullptr, listing, !client.WritesWhole());
  result.Full = plan.Full;
  result.Switch = plan.Switch;
  SiteManifest held = plan.Journal, staged;
  // Written before the first step, so a run killed midway leaves every name it may touch marked
  // pending.
  if (!SaveManifest(manifestFile, held)) {
    error = "cannot write " + manifestFile.string();
    return false;
  }
  SiteCursor cursor(client);
  std::string step;
  // Shared by all stores: once StoreReplacing finds that the server cannot rename, the remaining
  // files are stored in place.
  bool canRename = true;
  std::string partName;
  const StepLog quiet = [](const std::string&) {};
  try {
    for (const SiteStep& each : plan.Steps) {
      cursor.GoTo(each.Folder);
      if (each.Kind == SiteStepKind::Store) {
        const std::string& name = each.Names.front();
        step = "store " + name;
        StoreReplacing(client, (siteFolder / fs::path(name)).string(), BaseName(name), canRename,
                       partName, quiet);
        ++result.FilesSent;
        result.BytesSent += site.at(name).Size;
      } else {
        step = each.Kind == SiteStepKind::DeleteFiles
                   ? "delete files of the folder \"" + each.Folder + "\""
               : each.Kind == SiteStepKind::Switch ? std::string("switch to the new games folder")
                                                   : "remove the folder " + each.Names.front();
        RunStep(client, each, quiet);
        // Deleted leftovers are not counted. The site name is rebuilt with "/", so
        // "gamedata3.xml.part" in the games folder counts as a leftover.
        if (each.Kind == SiteStepKind::DeleteFiles) {
          for (const std::string& name : each.Names)
            result.FilesDeleted +=
                !IsLeftover(each.Folder.empty() ? name : each.Folder + "/" + name);
        }
      }
      // Applied only after the step returned, so held never records a step that threw.
      ApplyStep(each, site, held, staged);
    }
    // Returns the client to the site folder where it started.
    cursor.GoTo("");
  } catch (const std::exception& failure) {
    error = "cannot " + step + ": " + Describe(failure);
    // The result of this save is ignored; the step's failure is the error reported.
    SaveManifest(manifestFile, held);  // what is known to be there
    return false;
  }
  if (!SaveManifest(manifestFile, held)) {
    error = "cannot write " + manifestFile.string();
    return false;
  }
  return true;
}

}  // namespace quorvel
