#include "site/live_site.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <algorithm>
#include <filesystem>

#include "convert/incremental.h"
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

// Connects a new client for the destination and enters the site's folder.
// Returns null with the reason (and whether retrying cannot help) in cycle.
std::unique_ptr<TFtpClient> Open(const LiveDestination& destination, LiveCycle& cycle) {
  const bool local = !destination.Folder.isEmpty();
  std::unique_ptr<TFtpClient> client = local
                                           ? MakeLocalFolderClient(destination.Folder.toStdString())
                                       : destination.Http.Kind != THttpKind::None
                                           ? MakeHttpClient(destination.Client, destination.Http)
                                       : destination.Sftp ? MakeSftpClient(destination.Client)
                                                          : MakePocoFtpClient(destination.Client);
  try {
    client->Connect(destination.Login);
  } catch (const TFtpReplyError& failure) {
    cycle.Error = QStringLiteral("cannot log in: %1 %2").arg(failure.Code).arg(failure.what());
    cycle.Final =
        failure.Code == 530 || (destination.Http.Kind != THttpKind::None && failure.Code >= 500);
    return nullptr;
  } catch (const TFtpTlsError& failure) {
    const QString why = QString::fromUtf8(failure.what());
    cycle.Error = why.startsWith(QLatin1String(kTlsRequired))
                      ? why
                      : QStringLiteral("no secure connection: %1").arg(why);
    cycle.Final = true;
    return nullptr;
  } catch (const TFtpHostKeyError& failure) {
    cycle.Error = QStringLiteral("host key refused: %1").arg(failure.what());
    cycle.Final = true;
    return nullptr;
  } catch (const TFtpSetupError& failure) {
    cycle.Error = QString::fromUtf8(failure.what());
    cycle.Final = true;
    return nullptr;
  } catch (const std::exception& failure) {
    cycle.Error = QStringLiteral("cannot connect to %1: %2")
                      .arg(QString::fromStdString(destination.Login.Host), failure.what());
    return nullptr;
  }
  std::string error;
  if (!EnterRemoteFolder(*client, local ? std::string() : RemoteSiteFolder(destination.RemoteDir),
                         error)) {
    cycle.Error = QString::fromStdString(error);
    client->Disconnect();
    return nullptr;
  }
  return client;
}

// The manifest of what the destination holds.
std::filesystem::path ManifestOf(const LiveDestination& destination, const QString& stateFolder) {
  if (destination.Folder.isEmpty())
    return ServerManifestFile(stateFolder, destination.Login, destination.RemoteDir);
  return ManifestFile(Path(stateFolder), "folder", "",
                      QDir(destination.Folder).absolutePath().toStdString());
}

// The games-per-file figure of the site as published there, 0 when unknown.
// A live site keeps it: a new figure would rewrite every game file while the
// catalogue on the server still points into them.
int PublishedGamesPerFile(const std::filesystem::path& manifest) {
  SiteManifest held;
  if (!LoadManifest(manifest, held)) return 0;
  const auto catalogue = held.find(std::string(GamesFolderName) + "/headers.xml");
  return catalogue == held.end() ? 0 : std::max(catalogue->second.GamesPerFile, 0);
}

// Carries out one upload. connection: a client in the site's folder from an
// earlier upload, or null; afterwards the client to keep (null after a
// failure). A kept connection that fails is replaced by a new one once: the
// server may have closed it meanwhile.
bool Upload(const QString& siteFolder, const LiveDestination& destination,
            const QString& stateFolder, LiveCycle& cycle, std::unique_ptr<TFtpClient>& connection) {
  const auto manifest = ManifestOf(destination, stateFolder);
  for (bool reused = connection != nullptr;; reused = false) {
    if (!connection) connection = Open(destination, cycle);
    if (!connection) return false;
    SiteUploadResult result;
    std::string error;
    const bool ok = UploadSiteChanges(*connection, Path(siteFolder), manifest, result, error);
    cycle.FilesSent = result.FilesSent;
    cycle.FilesDeleted = result.FilesDeleted;
    cycle.BytesSent = result.BytesSent;
    if (ok) return true;
    connection->Disconnect();
    connection.reset();
    if (!reused) {
      cycle.Error = QString::fromStdString(error);
      return false;
    }
  }
}

// One upload on a connection of its own.
bool UploadOnce(const QString& siteFolder, const LiveDestination& destination,
                const QString& stateFolder, LiveCycle& cycle) {
  std::unique_ptr<TFtpClient> connection;
  const bool ok = Upload(siteFolder, destination, stateFolder, cycle, connection);
  if (connection) connection->Disconnect();
  return ok;
}

}  // namespace

QString LiveDestination::Describe() const {
  if (!Folder.isEmpty()) return Folder;
  if (Http.Kind != THttpKind::None)
    return QString::fromStdString(Http.Describe()) + QLatin1Char('/') + RemoteDir;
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
  cycle.Ok = UploadOnce(siteFolder, destination, stateFolder, cycle);
  cycle.Seconds = static_cast<double>(clock.elapsed()) / 1000.0;
  return cycle;
}

LiveCycle RunLiveCycle(const QString& pgnFile, const QString& siteFolder,
                       const LiveDestination& destination, const QString& stateFolder,
                       std::unique_ptr<TFtpClient>& connection,
                       const std::function<bool()>& intact) {
  QElapsedTimer clock;
  clock.start();
  LiveCycle cycle;
  cycle.When = QDateTime::currentDateTime();
  std::string error;
  UpdateResult update;
  const int gamesPerFile = PublishedGamesPerFile(ManifestOf(destination, stateFolder));
  if (!UpdateGamesFolderFromFile(Path(pgnFile), Path(siteFolder) / GamesFolderName, gamesPerFile,
                                 update, error, intact)) {
    cycle.Error = QString::fromStdString(error);
  } else if (update.torn) {
    cycle.Torn = true;  // a writer was at work: never publish half a file
  } else {
    cycle.Games = update.games;
    cycle.Ok = Upload(siteFolder, destination, stateFolder, cycle, connection);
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
  Idle.setSingleShot(true);
  QObject::connect(&Idle, &QTimer::timeout, [this] {
    if (Connection) Connection->Disconnect();
    Connection.reset();
  });
  QObject::connect(&Watcher, &QFileSystemWatcher::fileChanged, [this] { Changed(); });
  QObject::connect(&Watcher, &QFileSystemWatcher::directoryChanged, [this] { Changed(); });
  QObject::connect(&Quiet, &QTimer::timeout, [this] { QuietCheck(); });
  QObject::connect(&Retry, &QTimer::timeout, [this] { Cycle(); });
  QObject::connect(&Poll, &QTimer::timeout, [this] {
    if (!Quiet.isActive() && !(Look() == Pending)) Changed();
  });
}

LiveSite::~LiveSite() {
  if (Connection) Connection->Disconnect();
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
  signature.WrittenMs = signature.Modified;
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
  StartQuiet();  // restarted by every change: the file must rest
}

void LiveSite::StartQuiet() {
  // A quarter of the period is always watched: some file systems keep coarse times.
  const qint64 since = QDateTime::currentMSecsSinceEpoch() - Pending.WrittenMs;
  Quiet.start(static_cast<int>(std::clamp<qint64>(QuietMs - since, QuietMs / 4, QuietMs)));
}

void LiveSite::QuietCheck() {
  const Signature now = Look();
  if (!(now == Pending)) {
    Pending = now;
    StartQuiet();
    return;
  }
  if (now == Published && !Retry.isActive()) return;  // a folder event, not the file
  Cycle();
}

void LiveSite::Cycle() {
  Retry.stop();
  Idle.stop();
  const Signature before = Look();
  LiveCycle cycle = RunLiveCycle(PgnFile, SiteFolder, Destination, StateFolder, Connection,
                                 [&] { return Look() == before; });
  if (Connection) Idle.start(IdleMs);
  if (cycle.Torn) return Changed();  // again once the file rests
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
