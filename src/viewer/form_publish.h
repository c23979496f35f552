#pragma once
// The publish dialog: takes the FTP settings, queues the viewer page, the site
// page and the game files of the working folder with the upload engine, and
// shows progress, the status, a hidden event log and the probable address.
// Created once at start-up; closing it does not stop an upload (Stop does).

#include <QDialog>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "publish/hftp.h"
#include "site/change_only.h"
#include "site/upload_set.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QThread;
class QTimer;
class TMoviePlayer;
namespace quorvel {
class ChangeOnlyUpload;
struct LiveCycle;
}  // namespace quorvel
struct TFtpCertificate;
struct TSshHostKey;

class TFormPublish : public QDialog {
  Q_OBJECT

 public:
  // What the dialog needs of the main window: the folder everything is
  // uploaded from (ending in a separator) and its status line.
  struct Host {
    std::function<QString()> GetWorkingFolder;
    std::function<void(const QString&)> SetStatus;
  };

  TFormPublish(QWidget* parent, Host host);
  ~TFormPublish() override;

  // The components, named as the rest of the program and the tests know them.
  QLabel* Label1;
  QLabel* Label2;
  QLabel* Label3;
  QLabel* Label4;
  QLabel* Label5;
  QLabel* Label6;
  QLabel* Label7;
  QLabel* Label8;
  QLabel* Label9;
  QLabel* Label10;  // "Open": the published page in the browser
  QLabel* Label11;  // "Protocol:"
  QLineEdit* EditHost;
  QLineEdit* EditUser;
  QLineEdit* EditPassword;
  QLineEdit* EditRemoteDir;
  QLineEdit* Edit1;
  QCheckBox* CheckBox1;
  QCheckBox* CheckBox2;        // "Use TLS (FTPS)"
  QComboBox* ComboProtocol;    // "FTP" (FTPS with CheckBox2) or "SFTP"
  QPushButton* ButtonKeyFile;  // "Key file…" (SFTP)
  QPushButton* Button1;
  QPushButton* ButtonStop;  // in Upload's place while an upload runs
  TMoviePlayer* MoviePlayer1;
  QPlainTextEdit* Memo1;
  QTimer* Timer1;
  // Where the site goes ("FTP server" or "Folder"), the folder, and whether
  // the site follows the PGN file while it changes (form_publish_live.cpp).
  QLabel* Label12;  // "Destination:"
  QComboBox* ComboDestination;
  QLabel* Label13;  // "Folder:"
  QLineEdit* EditFolder;
  QPushButton* ButtonFolder;
  QCheckBox* CheckBoxLive;
  // S3-compatible storage and WebDAV (form_publish_storage.cpp), each with
  // fields of its own. The access key id, the secret key and the WebDAV
  // password are held in memory only; empty S3 keys come from the
  // environment or ~/.aws/credentials.
  QLabel* LabelEndpoint;
  QLineEdit* EditEndpoint;
  QLabel* LabelBucket;
  QLineEdit* EditBucket;
  QLabel* LabelPrefix;
  QLineEdit* EditPrefix;
  QLabel* LabelKeyId;
  QLineEdit* EditKeyId;
  QLabel* LabelSecret;
  QLineEdit* EditSecret;
  QLabel* LabelDavUrl;
  QLineEdit* EditDavUrl;
  QLabel* LabelDavUser;
  QLineEdit* EditDavUser;
  QLabel* LabelDavPassword;
  QLineEdit* EditDavPassword;
  QLabel* LabelDavDir;
  QLineEdit* EditDavDir;

  // True while an upload's engine exists (running, or left by a completed one).
  bool HasUploads() const { return Uploads != nullptr; }
  // True while the site is kept up to date.
  bool Live() const { return LiveThread != nullptr; }
  // The shown PGN file, which a live site follows.
  void SetPgnFileSource(std::function<QString()> source) { GetPgnFile = std::move(source); }
  // An upload is running now.
  bool IsUploading() const { return Uploading; }
  // Ends a running upload at once ("Stopped"); nothing when none runs.
  void StopUpload();

  void HandleFtpEvent(const THFTPEvent& event);

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void FormShow();
  void Button1Click();
  void Timer1Timer();
  void Label9Click();
  void Label10Click();
  bool Sftp() const;
  void ProtocolChanged();
  bool FolderDestination() const;
  // The destinations of the combo box, in its order.
  enum TDestination : int { DestFtp, DestFolder, DestS3, DestWebDav };
  TDestination Destination() const;
  bool StorageDestination() const;
  void MakeStorageRows();
  void ReadStorageSettings();
  void SaveStorageSettings();
  // The chosen storage as the clients take it: the target, the login (its
  // host the target's description) and the remote folder. False with why.
  bool StorageLogin(THttpTarget& target, TFtpLogin& login, QString& remoteDir,
                    QString& problem) const;
  void DestinationChanged();
  QString HintText() const;
  // Places the rows the destination and protocol use; sizes the dialog.
  void LayOut();
  void ButtonKeyFileClick();
  // Plans and queues the upload's jobs once the files are hashed and the
  // engine's listing is in.
  void PlanWhenReady();
  quorvel::ChangeOnlyUpload::Engine EngineNow();
  // Waits for the hashing thread.
  void StopPlanner();
  void ShowProgress(const QString& caption, qint64 amount, qint64 total);
  void FlushProgress();
  // Log lines wait in PendingLog for the last of the events delivered together.
  void AppendLog(const QString& text, bool progress);
  void FlushLog();
  void Log(const QString& text);  // a line of the dialog's own, shown at once
  // The log, and the latest progress (at most every 50 ms), once the events
  // delivered together are handled.
  void ShowEvents();
  // Puts PendingSent in Label6 and the status bar, and queues it for the page.
  void ShowSent();
  // Every file stored or refused, and old game files cleaned up.
  void CheckFinished();
  void EndUpload();
  void SetFlashVariable(const QString& name, const QString& value);
  void SetStatus(const QString& text);
  void SetLabel6(const QString& text);
  // A certificate the system does not trust: accepted when pinned for its
  // host, otherwise the user is asked (and a yes pins it).
  bool CheckCertificate(const TFtpCertificate& certificate);
  bool AskTrust(const QString& host, const QString& sha256, const QString& problem);
  // An SFTP host key known_hosts does not know: accepted when pinned for its
  // host (another pinned key makes it a changed one), otherwise the user is
  // asked (and a yes pins it).
  THostKeyVerdict CheckHostKey(const TSshHostKey& key);
  // Live publishing and the folder destination (form_publish_live.cpp).
  void MakeLiveRows();
  // The destination and the site folder, kept with the other settings.
  void ReadDestination();
  void SaveDestination();
  bool UsesLivePath() const;
  void StartLive();
  void StopLive();
  // A cycle of the live path: each one of a live run (follow), or a one-off
  // publish into folder.
  void ShowCycle(const quorvel::LiveCycle& cycle, bool follow, const QString& folder);
  void ShowRefusal(const QString& text);

  Host Main;
  QString KeyFile;  // SFTP's private key; empty for the password or the ssh-agent
  std::unique_ptr<THFTPJobs> Uploads;
  std::unique_ptr<quorvel::GamesSnapshot> Snapshot;  // what the running upload reads
  // What the running upload sends and records (change_only.h); its files are
  // hashed on Planner's thread while the engine lists the server.
  std::shared_ptr<quorvel::ChangeOnlyUpload> Change;
  std::unique_ptr<QThread> Planner;
  int PlanRuns = 0;     // a planner's result counts only for the latest upload
  bool Hashed = false;  // Planner has hashed the files of the running upload
  // The destination of the running upload, as the engine takes it.
  std::string EngineHostName;
  THttpTarget UploadTarget;  // S3 or WebDAV; Kind None for FTP
  QString UploadDir;
  quorvel::JobLogin JobLogin;
  bool Uploading = false;
  int ProgressUpdates = 0;
  qint64 BytesTotal = 0;
  qint64 BytesDone = 0;
  std::function<QString()> GetPgnFile;
  struct LiveRun;
  std::unique_ptr<LiveRun, void (*)(LiveRun*)> LiveThread{nullptr, nullptr};
  int FilesTotal = 0;
  int FilesDone = 0;
  QStringList Refused;
  QStringList PendingLog;
  // The progress texts and page are updated at most every 50 ms with the
  // latest values: bytes sent (-1: nothing new) and the page's figures.
  qint64 PendingSent = -1;
  QElapsedTimer SentShown;
  QTimer* ProgressTimer;
  QString PendingCaption;
  qint64 PendingAmount = 0;
  qint64 PendingTotal = 0;
  bool ProgressPending = false;
};
