#pragma once
// What one publication sends and how its progress reads: the viewer page, the
// site page and the game files, each with the remote path the upload engine
// navigates by, plus the texts the dialog and quorvel-publish show for engine
// events. Shared by both; Qt Core only.

#include <QString>
#include <QtGlobal>
#include <memory>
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

// A page goes to remoteDir + "\" under its local name ("auto..." lets the
// engine find the web root first). An empty remoteDir means the server's root.
UploadItem PageItem(const QString& localPath, const QString& remoteDir);

// The *.xml of gamesFolder bound for remoteDir's "vyr_quorvel_games" folder
// under their local names: the game data files by number, the catalogue's
// pages by number, events.xml, catalogue.xml, then every other (headers.xml),
// so that no file names a file not yet there.
std::vector<UploadItem> GameItems(const QString& gamesFolder, const QString& remoteDir);

// The remote folder of the game files, and of a folder of the site ("" the
// site's own), as the engine's jobs take them.
QString GamesRemoteDir(const QString& remoteDir);
QString FolderRemoteDir(const QString& remoteDir, const QString& folder);

// The host as the engine takes it ("host" or "host:port") from what a user
// types: also "ftp://host/" and "ftps://host:2121/"; ftps sets *tls.
QString EngineHost(const QString& typed, bool* tls = nullptr);

// The probable address of the published page: the host without scheme and
// port, a leading "ftp." turned into "www.", then the remote directory
// without a leading web root folder (auto, www, public_html, htdocs, httpdocs).
QString GuessSiteUrl(const QString& host, const QString& remoteDir);

// A frozen view of a games folder for one upload, so that a new conversion
// cannot mix into it: hard links where the file system allows (the
// conversion writes new files, never into old ones), copies otherwise.
// Removed with the object.
class GamesSnapshot {
 public:
  GamesSnapshot();
  ~GamesSnapshot();
  GamesSnapshot(const GamesSnapshot&) = delete;
  GamesSnapshot& operator=(const GamesSnapshot&) = delete;

  // Takes the *.xml of folder; false with a message when that fails.
  bool Take(const QString& folder, QString& error);
  QString Path() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// n of "203 Send: n bytes"; 0 when the text holds no number there.
qint64 SentBytes(const QString& text);

// The user-facing text of an engine failure (its event text and code); empty
// when the code is not a failure.
QString FailureText(int code, const QString& eventText = QString());

// The text of a failed secure connection (event 908): why, and, when the
// server offers no TLS or its certificate was refused, that plain FTP sends
// the password unencrypted, chosen by howToChoosePlain ("pass --no-tls");
// when the server refused plain FTP for want of TLS, how to choose TLS.
QString TlsFailureText(const QString& eventText, const QString& howToChoosePlain,
                       const QString& howToChooseTls);

// Codes after which retrying cannot help: the upload is stopped (the event
// text of 911 is the message itself).
bool StopsUpload(int code);

// "Uploading (3 / 10 Kb completed)" and "Completed (10 Kb uploaded)".
QString UploadingText(qint64 done, qint64 total);
QString CompletedText(qint64 done);

}  // namespace quorvel
