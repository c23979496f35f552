/*
 * Runs a change-only upload in a fixed order: the constructor reads the destination's manifest,
 * Scan hashes each managed local file under its site name, QueueListing asks the engine to list
 * the destination, and SetListing records the result. Plan compares the hashes, the remembered
 * manifest and the listing, writes the resulting journal into the manifest and queues the engine's
 * jobs. As jobs end, Done applies each step to Held_, which Save writes back.
 */
#include "site/change_only.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "publish/remote_path.h"

namespace quorvel {

QString DataFolder(const QString& name) {
  return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
      .filePath(QStringLiteral("%1/%2/%3")
                    .arg(QLatin1String(CompanyName), QLatin1String(ProductName), name));
}

// The host is keyed with its port, so two servers on one host at different ports keep separate
// manifests.
std::filesystem::path ServerManifestFile(const QString& stateFolder, const TFtpLogin& login,
                                         const QString& remoteDir) {
  return ManifestFile(std::filesystem::path(stateFolder.toStdString()),
                      login.Host + ":" + std::to_string(login.Port), login.User,
                      remoteDir.toStdString());
}

std::string RemoteSiteFolder(const QString& remoteDir) {
  // The trailing backslash makes the whole remote directory count as folders, since navigation
  // treats the text after the last backslash as a file name.
  return NormaliseRemotePath(remoteDir.toStdString() + "\\");
}

void SplitEngineHost(const QString& hostName, std::uint16_t defaultPort, TFtpLogin& login) {
  SplitHost(hostName.toStdString(), defaultPort, login.Host, login.Port);
}

namespace {

// The name on the site of a local file.
std::string SiteNameOf(const UploadItem& item) {
  const std::string fileName = QFileInfo(item.LocalPath).fileName().toStdString();
  // Only the two page files stay at the site's root; any other file, for example "a.pgn", becomes
  // GamesFolderName + "/a.pgn".
  if (fileName == GuiPage || fileName == WebPage) return fileName;
  return std::string(GamesFolderName) + "/" + fileName;
}

}  // namespace

ChangeOnlyUpload::ChangeOnlyUpload(std::vector<UploadItem> items, QString remoteDir,
                                   std::filesystem::path manifestFile)
    : Items_(std::move(items)),
      RemoteDir_(std::move(remoteDir)),
      ManifestFile_(std::move(manifestFile)) {
  Known_ = LoadManifest(ManifestFile_, Remembered_);
  // Without a readable manifest the plan gets no remembered state, and the listing gets no
  // expected names.
  if (!Known_) Remembered_.clear();  // a damaged file may have given some lines
  Held_ = Remembered_;
  // Until Plan runs, every item counts as sent, so Unchanged() is 0.
  Send_ = Items_;
}

bool ChangeOnlyUpload::Scan(QString& error) {
  for (const UploadItem& item : Items_) {
    const std::string name = SiteNameOf(item);
    // Unmanaged names stay out of Site_, which is how Plan later tells them apart and sends them
    // every time.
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

void ChangeOnlyUpload::QueueListing(const Engine& engine, const JobLogin& login) const {
  SiteStep expected;
  if (Known_) {
    for (const std::string& name : ExpectedNames(Remembered_)) expected.Names.push_back(name);
  }
  if (THFTPJobs* jobs = engine()) {
    jobs->AddSiteJob(THFTPJobKind::List, FolderRemoteDir(RemoteDir_, QString()).toStdString(),
                     login.Host, login.User, login.Password, expected);
  }
}

void ChangeOnlyUpload::SetListing(const SiteListing& listing) {
  Listing_ = listing;
  Listed_ = true;
}

void ChangeOnlyUpload::Plan(const Engine& engine, const JobLogin& login) {
  if (Planned_) return;
  Planned_ = true;
  // Object storage cannot rename folders: no staging folder there.
  const THFTPJobs* uploads = engine();
  const bool stage = !(uploads && uploads->Http.Kind == THttpKind::S3);
  const SitePlan plan = PlanUpload(Site_, Known_ ? &Remembered_ : nullptr, Listing_, stage);
  Held_ = plan.Journal;
  SaveManifest(ManifestFile_, Held_);

  // The jobs in order: a store names its item. Files of no managed name are
  // sent every time, last, into the games folder.
  std::map<std::string, const UploadItem*> byName;
  std::vector<std::pair<SiteStep, const UploadItem*>> jobs;
  std::vector<const UploadItem*> others;
  for (const UploadItem& item : Items_) {
    const std::string name = SiteNameOf(item);
    // A managed name that Scan did not record is neither indexed nor sent.
    if (Site_.count(name) != 0) {
      byName[name] = &item;
    } else if (!ManagedName(name)) {
      others.push_back(&item);
    }
  }
  for (const SiteStep& step : plan.Steps) {
    // Only store steps look up an item. A store whose name has no local item gets null and queues
    // nothing, because the non-store branch below skips it.
    const auto item =
        step.Kind == SiteStepKind::Store ? byName.find(step.Names.front()) : byName.end();
    jobs.push_back({step, item == byName.end() ? nullptr : item->second});
  }
  for (const UploadItem* item : others) {
    jobs.push_back({SiteStep{SiteStepKind::Store, std::string(GamesFolderName), {}}, item});
  }

  // Send_ is rebuilt in job order. StoreSteps_ lets Done find, by local path, which step a
  // finished store belongs to.
  Send_.clear();
  for (const auto& [step, item] : jobs) {
    if (!item) continue;
    Send_.push_back(*item);
    StoreSteps_[item->LocalPath.toStdString()] = step;
  }
  for (const auto& [step, item] : jobs) {
    THFTPJobs* engineNow = engine();
    if (!engineNow) return;  // stopped meanwhile
    const std::string remote =
        FolderRemoteDir(RemoteDir_, QString::fromStdString(step.Folder)).toStdString();
    if (item) {
      // Empty files are not queued with the engine.
      if (item->FileSize <= 0) continue;
      engineNow->AddJob(item->LocalPath.toStdString(), remote, login.Host, login.User,
                        login.Password,
                        static_cast<std::int32_t>(std::min<qint64>(item->FileSize, INT32_MAX)));
    } else if (step.Kind != SiteStepKind::Store) {
      // Only non-store steps are counted, matching the count that Done increments for Step jobs.
      ++StepsQueued_;
      engineNow->AddSiteJob(THFTPJobKind::Step, remote, login.Host, login.User, login.Password,
                            step);
    }
  }
}

void ChangeOnlyUpload::Done(const THFTPJob& job) {
  if (job.Kind == THFTPJobKind::Step) {
    ApplyStep(job.Step, Site_, Held_, Staged_);
    ++StepsDone_;
    return;
  }
  if (job.Kind != THFTPJobKind::Store) return;
  const auto step = StoreSteps_.find(job.LocalPath);
  // Steps for unmanaged files carry no names, so finishing them leaves the held manifest
  // unchanged.
  if (step != StoreSteps_.end() && !step->second.Names.empty())
    ApplyStep(step->second, Site_, Held_, Staged_);
}

bool ChangeOnlyUpload::Save() const {
  // Before planning, nothing is written and Save reports success.
  return !Planned_ || SaveManifest(ManifestFile_, Held_);
}

}  // namespace quorvel
