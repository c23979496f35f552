#include "publish/site_sync.h"

#include <vector>

#include "convert/product.h"
#include "publish/ftp_client.h"

namespace fs = std::filesystem;

namespace quorvel {

namespace {

std::string Describe(const std::exception& failure) {
  if (const auto* reply = dynamic_cast<const TFtpReplyError*>(&failure)) {
    return std::to_string(reply->Code) + " " + reply->what();
  }
  return failure.what();
}

bool TryEnter(TFtpClient& client, const std::string& folder) {
  try {
    client.ChangeDir(folder);
    return true;
  } catch (const TFtpReplyError&) {
    return false;
  }
}

void EnterOrMake(TFtpClient& client, const std::string& folder) {
  if (TryEnter(client, folder)) return;
  client.MakeDir(folder);
  client.ChangeDir(folder);
}

// Where a site name lives: in the games folder or beside it.
bool InGamesFolder(const std::string& name) {
  return name.rfind(std::string(GamesFolderName) + "/", 0) == 0;
}

std::string BaseName(const std::string& name) {
  return InGamesFolder(name) ? name.substr(std::string(GamesFolderName).size() + 1) : name;
}

// Moves between the site folder and its games folder as the names require.
class SiteCursor {
 public:
  explicit SiteCursor(TFtpClient& client) : client_(client) {}
  void GoTo(const std::string& name) {
    const bool games = InGamesFolder(name);
    if (games == inGames_) return;
    if (games) {
      EnterOrMake(client_, GamesFolderName);
    } else {
      client_.ChangeDir("..");
    }
    inGames_ = games;
  }

 private:
  TFtpClient& client_;
  bool inGames_ = false;
};

}  // namespace

bool EnterRemoteFolder(TFtpClient& client, const std::string& remoteDir, std::string& error) {
  std::vector<std::string> parts;
  std::string part;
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

SiteListing ListSite(TFtpClient& client) {
  SiteListing listing;
  for (const auto& entry : client.List()) listing[entry.Name] = entry.Size;
  if (TryEnter(client, GamesFolderName)) {
    for (const auto& entry : client.List()) {
      listing[std::string(GamesFolderName) + "/" + entry.Name] = entry.Size;
    }
    client.ChangeDir("..");
  }
  return listing;
}

bool UploadSiteChanges(TFtpClient& client, const fs::path& siteFolder, const fs::path& manifestFile,
                       SiteUploadResult& result, std::string& error) {
  result = SiteUploadResult{};
  SiteManifest site;
  if (!ScanSite(siteFolder, site, error)) return false;

  SiteManifest remembered;
  const bool known = LoadManifest(manifestFile, remembered);
  SiteManifest held;  // what the server holds, kept up to date step by step
  SiteCursor cursor(client);
  std::string step;
  bool planned = false;  // before, nothing has changed on the server
  try {
    step = "list the site folder";
    const SiteListing listing = ListSite(client);
    const SitePlan plan = PlanUpload(site, known ? &remembered : nullptr, listing);
    planned = true;
    result.Full = plan.Full;
    if (!plan.Full) held = remembered;

    for (const std::string& name : plan.Send) {
      step = "store " + name;
      cursor.GoTo(name);
      const std::string base = BaseName(name);
      const std::string temporary = TemporaryName(base);
      held.erase(name);  // unknown from the first byte on
      client.Store((siteFolder / fs::path(name)).string(), temporary);
      client.Rename(temporary, base);
      held[name] = site.at(name);
      ++result.FilesSent;
      result.BytesSent += site.at(name).Size;
    }
    for (const std::string& name : plan.Delete) {
      step = "delete " + name;
      cursor.GoTo(name);
      client.Delete(BaseName(name));
      held.erase(name);
      ++result.FilesDeleted;
    }
    cursor.GoTo("");
  } catch (const std::exception& failure) {
    error = "cannot " + step + ": " + Describe(failure);
    // What is known to be there; a full listing check corrects the rest next
    // time. A failure before the plan (a connection gone stale) leaves the
    // manifest as true as it was.
    if (planned) SaveManifest(manifestFile, held);
    return false;
  }
  if (!SaveManifest(manifestFile, held)) {
    error = "cannot write " + manifestFile.string();
    return false;
  }
  return true;
}

}  // namespace quorvel
