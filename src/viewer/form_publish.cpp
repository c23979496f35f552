/*
 * A publish dialog with a fixed-width form whose rows follow the chosen destination and protocol;
 * every show rereads the saved settings. Upload snapshots the games folder, queues a server
 * listing and hashes the local files on a worker thread, and once both are done plans a
 * change-only upload. The jobs' events all arrive in HandleFtpEvent, which logs them, counts files
 * and bytes, and ends the upload on a stopping failure or when CheckFinished finds everything
 * accounted for. Progress and log lines are held as pending values and shown at most about every
 * 50 ms. Certificates and SSH host keys are pinned per host once the user trusts them.
 */
#include "viewer/form_publish.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTextBlock>
#include <QTextCursor>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QWebEngineView>
#include <utility>

#include "publish/certificate_trust.h"
#include "site/change_only.h"
#include "site/pages.h"
#include "site/publish_settings.h"
#include "site/storage_target.h"
#include "site/upload_set.h"
#include "viewer/movieplayer.h"

namespace {

// Timer1Timer toggles between this width and the wide one. Memo1 sits at x 384, so it shows only
// in the wide width (384 + 337 = 721, within 727).
constexpr int ClientWidth = 372;
constexpr int WideClientWidth = 727;  // shows Memo1 beside the form
// The columns of the form: labels, then fields.
constexpr int LabelX = 32;
// FieldX + FieldWidth = 337 is the right edge every field row shares, including the key file
// button (258 + 79) and the folder button.
constexpr int FieldX = 176;
constexpr int FieldWidth = 161;
// Fields are 21 px high, so each row leaves a 6 px gap.
constexpr int RowHeight = 27;
// Links are green at rest and blue while hovered (see eventFilter).
constexpr const char* Green = "#008000";
constexpr const char* Blue = "#0000ff";

// font() returns a copy, so the changed font has to be set back.
void SetBold(QLabel* label) {
  QFont font = label->font();
  font.setBold(true);
  label->setFont(font);
}

// Replaces the label's whole style sheet, as SetColour does, so colour and link styles never
// combine.
void SetLink(QLabel* label, const char* colour) {
  label->setStyleSheet(QStringLiteral("color: %1; text-decoration: underline;").arg(colour));
}

void SetColour(QLabel* label, const char* colour) {
  label->setStyleSheet(QStringLiteral("color: %1;").arg(colour));
}

// QString::toStdString yields UTF-8, which the engine's fields take.
std::string Utf8(const QString& text) {
  return text.toStdString();
}

// The text of a failure event. S3 and WebDAV refusals name their cause
// themselves, and there is no plain protocol to fall back to.
QString Failure(int code, const QString& text, bool storage) {
  // Only storage destinations get these rewordings. The login refusal drops the first eight
  // characters of the event text, the TLS failure only the three-digit code and its space.
  if (storage && code == kFtpLoginRefused) return text.mid(8);
  if (storage && code == kFtpTlsFailed)
    return QStringLiteral("No secure connection: ") + text.mid(4);
  // An empty result means the event is no failure; HandleFtpEvent relies on that.
  return quorvel::FailureText(code, text);
}

}  // namespace

TFormPublish::TFormPublish(QWidget* parent, Host host) : QDialog(parent), Main(std::move(host)) {
  setWindowTitle(QStringLiteral("VYR PGN Viewer - Publish  Games"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowCloseButtonHint);
  // LayOut fixes the height with setFixedSize, once the visible rows are known.
  setFixedWidth(ClientWidth);  // LayOut sets the height
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, Qt::white);
  setPalette(palette);
  QFont font(QStringLiteral("Tahoma"));
  font.setPixelSize(11);
  setFont(font);

  // Taller and wider than Tahoma needs, so that fallback fonts fit too.
  // LayOut places the rows: the destination first, then only its fields.
  Label1 =
      new QLabel(QStringLiteral("Upload the PGN Viewer with current games to your website."), this);
  // The first row. LayOut starts the form at y 43, just below this label's 38 px bottom.
  Label1->setGeometry(8, 8, 356, 30);
  SetBold(Label1);
  Label1->setWordWrap(true);
  Label7 = new QLabel(QStringLiteral("FTP Host:"), this);
  EditHost = new QLineEdit(QStringLiteral("ftp.yourdomain.com"), this);
  Label3 = new QLabel(QStringLiteral("FTP Username:"), this);
  EditUser = new QLineEdit(QStringLiteral("ftpusername"), this);
  Label4 = new QLabel(QStringLiteral("FTP Password:"), this);
  EditPassword = new QLineEdit(this);
  // The password is never shown.
  EditPassword->setEchoMode(QLineEdit::Password);
  Label5 = new QLabel(QStringLiteral("FTP Remote directory:"), this);
  EditRemoteDir = new QLineEdit(QStringLiteral("auto"), this);

  Label11 = new QLabel(QStringLiteral("Protocol:"), this);
  ComboProtocol = new QComboBox(this);
  // Index 1 must stay SFTP: Sftp() and FormShow depend on it.
  ComboProtocol->addItems({QStringLiteral("FTP"), QStringLiteral("SFTP")});
  ComboProtocol->setToolTip(
      QStringLiteral("FTP (with TLS: FTPS), or SFTP: file transfer over SSH, port 22."));
  ButtonKeyFile = new QPushButton(QStringLiteral("Key file\u2026"), this);
  // A protocol change relabels the fields and lays the form out again.
  connect(ComboProtocol, &QComboBox::currentIndexChanged, this, [this] { ProtocolChanged(); });
  connect(ButtonKeyFile, &QPushButton::clicked, this, &TFormPublish::ButtonKeyFileClick);

  CheckBox1 = new QCheckBox(QStringLiteral("Passive FTP"), this);
  CheckBox2 = new QCheckBox(QStringLiteral("Use TLS (FTPS)"), this);
  // Only the default: FormShow sets it from the saved settings.
  CheckBox2->setChecked(true);
  CheckBox2->setToolTip(QStringLiteral(
      "Encrypts the password and the files on their way. Plain FTP sends the password "
      "unencrypted."));
  // The tab order and LayOut below use ComboDestination, the storage fields and CheckBoxLive,
  // which this constructor never creates directly.
  MakeLiveRows();
  MakeStorageRows();
  Button1 = new QPushButton(QStringLiteral("Upload"), this);
  Button1->setDefault(true);
  // Pressing Upload starts Timer1; staying on the button for 5 s toggles the wide log view, while
  // leaving it first cancels the toggle.
  Button1->installEventFilter(this);
  ButtonStop = new QPushButton(QStringLiteral("Stop"), this);
  ButtonStop->setToolTip(QStringLiteral("Stop the upload"));
  // Stop takes Button1's place while an upload runs (Button1Click shows it, EndUpload hides it).
  ButtonStop->hide();

  Label8 = new QLabel(this);
  Edit1 = new QLineEdit(this);
  Edit1->setReadOnly(true);
  Edit1->setFrame(false);
  // Read-only and frameless, it looks like a label, but the address can still be selected and
  // copied.
  Edit1->setStyleSheet(QStringLiteral("color: black; background: transparent;"));
  Label10 = new QLabel(QStringLiteral("Open"), this);
  Label10->setToolTip(QStringLiteral("Open the published page"));
  SetLink(Label10, Green);
  Label10->setCursor(Qt::PointingHandCursor);
  Label10->installEventFilter(this);
  // Shown by CheckFinished only after a successful upload.
  Label10->hide();
  Label9 = new QLabel(QStringLiteral("Close"), this);
  SetLink(Label9, Green);
  Label9->setCursor(Qt::PointingHandCursor);
  Label9->installEventFilter(this);

  // Over the address while an upload runs, as the progress bar.
  MoviePlayer1 = new TMoviePlayer(this);
  // The progress page is laid out for a window; scaled down, its card fits the strip.
  MoviePlayer1->View()->setZoomFactor(0.55);
  // Visible only during an upload: Button1Click shows it and EndUpload hides it.
  MoviePlayer1->setVisible(false);

  Label2 = new QLabel(QStringLiteral("Hint:"), this);
  SetBold(Label2);
  Label6 = new QLabel(this);
  Label6->setWordWrap(true);
  Label6->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // Errors and status texts can be selected and copied.
  Label6->setTextInteractionFlags(Qt::TextSelectableByMouse);

  Memo1 = new QPlainTextEdit(this);
  Memo1->setReadOnly(true);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Past 1000 lines the oldest ones are dropped.
  Memo1->setMaximumBlockCount(1000);  // the latest lines of a long upload

  Timer1 = new QTimer(this);
  // The 5 s press-and-hold delay for the wide view.
  Timer1->setInterval(5000);
  Timer1->setSingleShot(true);
  connect(Timer1, &QTimer::timeout, this, &TFormPublish::Timer1Timer);
  connect(Button1, &QPushButton::clicked, this, &TFormPublish::Button1Click);
  connect(ButtonStop, &QPushButton::clicked, this, &TFormPublish::StopUpload);
  ProgressTimer = new QTimer(this);
  // While values keep coming, FlushProgress restarts this timer, so the page is updated at most
  // once per 50 ms.
  ProgressTimer->setInterval(50);
  ProgressTimer->setSingleShot(true);
  connect(ProgressTimer, &QTimer::timeout, this, &TFormPublish::FlushProgress);

  // Tab order as the rows stand: destination, its fields, the live option,
  // Upload or Stop, the address, the log.
  QWidget* order[] = {ComboDestination,
                      EditHost,
                      EditUser,
                      EditPassword,
                      EditRemoteDir,
                      ComboProtocol,
                      ButtonKeyFile,
                      CheckBox1,
                      CheckBox2,
                      EditFolder,
                      ButtonFolder,
                      EditEndpoint,
                      EditBucket,
                      EditPrefix,
                      EditKeyId,
                      EditSecret,
                      EditDavUrl,
                      EditDavUser,
                      EditDavPassword,
                      EditDavDir,
                      CheckBoxLive,
                      Button1,
                      ButtonStop,
                      MoviePlayer1,
                      Edit1,
                      Memo1};
  // Chains neighbouring entries: 26 widgets take 25 setTabOrder calls. Hidden widgets are skipped
  // when focus moves.
  for (std::size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);
  // Sets Label8 and the hint, and runs the first LayOut, which gives the dialog its height.
  DestinationChanged();
}

TFormPublish::~TFormPublish() {
  // StopPlanner waits for the hashing thread. That thread uses a raw ChangeOnlyUpload pointer, so
  // it must end before the members go.
  StopLive();  // FormDestroy: destroying Uploads stops it
  StopPlanner();
}

void TFormPublish::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Runs on every show, so each opening rereads the saved settings.
  FormShow();
}

bool TFormPublish::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Button1) {
    // Button1MouseDown; a disabled button takes no presses.
    if (event->type() == QEvent::MouseButtonPress && Button1->isEnabled()) Timer1->start();
    if (event->type() == QEvent::Leave) Timer1->stop();  // Button1MouseLeave
  } else if (watched == Label9 || watched == Label10) {
    auto* label = static_cast<QLabel*>(watched);
    if (event->type() == QEvent::Enter) SetLink(label, Blue);
    if (event->type() == QEvent::Leave) SetLink(label, Green);
    if (event->type() == QEvent::MouseButtonRelease) {
      watched == Label9 ? Label9Click() : Label10Click();
      // The release is consumed, so the label does no further handling of it.
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TFormPublish::FormShow() {
  MoviePlayer1->SetMovie(
      quorvel::PageUrl(quorvel::GetProgramFolder(), QLatin1String(quorvel::ProgressPage)));
  // Resets the progress page with a tiny fraction (1 of 1000) before any upload.
  ShowProgress(QStringLiteral("Progress"), 1, 1000);
  Button1->setEnabled(true);

  const quorvel::FtpSettings settings = quorvel::ReadFtpSettings();
  // Empty saved values keep the fields' current text.
  if (!settings.Host.isEmpty()) EditHost->setText(settings.Host);
  if (!settings.User.isEmpty()) EditUser->setText(settings.User);
  if (!settings.Dir.isEmpty()) EditRemoteDir->setText(settings.Dir);
  // Passive for new settings: active mode rarely passes a home router.
  CheckBox1->setChecked(settings.Passive.value_or(true));
  CheckBox2->setChecked(settings.Tls);
  ComboProtocol->setCurrentIndex(settings.Sftp ? 1 : 0);
  // KeyFile must be set before ProtocolChanged, which labels the password field and the key button
  // from it.
  KeyFile = settings.KeyFile;
  ReadStorageSettings();
  ReadDestination();
  // Called directly because setCurrentIndex emits no change signal when the index stays the same.
  ProtocolChanged();
}

bool TFormPublish::Sftp() const {
  return ComboProtocol->currentIndex() == 1;
}

// The labels name the protocol; with a key file, the password field holds its
// passphrase; FTP's own options rest while SFTP is chosen.
void TFormPublish::ProtocolChanged() {
  const QString name = Sftp() ? QStringLiteral("SFTP") : QStringLiteral("FTP");
  Label7->setText(name + QStringLiteral(" Host:"));
  Label3->setText(name + QStringLiteral(" Username:"));
  // With SFTP and a key file, the password field is used for the key's passphrase.
  Label4->setText(Sftp() && !KeyFile.isEmpty() ? QStringLiteral("Key passphrase:")
                                               : name + QStringLiteral(" Password:"));
  Label5->setText(name + QStringLiteral(" Remote directory:"));
  // The texts change length, so each label is resized to fit.
  for (QLabel* label : {Label7, Label3, Label4, Label5}) label->adjustSize();
  // Passive mode and TLS apply only to FTP.
  CheckBox1->setEnabled(!Sftp());
  CheckBox2->setEnabled(!Sftp());
  ButtonKeyFile->setEnabled(Sftp());
  ButtonKeyFile->setText(KeyFile.isEmpty() ? QStringLiteral("Key file\u2026")
                                           : QFileInfo(KeyFile).fileName());
  ButtonKeyFile->setToolTip(
      KeyFile.isEmpty()
          ? QStringLiteral("Log in with a private key. Without one, the password is used, or "
                           "the running ssh-agent when the password is empty.")
          : KeyFile);
  LayOut();
}

void TFormPublish::ButtonKeyFileClick() {
  // With a key file already chosen, a menu decides first. Dismissing it (no action) or picking "No
  // key file" only relabels; only "Choose another" goes on to the file dialog.
  if (!KeyFile.isEmpty()) {
    QMenu menu(this);
    QAction* other = menu.addAction(QStringLiteral("Choose another key file\u2026"));
    QAction* none = menu.addAction(QStringLiteral("No key file: password or ssh-agent"));
    QAction* chosen = menu.exec(ButtonKeyFile->mapToGlobal(QPoint(0, ButtonKeyFile->height())));
    if (chosen == none) KeyFile.clear();
    if (chosen != other) return ProtocolChanged();
  }
  const QString file = QFileDialog::getOpenFileName(
      this, QStringLiteral("Private key file"),
      KeyFile.isEmpty() ? QDir::home().filePath(QStringLiteral(".ssh")) : KeyFile);
  // A cancelled dialog keeps the previous key.
  if (!file.isEmpty()) KeyFile = file;
  ProtocolChanged();
}

void TFormPublish::Button1Click() {
  // Upload is ignored while an upload runs.
  if (Uploading) return;
  if (UsesLivePath()) return StartLive();
  SaveDestination();
  const bool storage = StorageDestination();
  TFtpLogin storageLogin;
  QString storageDir, problem;
  // FTP uploads keep Kind None. Failure and CheckFinished tell storage destinations apart by it.
  UploadTarget = THttpTarget{};
  // A bad storage login is refused before anything is cleared or started.
  if (storage && !StorageLogin(UploadTarget, storageLogin, storageDir, problem))
    return ShowRefusal(problem);
  Memo1->clear();
  SetColour(Label6, "black");
  Label2->setText(QStringLiteral("Status:"));
  SetLabel6(QStringLiteral("Connecting to ") +
            (storage ? QString::fromStdString(UploadTarget.Describe()) : EditHost->text()));
  Label10->hide();

  // The previous jobs are destroyed, and their connection cut, before the new ones exist.
  Uploads.reset();
  Uploads = std::make_unique<THFTPJobs>([this](const THFTPEvent& event) { HandleFtpEvent(event); });
  MoviePlayer1->setVisible(true);

  quorvel::FtpSettings settings;
  settings.Host = EditHost->text();
  settings.User = EditUser->text();
  settings.Dir = EditRemoteDir->text();
  settings.Passive = CheckBox1->isChecked();
  settings.Tls = CheckBox2->isChecked();
  settings.Sftp = Sftp();
  settings.KeyFile = KeyFile;
  // Written once the files are queued: the disk's flush need not hold up the start.
  const auto saveSettings = qScopeGuard([&settings] { quorvel::WriteFtpSettings(settings); });

  // tls goes by address to EngineHost. Whatever it holds afterwards is what Uploads and the login
  // use.
  bool tls = CheckBox2->isChecked();
  EngineHostName =
      storage ? UploadTarget.Describe() : Utf8(quorvel::EngineHost(EditHost->text(), &tls));
  Uploads->Http = UploadTarget;
  Uploads->MaxConnections = 1;
  Uploads->Passive = CheckBox1->isChecked();
  Uploads->Tls = tls;
  Uploads->CertificateCheck = [this](const TFtpCertificate& certificate) {
    return CheckCertificate(certificate);
  };
  Uploads->Sftp = Sftp();
  Uploads->KeyFile = Utf8(KeyFile);
  // ssh-agent is used only for SFTP with neither key file nor password, and only when
  // SSH_AUTH_SOCK is set.
  Uploads->UseAgent = Sftp() && KeyFile.isEmpty() && EditPassword->text().isEmpty() &&
                      qEnvironmentVariableIsSet("SSH_AUTH_SOCK");
  Uploads->HostKeyCheck = [this](const TSshHostKey& key) { return CheckHostKey(key); };
  // Stays disabled until EndUpload.
  Button1->setEnabled(false);

  BytesTotal = 0;
  BytesDone = 0;
  FilesTotal = 0;
  FilesDone = 0;
  Hashed = false;
  Refused.clear();
  const QString folder = Main.GetWorkingFolder ? Main.GetWorkingFolder() : QString();
  // A missing folder is reported as a 911 event, so it takes the same path as an engine failure.
  if (folder.isEmpty()) {
    HandleFtpEvent(THFTPEvent{nullptr, "911 There are no games to publish."});
    return;
  }
  const QString remoteDir = storage ? storageDir : EditRemoteDir->text();
  UploadDir = remoteDir;
  const QDir dir(folder);
  // The games as they are now: a conversion started meanwhile cannot mix in.
  Snapshot = std::make_unique<quorvel::GamesSnapshot>();
  // The snapshot is held in Snapshot until EndUpload. Every game item below is built from its
  // path, not from the live folder.
  if (!Snapshot->Take(dir.filePath(QLatin1String(quorvel::GamesFolderName)), problem)) {
    HandleFtpEvent(THFTPEvent{nullptr, "911 The games could not be read: " + Utf8(problem)});
    return;
  }
  // The upload set is the games plus the two pages.
  std::vector<quorvel::UploadItem> items = quorvel::GameItems(Snapshot->Path(), remoteDir);
  for (const char* page : {quorvel::GuiPage, quorvel::WebPage})
    items.push_back(quorvel::PageItem(dir.filePath(QLatin1String(page)), remoteDir));

  TFtpLogin login;
  // The default port is 22 for SFTP and 21 for FTP, unless the host text names a port.
  quorvel::SplitEngineHost(QString::fromStdString(EngineHostName), Sftp() ? 22 : 21, login);
  login.User = Utf8(EditUser->text());
  login.Password = Utf8(EditPassword->text());
  login.Passive = Uploads->Passive;
  // TLS applies only to FTP.
  login.Tls = tls && !Sftp();
  login.KeyFile = Uploads->KeyFile;
  login.UseAgent = Uploads->UseAgent;
  // For storage destinations, the prepared storage login replaces everything filled in above.
  if (storage) login = storageLogin;
  // The manifest file lives in the "manifests" data folder and is chosen by the login and the
  // remote folder.
  Change = std::make_shared<quorvel::ChangeOnlyUpload>(
      std::move(items), remoteDir,
      quorvel::ServerManifestFile(quorvel::DataFolder(QStringLiteral("manifests")), login,
                                  remoteDir));
  // JobLogin keeps the password only until EndUpload clears it.
  JobLogin = {EngineHostName, login.User, login.Password};
  Uploading = true;
  ButtonStop->show();
  Button1->hide();

  // The engine lists what the server holds while the files are hashed off
  // the UI thread; the plan follows once both are done (PlanWhenReady).
  Change->QueueListing(EngineNow(), JobLogin);
  // An event delivered while the listing is queued can end the upload and reset Uploads.
  if (!Uploads) return;  // stopped at once
  quorvel::ChangeOnlyUpload* change = Change.get();
  // Each Upload increments PlanRuns. A hashing result from an earlier run finds a different number
  // and is ignored.
  const int run = ++PlanRuns;
  Planner.reset(QThread::create([this, change, run] {
    QString problem;
    const bool read = change->Scan(problem);
    // With this as context, the lambda runs on the dialog's thread, not the worker's.
    QMetaObject::invokeMethod(this, [this, run, read, problem] {
      if (!Uploading || run != PlanRuns) return;  // stopped meanwhile
      // The worker is about to finish, so this join is short and leaves Planner free for the next
      // run.
      StopPlanner();
      if (!read) {
        HandleFtpEvent(THFTPEvent{nullptr, "911 The games could not be read: " + Utf8(problem)});
        return;
      }
      Hashed = true;
      // Whichever of listing and hashing finishes second triggers the plan.
      PlanWhenReady();
    });
  }));
  Planner->start();
}

quorvel::ChangeOnlyUpload::Engine TFormPublish::EngineNow() {
  // Reads Uploads at each call, so after a stop the plan gets null rather than a destroyed engine.
  return [this] { return Uploads.get(); };
}

void TFormPublish::PlanWhenReady() {
  // Plans only once: after both the listing and the hashing, and while jobs exist.
  if (!Change || !Hashed || !Change->Listed() || Change->Planned() || !Uploads) return;
  // The local copy keeps the plan alive even if an event resets Change meanwhile.
  const auto change = Change;  // an event while the jobs are added may end the upload
  change->Plan(EngineNow(), JobLogin);
  if (!Uploading) return;
  if (Change->Unchanged() > 0) {
    Log(QStringLiteral("%1 unchanged files left alone").arg(Change->Unchanged()));
  }
  for (const quorvel::UploadItem& item : Change->ToSend()) {
    // Empty items add nothing to the file and byte totals.
    if (item.FileSize <= 0) continue;
    ++FilesTotal;
    BytesTotal += item.FileSize;
  }
  ShowProgress(QStringLiteral("Uploading..."), BytesDone, BytesTotal);
  // When nothing needs sending, this ends the upload at once.
  CheckFinished();  // nothing to do
}

void TFormPublish::StopPlanner() {
  if (!Planner) return;
  // Hashing cannot be interrupted, so stopping waits for it.
  Planner->wait();  // hashing ends on its own
  Planner.reset();
}

void TFormPublish::StopUpload() {
  if (!Uploading) return;
  // Reset first, so no event arrives while the state is torn down.
  Uploads.reset();  // cuts the connection; nothing more is delivered
  EndUpload();
  // Writes out any log lines still pending before the status changes.
  FlushLog();
  Label2->setText(QStringLiteral("Status:"));
  SetColour(Label6, "black");
  SetLabel6(QStringLiteral("Stopped"));
  SetStatus(QStringLiteral("Publishing stopped"));
}

void TFormPublish::EndUpload() {
  Uploading = false;
  StopPlanner();
  JobLogin.Password.clear();
  // The plan is given the chance to save its state before it is dropped.
  if (Change) Change->Save();
  Change.reset();
  // A pending byte count would otherwise overwrite the final status text at the next flush.
  PendingSent = -1;  // the final text stays
  Snapshot.reset();
  ButtonStop->hide();
  Button1->show();
  // However it ended: no progress left standing, Upload ready again.
  MoviePlayer1->setVisible(false);
  Button1->setEnabled(true);
}

void TFormPublish::AppendLog(const QString& text, bool progress) {
  // Progress replaces the previous progress line only; every other event has a line.
  if (progress && !PendingLog.isEmpty() && PendingLog.last().startsWith(QLatin1String("203")))
    PendingLog.last() = text;
  else
    PendingLog.append(text);
}

void TFormPublish::Log(const QString& text) {
  AppendLog(text, false);
  FlushLog();
}

void TFormPublish::FlushLog() {
  if (PendingLog.isEmpty()) return;
  const QTextBlock last = Memo1->document()->lastBlock();
  // When both the first pending line and the memo's last line are 203 progress lines, the memo's
  // line is rewritten in place instead of adding one.
  if (PendingLog.first().startsWith(QLatin1String("203")) &&
      last.text().startsWith(QLatin1String("203"))) {
    QTextCursor cursor(last);
    // Selects the block from its start to its end, so insertText replaces the whole line.
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    cursor.insertText(PendingLog.takeFirst());
  }
  // One call for many lines: laying out and scrolling once is much cheaper.
  if (!PendingLog.isEmpty()) Memo1->appendPlainText(PendingLog.join(QLatin1Char('\n')));
  PendingLog.clear();
}

void TFormPublish::HandleFtpEvent(const THFTPEvent& event) {
  const QString text = QString::fromStdString(event.EventText);
  const int code = FtpEventCode(event.EventText);
  AppendLog(text, code == kFtpSend);
  if (code == kFtpSend) {
    // The bytes of finished files plus those this event reports. For example, with 1000 done and
    // 200 reported, 1200 is shown.
    PendingSent = BytesDone + quorvel::SentBytes(text);
  } else if (code == kFtpJobDone && event.Job && event.Job->Kind == THFTPJobKind::List) {
    // Without a listing the plan is given Unknown, so it cannot skip files by the server's state.
    if (Change)
      Change->SetListing(event.Job->Listing ? *event.Job->Listing
                                            : quorvel::SiteListing::Unknown());
    PlanWhenReady();
  } else if (code == kFtpJobDone && event.Job && event.Job->Kind == THFTPJobKind::Step) {
    // Steps count neither files nor bytes; CheckFinished waits for them through StepsDone.
    if (Change) Change->Done(*event.Job);
    CheckFinished();
  } else if (code == kFtpJobDone) {
    if (Change && event.Job) Change->Done(*event.Job);
    ++FilesDone;
    // A job event with no job still counts as a file, with no bytes.
    BytesDone += event.Job ? event.Job->FileSize : 0;
    PendingSent = BytesDone;
    CheckFinished();
  } else if (const QString failure = Failure(code, text, UploadTarget.Kind != THttpKind::None);
             !failure.isEmpty()) {
    // The failure stays shown until progress resumes.
    PendingSent = -1;  // the failure stays shown until progress resumes
    // The refused name is kept without its code, for the final summary.
    if (code == kFtpRefusedName) Refused.append(text.mid(4));
    const bool stop = quorvel::StopsUpload(code);
    if (stop) {
      Uploads.reset();  // allowed from within the delivery
      EndUpload();
    }
    Label2->setText(QStringLiteral("Error:"));
    SetColour(Label6, "red");
    SetLabel6(failure);
    // A refused file counts towards completion like a sent one.
    if (code == kFtpRefusedName) CheckFinished();
  }
  // Once the upload has ended no further event may come.
  if (!event.More || !Uploading) ShowEvents();
}

void TFormPublish::ShowEvents() {
  FlushLog();
  if (PendingSent < 0) return;
  // Within 50 ms of the last display the timer is left to show the newest count, so a burst of
  // events updates the page once.
  if (SentShown.isValid() && !SentShown.hasExpired(50)) {
    if (!ProgressTimer->isActive()) ProgressTimer->start();  // it shows the latest
    return;
  }
  ShowSent();
  if (!ProgressTimer->isActive()) FlushProgress();
}

void TFormPublish::ShowSent() {
  // std::exchange takes the count and marks it as shown, so it is displayed only once.
  const qint64 sent = std::exchange(PendingSent, -1);
  SentShown.start();
  SetLabel6(quorvel::UploadingText(sent, BytesTotal));
  SetStatus(Label6->text());
  PendingCaption = QStringLiteral("Uploading...");
  PendingAmount = sent;
  PendingTotal = BytesTotal;
  ProgressPending = true;
}

void TFormPublish::CheckFinished() {
  // Finishes only when the plan exists, its steps are done, and sent plus refused files reach the
  // total. For example, 4 sent and 1 refused of 5 finishes.
  if (!Uploading || !Change || !Change->Planned() || FilesDone + Refused.size() < FilesTotal ||
      !Change->StepsDone())
    return;
  // Read before EndUpload resets Change.
  const int unchanged = Change ? Change->Unchanged() : 0;
  EndUpload();
  if (!Refused.isEmpty()) {
    Label2->setText(QStringLiteral("Error:"));
    SetColour(Label6, "red");
    SetLabel6(QStringLiteral("%1 of %2 files not sent: %3.")
                  .arg(Refused.size())
                  .arg(FilesTotal)
                  .arg(Refused.join(QStringLiteral("; "))));
    return;
  }
  QString completed = quorvel::CompletedText(BytesDone);
  if (unchanged > 0) completed += QStringLiteral("; %1 files unchanged").arg(unchanged);
  SetLabel6(completed);
  // Storage destinations get their exact page address; for FTP the address is guessed from the
  // host and folder, hence Label8's "probably".
  const QString address = UploadTarget.Kind != THttpKind::None
                              ? quorvel::StoragePageUrl(UploadTarget, UploadDir)
                              : quorvel::GuessSiteUrl(EditHost->text(), EditRemoteDir->text());
  Edit1->setText(address);
  Label10->show();
  SetStatus(QStringLiteral("Publishing ") + completed + QStringLiteral(" [") + address +
            QLatin1Char(']'));
}

bool TFormPublish::CheckCertificate(const TFtpCertificate& certificate) {
  const QString host = QString::fromStdString(certificate.Host);
  const QString sha256 = QString::fromStdString(certificate.Sha256);
  // A certificate that passes against the pinned fingerprint needs no question.
  if (quorvel::CertificateAccepted(certificate, quorvel::PinnedFingerprint(host))) return true;
  return AskTrust(host, sha256, QString::fromStdString(certificate.Problem));
}

bool TFormPublish::AskTrust(const QString& host, const QString& sha256, const QString& problem) {
  // When a pin exists but the certificate did not pass, the question says the certificate has
  // changed.
  const bool changed = !quorvel::PinnedFingerprint(host).isEmpty();
  QMessageBox box(
      QMessageBox::Warning, QStringLiteral("Unverified certificate"),
      changed ? QStringLiteral("The certificate of %1 has changed since you trusted it.").arg(host)
              : QStringLiteral("The certificate of %1 could not be verified.").arg(host),
      QMessageBox::NoButton, this);
  box.setInformativeText(
      QStringLiteral("%1\n\nSHA-256 fingerprint:\n%2\n\nTrust this certificate for %3 only if the "
                     "fingerprint is the one your provider gives you.")
          .arg(problem, sha256, host));
  QPushButton* trust = box.addButton(QStringLiteral("Trust"), QMessageBox::AcceptRole);
  box.addButton(QMessageBox::Cancel);
  // Cancel is the default, so Enter does not trust the certificate.
  box.setDefaultButton(QMessageBox::Cancel);
  box.setTextInteractionFlags(Qt::TextSelectableByMouse);
  box.exec();
  if (box.clickedButton() != trust) return false;
  // The pin replaces any earlier fingerprint for the host.
  quorvel::PinFingerprint(host, sha256);
  return true;
}

THostKeyVerdict TFormPublish::CheckHostKey(const TSshHostKey& key) {
  const QString host = QString::fromStdString(key.Host);
  const QString fingerprint = QString::fromStdString(key.Sha256);
  const QString pinned = quorvel::PinnedHostKey(host);
  if (!pinned.isEmpty())
    return pinned == fingerprint ? THostKeyVerdict::Accept : THostKeyVerdict::Changed;
  // Keys already known are accepted without being pinned.
  if (key.Known) return THostKeyVerdict::Accept;
  QMessageBox box(QMessageBox::Question, QStringLiteral("Unknown host key"),
                  QStringLiteral("The authenticity of %1 cannot be established: its host key is "
                                 "not known yet.")
                      .arg(host),
                  QMessageBox::NoButton, this);
  box.setInformativeText(
      QStringLiteral("%1 key fingerprint:\n%2\n\nTrust this key for %3 only if the fingerprint "
                     "is the one your provider gives you.")
          .arg(QString::fromStdString(key.Type), fingerprint, host));
  QPushButton* trust = box.addButton(QStringLiteral("Trust"), QMessageBox::AcceptRole);
  box.addButton(QMessageBox::Cancel);
  box.setDefaultButton(QMessageBox::Cancel);
  box.setTextInteractionFlags(Qt::TextSelectableByMouse);
  box.exec();
  if (box.clickedButton() != trust) return THostKeyVerdict::Refuse;
  quorvel::PinHostKey(host, fingerprint);
  return THostKeyVerdict::Accept;
}

void TFormPublish::SetLabel6(const QString& text) {
  Label6->setText(text);
  LayOut();  // a long text (a failed secure connection) grows the dialog downwards
}

// Rows from the top: the destination, only the fields it uses, the live
// option, Upload; under them the progress strip over the address, and the
// hint or status last. The dialog's height follows.
void TFormPublish::LayOut() {
  const bool folder = FolderDestination();
  const bool ftp = Destination() == DestFtp;
  const bool sftp = Sftp();
  // Starts below Label1. The FTP form, for example, ends its field rows at y 230, and with Label6
  // at 29 px the dialog is 403 px high.
  int y = 43;
  const auto row = [&y](QLabel* label, QWidget* field, int width = FieldWidth) {
    label->adjustSize();
    // The label sits 3 px lower so that it lines up with the 21 px field.
    label->move(LabelX, y + 3);
    field->setGeometry(FieldX, y, width, 21);
    y += RowHeight;
  };
  row(Label12, ComboDestination);
  QWidget* const ftpRows[] = {Label7,       EditHost, Label3,        EditUser, Label4,
                              EditPassword, Label5,   EditRemoteDir, Label11,  ComboProtocol};
  // All FTP rows are hidden unless FTP is the destination.
  for (QWidget* row : ftpRows) row->setVisible(ftp);
  ButtonKeyFile->setVisible(ftp && sftp);
  CheckBox1->setVisible(ftp && !sftp);
  CheckBox2->setVisible(ftp && !sftp);
  Label13->setVisible(folder);
  EditFolder->setVisible(folder);
  ButtonFolder->setVisible(folder);
  const std::pair<QLabel*, QLineEdit*> s3Rows[] = {{LabelEndpoint, EditEndpoint},
                                                   {LabelBucket, EditBucket},
                                                   {LabelPrefix, EditPrefix},
                                                   {LabelKeyId, EditKeyId},
                                                   {LabelSecret, EditSecret}};
  const std::pair<QLabel*, QLineEdit*> davRows[] = {{LabelDavUrl, EditDavUrl},
                                                    {LabelDavUser, EditDavUser},
                                                    {LabelDavPassword, EditDavPassword},
                                                    {LabelDavDir, EditDavDir}};
  for (const auto& [label, edit] : s3Rows) {
    label->setVisible(Destination() == DestS3);
    edit->setVisible(Destination() == DestS3);
  }
  for (const auto& [label, edit] : davRows) {
    label->setVisible(Destination() == DestWebDav);
    edit->setVisible(Destination() == DestWebDav);
  }
  // Only the chosen destination's rows are placed and move y down.
  if (Destination() == DestS3) {
    for (const auto& [label, edit] : s3Rows) row(label, edit);
  } else if (Destination() == DestWebDav) {
    for (const auto& [label, edit] : davRows) row(label, edit);
  } else if (folder) {
    // The folder field is 28 px narrower, leaving a 4 px gap and the 24 px browse button at x 313.
    row(Label13, EditFolder, FieldWidth - 28);
    ButtonFolder->setGeometry(FieldX + FieldWidth - 24, EditFolder->y(), 24, 21);
  } else {
    row(Label7, EditHost);
    row(Label3, EditUser);
    row(Label4, EditPassword);
    row(Label5, EditRemoteDir);
    // Placed on the protocol row before row() moves y down; the 75 px combo ends at x 251.
    ButtonKeyFile->setGeometry(258, y - 1, 79, 23);
    row(Label11, ComboProtocol, 75);
    // The check boxes add a 25 px row only for plain FTP.
    if (!sftp) {
      CheckBox1->setGeometry(LabelX, y + 2, 120, 17);
      CheckBox2->setGeometry(FieldX, y + 2, 150, 17);
      y += 25;
    }
  }
  CheckBoxLive->setGeometry(LabelX, y + 2, 330, 18);
  y += 28;
  Button1->setGeometry(FieldX, y, 75, 25);
  ButtonStop->setGeometry(Button1->geometry());
  y += 28;
  MoviePlayer1->setGeometry(-3, y, 375, 77);
  Label8->setGeometry(16, y + 23, 350, 15);
  Edit1->setGeometry(16, y + 44, 257, 19);
  Label10->adjustSize();
  Label10->move(280, y + 47);
  Label9->adjustSize();
  Label9->move(318, y + 47);
  y += 80;
  Label2->setGeometry(8, y, 56, 15);
  Label6->setGeometry(64, y, 294, 29);
  // Grows to fit wrapped text, never below 29 px.
  Label6->resize(294, qMax(29, Label6->heightForWidth(294)));
  // QRect::bottom() is the last pixel row, so the dialog ends 9 px below Label6.
  const int height = Label6->geometry().bottom() + 9;
  Memo1->setGeometry(384, 8, 337, height - 16);
  // Keeps the current width, so the wide log view survives any relayout.
  setFixedSize(width(), height);
}

bool TFormPublish::FolderDestination() const {
  // Index 1 of the destination combo is the site folder.
  return ComboDestination->currentIndex() == 1;
}

// What to do next, for the destination chosen.
QString TFormPublish::HintText() const {
  if (Destination() == DestS3)
    return QStringLiteral(
        "Please give the storage's endpoint and your bucket and press Upload. Keys left empty "
        "come from AWS_ACCESS_KEY_ID and AWS_SECRET_ACCESS_KEY or ~/.aws/credentials.");
  if (Destination() == DestWebDav)
    return QStringLiteral(
        "Please give your WebDAV folder's https:// address, user name and password and press "
        "Upload.");
  return FolderDestination()
             ? QStringLiteral(
                   "Please choose the folder for the site and press Upload. The folder "
                   "can then be copied to any web server.")
             : QStringLiteral(
                   "Please provide the correct FTP settings and press Upload. You can "
                   "get the correct FTP settings from your provider.");
}

// Only the chosen destination's fields show; a hint still waiting for the
// first upload turns to the new destination.
void TFormPublish::DestinationChanged() {
  Label8->setText(FolderDestination() ? QStringLiteral("The VYR PGN Viewer in the site folder:")
                  : StorageDestination()
                      ? QStringLiteral("The URL of the uploaded VYR PGN Viewer:")
                      : QStringLiteral("The URL of the uploaded VYR PGN Viewer is probably:"));
  // The hint changes only while no upload has replaced it with a status.
  if (Label2->text() == QLatin1String("Hint:")) {
    // SetLabel6 lays the form out as well.
    SetLabel6(HintText());
  } else {
    LayOut();
  }
}

void TFormPublish::Timer1Timer() {
  Timer1->stop();
  // Toggles between the narrow and the wide width at the current height.
  setFixedSize(width() == ClientWidth ? WideClientWidth : ClientWidth, height());
}

void TFormPublish::Label9Click() {
  close();
}

void TFormPublish::Label10Click() {
  // fromUserInput accepts a bare host or a local path as well as a full URL.
  if (!Edit1->text().isEmpty()) QDesktopServices::openUrl(QUrl::fromUserInput(Edit1->text()));
}

void TFormPublish::ShowProgress(const QString& caption, qint64 amount, qint64 total) {
  // Later values overwrite earlier pending ones, so only the latest is shown.
  PendingCaption = caption;
  PendingAmount = amount;
  PendingTotal = total;
  ProgressPending = true;
  if (!ProgressTimer->isActive()) {
    // Shown at once while the timer is idle; otherwise the timer's FlushProgress shows the latest.
    FlushProgress();  // further values wait for its timer
  }
}

void TFormPublish::FlushProgress() {
  // A pending byte count is turned into progress first, so it goes out in this same flush.
  if (PendingSent >= 0) ShowSent();
  if (!ProgressPending) return;
  ProgressPending = false;
  SetFlashVariable(QStringLiteral("caption_req"), PendingCaption);
  SetFlashVariable(QStringLiteral("total_req"), QString::number(PendingTotal));
  SetFlashVariable(QStringLiteral("amount_req"), QString::number(PendingAmount));
  SetFlashVariable(QStringLiteral("updates_req"), QString::number(ProgressUpdates));
  // Counts every update the page receives.
  ++ProgressUpdates;
  // Holds any further values back for 50 ms.
  ProgressTimer->start();
}

void TFormPublish::SetFlashVariable(const QString& name, const QString& value) {
  MoviePlayer1->SetVariable(name, value);
}

void TFormPublish::SetStatus(const QString& text) {
  // The host's callback is optional.
  if (Main.SetStatus) Main.SetStatus(text);
}
