#pragma once
// Change-only uploads through the upload engine (hftp.h), for the dialog's
// Upload and quorvel-publish --host FOLDER. Before the engine starts, one
// connection of its own lists the destination and compares it with the
// destination's manifest (site_manifest.h); the engine then gets only the new
// and changed files, in its usual order, and the clean-up of stale game files
// when the server has any. The manifest follows the engine's events and is
// written at the end, whatever the outcome: a file not stored keeps its old
// entry, which still names what the server holds, since a file goes under a
// temporary name first, and a half-written one in its place would not have
// the recorded size.
//
// Without a manifest, or when the listing fails or disagrees with it, every
// file is sent: the engine then meets (and reports) any fault of the server.

#include <QString>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <vector>

#include "publish/ftp_client.h"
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

class ChangeOnlyUpload {
 public:
  // items: every file of the site (GameItems, PageItem); the manifest file of
  // the destination.
  ChangeOnlyUpload(std::vector<UploadItem> items, std::filesystem::path manifestFile);
  ChangeOnlyUpload(const ChangeOnlyUpload&) = delete;
  ChangeOnlyUpload& operator=(const ChangeOnlyUpload&) = delete;

  // Hashes the files; false with a message when one cannot be read.
  bool Scan(QString& error);
  // Whether there is a manifest to compare with: without one, no listing is
  // needed (Plan is not called) and everything is sent.
  bool Known() const { return Known_; }
  // Any thread, once: connects client, enters remoteDir and lists it. Any
  // failure leaves a full upload. Bounded by the client's time-out.
  void Plan(TFtpClient& client, const TFtpLogin& login, const std::string& remoteDir);
  // Any thread: breaks a Plan under way off (a full upload then).
  void Interrupt();

  // What the engine gets: the files to send in the engine's order, whether
  // stale game files are to be deleted (with the number to keep), and how many
  // files are left alone because the server has them already.
  const std::vector<UploadItem>& ToSend() const { return Send_; }
  bool NeedsPrune() const { return Prune_; }
  int GameFiles() const;
  int Unchanged() const { return static_cast<int>(Items_.size() - Send_.size()); }

  // The engine's events: a file stored (302 of its job), the clean-up done.
  void Stored(const std::string& localPath);
  void Pruned();
  // Writes what the server is known to hold now.
  bool Save() const;

 private:
  std::string SiteName(const UploadItem& item) const;

  std::vector<UploadItem> Items_;
  std::filesystem::path ManifestFile_;
  SiteManifest Site_;        // the files to publish, by site name
  SiteManifest Remembered_;  // the manifest as read
  SiteManifest Held_;        // what the server holds, kept up to date
  std::vector<UploadItem> Send_;
  bool Known_ = false;
  bool Prune_ = true;
  std::mutex ClientLock_;
  TFtpClient* Client_ = nullptr;  // while Plan runs
  std::atomic<bool> Interrupted_{false};
};

}  // namespace quorvel
