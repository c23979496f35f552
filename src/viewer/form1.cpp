#include "viewer/form1.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QScreen>
#include <QStandardPaths>
#include <QStatusBar>
#include <QThread>
#include <QTimer>
#include <filesystem>
#include <string>

#include "convert/product.h"
#include "site/pages.h"
#include "site/settings.h"
#include "viewer/association.h"
#include "viewer/datafolder.h"
#include "viewer/movieplayer.h"
#include "viewer/rightbuttonfilter.h"
#include "viewer/runid.h"

using namespace quorvel;

namespace {

// Every status text, for a look from outside the window:
// QT_LOGGING_RULES="quorvel.status.info=true" prints them on standard error.
Q_LOGGING_CATEGORY(lcStatus, "quorvel.status", QtWarningMsg)

const QString GamesDirName = QString::fromLatin1(quorvel::GamesFolderName);
const QString LoadingCaption = QStringLiteral("Please wait while loading PGN");

std::filesystem::path ToPath(const QString& path) {
#ifdef Q_OS_WIN
  return std::filesystem::path(path.toStdWString());
#else
  return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

QString Sep() {
  return QString(QDir::separator());
}

}  // namespace

TForm1::TForm1(const QStringList& arguments, QWidget* parent)
    : QMainWindow(parent),
      StatusBar1(new QStatusBar(this)),
      MoviePlayer1(new TMoviePlayer(this)),
      OpenDialog1(new QFileDialog(this, tr("Open PGN file"))),
      Timer1(new QTimer(this)),
      ApplicationEvents1(new TRightButtonFilter(this)),
      arguments_(arguments) {
  runRandom_ = DrawRunRandom();
  runId_ = FormRunId(QDateTime::currentDateTime(), TickCount(), runRandom_);

  setWindowTitle(QString::fromLatin1(ProductName) + QLatin1Char(' ') +
                 QString::fromLatin1(ProductVersion));
  setCentralWidget(MoviePlayer1);
  setStatusBar(StatusBar1);
  StatusBar1->setSizeGripEnabled(true);
  resize(736, 378 + StatusBar1->sizeHint().height());
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());

  OpenDialog1->setNameFilter(QStringLiteral("Portable Game Notation (*.pgn)"));
  OpenDialog1->setFileMode(QFileDialog::ExistingFile);
  OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
  connect(MoviePlayer1, &TMoviePlayer::Command, this, &TForm1::MoviePlayer1Command);
  qApp->installEventFilter(ApplicationEvents1);

  Timer1->setInterval(10);
  connect(Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
  Timer1->start();

  RegisterPgnAssociation(QCoreApplication::applicationFilePath());
}

TForm1::~TForm1() {
  WaitForLoader();
  if (!busy_ && copyBackPending_) {
    SetStatus(pgnFileName_ + QStringLiteral(" Closing [Please wait while copying files...]"));
    CopyBack();
  }
  Timer1->stop();
  if (!tempFolder_.isEmpty()) {
    SetStatus(pgnFileName_ +
              QStringLiteral(" Closing [Please wait while deleting temporary folder...]"));
    folderTools_.DeleteTree(tempFolder_, true);
  }
  SetStatus(pgnFileName_ + QStringLiteral(" Closing [Please wait while cleaning up...]"));
  qApp->removeEventFilter(ApplicationEvents1);
}

void TForm1::SetStatus(const QString& text) {
  qCInfo(lcStatus).noquote() << text;
  StatusBar1->showMessage(text);
}

// ---- Start-up --------------------------------------------------------------

void TForm1::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (shown_) return;
  shown_ = true;
  // After the window is on screen, so that a dialog opens over it.
  QTimer::singleShot(0, this, &TForm1::FormShow);
}

void TForm1::FormShow() {
  if (!arguments_.isEmpty()) {
    const QString last = arguments_.last();
    if (last == QLatin1String("firstrun")) {
      firstRun_ = true;
    } else if (QFileInfo(last).isFile()) {
      pgnFileName_ = last;
      ShowProgressMovie();
      LoadPgn();
      return;
    }
  }
  GetWorkingFolder();
  if (firstRun_) {
    WriteFirstRunSettings(baseFolder_);
    if (FirstRunWipeAllowed(baseFolder_, GetProgramFolder())) {
      folderTools_.DeleteTree(baseFolder_, true);
      baseFolder_.clear();
      tempFolder_.clear();
      GetWorkingFolder();
    }
  }
  const QString earlier = baseFolder_ + GamesDirName + Sep();
  if (!firstRun_ && QFileInfo::exists(earlier + QStringLiteral("headers.xml")) &&
      QFileInfo::exists(earlier + QStringLiteral("gamedata0.xml"))) {
    SetStatus(QStringLiteral("Games loaded"));
    ShowGuiMovie();
    return;
  }
  if (firstRun_) UseDefaultPgn();
  if (pgnFileName_.isEmpty()) ChooseFile();
  if (!pgnFileName_.isEmpty()) {
    ShowProgressMovie();
    LoadPgn();
  } else {
    ShowGuiMovie();
  }
}

// Beside the program, else among an installed program's shared files.
void TForm1::UseDefaultPgn() {
  const QString name = QStringLiteral("default.pgn");
  for (const QString& folder : {GetProgramFolder(), GetSharedFolder()}) {
    if (!folder.isEmpty() && QFileInfo(folder + name).isFile()) {
      pgnFileName_ = folder + name;
      return;
    }
  }
}

// ---- Folders ---------------------------------------------------------------

QString TForm1::GetWorkingFolder() {
  if (!baseFolder_.isEmpty() && !tempFolder_.isEmpty()) return tempFolder_;
  const QString program = GetProgramFolder();
  baseFolder_ =
      BaseFolderFor(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation), program);
  tempFolder_ = baseFolder_ + QStringLiteral("tmp_") + runId_ + Sep();
  const QStringList published = {QString::fromLatin1(GuiPage), QString::fromLatin1(WebPage)};
  // Copies of the pages in the data folder follow the program's own.
  if (firstRun_) folderTools_.CreateFolder(baseFolder_);
  for (const QString& page : published) RefreshPage(program, baseFolder_, page, firstRun_);
  if (!folderTools_.FolderExists(tempFolder_)) {
    SetStatus(pgnFileName_ + QStringLiteral(" Copying files..."));
    folderTools_.CreateFolder(tempFolder_);
    folderTools_.CopyTree(baseFolder_, tempFolder_, true);
  }
  for (const QString& page : published) RefreshPage(program, tempFolder_, page, true);
  return tempFolder_;
}

QString TForm1::GamesFolder() {
  return GetWorkingFolder() + GamesDirName;
}

void TForm1::ClearTempGames() {
  folderTools_.DeleteTree(GamesFolder(), true);
}

// The new games folder is built beside the old one and swapped in only when it
// is complete, so a copy that fails halfway leaves the earlier games in place.
void TForm1::CopyBack() {
  const QString games = baseFolder_ + GamesDirName;
  const QString fresh = baseFolder_ + QStringLiteral("tmp_") + runId_ + QStringLiteral("_games");
  const QString old = baseFolder_ + QStringLiteral("tmp_") + runId_ + QStringLiteral("_old");
  folderTools_.DeleteTree(fresh, true);
  if (!folderTools_.CopyTree(GamesFolder(), fresh, true)) {
    folderTools_.DeleteTree(fresh, true);
    return;
  }
  QDir base(baseFolder_);
  const bool hadGames = QFileInfo::exists(games);
  if (hadGames && !base.rename(games, old)) {
    folderTools_.DeleteTree(fresh, true);
    return;
  }
  if (!base.rename(fresh, games)) {
    if (hadGames) base.rename(old, games);
    folderTools_.DeleteTree(fresh, true);
    return;
  }
  folderTools_.DeleteTree(old, true);
  folderTools_.CopyTree(tempFolder_, baseFolder_, true, {GamesDirName});
}

void TForm1::closeEvent(QCloseEvent* event) {
  FormClose();
  QMainWindow::closeEvent(event);
}

void TForm1::FormClose() {
  if (!busy_) return;
  Timer1->stop();
  conversionScheduled_ = false;
  WaitForLoader();
  ClearTempGames();
}

// ---- Pages -----------------------------------------------------------------

void TForm1::ShowProgressMovie() {
  MoviePlayer1->SetMovie(PageUrl(GetProgramFolder(), QString::fromLatin1(ProgressPage)));
}

void TForm1::ShowGuiMovie() {
  const QString folder = GetWorkingFolder();
  MoviePlayer1->SetMovie(GuiPageUrl(folder, folder + GamesDirName + Sep()));
}

void TForm1::ShowProgress(const QString& caption, int amount, int total) {
  MoviePlayer1->SetVariable(QStringLiteral("caption_req"), caption);
  MoviePlayer1->SetVariable(QStringLiteral("total_req"), QString::number(total));
  MoviePlayer1->SetVariable(QStringLiteral("amount_req"), QString::number(amount));
  MoviePlayer1->SetVariable(QStringLiteral("updates_req"), QString::number(progressUpdates_));
  ++progressUpdates_;
}

// ---- Loading ---------------------------------------------------------------

bool TForm1::ChooseFile() {
  pgnFileName_.clear();
  if (OpenDialog1->exec() == QDialog::Accepted && !OpenDialog1->selectedFiles().isEmpty())
    pgnFileName_ = QDir::toNativeSeparators(OpenDialog1->selectedFiles().first());
  return !pgnFileName_.isEmpty();
}

// Reading and splitting run on a worker thread; PgnLoaded continues on this one.
void TForm1::LoadPgn() {
  if (pgnFileName_.isEmpty()) {
    SetStatus(QStringLiteral("No PGN file selected"));
    return;
  }
  busy_ = true;
  ShowProgress(LoadingCaption, 0, 10000);
  ShowProgress(LoadingCaption, 1, 10000);
  SetStatus(pgnFileName_ + QStringLiteral(" Loading PGN file"));
  const std::filesystem::path file = ToPath(pgnFileName_);
  loader_.reset(QThread::create([this, file] {
    std::string text, error;
    loadOk_ = ReadPgnFile(file, text, error);
    loadError_ = QString::fromStdString(error);
    if (loadOk_) conversion_.LoadText(std::move(text));
  }));
  connect(loader_.get(), &QThread::finished, this, &TForm1::PgnLoaded, Qt::QueuedConnection);
  loader_->start();
}

void TForm1::PgnLoaded() {
  if (!loader_ || !busy_) return;  // closed meanwhile
  WaitForLoader();
  if (!loadOk_) {
    busy_ = false;
    SetStatus(pgnFileName_ + QStringLiteral(" could not be read: ") + loadError_);
    ShowError(tr("Cannot read the PGN file"),
              tr("The PGN file \"%1\" could not be read: %2.").arg(pgnFileName_, loadError_));
    ShowGuiMovie();
    return;
  }
  SetStatus(pgnFileName_ + QStringLiteral(" Loading ") + QString::number(conversion_.GameCount()) +
            QStringLiteral(" games"));
  StartConversion();
}

void TForm1::ThreadJoiner::operator()(QThread* thread) const {
  thread->wait();
  delete thread;
}

void TForm1::WaitForLoader() {
  loader_.reset();
}

void TForm1::StartConversion() {
  busy_ = true;
  copyBackPending_ = false;
  ClearTempGames();
  const QString games = GamesFolder();
  if (!folderTools_.FolderExists(games)) folderTools_.CreateFolder(games);
  SetStatus(pgnFileName_ + QStringLiteral(" Publishing..."));
  std::string error;
  if (!conversion_.Start(ToPath(games), 0, error)) {
    ConversionFailed(QString::fromStdString(error));
    return;
  }
  totalGames_ = static_cast<int>(conversion_.GameCount());
  conversionScheduled_ = true;
  Timer1->start();
}

void TForm1::Timer1Timer() {
  if (conversionScheduled_) ConvertSlice();
}

void TForm1::ConvertSlice() {
  busy_ = true;
  conversionScheduled_ = false;
  Timer1->stop();
  sliceStart_.start();
  const QString total = QString::number(conversion_.GameCount());
  while (!conversion_.Finished()) {
    std::string error;
    if (!conversion_.ConvertNextGame(error)) {
      ConversionFailed(QString::fromStdString(error));
      return;
    }
    const int n = conversion_.LastGameId();
    const qint64 elapsed = sliceStart_.elapsed();
    if (elapsed > 100)
      SetStatus(pgnFileName_ + QStringLiteral(" Loading Game ") + QString::number(n) +
                QLatin1Char('/') + total);
    if (elapsed > 200) {
      ShowProgress(LoadingCaption, n, totalGames_);
      conversionScheduled_ = true;
      Timer1->start();
      return;
    }
  }
  busy_ = false;
  copyBackPending_ = true;
  SetStatus(pgnFileName_ + QStringLiteral(": ") + total + QStringLiteral(" games loaded"));
  ShowGuiMovie();
}

// A games file that could not be written: nothing of this conversion stays or
// goes back to the data folder; the viewer shows the earlier games again.
void TForm1::ConversionFailed(const QString& message) {
  Timer1->stop();
  conversionScheduled_ = false;
  busy_ = false;
  copyBackPending_ = false;
  ClearTempGames();
  folderTools_.CopyTree(baseFolder_ + GamesDirName, GamesFolder(), true);
  SetStatus(pgnFileName_ + QStringLiteral(" Conversion stopped: ") + message);
  ShowError(tr("Conversion stopped"), tr("The conversion was stopped: %1.").arg(message));
  ShowGuiMovie();
}

// Not modal: the window keeps painting and its timers keep running.
void TForm1::ShowError(const QString& title, const QString& text) {
  auto* box = new QMessageBox(QMessageBox::Warning, title, text, QMessageBox::Ok, this);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::WindowModal);
  box->open();
}

// ---- Commands --------------------------------------------------------------

void TForm1::MoviePlayer1Command(const QString& command, const QString& args) {
  if (command != QLatin1String("buttonclick")) return;
  if (args == QLatin1String("Open PGN")) {
    if (busy_) return;  // the game list is never replaced under a conversion
    if (ChooseFile()) {
      ShowProgressMovie();
      LoadPgn();
    }
  } else if (args == QLatin1String("Publish")) {
    if (!busy_) ShowPublishDialog();
  } else if (args == QLatin1String("Help")) {
    ShowHelp();
  }
}

void TForm1::ShowPublishDialog() {
  if (!publishDialog_) {
    ShowError(tr("Publish"), tr("Publishing is not available in this version."));
    return;
  }
  MoviePlayer1->setVisible(false);
  publishDialog_->exec();
  MoviePlayer1->setVisible(true);
}

void TForm1::ShowHelp() {
  const QString name = QString::fromLatin1(HelpPage);
  QString path = GetProgramFolder() + name;
  if (!QFileInfo(path).isFile() && !GetSharedFolder().isEmpty()) path = GetSharedFolder() + name;
  if (!QFileInfo(path).isFile()) {  // a read-only installation without its copy
    RefreshPage(GetProgramFolder(), GetWorkingFolder(), name, true);
    path = GetWorkingFolder() + name;
  }
  QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}
