/*
 * Publishes a site either once or continuously. A one-off run copies FOLDER's games and pages into
 * a temporary folder laid out as a site and hands it to UploadSite. Watch mode keeps a local site
 * folder and lets LiveSite run cycles from the Qt event loop while the PGN file changes. Both
 * modes take a LiveDestination built from the options: a local folder when To is set, else a
 * server login with certificate and host-key checks. Stopping is done by signal handlers that only
 * set an atomic flag, which a 100 ms timer polls before leaving the event loop.
 */
#include "cli/publish_live.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <csignal>
#include <iostream>

#include "convert/product.h"
#include "publish/certificate_trust.h"
#include "site/change_only.h"
#include "site/live_site.h"
#include "site/pages.h"

namespace quorvel {

namespace {

// Written by the signal handler and read by Watch's polling timer; Watch clears it before
// installing the handlers.
std::atomic<bool> StopRequested{false};

extern "C" void OnStopSignal(int) {
  StopRequested = true;
  // SIGTERM keeps this handler; only SIGINT reverts to its default action.
  std::signal(SIGINT, SIG_DFL);  // a second Ctrl+C ends at once
}

void Say(const QString& text) {
  std::cout << text.toStdString() << std::endl;
}
void Complain(const QString& text) {
  std::cerr << "quorvel-publish: " << text.toStdString() << std::endl;
}

bool WriteFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  // Succeeds only when the open, a full-length write and the flush all succeed, so a short write
  // is reported as a failure.
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush();
}

// Puts the pages into the site folder: from source when it has them, else the
// program's copies. Returns false with a message.
bool PutPages(const QString& source, const QString& site, QString& problem) {
  // Handles the two viewer pages in turn and stops at the first one that cannot be found or
  // written.
  for (const char* page : {GuiPage, WebPage}) {
    const QString name = QLatin1String(page);
    QByteArray bytes;
    QFile own(QDir(source).filePath(name));
    // Watch passes an empty source, so there the program's copies are always used; a source copy
    // that cannot be opened also falls back to them.
    if (!source.isEmpty() && own.open(QIODevice::ReadOnly)) {
      bytes = own.readAll();
    } else {
      bytes = PageBytes(GetProgramFolder(), name);
    }
    // A source copy that opens but is empty is not replaced by the program's copy; it fails here
    // instead.
    if (bytes.isEmpty()) {
      problem = name + QStringLiteral(": no copy of this page to publish");
      return false;
    }
    if (!WriteFile(QDir(site).filePath(name), bytes)) {
      problem = QStringLiteral("cannot write ") + QDir(site).filePath(name);
      return false;
    }
  }
  return true;
}

// A snapshot of FOLDER laid out as a site: the pages and the games folder.
bool SnapshotSite(const QString& folder, const QString& site, QString& problem) {
  const QDir dir(folder);
  QString games = dir.filePath(QLatin1String(GamesFolderName));
  // The games folder is taken from the subfolder when it exists, else from FOLDER itself, and in
  // either case it must hold headers.xml.
  if (!QFileInfo(games).isDir()) games = dir.path();  // written by quorvel-convert
  if (!QFileInfo::exists(QDir(games).filePath(QStringLiteral("headers.xml")))) {
    problem = folder + QStringLiteral(": no games (neither ") + QLatin1String(GamesFolderName) +
              QStringLiteral("/headers.xml nor headers.xml)");
    return false;
  }
  const QDir target(QDir(site).filePath(QLatin1String(GamesFolderName)));
  if (!QDir().mkpath(target.path())) {
    problem = QStringLiteral("cannot write ") + target.path();
    return false;
  }
  // Only top-level *.xml files are copied. QFile::copy does not overwrite, and the target here is
  // a fresh scratch folder.
  const auto files = QDir(games).entryInfoList({QStringLiteral("*.xml")}, QDir::Files);
  for (const QFileInfo& file : files) {
    if (!QFile::copy(file.filePath(), target.filePath(file.fileName()))) {
      problem = QStringLiteral("cannot copy ") + file.filePath();
      return false;
    }
  }
  return PutPages(folder, site, problem);
}

// With a local folder only Folder is set and the remaining fields keep their defaults. Otherwise
// the reply time-out goes from seconds to milliseconds (10 becomes 10000). The check lambdas hold
// their own copies of the pinned values and always explain a refusal.
LiveDestination Destination(const LiveOptions& options, const QString& password) {
  LiveDestination destination;
  destination.Folder = options.To;
  if (!options.To.isEmpty()) return destination;
  destination.Login = LoginFor(options, password);
  destination.Sftp = options.Sftp;
  destination.Http = options.Http;
  destination.RemoteDir = options.Dir;
  destination.Client.ReadTimeoutMs = options.ReplyTimeoutS * 1000;
  const QString pinned = options.Fingerprint, hostKey = options.HostKey;
  destination.Client.CertificateCheck = [pinned](const TFtpCertificate& certificate) {
    return AcceptCertificate(certificate, pinned, true);
  };
  destination.Client.HostKeyCheck = [hostKey](const TSshHostKey& key) {
    return AcceptHostKey(key, hostKey, true);
  };
  return destination;
}

int PublishOnce(const LiveOptions& options, const LiveDestination& destination) {
  QTemporaryDir scratch;
  QString problem;
  if (!scratch.isValid() || !QDir().mkpath(options.To) ||
      !SnapshotSite(options.Folder, scratch.path(), problem)) {
    // An empty problem means the scratch folder or the destination folder could not be made, so
    // the message names To.
    Complain(problem.isEmpty() ? QStringLiteral("cannot create ") + options.To : problem);
    return 1;
  }
  // The snapshot in scratch is what gets uploaded, so later changes to FOLDER during the upload do
  // not reach it.
  const LiveCycle cycle = UploadSite(scratch.path(), destination, DataFolder("manifests"));
  if (!cycle.Ok) {
    Complain(cycle.Error);
    return 1;
  }
  Say(QStringLiteral("Published to %1: %2 files sent, %3 deleted, %4 bytes")
          .arg(options.To)
          .arg(cycle.FilesSent)
          .arg(cycle.FilesDeleted)
          .arg(cycle.BytesSent));
  return 0;
}

int Watch(const LiveOptions& options, const LiveDestination& destination) {
  const QFileInfo pgn(options.Watch);
  if (!pgn.isFile()) {
    Complain(options.Watch + QStringLiteral(": no such file"));
    return 1;
  }
  QString site = options.Site;
  // The default site folder lies under the data folder as live/<base name>-<first 8 hex digits of
  // the SHA-256 of the absolute path>. The same PGN file always maps to the same folder, and files
  // with one base name in different folders get different ones.
  if (site.isEmpty()) {
    const QByteArray key =
        QCryptographicHash::hash(pgn.absoluteFilePath().toUtf8(), QCryptographicHash::Sha256);
    site = DataFolder(QStringLiteral("live/") + pgn.completeBaseName() + QLatin1Char('-') +
                      QString::fromLatin1(key.toHex().left(8)));
  }
  QString problem;
  // Creates the site folder and, when set, the local destination, then writes both pages from the
  // program's copies before any cycle runs.
  if (!QDir().mkpath(site) || (!options.To.isEmpty() && !QDir().mkpath(options.To)) ||
      !PutPages(QString(), site, problem)) {
    Complain(problem.isEmpty() ? QStringLiteral("cannot create ") + site : problem);
    return 1;
  }
  Say(QStringLiteral("Watching %1 (site folder %2, publishing to %3); Ctrl+C ends")
          .arg(options.Watch, site, destination.Describe()));

  // The callback sets status by reference. A final cycle prints its error and ends the event loop
  // with status 1.
  int status = 0;
  LiveSite live(pgn.absoluteFilePath(), site, destination, DataFolder("manifests"),
                [&status](const LiveCycle& cycle) {
                  Say(cycle.Line());
                  if (cycle.Final) {
                    Complain(cycle.Error);
                    status = 1;
                    QCoreApplication::exit(1);
                  }
                });
  // Cleared first so that a stop requested earlier in the process does not end this watch at its
  // first poll.
  StopRequested = false;
  std::signal(SIGINT, OnStopSignal);
  std::signal(SIGTERM, OnStopSignal);
  QTimer stopCheck;
  // Polled every 100 ms. The handler itself makes no Qt calls; this timer leaves the event loop on
  // its behalf.
  QObject::connect(&stopCheck, &QTimer::timeout, [] {
    if (StopRequested) QCoreApplication::exit(0);
  });
  stopCheck.start(100);
  // Cycles run from the event loop, so a final error in the first one ends it.
  QTimer::singleShot(0, [&live] { live.Start(); });
  // Returns once the final-cycle callback or the stop poll calls exit.
  QCoreApplication::exec();
  // A failed watch has already printed its error, so only a clean stop is announced.
  if (status == 0) Say(QStringLiteral("Stopped watching."));
  return status;
}

}  // namespace

TFtpLogin LoginFor(const LiveOptions& options, const QString& password) {
  TFtpLogin login;
  // The default port is 22 for SFTP and 21 otherwise, and applies only when the host text names
  // none.
  SplitEngineHost(options.Host, options.Sftp ? 22 : 21, login);
  if (options.Http.Kind != THttpKind::None) {  // the client works from its target alone
    // For S3 and WebDAV, Host carries the target's description and Port is 0.
    login.Host = options.Http.Describe();
    login.Port = 0;
  }
  login.User = options.User.toStdString();
  login.Password = password.toStdString();
  login.Passive = options.Passive;
  // SFTP runs over SSH, so FTP's TLS is switched off for it even when Tls is set.
  login.Tls = options.Tls && !options.Sftp;
  login.KeyFile = options.KeyFile.toStdString();
  login.UseAgent = options.Agent;
  return login;
}

bool AcceptCertificate(const TFtpCertificate& certificate, const QString& pinned, bool complain) {
  // A refusal is explained with the host, the reason and the SHA-256 fingerprint, followed by the
  // --fingerprint option that would accept it.
  if (CertificateAccepted(certificate, pinned)) return true;
  if (complain) {
    Complain(QStringLiteral("the certificate of %1 is not trusted (%2).\n  SHA-256 fingerprint: "
                            "%3\n  If this is your server's certificate, run again with "
                            "--fingerprint %3")
                 .arg(QString::fromStdString(certificate.Host),
                      QString::fromStdString(certificate.Problem),
                      QString::fromStdString(certificate.Sha256)));
  }
  return false;
}

THostKeyVerdict AcceptHostKey(const TSshHostKey& key, const QString& pinned, bool complain) {
  const QString fingerprint = QString::fromStdString(key.Sha256);
  // A pinned key takes precedence over known_hosts: a mismatch is reported as Changed even when
  // known_hosts knows the server's key.
  if (!pinned.isEmpty()) {
    return fingerprint == pinned ? THostKeyVerdict::Accept : THostKeyVerdict::Changed;
  }
  if (key.Known) return THostKeyVerdict::Accept;
  // Only the unknown-key refusal is explained here; a Changed verdict is returned without a
  // message.
  if (complain) {
    Complain(QStringLiteral("the host key of %1 is not known (neither in ~/.ssh/known_hosts nor "
                            "pinned).\n  SHA-256 fingerprint: %2\n"
                            "  If this is your server's key, run again with --host-key %2")
                 .arg(QString::fromStdString(key.Host), fingerprint));
  }
  return THostKeyVerdict::Refuse;
}

int RunLivePublish(const LiveOptions& options, const QString& password) {
  const LiveDestination destination = Destination(options, password);
  // An empty Watch means a one-off publication of Folder into To.
  return options.Watch.isEmpty() ? PublishOnce(options, destination) : Watch(options, destination);
}

}  // namespace quorvel
