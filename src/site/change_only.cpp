#include "site/change_only.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <algorithm>
#include <unordered_set>

#include "publish/remote_path.h"
#include "publish/site_sync.h"

namespace quorvel {

QString DataFolder(const QString& name) {
  return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
      .filePath(QStringLiteral("%1/%2/%3")
                    .arg(QLatin1String(CompanyName), QLatin1String(ProductName), name));
}

std::filesystem::path ServerManifestFile(const QString& stateFolder, const TFtpLogin& login,
                                         const QString& remoteDir) {
  return ManifestFile(std::filesystem::path(stateFolder.toStdString()),
                      login.Host + ":" + std::to_string(login.Port), login.User,
                      remoteDir.toStdString());
}

std::string RemoteSiteFolder(const QString& remoteDir) {
  return NormaliseRemotePath(remoteDir.toStdString() + "\\");
}

void SplitEngineHost(const QString& hostName, std::uint16_t defaultPort, TFtpLogin& login) {
  SplitHost(hostName.toStdString(), defaultPort, login.Host, login.Port);
}

ChangeOnlyUpload::ChangeOnlyUpload(std::vector<UploadItem> items,
                                   std::filesystem::path manifestFile)
    : Items_(std::move(items)), ManifestFile_(std::move(manifestFile)) {
  Known_ = LoadManifest(ManifestFile_, Remembered_);
  if (!Known_) Remembered_.clear();  // a damaged file may have given some lines
  Held_ = Remembered_;               // nothing is sent before a plan
  Send_ = Items_;
}

namespace {

// The name on the site of a local file named fileName.
std::string SiteNameOf(const std::string& fileName) {
  if (fileName == GuiPage || fileName == WebPage) return fileName;
  return std::string(GamesFolderName) + "/" + fileName;
}

}  // namespace

std::string ChangeOnlyUpload::SiteName(const UploadItem& item) const {
  return SiteNameOf(QFileInfo(item.LocalPath).fileName().toStdString());
}

bool ChangeOnlyUpload::Scan(QString& error) {
  for (const UploadItem& item : Items_) {
    const std::string name = SiteName(item);
    if (!ManagedName(name)) continue;  // sent every time, never recorded
    SiteFileState state;
    if (!HashFile(item.LocalPath.toStdString(), state)) {
      error = QStringLiteral("cannot read ") + item.LocalPath;
      return false;
    }
    Site_[name] = state;
  }
  return true;
}

void ChangeOnlyUpload::Plan(TFtpClient& client, const TFtpLogin& login,
                            const std::string& remoteDir) {
  {
    std::lock_guard<std::mutex> lock(ClientLock_);
    if (Interrupted_) return;
    Client_ = &client;
  }
  SiteListing listing;
  bool listed = false;
  try {
    std::string error;
    client.Connect(login);
    listed = EnterRemoteFolder(client, remoteDir, error);
    if (listed) listing = ListSite(client);
  } catch (const std::exception&) {
    listed = false;
  }
  client.Disconnect();
  {
    std::lock_guard<std::mutex> lock(ClientLock_);
    Client_ = nullptr;
  }
  if (Interrupted_) return;  // broken off: everything goes, what was known stays
  const SitePlan plan = PlanUpload(Site_, &Remembered_, listing);
  if (!listed || plan.Full) {
    Held_.clear();  // everything goes
    return;
  }
  const std::unordered_set<std::string> changed(plan.Send.begin(), plan.Send.end());
  Send_.clear();
  for (const UploadItem& item : Items_) {
    const std::string name = SiteName(item);
    if (!ManagedName(name) || changed.count(name) != 0) Send_.push_back(item);
  }
  Prune_ = std::any_of(plan.Delete.begin(), plan.Delete.end(), [](const std::string& name) {
    return GameDataNumber(std::filesystem::path(name).filename().string()) >= 0;
  });
}

void ChangeOnlyUpload::Interrupt() {
  std::lock_guard<std::mutex> lock(ClientLock_);
  Interrupted_ = true;
  if (Client_) Client_->Interrupt();
}

int ChangeOnlyUpload::GameFiles() const {
  return GameDataCount(Items_);
}

void ChangeOnlyUpload::Stored(const std::string& localPath) {
  const auto known = Site_.find(SiteNameOf(std::filesystem::path(localPath).filename().string()));
  if (known != Site_.end()) Held_[known->first] = known->second;
}

void ChangeOnlyUpload::Pruned() {
  const int keep = GameFiles();
  for (auto entry = Held_.begin(); entry != Held_.end();) {
    const int number = GameDataNumber(std::filesystem::path(entry->first).filename().string());
    entry = number >= keep ? Held_.erase(entry) : std::next(entry);
  }
}

bool ChangeOnlyUpload::Save() const {
  return SaveManifest(ManifestFile_, Held_);
}

}  // namespace quorvel
