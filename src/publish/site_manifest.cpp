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

constexpr const char* kManifestHeader = "quorvel-site-manifest 1";
// The publishing engine stores under the same temporary names.
constexpr std::string_view kTemporarySuffix = ".part";

std::string Games(const std::string& name) {
  return std::string(GamesFolderName) + "/" + name;
}

// The game data file's number, -1 for any other name.
long GameDataNumber(const std::string& name) {
  const std::string head = Games("gamedata");
  constexpr std::string_view kTail = ".xml";
  if (name.size() <= head.size() + kTail.size() || name.rfind(head, 0) != 0 ||
      name.compare(name.size() - kTail.size(), kTail.size(), kTail) != 0) {
    return -1;
  }
  const std::string digits = name.substr(head.size(), name.size() - head.size() - kTail.size());
  if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) return -1;
  return std::stol(digits);
}

// Sending order: game data files by number, the catalogue, then the pages.
bool SendsBefore(const std::string& a, const std::string& b) {
  auto rank = [](const std::string& name) {
    if (GameDataNumber(name) >= 0) return 0;
    if (name == Games("headers.xml")) return 1;
    return 2;
  };
  if (rank(a) != rank(b)) return rank(a) < rank(b);
  if (rank(a) == 0) return GameDataNumber(a) < GameDataNumber(b);
  return a < b;
}

bool ManagedFinalName(const std::string& name) {
  return name == GuiPage || name == WebPage || name == Games("headers.xml") ||
         GameDataNumber(name) >= 0;
}

// A name an upload stores a file under before renaming it into place.
bool Temporary(const std::string& name) {
  return name.size() > kTemporarySuffix.size() &&
         name.compare(name.size() - kTemporarySuffix.size(), kTemporarySuffix.size(),
                      kTemporarySuffix) == 0 &&
         ManagedFinalName(name.substr(0, name.size() - kTemporarySuffix.size()));
}

}  // namespace

bool ScanSite(const fs::path& siteFolder, SiteManifest& manifest, std::string& error) {
  manifest.clear();
  std::vector<std::string> names = {GuiPage, WebPage, Games("headers.xml")};
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(siteFolder / GamesFolderName, ec)) {
    const std::string name = Games(entry.path().filename().string());
    if (GameDataNumber(name) >= 0) names.push_back(name);
  }
  for (const std::string& name : names) {
    const fs::path file = siteFolder / fs::path(name);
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
  QCryptographicHash hash(QCryptographicHash::Sha256);
  if (!hash.addData(&in)) return false;
  state.Size = in.size();
  state.Sha256 = hash.result().toHex().toStdString();
  return true;
}

bool ManagedName(const std::string& name) {
  return Temporary(name) || ManagedFinalName(name);
}

std::string TemporaryName(const std::string& fileName) {
  return fileName + std::string(kTemporarySuffix);
}

SitePlan PlanUpload(const SiteManifest& site, const SiteManifest* remembered,
                    const SiteListing& listing) {
  SitePlan plan;
  plan.Full = remembered == nullptr;
  if (remembered != nullptr) {
    // The manifest must name exactly the managed files the server has, at their sizes.
    for (const auto& [name, size] : listing) {
      // A temporary file left by a broken-off upload is deleted, nothing more.
      if (!ManagedName(name) || Temporary(name)) continue;
      const auto known = remembered->find(name);
      if (known == remembered->end() || (size >= 0 && size != known->second.Size)) plan.Full = true;
    }
    for (const auto& [name, state] : *remembered) {
      if (listing.find(name) == listing.end()) plan.Full = true;
    }
  }
  for (const auto& [name, state] : site) {
    if (plan.Full) {
      plan.Send.push_back(name);
      continue;
    }
    const auto known = remembered->find(name);
    if (known == remembered->end() || !(known->second == state)) plan.Send.push_back(name);
  }
  std::sort(plan.Send.begin(), plan.Send.end(), SendsBefore);
  for (const auto& [name, size] : listing) {
    if (ManagedName(name) && site.find(name) == site.end()) plan.Delete.push_back(name);
  }
  return plan;
}

fs::path ManifestFile(const fs::path& stateFolder, const std::string& host, const std::string& user,
                      const std::string& folder) {
  const std::string key = host + '\n' + user + '\n' + folder;
  const QByteArray hash =
      QCryptographicHash::hash(QByteArray::fromStdString(key), QCryptographicHash::Sha256);
  return stateFolder / ("site-" + hash.toHex().left(24).toStdString() + ".manifest");
}

bool LoadManifest(const fs::path& file, SiteManifest& manifest) {
  manifest.clear();
  std::ifstream in(file, std::ios::binary);
  std::string line;
  if (!in || !std::getline(in, line) || line != kManifestHeader) return false;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    // size sha256 name (the name last: it may hold blanks)
    std::istringstream fields(line);
    SiteFileState state;
    std::string name;
    if (!(fields >> state.Size >> state.Sha256) || state.Size < 0 || state.Sha256.size() != 64) {
      return false;
    }
    std::getline(fields, name);
    if (name.size() < 2 || name[0] != ' ') return false;
    manifest[name.substr(1)] = state;
  }
  return true;
}

bool SaveManifest(const fs::path& file, const SiteManifest& manifest) {
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  const fs::path temporary = file.string() + ".part";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << kManifestHeader << "\n";
    for (const auto& [name, state] : manifest) {
      out << state.Size << " " << state.Sha256 << " " << name << "\n";
    }
    out.close();
    if (!out) {
      fs::remove(temporary, ec);
      return false;
    }
  }
  fs::rename(temporary, file, ec);
  return !ec;
}

}  // namespace quorvel
