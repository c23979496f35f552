#pragma once
// Change-only uploads through the upload engine (hftp.h), for the dialog's
// Upload and quorvel-publish --host FOLDER. The engine's first job lists the
// destination (THFTPJobKind::List) while the files are hashed; the plan of
// site_manifest.h then compares both with the destination's manifest and
// becomes the engine's further jobs: leftovers of earlier runs removed, the
// new and changed files in the engine's order (through a staging folder when
// the games-per-file figure changes), stale files deleted by name. Before
// the first of them the manifest is rewritten with what the jobs may change
// marked pending; it then follows the jobs' "302" events and is written
// again at the end, whatever the outcome.

#include <QString>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "publish/ftp_client.h"
#include "publish/hftp.h"
#include "publish/site_manifest.h"
#include "site/upload_set.h"

namespace quorvel {

// A folder of this program in the user's data folder ("manifests", "live/...").
QString DataFolder(const QString& name);

// The manifest file of a destination, for every way of publishing there: a
// server by host, port, user and remote folder.
std::filesystem::path ServerManifestFile(const QString& stateFolder, const TFtpLogin& login,
                                         const QString& remoteDir);

// "host", "host:port" or "[v6]:port" as the engine takes it, into the login's
// host and port (defaultPort when none is given).
void SplitEngineHost(const QString& hostName, std::uint16_t defaultPort, TFtpLogin& login);

// The remote folder as the engine navigates to it ("" is the server's root),
// for EnterRemoteFolder (site_sync.h).
std::string RemoteSiteFolder(const QString& remoteDir);

// Who the engine's jobs log in as.
struct JobLogin {
  std::string Host;  // as the engine takes it ("host:port")
  std::string User;
  std::string Password;
};

class ChangeOnlyUpload {
 public:
  // items: every file of the site (GameItems, PageItem) bound for remoteDir;
  // the manifest file of the destination.
  ChangeOnlyUpload(std::vector<UploadItem> items, QString remoteDir,
                   std::filesystem::path manifestFile);
  ChangeOnlyUpload(const ChangeOnlyUpload&) = delete;
  ChangeOnlyUpload& operator=(const ChangeOnlyUpload&) = delete;

  // Any thread, once, before Plan: hashes the files; false with a message
  // when one cannot be read.
  bool Scan(QString& error);

  // The engine gets one job at a time (a handler may destroy the engine
  // while a job is added, and then engine() is null).
  using Engine = std::function<THFTPJobs*()>;
  // Queues the listing that comes first.
  void QueueListing(const Engine& engine, const JobLogin& login) const;
  // The listing job's result.
  void SetListing(const SiteListing& listing);
  bool Listed() const { return Listed_; }

  // Once scanned and listed: plans, writes the journal into the manifest and
  // queues the plan's jobs.
  void Plan(const Engine& engine, const JobLogin& login);
  bool Planned() const { return Planned_; }

  // The files the plan stores, in the engine's order, and how many files are
  // left alone because the server has them already.
  const std::vector<UploadItem>& ToSend() const { return Send_; }
  int Unchanged() const { return static_cast<int>(Items_.size() - Send_.size()); }

  // A job of the plan ended (its 302): what the server holds follows.
  void Done(const THFTPJob& job);
  // Every job other than a file's is done.
  bool StepsDone() const { return StepsDone_ >= StepsQueued_; }
  // Writes what the server is known to hold now (nothing before a plan).
  bool Save() const;

 private:
  std::vector<UploadItem> Items_;
  QString RemoteDir_;
  std::filesystem::path ManifestFile_;
  SiteManifest Site_;        // the files to publish, by site name
  SiteManifest Remembered_;  // the manifest as read
  SiteManifest Held_;        // what the server holds, kept up to date
  SiteManifest Staged_;      // what the staging folder holds
  SiteListing Listing_;
  std::vector<UploadItem> Send_;
  std::map<std::string, SiteStep> StoreSteps_;  // by local path
  bool Known_ = false;
  bool Listed_ = false;
  bool Planned_ = false;
  int StepsQueued_ = 0;
  int StepsDone_ = 0;
};

}  // namespace quorvel
