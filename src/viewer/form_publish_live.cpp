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
#include "site/upload_set.h"
#include "viewer/form_publish.h"

namespace {

constexpr int RowsHeight = 52;

}  // namespace

// The thread and the LiveSite living on it; the LiveSite is made and deleted
// there. Destroying a run waits for a cycle under way to end (each of its
// steps is bounded by the client's time-out).
struct TFormPublish::LiveRun {
  QThread Thread;
  QObject* Context = nullptr;  // on the thread
  quorvel::LiveSite* Site = nullptr;
  ~LiveRun() {
    if (Context) {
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
    Thread.quit();
    Thread.wait();
  }
};

void TFormPublish::MakeLiveRows() {
  Label12 = new QLabel(QStringLiteral("Destination:"), this);
  ComboDestination = new QComboBox(this);
  ComboDestination->addItems({QStringLiteral("FTP server"), QStringLiteral("Folder")});
  EditFolder = new QLineEdit(this);
  EditFolder->setPlaceholderText(QStringLiteral("Folder for the site"));
  EditFolder->setEnabled(false);
  ButtonFolder = new QPushButton(QStringLiteral("..."), this);
  ButtonFolder->setToolTip(QStringLiteral("Choose the folder"));
  ButtonFolder->setEnabled(false);
  CheckBoxLive =
      new QCheckBox(QStringLiteral("Keep the site up to date while the file changes"), this);
  connect(ComboDestination, &QComboBox::currentIndexChanged, this, [this](int index) {
    const bool folder = index == 1;
    EditFolder->setEnabled(folder);
    ButtonFolder->setEnabled(folder);
    for (QWidget* ftp : {static_cast<QWidget*>(EditHost), static_cast<QWidget*>(EditUser),
                         static_cast<QWidget*>(EditPassword), static_cast<QWidget*>(EditRemoteDir),
                         static_cast<QWidget*>(CheckBox1), static_cast<QWidget*>(CheckBox2)}) {
      ftp->setEnabled(!folder);
    }
  });
  connect(ButtonFolder, &QPushButton::clicked, this, [this] {
    const QString folder =
        QFileDialog::getExistingDirectory(this, QStringLiteral("Site folder"), EditFolder->text());
    if (!folder.isEmpty()) EditFolder->setText(QDir::toNativeSeparators(folder));
  });
  // Unticking ends the live run; the site stays as last published.
  connect(CheckBoxLive, &QCheckBox::toggled, this, [this](bool on) {
    if (!on && Live()) {
      StopLive();
      SetLabel6(QStringLiteral("The site is no longer kept up to date."));
      Button1->setEnabled(true);
    }
  });
  setTabOrder(CheckBox2, ComboDestination);
  setTabOrder(ComboDestination, EditFolder);
  setTabOrder(EditFolder, ButtonFolder);
  setTabOrder(ButtonFolder, CheckBoxLive);
}

void TFormPublish::PlaceLiveRows(int top) {
  Label12->setGeometry(16, top + 3, 80, 17);
  ComboDestination->setGeometry(96, top, 100, 22);
  EditFolder->setGeometry(202, top, 136, 22);
  ButtonFolder->setGeometry(342, top, 24, 22);
  CheckBoxLive->setGeometry(16, top + 28, 350, 18);
  setFixedSize(width(), top + RowsHeight);
}

bool TFormPublish::UsesLivePath() const {
  return ComboDestination->currentIndex() == 1 || CheckBoxLive->isChecked();
}

void TFormPublish::StartLive() {
  StopLive();
  quorvel::LiveDestination destination;
  if (ComboDestination->currentIndex() == 1) {
    destination.Folder = EditFolder->text().trimmed();
    if (destination.Folder.isEmpty() || !QDir().mkpath(destination.Folder)) {
      ShowCycle(QStringLiteral("Choose a folder for the site."), false, true);
      return;
    }
  } else {
    bool tls = CheckBox2->isChecked();
    quorvel::SplitEngineHost(quorvel::EngineHost(EditHost->text(), &tls), Sftp() ? 22 : 21,
                             destination.Login);
    destination.Login.User = EditUser->text().toStdString();
    destination.Login.Password = EditPassword->text().toStdString();
    destination.Login.Passive = CheckBox1->isChecked();
    destination.Login.Tls = tls && !Sftp();
    destination.Sftp = Sftp();
    destination.Login.KeyFile = KeyFile.toStdString();
    destination.Login.UseAgent = Sftp() && KeyFile.isEmpty() && EditPassword->text().isEmpty() &&
                                 qEnvironmentVariableIsSet("SSH_AUTH_SOCK");
    destination.RemoteDir = EditRemoteDir->text();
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
  if (follow && !QFileInfo(pgn).isFile()) {
    ShowCycle(QStringLiteral("Open a PGN file first: the site follows the file shown."), false,
              true);
    return;
  }
  // The site folder: the live one of this PGN file, or a snapshot of the games shown.
  const QString site = follow ? quorvel::DataFolder(QStringLiteral("live/window"))
                              : quorvel::DataFolder(QStringLiteral("live/snapshot"));
  QDir(site).removeRecursively();
  QDir().mkpath(QDir(site).filePath(QLatin1String(quorvel::GamesFolderName)));
  for (const char* page : {quorvel::GuiPage, quorvel::WebPage}) {
    QFile out(QDir(site).filePath(QLatin1String(page)));
    const QByteArray bytes = quorvel::PageBytes(quorvel::GetProgramFolder(), QLatin1String(page));
    if (out.open(QIODevice::WriteOnly)) out.write(bytes);
  }
  if (!follow) {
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
  Button1->setEnabled(false);

  LiveThread = decltype(LiveThread)(new LiveRun, [](LiveRun* run) { delete run; });
  LiveRun* run = LiveThread.get();
  run->Thread.start();
  run->Context = new QObject;
  run->Context->moveToThread(&run->Thread);
  const QString state = quorvel::DataFolder(QStringLiteral("manifests"));
  auto report = [this](const quorvel::LiveCycle& cycle) {
    const QString line = cycle.Line();
    const bool ok = cycle.Ok, final = cycle.Final;
    QMetaObject::invokeMethod(this, [this, line, ok, final] { ShowCycle(line, ok, final); });
  };
  QMetaObject::invokeMethod(run->Context, [run, follow, pgn, site, destination, state, report] {
    if (follow) {
      run->Site = new quorvel::LiveSite(pgn, site, destination, state, report);
      run->Site->Start();
    } else {
      report(quorvel::UploadSite(site, destination, state));
    }
  });
}

void TFormPublish::StopLive() {
  LiveThread.reset();
}

void TFormPublish::ShowCycle(const QString& line, bool ok, bool final) {
  Memo1->appendPlainText(line);
  Label2->setText(ok ? QStringLiteral("Status:") : QStringLiteral("Error:"));
  Label6->setStyleSheet(ok ? QString() : QStringLiteral("color: red;"));
  SetLabel6(line);
  SetStatus((CheckBoxLive->isChecked() ? QStringLiteral("Live: ") : QStringLiteral("Publishing ")) +
            line);
  if (final || !CheckBoxLive->isChecked()) {
    StopLive();
    Button1->setEnabled(true);
  }
}
