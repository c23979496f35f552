#pragma once
// What one publication sends and how its progress reads: the viewer page, the
// site page and the game files, each with the remote path the upload engine
// navigates by, plus the texts the dialog and quorvel-publish show for engine
// events. Shared by both; Qt Core only.

#include <QString>
#include <QtGlobal>
#include <vector>

#include "convert/product.h"

namespace quorvel {

// One file to send.
struct UploadItem {
  QString LocalPath;
  QString RemotePath;
  qint64 FileSize = 0;
};

// Size in bytes of a local file; 0 when it is missing or cannot be opened.
qint64 LocalFileSize(const QString& path);

// A page goes into the remote directory itself when that begins with "auto"
// (the engine then finds the web root and keeps the local name); otherwise to
// remoteDir + "\" + name. An empty remoteDir therefore means the server's root.
UploadItem PageItem(const QString& localPath, const QString& remoteDir);

// Every *.xml of gamesFolder in name order, bound for remoteDir's
// "vyr_quorvel_games" folder ("auto\vyr_quorvel_games\" keeps the local names).
std::vector<UploadItem> GameItems(const QString& gamesFolder, const QString& remoteDir);

// The probable address of the published page: the host with "ftp." turned into
// "www.", the remote directory without "auto", "www" and "public_html".
QString GuessSiteUrl(const QString& host, const QString& remoteDir);

// n of "203 Send: n bytes"; 0 when the text holds no number there.
qint64 SentBytes(const QString& text);

// The user-facing text of an engine failure (its event text and code); empty
// when the code is not a failure.
QString FailureText(int code, const QString& eventText = QString());

// The text of a failed secure connection (event 908): why, and that plain FTP
// sends the password unencrypted, chosen by howToChoosePlain ("pass --no-tls").
QString TlsFailureText(const QString& eventText, const QString& howToChoosePlain);

// Codes after which retrying cannot help: the upload is stopped.
bool StopsUpload(int code);

// "Uploading (3 / 10 Kb completed)" and "Completed (10 Kb uploaded)".
QString UploadingText(qint64 done, qint64 total);
QString CompletedText(qint64 done);

}  // namespace quorvel
