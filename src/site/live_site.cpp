#include "site/live_site.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <filesystem>

#include "convert/incremental.h"
#include "convert/pgnfile.h"
#include "convert/product.h"
#include "publish/site_manifest.h"
#include "publish/site_sync.h"
#include "site/change_only.h"

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace quorvel {

namespace {

std::filesystem::path Path(const QString& path) {
  return std::filesystem::path(path.toStdString());
}

// Carries out one upload with a fresh connection, closed again at the end.
bool Upload(const QString& siteFolder, const LiveDestination& destination,
            const QString& stateFolder, LiveCycle& cycle) {
  const bool local = !destination.Folder.isEmpty();
  std::unique_ptr<TFtpClient> client = local
                                           ? MakeLocalFolderClient(destination.Folder.toStdString())
                                       : destination.Sftp ? MakeSftpClient(destination.Client)
                                                          : MakePocoFtpClient(destination.Client);
  const auto manifest =
      local ? ManifestFile(Path(stateFolder), "folder", "",
                           QDir(destination.Folder).absolutePath().toStdString())
            : ServerManifestFile(stateFolder, destination.Login, destination.RemoteDir);
  std::string error;
  try {
    client->Connect(destination.Login);
  } catch (const TFtpReplyError& failure) {
    cycle.Error = QStringLiteral("cannot log in: %1 %2").arg(failure.Code).arg(failure.what());
    cycle.Final = failure.Code == 530;
    return false;
  } catch (const TFtpTlsError& failure) {
    cycle.Error = QStringLiteral("no secure connection: %1").arg(failure.what());
    cycle.Final = true;
    return false;
  } catch (const TFtpHostKeyError& failure) {
    cycle.Error = QStringLiteral("host key refused: %1").arg(failure.what());
    cycle.Final = true;
    return false;
  } catch (const std::exception& failure) {
    cycle.Error = QStringLiteral("cannot connect: %1").arg(failure.what());
    return false;
  }
  SiteUploadResult result;
  bool ok = EnterRemoteFolder(
                *client, local ? std::string() : RemoteSiteFolder(destination.RemoteDir), error) &&
            UploadSiteChanges(*client, Path(siteFolder), manifest, result, error);
  client->Disconnect();
  cycle.FilesSent = result.FilesSent;
  cycle.FilesDeleted = result.FilesDeleted;
  cycle.BytesSent = result.BytesSent;
  if (!ok) cycle.Error = QString::fromStdString(error);
  return ok;
}

}  // namespace

QString LiveDestination::Describe() const {
  if (!Folder.isEmpty()) return Folder;
  return QString::fromStdString(Login.Host + ":" + std::to_string(Login.Port)) + QLatin1Char('/') +
         RemoteDir;
}

QString LiveCycle::Line() const {
  const QString time = When.toString(QStringLiteral("HH:mm:ss"));
  if (!Ok) return time + QStringLiteral("  failed: ") + Error;
  QString line = QStringLiteral("%1  %2 games, %3 files sent").arg(time).arg(Games).arg(FilesSent);
  if (FilesDeleted > 0) line += QStringLiteral(", %1 deleted").arg(FilesDeleted);
  return line + QStringLiteral(", %1 bytes, %2 s")
                    .arg(QLocale::c().toString(BytesSent))
                    .arg(Seconds, 0, 'f', 2);
}

LiveCycle UploadSite(const QString& siteFolder, const LiveDestination& destination,
                     const QString& stateFolder) {
  QElapsedTimer clock;
  clock.start();
  LiveCycle cycle;
  cycle.When = QDateTime::currentDateTime();
  cycle.Ok = Upload(siteFolder, destination, stateFolder, cycle);
  cycle.Seconds = static_cast<double>(clock.elapsed()) / 1000.0;
  return cycle;
}

LiveCycle RunLiveCycle(const QString& pgnFile, const QString& siteFolder,
                       const LiveDestination& destination, const QString& stateFolder) {
  QElapsedTimer clock;
  clock.start();
  LiveCycle cycle;
  cycle.When = QDateTime::currentDateTime();
  std::string text, error;
  UpdateResult update;
  if (!ReadPgnFile(Path(pgnFile), text, error)) {
    cycle.Error = QStringLiteral("cannot read %1: %2").arg(pgnFile, QString::fromStdString(error));
  } else if (!UpdateGamesFolder(std::move(text), Path(siteFolder) / GamesFolderName, 0, update,
                                error)) {
    cycle.Error = QString::fromStdString(error);
  } else {
    cycle.Games = update.games;
    cycle.Ok = Upload(siteFolder, destination, stateFolder, cycle);
  }
  cycle.Seconds = static_cast<double>(clock.elapsed()) / 1000.0;
  return cycle;
}

LiveSite::LiveSite(QString pgnFile, QString siteFolder, LiveDestination destination,
                   QString stateFolder, Report report)
    : PgnFile(std::move(pgnFile)),
      SiteFolder(std::move(siteFolder)),
      StateFolder(std::move(stateFolder)),
      Destination(std::move(destination)),
      OnCycle(std::move(report)) {
  Quiet.setSingleShot(true);
  Retry.setSingleShot(true);
  QObject::connect(&Watcher, &QFileSystemWatcher::fileChanged, [this] { Changed(); });
  QObject::connect(&Watcher, &QFileSystemWatcher::directoryChanged, [this] { Changed(); });
  QObject::connect(&Quiet, &QTimer::timeout, [this] { QuietCheck(); });
  QObject::connect(&Retry, &QTimer::timeout, [this] { Cycle(); });
  QObject::connect(&Poll, &QTimer::timeout, [this] {
    if (!Quiet.isActive() && !(Look() == Pending)) Changed();
  });
}

void LiveSite::Start() {
  Rewatch();
  Poll.start(PollMs);
  Pending = Look();
  Cycle();
}

LiveSite::Signature LiveSite::Look() const {
  Signature signature;
  const QFileInfo info(PgnFile);
  if (!info.exists()) return signature;
  signature.Size = info.size();
  signature.Modified = info.lastModified().toMSecsSinceEpoch();
#ifdef Q_OS_UNIX
  struct stat status {};
  if (::stat(QFile::encodeName(PgnFile).constData(), &status) == 0) {
    signature.Inode = static_cast<quint64>(status.st_ino);
    signature.Modified =
        static_cast<qint64>(status.st_mtim.tv_sec) * 1000000000LL + status.st_mtim.tv_nsec;
  }
#endif
  return signature;
}

// A watcher loses a file that was replaced; watching again picks up the new one.
void LiveSite::Rewatch() {
  if (!Watcher.files().isEmpty()) Watcher.removePaths(Watcher.files());
  if (QFileInfo::exists(PgnFile)) Watcher.addPath(PgnFile);
  const QString folder = QFileInfo(PgnFile).absolutePath();
  if (!Watcher.directories().contains(folder)) Watcher.addPath(folder);
}

void LiveSite::Changed() {
  Rewatch();
  Pending = Look();
  Quiet.start(QuietMs);  // restarted by every change: the file must rest
}

void LiveSite::QuietCheck() {
  const Signature now = Look();
  if (!(now == Pending)) {
    Pending = now;
    Quiet.start(QuietMs);
    return;
  }
  if (now == Published && !Retry.isActive()) return;  // a folder event, not the file
  Cycle();
}

void LiveSite::Cycle() {
  Retry.stop();
  const Signature before = Look();
  LiveCycle cycle = RunLiveCycle(PgnFile, SiteFolder, Destination, StateFolder);
  // Once the site was published, a refusal may be passing: keep trying.
  if (HasPublished) cycle.Final = false;
  if (cycle.Ok) {
    Published = before;
    HasPublished = true;
  } else if (!cycle.Final) {
    Retry.start(RetryMs);
  }
  if (OnCycle) OnCycle(cycle);
  // Written to during the cycle: another one after the quiet period.
  if (cycle.Ok && !(Look() == before)) Changed();
}

}  // namespace quorvel
