/*
 * Keeps a record of a site's managed files (two pages plus the numbered game data, catalogue
 * pages, search shards, events, index and headers.xml of the games folder), each with its size,
 * SHA-256 and, for headers.xml, its games-per-file figure. ScanSite hashes the local copy into a
 * manifest. PlanUpload compares it with the remembered manifest and the server listing, and
 * returns ordered steps plus a journal in which every name the steps may touch is pending.
 * ApplyStep replays each finished step onto a held manifest so progress can be saved. LoadManifest
 * and SaveManifest keep a manifest as text lines under a versioned header.
 */
#include "publish/site_manifest.h"

#include <QCryptographicHash>
#include <QFile>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string_view>

#include "convert/product.h"

namespace fs = std::filesystem;

namespace quorvel {

namespace {

constexpr const char* kManifestHeader = "quorvel-site-manifest 2";
// Lines under this header carry no figure, so LoadManifest marks the catalogue's figure as unknown
// (-1).
constexpr const char* kFirstManifestHeader = "quorvel-site-manifest 1";  // without the figure
// Appended to a name while it is in transit. It also forms the staging and retired folder names,
// so every leftover of an interrupted run ends in it.
constexpr std::string_view kTemporarySuffix = ".part";
constexpr const char* kCatalogue = "headers.xml";
// The catalogue in pages beside it: its index, events and pages catalogue<k>.xml.
constexpr const char* kCatalogueIndex = "catalogue.xml";
constexpr const char* kCatalogueEvents = "events.xml";

// Games("") gives the folder prefix with its slash, which InGames and BaseName test and strip.
std::string Games(const std::string& name) {
  return std::string(GamesFolderName) + "/" + name;
}

bool InGames(const std::string& name) {
  // rfind from position 0 matches only at the start, so this is a prefix test.
  return name.rfind(Games(""), 0) == 0;
}

bool EndsWith(const std::string& text, std::string_view tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The number of a file of the games folder named head<digits>.xml, -1 for
// any other name.
long NumberedName(const std::string& name, const char* stem) {
  // The size test demands at least one digit between head and ".xml". For example, gamedata12.xml
  // in the games folder gives 12, while gamedata.xml and gamedata1a.xml give -1.
  const std::string head = Games(stem);
  constexpr std::string_view kTail = ".xml";
  if (name.size() <= head.size() + kTail.size() || name.rfind(head, 0) != 0 ||
      !EndsWith(name, kTail)) {
    return -1;
  }
  const std::string digits = name.substr(head.size(), name.size() - head.size() - kTail.size());
  // At most nine digits keeps std::stol in range. Leading zeros are accepted, so gamedata07.xml
  // and gamedata7.xml share the number 7.
  if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) return -1;
  return std::stol(digits);
}

long GameDataNumber(const std::string& name) {
  return NumberedName(name, "gamedata");
}

// A page of the catalogue in pages (catalogue<k>.xml).
long CataloguePageNumber(const std::string& name) {
  return NumberedName(name, "catalogue");
}

// A shard of the catalogue's search index: search-<one or two of a-z 0-9 _>.xml.
bool IsSearchShard(const std::string& name) {
  const std::string head = Games("search-");
  constexpr std::string_view kTail = ".xml";
  if (name.rfind(head, 0) != 0 || !EndsWith(name, kTail)) return false;
  const std::string key = name.substr(head.size(), name.size() - head.size() - kTail.size());
  return !key.empty() && key.size() <= 2 &&
         key.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") == std::string::npos;
}

// Sending order: game data files by number, the catalogue's pages by number,
// its events and search shards, its index, headers.xml, then the pages of the site: each file
// names only files sent before it.
bool SendsBefore(const std::string& a, const std::string& b) {
  // Ranks 0 to 4 are all games folder names, so every such name sorts before any rank-5 name.
  auto rank = [](const std::string& name) {
    if (GameDataNumber(name) >= 0) return 0;
    if (CataloguePageNumber(name) >= 0) return 1;
    if (name == Games(kCatalogueEvents) || IsSearchShard(name)) return 2;
    if (name == Games(kCatalogueIndex)) return 3;
    if (name == Games(kCatalogue)) return 4;
    return 5;
  };
  if (rank(a) != rank(b)) return rank(a) < rank(b);
  // Numeric rather than text order, so gamedata2.xml goes before gamedata10.xml.
  if (rank(a) == 0) return GameDataNumber(a) < GameDataNumber(b);
  if (rank(a) == 1) return CataloguePageNumber(a) < CataloguePageNumber(b);
  // Ranks 2 and 5 fall back to plain string order.
  return a < b;
}

// The figure in `<chessgames gamesperfile="N">` at the head of a catalogue; 0 without one.
int GamesPerFileOf(const QByteArray& head) {
  // Only the first occurrence is read. HashFile passes only the first 512 bytes.
  static const QByteArray kAttribute("gamesperfile=\"");
  const auto at = head.indexOf(kAttribute);
  if (at < 0) return 0;
  int figure = 0;
  // The figure counts only if a closing quote follows the digits. gamesperfile="250" gives 250. A
  // non-digit, a head cut off before the quote, or a figure reaching a million gives 0.
  for (auto i = at + kAttribute.size(); i < head.size() && figure < 1000000; ++i) {
    if (head[i] < '0' || head[i] > '9') return head[i] == '"' ? figure : 0;
    figure = figure * 10 + (head[i] - '0');
  }
  return 0;
}

SiteFileState PendingState(int gamesPerFile = 0) {
  SiteFileState state;
  // The journal uses size -1 for a name a step may change, and SaveManifest writes such an entry
  // with the hash "-".
  state.Size = -1;
  state.GamesPerFile = gamesPerFile;
  return state;
}

}  // namespace

std::string TemporaryName(const std::string& fileName) {
  return fileName + std::string(kTemporarySuffix);
}

std::string StagingFolder() {
  // The games folder name plus ".part", where games are stored when the layout switches.
  return TemporaryName(GamesFolderName);
}

std::string RetiredFolder() {
  // The games folder name plus ".old.part", which is removed by the plan's last step.
  return TemporaryName(std::string(GamesFolderName) + ".old");
}

std::string FolderOf(const std::string& name) {
  // Only two folders exist here: the site root (empty string) and the games folder.
  return InGames(name) ? std::string(GamesFolderName) : std::string();
}

std::string BaseName(const std::string& name) {
  return InGames(name) ? name.substr(Games("").size()) : name;
}

// Only these names are sent, deleted or checked against the listing. Any other file on the server
// is left alone.
bool ManagedName(const std::string& name) {
  return name == GuiPage || name == WebPage || name == Games(kCatalogue) ||
         name == Games(kCatalogueIndex) || name == Games(kCatalogueEvents) ||
         GameDataNumber(name) >= 0 || CataloguePageNumber(name) >= 0 || IsSearchShard(name);
}

bool IsLeftover(const std::string& name) {
  std::string base = BaseName(name);
  if (!base.empty() && base.front() == '.') base.erase(0, 1);  // earlier SFTP uploads hid them
  int parts = 0;
  // Strips at most two ".part" suffixes and always keeps something in front of them. For example,
  // gamedata3.xml.part.part leaves gamedata3.xml.
  while (parts < 2 && base.size() > kTemporarySuffix.size() && EndsWith(base, kTemporarySuffix)) {
    base.resize(base.size() - kTemporarySuffix.size());
    ++parts;
  }
  const std::string folder = FolderOf(name);
  // BaseName dropped the games folder, so it is put back before the managed-name test.
  return parts > 0 && ManagedName(folder.empty() ? base : Games(base));
}

bool IsLeftoverFolder(const std::string& name) {
  return name == StagingFolder() || name == RetiredFolder();
}

SiteListing SiteListing::Unknown() {
  SiteListing listing;
  // Names both the root and the games folder as partly listed, for when no listing could be taken.
  listing.Partial = {std::string(), std::string(GamesFolderName)};
  return listing;
}

bool ScanSite(const fs::path& siteFolder, SiteManifest& manifest, std::string& error) {
  // Cleared first, so on a read failure the manifest holds only the files hashed so far.
  manifest.clear();
  std::vector<std::string> names = {GuiPage, WebPage};
  std::error_code ec;
  // The error_code overload ends the loop at once if the games folder is missing, leaving just the
  // two pages.
  for (const auto& entry : fs::directory_iterator(siteFolder / GamesFolderName, ec)) {
    const std::string name = Games(entry.path().filename().string());
    if (ManagedName(name)) names.push_back(name);
  }
  for (const std::string& name : names) {
    const fs::path file = siteFolder / fs::path(name);
    // A page absent locally is skipped rather than treated as an error.
    if (!fs::exists(file, ec)) continue;
    SiteFileState state;
    if (!HashFile(file, state)) {
      error = "cannot read " + file.string();
      return false;
    }
    manifest[name] = state;
  }
  return true;
}

bool HashFile(const fs::path& file, SiteFileState& state) {
  QFile in(QString::fromStdString(file.string()));
  if (!in.open(QIODevice::ReadOnly)) return false;
  // peek does not move the read position, so the hash still covers the whole file. The figure is
  // taken only for a file named headers.xml.
  state.GamesPerFile = file.filename() == kCatalogue ? GamesPerFileOf(in.peek(512)) : 0;
  QCryptographicHash hash(QCryptographicHash::Sha256);
  if (!hash.addData(&in)) return false;
  // Size is taken after hashing.
  state.Size = in.size();
  state.Sha256 = hash.result().toHex().toStdString();
  return true;
}

std::set<std::string> ExpectedNames(const SiteManifest& remembered) {
  std::set<std::string> names;
  for (const auto& [name, state] : remembered) {
    // Pending entries are left out because the server may or may not hold them.
    if (!state.Pending() && ManagedName(name)) names.insert(name);
  }
  return names;
}

SitePlan PlanUpload(const SiteManifest& site, const SiteManifest* remembered,
                    const SiteListing& listing, bool stage) {
  SitePlan plan;
  const std::string games = GamesFolderName;
  const std::string catalogue = Games(kCatalogue);

  // The manifest must agree with every managed file the server shows, and
  // name nothing the server lacks where the listing is complete.
  bool usable = remembered != nullptr;
  if (usable) {
    for (const auto& [name, size] : listing.Files) {
      if (!ManagedName(name)) continue;
      const auto known = remembered->find(name);
      if (known == remembered->end()) {
        usable = false;
      } else if (!known->second.Pending() && size >= 0 && size != known->second.Size) {
        usable = false;
      }
    }
    for (const std::string& name : ExpectedNames(*remembered)) {
      // A folder listed in full that lacks an expected name also makes the manifest unusable.
      if (listing.Complete(FolderOf(name)) && listing.Files.count(name) == 0) usable = false;
    }
  }
  // A full upload sends every local file.
  plan.Full = !usable;

  // The games-per-file figure on the server must be known to be the new one;
  // otherwise the games are staged and switched in whole.
  const auto local = site.find(catalogue);
  const int localFigure = local == site.end() ? 0 : local->second.GamesPerFile;
  bool sameLayout = false;
  if (usable) {
    const auto held = remembered->find(catalogue);
    if (held != remembered->end()) {
      // The layout is the same if the held catalogue equals the local one, or if its figure is
      // known (not -1) and equals the local figure. A catalogue held at 50 games per file against
      // a local 100 is not the same.
      sameLayout =
          (local != site.end() && !held->second.Pending() && held->second == local->second) ||
          (held->second.GamesPerFile >= 0 && held->second.GamesPerFile == localFigure);
    }
  }
  const bool localGames =
      std::any_of(site.begin(), site.end(), [](const auto& file) { return InGames(file.first); });
  // A games folder that is not fully listed is assumed to hold games.
  bool serverGames = !listing.Complete(games);
  for (const auto& [name, size] : listing.Files)
    serverGames = serverGames || (InGames(name) && ManagedName(name));
  if (usable) {
    for (const std::string& name : ExpectedNames(*remembered))
      serverGames = serverGames || InGames(name);
  }
  // Staging is used only when asked for, when both sides have games, and when the figure may
  // change.
  plan.Switch = stage && localGames && serverGames && !sameLayout;

  for (const auto& [name, state] : site) {
    // When plan.Full is false, usable is true, so remembered is set for the lookup below.
    bool send = plan.Full || (plan.Switch && InGames(name));
    if (!send) {
      const auto known = remembered->find(name);
      send = known == remembered->end() || known->second.Pending() || !(known->second == state);
    }
    if (send) plan.Send.push_back(name);
  }
  // Each file then names only files stored before it.
  std::sort(plan.Send.begin(), plan.Send.end(), SendsBefore);

  // Stale names go by name, whether listed or only remembered.
  std::set<std::string> stale;
  for (const auto& [name, size] : listing.Files) {
    if (ManagedName(name) && site.count(name) == 0) stale.insert(name);
  }
  if (remembered) {
    for (const auto& [name, state] : *remembered) {
      if (ManagedName(name) && site.count(name) == 0) stale.insert(name);
    }
  }
  for (const std::string& name : stale) {
    if (!(plan.Switch && InGames(name))) plan.Delete.push_back(name);  // else retired whole
  }
  std::sort(plan.Delete.begin(), plan.Delete.end(), SendsBefore);

  // Leftovers of earlier runs: listed, or derived from names left pending.
  std::map<std::string, std::set<std::string>> leftoverFiles;  // by folder
  std::set<std::string> leftoverFolders;
  for (const auto& [name, size] : listing.Files) {
    if (IsLeftover(name)) leftoverFiles[FolderOf(name)].insert(BaseName(name));
  }
  for (const std::string& folder : listing.Folders) {
    if (IsLeftoverFolder(folder)) leftoverFolders.insert(folder);
  }
  if (remembered) {
    for (const auto& [name, state] : *remembered) {
      if (!state.Pending()) continue;
      if (IsLeftoverFolder(name)) {
        leftoverFolders.insert(name);
      } else if (ManagedName(name)) {
        leftoverFiles[FolderOf(name)].insert(TemporaryName(BaseName(name)));
      }
    }
  }
  // Under a switch, the games folder moves to the retired folder and is removed whole, so its
  // leftovers need no deletion.
  if (plan.Switch) leftoverFiles.erase(games);

  auto names = [](const std::set<std::string>& set) {
    return std::vector<std::string>(set.begin(), set.end());
  };
  if (!leftoverFolders.empty()) {
    // Leftover folders go first, then leftover files folder by folder, then stores, the switch,
    // stale deletions and the retired folder.
    plan.Steps.push_back({SiteStepKind::RemoveFolder, std::string(), names(leftoverFolders)});
  }
  for (const auto& [folder, files] : leftoverFiles) {
    plan.Steps.push_back({SiteStepKind::DeleteFiles, folder, names(files)});
  }
  bool switched = !plan.Switch;
  for (const std::string& name : plan.Send) {
    std::string folder = FolderOf(name);
    // Games files sort first, so the switch falls before the first file outside the games folder.
    // If only games files are sent, it is appended after them.
    if (!switched && folder != games) {
      plan.Steps.push_back({SiteStepKind::Switch, std::string(), {}});
      switched = true;
    }
    if (!switched) folder = StagingFolder();
    // A Store step carries the full manifest name, while a DeleteFiles step carries base names
    // within its folder.
    plan.Steps.push_back({SiteStepKind::Store, folder, {name}});
  }
  if (!switched) plan.Steps.push_back({SiteStepKind::Switch, std::string(), {}});
  std::map<std::string, std::vector<std::string>> deletions;
  for (const std::string& name : plan.Delete) deletions[FolderOf(name)].push_back(BaseName(name));
  // The games folder first: pages are never stale while the site has games.
  for (auto folder = deletions.rbegin(); folder != deletions.rend(); ++folder) {
    plan.Steps.push_back({SiteStepKind::DeleteFiles, folder->first, folder->second});
  }
  if (plan.Switch)
    plan.Steps.push_back({SiteStepKind::RemoveFolder, std::string(), {RetiredFolder()}});

  // The journal: what was known, with whatever the steps may change pending.
  if (remembered) plan.Journal = *remembered;
  for (auto& [name, state] : plan.Journal) {
    // Without a usable manifest nothing is known, so each entry turns pending, and the catalogue's
    // figure becomes unknown (-1).
    if (!usable && !state.Pending()) state = PendingState(name == catalogue ? -1 : 0);
  }
  for (const std::string& name : plan.Send) {
    if (plan.Switch && InGames(name)) continue;  // into the staging folder
    int figure = 0;
    if (name == catalogue) {
      const auto before = plan.Journal.find(name);
      const int old = before == plan.Journal.end() ? -1 : before->second.GamesPerFile;
      // A catalogue held at 100 with a local 100 stays at 100. A catalogue held at 50 becomes -1.
      figure = old == localFigure ? localFigure : -1;  // either one is there
    }
    plan.Journal[name] = PendingState(figure);
  }
  if (plan.Switch) {
    for (auto& [name, state] : plan.Journal) {
      if (InGames(name)) state = PendingState(name == catalogue ? -1 : 0);
    }
    for (const auto& [name, state] : site) {
      if (InGames(name)) plan.Journal[name] = PendingState(name == catalogue ? -1 : 0);
    }
    // Journaling both folders as pending lets a later run remove them as leftovers.
    plan.Journal[StagingFolder()] = PendingState();
    plan.Journal[RetiredFolder()] = PendingState();
  }
  return plan;
}

void ApplyStep(const SiteStep& step, const SiteManifest& site, SiteManifest& held,
               SiteManifest& staged) {
  // Joins a base name to the step's folder, or leaves it as it is for the root.
  auto siteName = [&step](const std::string& base) {
    return step.Folder.empty() ? base : step.Folder + "/" + base;
  };
  switch (step.Kind) {
    case SiteStepKind::Store: {
      const auto file = site.find(step.Names.front());
      if (file == site.end()) return;
      (step.Folder == StagingFolder() ? staged : held)[file->first] = file->second;
      return;
    }
    case SiteStepKind::DeleteFiles:
      for (const std::string& base : step.Names) held.erase(siteName(base));
      return;
    case SiteStepKind::RemoveFolder:
      for (const std::string& folder : step.Names) held.erase(siteName(folder));
      return;
    case SiteStepKind::Switch:
      // Every games entry is dropped, because the old games folder has become the retired folder.
      for (auto entry = held.begin(); entry != held.end();) {
        entry = InGames(entry->first) ? held.erase(entry) : std::next(entry);
      }
      held.insert(staged.begin(), staged.end());
      staged.clear();
      held.erase(StagingFolder());
      // The retired folder stays pending until the RemoveFolder step erases it.
      held[RetiredFolder()] = PendingState();
      return;
  }
}

fs::path ManifestFile(const fs::path& stateFolder, const std::string& host, const std::string& user,
                      const std::string& folder) {
  // Newlines keep the fields apart, so host "a" with user "bc" differs from host "ab" with user
  // "c".
  const std::string key = host + '\n' + user + '\n' + folder;
  const QByteArray hash =
      QCryptographicHash::hash(QByteArray::fromStdString(key), QCryptographicHash::Sha256);
  // The file name holds the first 24 hex digits of the hash.
  return stateFolder / ("site-" + hash.toHex().left(24).toStdString() + ".manifest");
}

bool LoadManifest(const fs::path& file, SiteManifest& manifest) {
  // On a false return, the manifest may hold the lines read before the failure.
  manifest.clear();
  std::ifstream in(file, std::ios::binary);
  std::string line;
  if (!in || !std::getline(in, line)) return false;
  const bool first = line == kFirstManifestHeader;
  if (!first && line != kManifestHeader) return false;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    // size sha256 [figure] name (the name last: it may hold blanks); a pending
    // entry has the size -1 and the hash "-".
    std::istringstream fields(line);
    SiteFileState state;
    std::string name;
    // The figure is read in the current format only. A non-pending entry needs a size of at least
    // 0 and a 64-character hash.
    if (!(fields >> state.Size >> state.Sha256)) return false;
    if (!first && !(fields >> state.GamesPerFile)) return false;
    const bool pending = state.Size == -1 && state.Sha256 == "-";
    if (pending) state.Sha256.clear();
    if (!pending && (state.Size < 0 || state.Sha256.size() != 64)) return false;
    std::getline(fields, name);
    // The name is the rest of the line after one blank. Any further blanks stay part of the name.
    if (name.size() < 2 || name[0] != ' ') return false;
    name.erase(0, 1);
    if (first) state.GamesPerFile = name == Games(kCatalogue) ? -1 : 0;
    manifest[name] = state;
  }
  return true;
}

bool SaveManifest(const fs::path& file, const SiteManifest& manifest) {
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  // Writing to a temporary file and renaming it keeps the old manifest whole if writing fails.
  const fs::path temporary = file.string() + ".part";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << kManifestHeader << "\n";
    for (const auto& [name, state] : manifest) {
      // A pending entry's hash is written as "-", which LoadManifest reads back as pending.
      out << state.Size << " " << (state.Pending() ? std::string("-") : state.Sha256) << " "
          << state.GamesPerFile << " " << name << "\n";
    }
    out.close();
    if (!out) {
      fs::remove(temporary, ec);
      return false;
    }
  }
  // Errors from creating the folder are ignored here, so a missing folder surfaces as a write or
  // rename failure.
  fs::rename(temporary, file, ec);
  return !ec;
}

}  // namespace quorvel
