/*
 * Builds the lists of files to upload and the texts an upload shows. PageItem and GameItems turn
 * local files into UploadItems whose remote path is a folder written with backslashes and ending
 * in one. GameItems orders the games folder so that references point only backwards. EngineHost
 * turns a typed host into the engine's form, and GuessSiteUrl derives a likely web address from
 * it. GamesSnapshot freezes the games folder in a temporary folder. SentBytes, FailureText,
 * TlsFailureText and StopsUpload interpret the engine's event texts and codes.
 */
#include "site/upload_set.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>
#include <algorithm>
#include <climits>
#include <filesystem>
#include <string>
#include <utility>

#include "convert/games_folder.h"
#include "pgn/cataloguepages.h"
#include "publish/ftp_client.h"
#include "publish/hftp.h"
#include "publish/remote_path.h"

namespace quorvel {

namespace {

QString FormatKb(qint64 bytes) {
  // The size is rounded to whole kilobytes: 1600 bytes gives "2" and 500 bytes gives "0".
  return QString::asprintf("%0.0f", static_cast<double>(bytes) / 1024.0);
}

}  // namespace

qint64 LocalFileSize(const QString& path) {
  QFile file(path);
  // A file that cannot be opened counts as 0 bytes rather than as a failure.
  if (!file.open(QIODevice::ReadOnly)) return 0;
  return file.size();
}

UploadItem PageItem(const QString& localPath, const QString& remoteDir) {
  UploadItem item;
  item.LocalPath = localPath;
  // A page goes directly into remoteDir, so "www" gives "www\".
  item.RemotePath = remoteDir + QLatin1Char('\\');
  item.FileSize = LocalFileSize(localPath);
  return item;
}

QString GamesRemoteDir(const QString& remoteDir) {
  return FolderRemoteDir(remoteDir, QLatin1String(GamesFolderName));
}

QString FolderRemoteDir(const QString& remoteDir, const QString& folder) {
  // "www" with "games" gives "www\games\", and "www" with an empty folder gives "www\".
  return folder.isEmpty() ? remoteDir + QLatin1Char('\\')
                          : remoteDir + QLatin1Char('\\') + folder + QLatin1Char('\\');
}

std::vector<UploadItem> GameItems(const QString& gamesFolder, const QString& remoteDir) {
  const QDir dir(gamesFolder);
  // Hidden and System are included so no .xml file is skipped because of its attributes. Sorting
  // by name sets the order that the stable sort keeps within each rank.
  const QFileInfoList files = dir.entryInfoList(
      {QStringLiteral("*.xml")}, QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
  std::vector<UploadItem> items;
  items.reserve(static_cast<std::size_t>(files.size()));
  for (const QFileInfo& file : files) {
    UploadItem item;
    item.LocalPath = file.filePath();
    item.RemotePath = GamesRemoteDir(remoteDir);
    item.FileSize = file.size();
    items.push_back(item);
  }
  // Each file names only files sent before it: game data, the catalogue's
  // pages, its events and search shards, its index, headers.xml.
  auto rank = [](const UploadItem& item) {
    const std::string name = QFileInfo(item.LocalPath).fileName().toStdString();
    // A negative result means the name is not of that kind. Numbered files sort by number, not by
    // name, so file 2 precedes file 10. Any .xml file that matches no rule, headers.xml included,
    // falls to rank 4.
    if (const long number = GameDataNumber(name); number >= 0) return std::make_pair(0, number);
    if (const long page = CataloguePageNumber(name); page >= 0) return std::make_pair(1, page);
    if (name == kCatalogueEventsName || IsSearchShardName(name)) return std::make_pair(2, 0L);
    if (name == kCatalogueIndexName) return std::make_pair(3, 0L);
    return std::make_pair(4, 0L);
  };
  // stable_sort keeps the name order among equals, for example among the events file and the
  // search shards, which all rank 2.
  std::stable_sort(items.begin(), items.end(),
                   [&](const UploadItem& a, const UploadItem& b) { return rank(a) < rank(b); });
  return items;
}

QString EngineHost(const QString& typed, bool* tls) {
  QString host = typed.trimmed();
  const QUrl url(host);
  const QString scheme = url.scheme().toLower();
  if ((scheme == QLatin1String("ftp") || scheme == QLatin1String("ftps")) &&
      !url.host().isEmpty()) {
    if (tls && scheme == QLatin1String("ftps")) *tls = true;
    QString name = url.host();
    if (name.contains(QLatin1Char(':'))) name = QLatin1Char('[') + name + QLatin1Char(']');
    return url.port() > 0 ? name + QLatin1Char(':') + QString::number(url.port()) : name;
  }
  while (host.endsWith(QLatin1Char('/'))) host.chop(1);
  return host;
}

QString GuessSiteUrl(const QString& host, const QString& remoteDir) {
  QString site = EngineHost(host);
  // Drop the FTP port: the web site has its own.
  if (site.startsWith(QLatin1Char('['))) {
    site = site.left(site.indexOf(QLatin1Char(']')) + 1);
  } else if (site.count(QLatin1Char(':')) == 1) {
    site = site.left(site.indexOf(QLatin1Char(':')));
  }
  if (site.startsWith(QLatin1String("ftp."))) site.replace(0, 4, QLatin1String("www."));
  QStringList parts = QString(remoteDir)
                          .replace(QLatin1Char('\\'), QLatin1Char('/'))
                          .split(QLatin1Char('/'), Qt::SkipEmptyParts);
  if (!parts.isEmpty()) {
    for (const char* root : {"auto", "www", "public_html", "htdocs", "httpdocs"}) {
      if (parts.first().compare(QLatin1String(root), Qt::CaseInsensitive) == 0) {
        parts.removeFirst();
        break;
      }
    }
  }
  parts.append(QLatin1String(WebPage));
  return QLatin1String("http://") + site + QLatin1Char('/') + parts.join(QLatin1Char('/'));
}

struct GamesSnapshot::State {
  // The folder lives as long as the State. QTemporaryDir removes it on destruction by default.
  QTemporaryDir Dir;
};

GamesSnapshot::GamesSnapshot() = default;
GamesSnapshot::~GamesSnapshot() = default;

bool GamesSnapshot::Take(const QString& folder, QString& error) {
  // Each Take replaces the previous State, which removes the previous snapshot folder.
  state_ = std::make_unique<State>();
  if (!state_->Dir.isValid()) {
    error = QStringLiteral("cannot create a temporary folder: ") + state_->Dir.errorString();
    return false;
  }
  const QFileInfoList files = QDir(folder).entryInfoList(
      {QStringLiteral("*.xml")}, QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
  for (const QFileInfo& file : files) {
    const std::filesystem::path from = file.filePath().toStdString();
    const std::filesystem::path to =
        QDir(state_->Dir.path()).filePath(file.fileName()).toStdString();
    std::error_code failure;
    // A hard link avoids copying data. Where linking fails, as across file systems, the file is
    // copied instead.
    std::filesystem::create_hard_link(from, to, failure);
    if (failure) std::filesystem::copy_file(from, to, failure);
    // The first file that can be neither linked nor copied stops the snapshot. The files taken so
    // far remain in the folder that Path() returns.
    if (failure) {
      error = QStringLiteral("cannot take a copy of %1: %2")
                  .arg(file.filePath(), QString::fromStdString(failure.message()));
      return false;
    }
  }
  return true;
}

QString GamesSnapshot::Path() const {
  return state_ ? state_->Dir.path() : QString();
}

qint64 SentBytes(const QString& text) {
  const QLatin1String prefix("203 Send: ");
  if (!text.startsWith(prefix)) return 0;
  // "203 Send: 5321 bytes" gives 5321. Text with another prefix, without " bytes", or with a
  // non-number gives 0.
  const int end = text.indexOf(QLatin1String(" bytes"), prefix.size());
  if (end < 0) return 0;
  return text.mid(prefix.size(), end - prefix.size()).toLongLong();
}

QString FailureText(int code, const QString& eventText) {
  // The detail an event carries in brackets: the server's reply, or what failed.
  QString detail;
  // The detail runs from the first " (" to the closing ")", so "... (550 denied)" gives ": 550
  // denied".
  const auto bracket = eventText.indexOf(QLatin1String(" ("));
  if (eventText.endsWith(QLatin1Char(')')) && bracket >= 0) {
    detail = QStringLiteral(": ") + eventText.mid(bracket + 2);
    detail.chop(1);
  }
  switch (code) {
    case 902:
      // SFTP names the way it logged in; a refused key is no wrong password.
      if (eventText.contains(QLatin1String("(key ")))
        return QStringLiteral("The server did not accept the private key%1.").arg(detail.mid(5));
      if (eventText.contains(QLatin1String("(ssh-agent)")))
        return QStringLiteral("The server did not accept the keys of the ssh-agent.");
      return QStringLiteral("Invalid username or password.");
    case 903:
      return QStringLiteral("FTP host: too many FTP connections [retrying...]");
    case 904:
      // The event says why; an event of old says nothing.
      return eventText.size() > 4 && !eventText.startsWith(QLatin1String("904 Unknown error"))
                 ? eventText.mid(4)
                 : QStringLiteral("Could not connect to host.");
    case 905:
      return eventText.startsWith(QLatin1String("905 CANNOT CREATE FOLDER"))
                 ? QStringLiteral("Could not create the folder %1 [retrying...]")
                       .arg(eventText.mid(25))
                 : QStringLiteral("Error changing to root directory [retrying...]");
    case 906: {
      // "906 ERROR WHILE REMOVING OLD FILES (...)" reads "Error while removing old files: ...".
      QString doing = (bracket >= 0 ? eventText.left(bracket) : eventText).mid(4).toLower();
      if (!doing.startsWith(QLatin1String("error while")))
        doing = QStringLiteral("error while uploading file");
      doing[0] = doing.at(0).toUpper();
      return QStringLiteral("%1%2 [retrying...]").arg(doing, detail);
    }
    case 907:
      return QStringLiteral("Invalid id");
    case 909:
      return QStringLiteral("Uploading canceled [retrying...]");
    case kFtpRefusedName:
      return QStringLiteral("Not sent: %1.").arg(eventText.mid(4));
    case kFtpGaveUp:
      return eventText.mid(4);
    case 917:
      return QStringLiteral("Could not open file [retrying...]");
    case kFtpTlsFailed:
      // The engine never falls back to plain FTP by itself: the user chooses it.
      return TlsFailureText(eventText, QStringLiteral("clear \"Use TLS (FTPS)\""),
                            QStringLiteral("tick \"Use TLS (FTPS)\""));
    case kFtpHostKeyRefused:
      return eventText.mid(4).trimmed();
    case kFtpHostKeyChanged:
      return eventText.mid(4).trimmed() +
             QStringLiteral(" Someone may be posing as the server; nothing was sent.");
    default:
      // Any code not listed gives an empty string.
      return QString();
  }
}

QString TlsFailureText(const QString& eventText, const QString& howToChoosePlain,
                       const QString& howToChooseTls) {
  // A server that takes only FTPS: its refusal of plain FTP as it came.
  if (eventText.mid(4).startsWith(QLatin1String(kTlsRequired))) {
    // A full stop is added where missing, so the advice reads as a second sentence.
    QString text = eventText.mid(4).trimmed();
    if (!text.endsWith(QLatin1Char('.'))) text += QLatin1Char('.');
    return QStringLiteral("%1 To encrypt, %2.").arg(text, howToChooseTls);
  }
  // The server's reply, in brackets, stays in the log.
  QString reason = eventText.mid(4).trimmed();
  if (reason.endsWith(QLatin1Char('.'))) reason.chop(1);
  // A trailing bracketed server reply is cut off: "Handshake failed (421 busy)" becomes "Handshake
  // failed".
  if (reason.endsWith(QLatin1Char(')')) && reason.contains(QLatin1String(" ("))) {
    reason.truncate(reason.indexOf(QLatin1String(" (")));
  }
  // Only a capital followed by a lower-case letter is lowered, so "Handshake" becomes "handshake"
  // while "TLS ..." keeps its capitals.
  if (reason.size() > 1 && reason.at(1).isLower()) reason[0] = reason.at(0).toLower();
  // Plain FTP is offered only where it is a real choice: against a server
  // without TLS, or one whose certificate the user did not trust. A version
  // or cipher mismatch, or a server that would see data in clear, is for its
  // host to mend.
  const QString why = eventText.mid(4).trimmed();
  // The prefixes are tested on the full text, before the bracket and full stop were removed.
  const bool plainCouldHelp = why.startsWith(QLatin1String(kTlsNotOffered)) ||
                              why.startsWith(QLatin1String(kCertificateRefused));
  if (!plainCouldHelp) return QStringLiteral("No secure connection: %1.").arg(reason);
  return QStringLiteral(
             "No secure connection: %1. Plain FTP would send your password "
             "unencrypted; to use it anyway, %2.")
      .arg(reason, howToChoosePlain);
}

// Only these seven named codes give true.
bool StopsUpload(int code) {
  return code == kFtpLoginRefused || code == kFtpNoConnection || code == kFtpInvalidId ||
         code == kFtpTlsFailed || code == kFtpGaveUp || code == kFtpHostKeyRefused ||
         code == kFtpHostKeyChanged;
}

// 51200 of 102400 bytes reads "Uploading (50 / 100 Kb completed)".
QString UploadingText(qint64 done, qint64 total) {
  return QStringLiteral("Uploading (%1 / %2 Kb completed)").arg(FormatKb(done), FormatKb(total));
}

QString CompletedText(qint64 done) {
  return QStringLiteral("Completed (%1 Kb uploaded)").arg(FormatKb(done));
}

}  // namespace quorvel
