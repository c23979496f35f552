#include "publish/site_steps.h"

#include <algorithm>
#include <vector>

#include "convert/product.h"
#include "publish/ftp_client.h"

namespace quorvel {

namespace {

// Listings of about these sizes may have been cut by the server.
constexpr std::size_t kCommonLimits[] = {1000, 2000, 10000};
// A listing or pattern of this many names may have been cut at a limit we do
// not know; a pattern is then narrowed.
constexpr std::size_t kNarrowAt = 900;
// Passes over a folder being emptied (each may be cut by the server's limit).
constexpr int kMaxEmptyingPasses = 1000;

bool NearLimit(std::size_t count) {
  return std::any_of(std::begin(kCommonLimits), std::end(kCommonLimits),
                     [count](std::size_t limit) { return count <= limit && count + 2 >= limit; });
}

// Patterns are "prefix*".
bool Matches(const std::string& name, const std::string& pattern) {
  return name.compare(0, pattern.size() - 1, pattern, 0, pattern.size() - 1) == 0;
}

// The patterns that cover a folder's managed names and their temporary names.
std::vector<std::string> PatternsOf(const std::string& folder) {
  if (folder.empty())
    return {std::string(GuiPage) + "*", std::string(WebPage) + "*",
            std::string(GamesFolderName) + "*"};
  std::vector<std::string> patterns = {"headers.xml*", "events.xml*", "catalogue.*", "search-*"};
  for (const char* stem : {"gamedata", "catalogue"}) {
    for (char digit = '0'; digit <= '9'; ++digit)
      patterns.push_back(stem + std::string(1, digit) + "*");
  }
  return patterns;
}

// "gamedata12*" or "catalogue3*" can be narrowed by another digit (up to nine of them).
bool Narrowable(const std::string& pattern) {
  const std::string prefix = pattern.substr(0, pattern.size() - 1);
  const auto numbered = [&prefix](const std::string& stem) {
    return prefix.rfind(stem, 0) == 0 && prefix.size() > stem.size() &&
           prefix.size() < stem.size() + 9;
  };
  return (numbered("gamedata") || numbered("catalogue")) &&
         std::isdigit(static_cast<unsigned char>(prefix.back()));
}

// The managed names of the current folder, by pattern, into found. False when
// the server does not match patterns: it refuses or ignores them, or misses
// a name the plain listing showed.
bool ListByPatterns(TFtpClient& client, const std::string& folder,
                    const std::set<std::string>& listed, const std::set<std::string>& expected,
                    std::set<std::string>& found) {
  const std::vector<std::string> stems = PatternsOf(folder);
  std::vector<std::string> queue = stems;
  bool answered = false;
  while (!queue.empty()) {
    const std::string pattern = queue.back();
    queue.pop_back();
    std::vector<std::string> names;
    try {
      names = client.ListNames(pattern);
    } catch (const TFtpReplyError& error) {
      if (error.Code < 400) throw;  // nothing matches, or no patterns at all
    }
    std::set<std::string> got;
    for (const std::string& name : names) {
      if (!Matches(name, pattern)) return false;  // the pattern was ignored
      got.insert(name);
    }
    answered = answered || !got.empty();
    found.insert(got.begin(), got.end());
    const bool missing = std::any_of(
        expected.begin(), expected.end(),
        [&](const std::string& name) { return Matches(name, pattern) && got.count(name) == 0; });
    // Narrowed when its answer may be cut; a pattern that found nothing has nothing to narrow.
    if (!got.empty() && (got.size() >= kNarrowAt || NearLimit(got.size()) || missing) &&
        Narrowable(pattern)) {
      const std::string prefix = pattern.substr(0, pattern.size() - 1);
      queue.push_back(prefix + ".*");
      for (char digit = '0'; digit <= '9'; ++digit) queue.push_back(prefix + digit + "*");
    }
  }
  for (const std::string& name : listed) {
    const bool covered = std::any_of(stems.begin(), stems.end(),
                                     [&](const std::string& stem) { return Matches(name, stem); });
    if (covered && found.count(name) == 0) return false;
  }
  return answered;
}

// Lists the current folder into listing as the site's folder `folder`.
void ListFolder(TFtpClient& client, const std::string& folder,
                const std::set<std::string>& expected, SiteListing& listing) {
  std::vector<TFtpListEntry> entries = client.List();
  std::set<std::string> listed;
  for (const TFtpListEntry& entry : entries) listed.insert(entry.Name);
  // Hosts cut listings at 1,000 entries or more: a shorter one that lacks a
  // name is complete, and the name gone.
  const bool missing = std::any_of(expected.begin(), expected.end(), [&](const std::string& name) {
    return listed.count(name) == 0;
  });
  if ((NearLimit(entries.size()) || (missing && entries.size() >= kNarrowAt)) &&
      client.ListingsMayBeCut()) {
    std::set<std::string> found;
    if (ListByPatterns(client, folder, listed, expected, found)) {
      for (const std::string& name : found) {
        if (listed.count(name) == 0)
          entries.push_back(
              {name, -1, folder.empty() && (name == GamesFolderName || IsLeftoverFolder(name))});
      }
    } else {
      listing.Partial.insert(folder);
    }
  }
  for (const TFtpListEntry& entry : entries) {
    if (entry.Folder) {
      if (folder.empty()) listing.Folders.insert(entry.Name);
    } else {
      listing.Files[folder.empty() ? entry.Name : folder + "/" + entry.Name] = entry.Size;
    }
  }
}

bool FolderExists(TFtpClient& client, const std::string& folder) {
  if (!TryEnter(client, folder)) return false;
  client.ChangeDir("..");
  return true;
}

void DeleteFiles(TFtpClient& client, const std::vector<std::string>& names, const StepLog& log) {
  for (const std::string& name : names) {
    log("DELE " + name);
    try {
      client.Delete(name);
    } catch (const TFtpReplyError& error) {
      // A name the server does not have is gone already.
      if (error.Code < 500) throw;
    }
  }
}

void RemoveFolder(TFtpClient& client, const std::string& name, const StepLog& log) {
  if (!TryEnter(client, name)) return;  // not there
  for (int pass = 0;; ++pass) {
    const std::vector<TFtpListEntry> entries = client.List();  // may be cut: again until empty
    if (entries.empty()) break;
    if (pass == kMaxEmptyingPasses) throw TFtpFailure("the folder " + name + " does not empty");
    log("DELE " + std::to_string(entries.size()) + " entries of " + name);
    for (const TFtpListEntry& entry : entries) {
      if (entry.Folder) {
        RemoveFolder(client, entry.Name, log);
      } else {
        client.Delete(entry.Name);
      }
    }
  }
  client.ChangeDir("..");
  log("RMD " + name);
  client.RemoveDir(name);
}

// The games folder is retired, the staging folder takes its name: visitors
// find the old games or the new ones, whole.
void Switch(TFtpClient& client, const StepLog& log) {
  const std::string games = GamesFolderName, staging = StagingFolder(), retired = RetiredFolder();
  if (!FolderExists(client, staging) && FolderExists(client, games)) return;  // done already
  log("RENAME " + games + " " + retired);
  bool retiredOld = true;
  try {
    client.Rename(games, retired);
  } catch (const TFtpReplyError&) {
    if (FolderExists(client, games)) throw;  // the server cannot rename folders
    retiredOld = false;
  }
  log("RENAME " + staging + " " + games);
  try {
    client.Rename(staging, games);
  } catch (const TFtpReplyError&) {
    if (retiredOld) {
      try {
        client.Rename(retired, games);  // the old games back in place
      } catch (const TFtpReplyError&) {
      }
    }
    throw;
  }
}

}  // namespace

bool TryEnter(TFtpClient& client, const std::string& folder) {
  try {
    client.ChangeDir(folder);
    return true;
  } catch (const TFtpReplyError& error) {
    if (error.Code < 400) throw;
    return false;
  }
}

SiteListing ListSite(TFtpClient& client, const std::set<std::string>& expected) {
  std::set<std::string> inSite, inGames;
  for (const std::string& name : expected)
    (FolderOf(name).empty() ? inSite : inGames).insert(BaseName(name));
  SiteListing listing;
  ListFolder(client, std::string(), inSite, listing);
  // Entered whether the site folder's listing shows it or not: it may be cut.
  listing.Folders.erase(GamesFolderName);
  if (TryEnter(client, GamesFolderName)) {
    listing.Folders.insert(GamesFolderName);
    ListFolder(client, GamesFolderName, inGames, listing);
    client.ChangeDir("..");
  }
  if (!listing.Complete(std::string())) {
    for (const std::string& folder : {StagingFolder(), RetiredFolder()}) {
      if (FolderExists(client, folder)) listing.Folders.insert(folder);
    }
  }
  return listing;
}

void StoreReplacing(TFtpClient& client, const std::string& localPath, const std::string& name,
                    bool& canRename, std::string& partName, const StepLog& log) {
  if (!canRename || client.WritesWhole()) return client.Store(localPath, name);
  const std::string temporary = TemporaryName(name);
  partName = temporary;
  client.Store(localPath, temporary);
  log("RENAME " + temporary + " " + name);
  try {
    client.Rename(temporary, name);
    partName.clear();
    return;
  } catch (const TFtpReplyError&) {
  }
  try {  // some servers rename only onto a free name
    client.Delete(name);
    client.Rename(temporary, name);
    partName.clear();
    return;
  } catch (const TFtpReplyError&) {
  }
  log("The server cannot rename: files are stored in place");
  canRename = false;
  try {
    client.Delete(temporary);
  } catch (const TFtpReplyError&) {
  }
  partName.clear();
  client.Store(localPath, name);
}

void RunStep(TFtpClient& client, const SiteStep& step, const StepLog& log) {
  switch (step.Kind) {
    case SiteStepKind::DeleteFiles:
      return DeleteFiles(client, step.Names, log);
    case SiteStepKind::RemoveFolder:
      for (const std::string& folder : step.Names) RemoveFolder(client, folder, log);
      return;
    case SiteStepKind::Switch:
      return Switch(client, log);
    case SiteStepKind::Store:
      throw TFtpFailure("a store is not a step of its own");
  }
}

}  // namespace quorvel
