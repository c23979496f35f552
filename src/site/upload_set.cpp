#include "site/upload_set.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "publish/hftp.h"

namespace quorvel {

namespace {

bool BeginsWithAuto(const QString& remoteDir) {
  return remoteDir.startsWith(QLatin1String("auto"), Qt::CaseSensitive);
}

QString FormatKb(qint64 bytes) {
  return QString::asprintf("%0.0f", static_cast<double>(bytes) / 1024.0);
}

}  // namespace

qint64 LocalFileSize(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return 0;
  return file.size();
}

UploadItem PageItem(const QString& localPath, const QString& remoteDir) {
  UploadItem item;
  item.LocalPath = localPath;
  item.RemotePath = BeginsWithAuto(remoteDir)
                        ? remoteDir
                        : remoteDir + QLatin1Char('\\') + QFileInfo(localPath).fileName();
  item.FileSize = LocalFileSize(localPath);
  return item;
}

std::vector<UploadItem> GameItems(const QString& gamesFolder, const QString& remoteDir) {
  const QString remoteFolder =
      remoteDir + QLatin1Char('\\') + QLatin1String(GamesFolderName) + QLatin1Char('\\');
  const QDir dir(gamesFolder);
  const QFileInfoList files = dir.entryInfoList(
      {QStringLiteral("*.xml")}, QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
  std::vector<UploadItem> items;
  items.reserve(static_cast<std::size_t>(files.size()));
  for (const QFileInfo& file : files) {
    UploadItem item;
    item.LocalPath = file.filePath();
    item.RemotePath = BeginsWithAuto(remoteDir) ? remoteFolder : remoteFolder + file.fileName();
    item.FileSize = file.size();
    items.push_back(item);
  }
  return items;
}

QString GuessSiteUrl(const QString& host, const QString& remoteDir) {
  QString site = host;
  site.replace(QLatin1String("ftp."), QLatin1String("www."), Qt::CaseSensitive);
  QString dir = remoteDir;
  for (const char* word : {"auto", "www", "public_html"}) {
    dir.remove(QLatin1String(word), Qt::CaseInsensitive);
  }
  QString address = site + QLatin1Char('/') + dir;
  if (!address.endsWith(QLatin1Char('/'))) address += QLatin1Char('/');
  address += QLatin1String(WebPage);
  // One pass from the left: a run of three slashes leaves two.
  address.replace(QLatin1String("//"), QLatin1String("/"));
  return QLatin1String("http://") + address;
}

qint64 SentBytes(const QString& text) {
  const QLatin1String prefix("203 Send: ");
  if (!text.startsWith(prefix)) return 0;
  const int end = text.indexOf(QLatin1String(" bytes"), prefix.size());
  if (end < 0) return 0;
  return text.mid(prefix.size(), end - prefix.size()).toLongLong();
}

QString FailureText(int code, const QString& eventText) {
  switch (code) {
    case 902:
      return QStringLiteral("Invalid username or password.");
    case 903:
      return QStringLiteral("FTP host: too many FTP connections [retrying...]");
    case 904:
      return QStringLiteral("Could not connect to host.");
    case 905:
      return QStringLiteral("Error changing to root directory [retrying...]");
    case 906:
      return QStringLiteral("Error while uploading file [retrying...]");
    case 907:
      return QStringLiteral("Invalid id");
    case 909:
      return QStringLiteral("Uploading canceled [retrying...]");
    case 917:
      return QStringLiteral("Could not open file [retrying...]");
    case kFtpTlsFailed:
      // The engine never falls back to plain FTP by itself: the user chooses it.
      return TlsFailureText(eventText, QStringLiteral("clear \"Use TLS (FTPS)\""));
    default:
      return QString();
  }
}

QString TlsFailureText(const QString& eventText, const QString& howToChoosePlain) {
  // The server's reply, in brackets, stays in the log.
  QString reason = eventText.mid(4).trimmed();
  if (reason.endsWith(QLatin1Char('.'))) reason.chop(1);
  if (reason.endsWith(QLatin1Char(')')) && reason.contains(QLatin1String(" ("))) {
    reason.truncate(reason.indexOf(QLatin1String(" (")));
  }
  if (reason.size() > 1 && reason.at(1).isLower()) reason[0] = reason.at(0).toLower();
  return QStringLiteral(
             "No secure connection: %1. Plain FTP would send your password "
             "unencrypted; to use it anyway, %2.")
      .arg(reason, howToChoosePlain);
}

bool StopsUpload(int code) {
  return code == kFtpLoginRefused || code == kFtpNoConnection || code == kFtpInvalidId ||
         code == kFtpTlsFailed;
}

QString UploadingText(qint64 done, qint64 total) {
  return QStringLiteral("Uploading (%1 / %2 Kb completed)").arg(FormatKb(done), FormatKb(total));
}

QString CompletedText(qint64 done) {
  return QStringLiteral("Completed (%1 Kb uploaded)").arg(FormatKb(done));
}

}  // namespace quorvel
