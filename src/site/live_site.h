#pragma once
// Keeping a published site up to date while its PGN file grows. A cycle reads
// the file, updates the local site folder incrementally (convert/incremental.h)
// and uploads only the changes (site_sync.h) to a server or a local folder.
// LiveSite repeats the cycle whenever the file has changed and then been
// quiet for a second: QFileSystemWatcher on the file and its folder, plus a
// periodic look for writers that replace the file, which watchers miss. The
// second counts from the file's modification time, so a change noticed late
// (after a cycle) waits only for the rest of it. A failed cycle is tried again
// at the next change or after 30 s. The connection stays open between cycles
// that follow each other within 20 s.
//
// Everything runs on the thread that owns the LiveSite; a cycle blocks that
// thread (each network step is bounded by the client's time-out), so the
// window runs its LiveSite on a thread of its own.

#include <QDateTime>
#include <QElapsedTimer>
#include <QFileSystemWatcher>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>

#include "publish/ftp_client.h"

namespace quorvel {

// Where a site goes: a folder of this machine (Folder set) or a server.
struct LiveDestination {
  QString Folder;     // a local folder: the site is written there
  TFtpLogin Login;    // else the server
  bool Sftp = false;  // over SFTP (Login.Tls and Passive then do not apply)
  THttpTarget Http;   // S3-compatible storage or WebDAV, when its Kind is set
  QString RemoteDir;  // folder on the server ("auto" finds the web root)
  TFtpClientSettings Client;
  // Text naming the destination, for the manifest's key and messages.
  QString Describe() const;
};

struct LiveCycle {
  QDateTime When;
  bool Ok = false;
  // Retrying cannot help: login or certificate refused before anything was
  // published (later, such a refusal is retried like any failure).
  bool Final = false;
  QString Error;
  std::size_t Games = 0;
  int FilesSent = 0;
  int FilesDeleted = 0;
  qint64 BytesSent = 0;
  double Seconds = 0;
  // The file changed while it was read: nothing was converted or sent.
  bool Torn = false;
  // "12:00:03  24 games, 3 files sent, 5,321 bytes, 0.21 s" or the error.
  QString Line() const;
};

// One cycle (the caller has put the pages into siteFolder): convert pgnFile
// into siteFolder's games folder, with the games-per-file figure of the site
// as published at the destination when there is one, and upload the changes. connection: kept from
// the last cycle (null for a new one), and afterwards the one to keep.
// intact, asked once the file is read: whether it is still as it was before.
LiveCycle RunLiveCycle(const QString& pgnFile, const QString& siteFolder,
                       const LiveDestination& destination, const QString& stateFolder,
                       std::unique_ptr<TFtpClient>& connection,
                       const std::function<bool()>& intact);

// The upload half alone, for a site folder that is complete already.
LiveCycle UploadSite(const QString& siteFolder, const LiveDestination& destination,
                     const QString& stateFolder);

class LiveSite {
 public:
  // Called after every cycle.
  using Report = std::function<void(const LiveCycle&)>;

  LiveSite(QString pgnFile, QString siteFolder, LiveDestination destination, QString stateFolder,
           Report report);
  ~LiveSite();
  LiveSite(const LiveSite&) = delete;
  LiveSite& operator=(const LiveSite&) = delete;

  // Runs the first cycle at once, then watches.
  void Start();

  // Test hooks: the quiet period before a cycle, the retry delay, the period
  // of the look for a replaced file, and how long an unused connection stays.
  int QuietMs = 1000;
  int RetryMs = 30000;
  int PollMs = 1000;
  int IdleMs = 20000;

 private:
  struct Signature {
    qint64 Size = -1;
    qint64 Modified = 0;
    quint64 Inode = 0;
    qint64 WrittenMs = 0;  // the modification time in ms since the epoch; not compared
    bool operator==(const Signature& o) const {
      return Size == o.Size && Modified == o.Modified && Inode == o.Inode;
    }
  };
  Signature Look() const;
  void Changed();
  // Waits until the file has been quiet for QuietMs by its modification time.
  void StartQuiet();
  void QuietCheck();
  void Cycle();
  void Rewatch();

  QString PgnFile, SiteFolder, StateFolder;
  LiveDestination Destination;
  Report OnCycle;
  QFileSystemWatcher Watcher;
  QTimer Quiet, Retry, Poll, Idle;
  std::unique_ptr<TFtpClient> Connection;  // kept between cycles
  Signature Published;                     // the file as the last good cycle read it
  Signature Pending;                       // the file as seen at the last change
  bool HasPublished = false;
};

}  // namespace quorvel
