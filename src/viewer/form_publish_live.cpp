// The publish dialog's live publishing and folder destination: the site is
// converted and uploaded by a LiveSite (live_site.h) on a thread of its own,
// once or, with "Keep the site up to date while the file changes", again at
// every change of the shown PGN file. Each cycle's line goes to Label6 and the
// main window's status line.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QThread>

#include "site/change_only.h"
#include "site/live_site.h"
#include "site/pages.h"
#include "site/settings.h"
#include "site/upload_set.h"
#include "viewer/form_publish.h"

namespace {

// Settings key for the destination; its value is the entry of DestinationNames at the combo box's
// index, and ReadDestination falls back to index 0 (FTP) when it is missing or unknown.
const char* const DestinationKey = "PublishDestination";  // "ftp", "folder", "s3" or "webdav"
// By the combo box's order.
const char* const DestinationNames[] = {"ftp", "folder", "s3", "webdav"};
// Settings key for the site folder; SaveDestination writes it only while the destination is
// Folder, so other destinations leave the saved folder as it was.
const char* const SiteFolderKey = "PublishFolder";

// The games a site's catalogue lists: one element each.
std::size_t GamesInCatalogue(const QString& headersFile) {
  // Counts every "<game " in the file's raw bytes, whether or not it starts an element; a file
  // that cannot be opened counts as 0 games.
  QFile file(headersFile);
  if (!file.open(QIODevice::ReadOnly)) return 0;
  return static_cast<std::size_t>(file.readAll().count("<game "));
}

}  // namespace

// The thread and the LiveSite living on it; the LiveSite is made and deleted
// there. Destroying a run waits for a cycle under way to end (each of its
// steps is bounded by the client's time-out).
struct TFormPublish::LiveRun {
  // Context is moved onto Thread, so lambdas queued to it run there; Site is created and deleted
  // through it on that thread.
  QThread Thread;
  QObject* Context = nullptr;  // on the thread
  quorvel::LiveSite* Site = nullptr;
  ~LiveRun() {
    if (Context) {
      // Blocks until the thread has deleted Site and Context, which waits for a cycle under way.
      // It must be called from a thread other than Thread, or the blocking call would wait on
      // itself.
      QMetaObject::invokeMethod(
          Context,
          [this] {
            delete Site;
            Site = nullptr;
            delete Context;
            Context = nullptr;
          },
          Qt::BlockingQueuedConnection);
    }
    // Quit comes only after the deletion, because the blocking call needs the thread's event loop
    // still running.
    Thread.quit();
    Thread.wait();
  }
};

void TFormPublish::MakeLiveRows() {
  Label12 = new QLabel(QStringLiteral("Destination:"), this);
  ComboDestination = new QComboBox(this);
  // The item order must match TDestination and DestinationNames, since indexes are used directly
  // for both.
  ComboDestination->addItems({QStringLiteral("FTP server"), QStringLiteral("Folder"),
                              QStringLiteral("S3 storage"), QStringLiteral("WebDAV")});
  ComboDestination->setToolTip(
      QStringLiteral("Upload to your web server, write the site into a folder of this computer, "
                     "or put it into S3-compatible object storage or a WebDAV folder"));
  Label13 = new QLabel(QStringLiteral("Folder:"), this);
  EditFolder = new QLineEdit(this);
  EditFolder->setPlaceholderText(QStringLiteral("Folder for the site"));
  ButtonFolder = new QPushButton(QStringLiteral("..."), this);
  ButtonFolder->setToolTip(QStringLiteral("Choose the folder"));
  CheckBoxLive =
      new QCheckBox(QStringLiteral("Keep the site up to date while the file changes"), this);
  // This also fires when ReadDestination sets a stored index other than the current one.
  connect(ComboDestination, &QComboBox::currentIndexChanged, this,
          [this] { DestinationChanged(); });
  connect(ButtonFolder, &QPushButton::clicked, this, [this] {
    const QString folder =
        QFileDialog::getExistingDirectory(this, QStringLiteral("Site folder"), EditFolder->text());
    if (!folder.isEmpty()) EditFolder->setText(QDir::toNativeSeparators(folder));
  });
  // Unticking ends the live run; the site stays as last published.
  connect(CheckBoxLive, &QCheckBox::toggled, this, [this](bool on) {
    // Ticking the box starts nothing; a run starts only on Upload, and unticking acts only while
    // one exists.
    if (!on && Live()) {
      StopLive();
      SetLabel6(QStringLiteral("The site is no longer kept up to date."));
      Button1->setEnabled(true);
    }
  });
}

void TFormPublish::ReadDestination() {
  const auto settings = quorvel::OpenSettings();
  const QString folder = settings->value(QLatin1String(SiteFolderKey)).toString();
  if (!folder.isEmpty()) EditFolder->setText(folder);
  const QString kept = settings->value(QLatin1String(DestinationKey)).toString();
  int index = 0;
  // Names are distinct, so at most one index matches; an unmatched value keeps 0.
  for (int i = 0; i < static_cast<int>(std::size(DestinationNames)); ++i) {
    if (kept == QLatin1String(DestinationNames[i])) index = i;
  }
  ComboDestination->setCurrentIndex(index);
}

void TFormPublish::SaveDestination() {
  const auto settings = quorvel::OpenSettings();
  settings->setValue(QLatin1String(DestinationKey),
                     QLatin1String(DestinationNames[ComboDestination->currentIndex()]));
  // Storage settings are saved whatever the destination.
  SaveStorageSettings();
  if (FolderDestination())
    settings->setValue(QLatin1String(SiteFolderKey), EditFolder->text().trimmed());
}

bool TFormPublish::UsesLivePath() const {
  // The folder destination always goes through LiveSite, even for a one-off publish; other
  // destinations do so only when the live box is ticked.
  return FolderDestination() || CheckBoxLive->isChecked();
}

void TFormPublish::StartLive() {
  // Ends any earlier run first, which waits for its cycle to finish. The settings are saved even
  // when a check below refuses the publish.
  StopLive();
  quorvel::LiveDestination destination;
  SaveDestination();
  if (FolderDestination()) {
    destination.Folder = EditFolder->text().trimmed();
    // mkpath creates the folder when needed; an empty or uncreatable path refuses.
    if (destination.Folder.isEmpty() || !QDir().mkpath(destination.Folder)) {
      ShowRefusal(QStringLiteral("Choose a folder for the site."));
      return;
    }
  } else if (StorageDestination()) {
    QString problem;
    if (!StorageLogin(destination.Http, destination.Login, destination.RemoteDir, problem)) {
      ShowRefusal(problem);
      return;
    }
  } else {
    bool tls = CheckBox2->isChecked();
    // EngineHost receives tls by address, and its value afterwards is what decides Login.Tls; 22
    // or 21 is passed to SplitEngineHost by protocol.
    quorvel::SplitEngineHost(quorvel::EngineHost(EditHost->text(), &tls), Sftp() ? 22 : 21,
                             destination.Login);
    destination.Login.User = EditUser->text().toStdString();
    destination.Login.Password = EditPassword->text().toStdString();
    destination.Login.Passive = CheckBox1->isChecked();
    destination.Login.Tls = tls && !Sftp();
    destination.Sftp = Sftp();
    destination.Login.KeyFile = KeyFile.toStdString();
    // The ssh-agent is used only for SFTP with no key file, an empty password and SSH_AUTH_SOCK
    // set.
    destination.Login.UseAgent = Sftp() && KeyFile.isEmpty() && EditPassword->text().isEmpty() &&
                                 qEnvironmentVariableIsSet("SSH_AUTH_SOCK");
    destination.RemoteDir = EditRemoteDir->text();
  }
  if (!FolderDestination()) {
    // Trust questions are asked here, on the UI thread, while the cycle waits.
    destination.Client.CertificateCheck = [this](const TFtpCertificate& certificate) {
      bool accepted = false;
      QMetaObject::invokeMethod(
          this, [&] { accepted = CheckCertificate(certificate); }, Qt::BlockingQueuedConnection);
      return accepted;
    };
    destination.Client.HostKeyCheck = [this](const TSshHostKey& key) {
      THostKeyVerdict verdict = THostKeyVerdict::Refuse;
      QMetaObject::invokeMethod(
          this, [&] { verdict = CheckHostKey(key); }, Qt::BlockingQueuedConnection);
      return verdict;
    };
  }

  const bool follow = CheckBoxLive->isChecked();
  const QString pgn = GetPgnFile ? GetPgnFile() : QString();
  // Following needs an existing PGN file; a one-off snapshot does not read it.
  if (follow && !QFileInfo(pgn).isFile()) {
    ShowRefusal(QStringLiteral("Open a PGN file first: the site follows the file shown."));
    return;
  }
  // The site folder: the live one of this PGN file, or a snapshot of the games shown.
  const QString site = follow ? quorvel::DataFolder(QStringLiteral("live/window"))
                              : quorvel::DataFolder(QStringLiteral("live/snapshot"));
  // The folder is emptied on every start so that files from an earlier run are not published
  // again; both pages are then rewritten, and a page whose file cannot be opened is skipped.
  QDir(site).removeRecursively();
  QDir().mkpath(QDir(site).filePath(QLatin1String(quorvel::GamesFolderName)));
  for (const char* page : {quorvel::GuiPage, quorvel::WebPage}) {
    QFile out(QDir(site).filePath(QLatin1String(page)));
    const QByteArray bytes = quorvel::PageBytes(quorvel::GetProgramFolder(), QLatin1String(page));
    if (out.open(QIODevice::WriteOnly)) out.write(bytes);
  }
  if (!follow) {
    // A snapshot copies the working folder's game XML files as they are now; QFile::copy will not
    // overwrite, but the folder was just emptied.
    const QDir games(QDir(Main.GetWorkingFolder ? Main.GetWorkingFolder() : QString())
                         .filePath(QLatin1String(quorvel::GamesFolderName)));
    for (const QFileInfo& file : games.entryInfoList({QStringLiteral("*.xml")}, QDir::Files)) {
      QFile::copy(file.filePath(), QDir(site).filePath(QLatin1String(quorvel::GamesFolderName) +
                                                       QLatin1Char('/') + file.fileName()));
    }
  }

  Memo1->clear();
  Label2->setText(QStringLiteral("Status:"));
  SetLabel6(QStringLiteral("Publishing to ") + destination.Describe());
  // Upload stays disabled until ShowRefusal or a final cycle in ShowCycle enables it.
  Button1->setEnabled(false);

  // The deleter is a lambda defined here, where LiveRun is complete, because the header only
  // declares it.
  LiveThread = decltype(LiveThread)(new LiveRun, [](LiveRun* run) { delete run; });
  LiveRun* run = LiveThread.get();
  // The thread runs its event loop from here on, which both the queued start below and the
  // destructor's blocking call depend on.
  run->Thread.start();
  run->Context = new QObject;
  run->Context->moveToThread(&run->Thread);
  const QString state = quorvel::DataFolder(QStringLiteral("manifests"));
  // report runs on the live thread; invokeMethod on this, which lives on the UI thread, queues a
  // copy of the cycle, so ShowCycle always runs on the UI thread.
  auto report = [this, follow, folder = destination.Folder](const quorvel::LiveCycle& cycle) {
    QMetaObject::invokeMethod(this,
                              [this, cycle, follow, folder] { ShowCycle(cycle, follow, folder); });
  };
  // Everything is captured by value and runs on the live thread. Following creates a LiveSite that
  // reports each cycle; otherwise one UploadSite call, a games count from headers.xml, and a
  // single report.
  QMetaObject::invokeMethod(run->Context, [run, follow, pgn, site, destination, state, report] {
    if (follow) {
      run->Site = new quorvel::LiveSite(pgn, site, destination, state, report);
      run->Site->Start();
    } else {
      quorvel::LiveCycle cycle = quorvel::UploadSite(site, destination, state);
      cycle.Games = GamesInCatalogue(QDir(site).filePath(QLatin1String(quorvel::GamesFolderName) +
                                                         QStringLiteral("/headers.xml")));
      report(cycle);
    }
  });
}

void TFormPublish::StopLive() {
  // Resetting runs LiveRun's destructor, blocking until any cycle under way ends; with no run it
  // does nothing.
  LiveThread.reset();
}

// A publish that cannot start: why, and Upload ready again.
void TFormPublish::ShowRefusal(const QString& text) {
  Memo1->appendPlainText(text);
  Label2->setText(QStringLiteral("Error:"));
  // The red colour stays until ShowCycle clears it for a successful cycle.
  Label6->setStyleSheet(QStringLiteral("color: red;"));
  SetLabel6(text);
  SetStatus(text);
  Button1->setEnabled(true);
}

// A live run shows each cycle's line; a one-off publish into a folder ends
// with what it wrote and where the page is.
void TFormPublish::ShowCycle(const quorvel::LiveCycle& cycle, bool follow, const QString& folder) {
  const QString line = cycle.Line();
  Memo1->appendPlainText(line);
  Label2->setText(cycle.Ok ? QStringLiteral("Status:") : QStringLiteral("Error:"));
  Label6->setStyleSheet(cycle.Ok ? QString() : QStringLiteral("color: red;"));
  if (follow) {
    SetLabel6(line);
    SetStatus(QStringLiteral("Live: ") + line);
  } else if (cycle.Ok) {
    // With 12 games, 30 files sent and 2 deleted this reads "Completed (12 games, 30 files
    // written, 2 removed)"; with 0 deleted the removed part is left out.
    QString done = QStringLiteral("Completed (%1 games, %2 files written")
                       .arg(cycle.Games)
                       .arg(cycle.FilesSent);
    if (cycle.FilesDeleted > 0) done += QStringLiteral(", %1 removed").arg(cycle.FilesDeleted);
    done += QLatin1Char(')');
    SetLabel6(done);
    const QString page =
        folder.isEmpty()
            ? QString()
            : QDir::toNativeSeparators(QDir(folder).filePath(QLatin1String(quorvel::WebPage)));
    Edit1->setText(page);
    Label10->setVisible(!page.isEmpty());
    SetStatus(QStringLiteral("Publishing ") + done + QStringLiteral(" [") + page +
              QLatin1Char(']'));
  } else {
    SetLabel6(cycle.Error);
    SetStatus(QStringLiteral("Publishing failed: ") + cycle.Error);
  }
  // A one-off publish ends after its only cycle; a live run ends when a cycle is marked Final.
  if (cycle.Final || !follow) {
    StopLive();
    Button1->setEnabled(true);
  }
}
