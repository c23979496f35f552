/*
 * Main window of the viewer: it builds the player, menus and status bar, then carries a PGN file
 * from choice to shown games. Start-up work runs on one worker thread (FormShow, then
 * FormShowPrepared), reading the file on another (LoadPgn, then PgnLoaded), and the conversion in
 * timer-driven slices on the UI thread (StartConversion, ConvertSlice, then Commit or
 * ConversionFailed). The flags ready_, busy_, conversionScheduled_ and asking_ decide which
 * commands, drops and timer ticks may act. Closing asks about a running upload or conversion, and
 * the loader thread is joined and the conversion stopped before the working folder is closed.
 */
#include "viewer/form1.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QIcon>
#include <QKeySequence>
#include <QLoggingCategory>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QStandardPaths>
#include <QStatusBar>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <exception>
#include <filesystem>
#include <new>
#include <string>

#include "convert/games_folder.h"
#include "convert/product.h"
#include "site/pages.h"
#include "site/settings.h"
#include "viewer/association.h"
#include "viewer/datafolder.h"
#include "viewer/helpwindow.h"
#include "viewer/movieplayer.h"
#include "viewer/readreport.h"
#include "viewer/rightbuttonfilter.h"
#include "viewer/runid.h"

using namespace quorvel;

namespace {

// Every status text, for a look from outside the window:
// QT_LOGGING_RULES="quorvel.status.info=true" prints them on standard error.
Q_LOGGING_CATEGORY(lcStatus, "quorvel.status", QtWarningMsg)

const QString LoadingCaption = QStringLiteral("Please wait while loading PGN");

// On Windows the wide string keeps every character; elsewhere QFile::encodeName gives the bytes
// the file system uses for the name.
std::filesystem::path ToPath(const QString& path) {
#ifdef Q_OS_WIN
  return std::filesystem::path(path.toStdWString());
#else
  return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

// The recent list is cut to this many paths, newest first.
constexpr int RecentFileCount = 5;
const char* const GeometryKey = "WindowGeometry";
const char* const RecentFilesKey = "RecentFiles";
const char* const GamesFileKey = "GamesFile";  // the PGN file of the kept games
// The reason shown when a std::bad_alloc is caught while reading or converting.
const QString TooLarge = QStringLiteral("too large for the available memory");

// The first local file of a drop, when there is one.
QString DroppedFile(const QMimeData* data) {
  // Only an existing regular local file counts; other URLs and folders are passed over.
  if (!data || !data->hasUrls()) return {};
  for (const QUrl& url : data->urls())
    if (url.isLocalFile() && QFileInfo(url.toLocalFile()).isFile()) return url.toLocalFile();
  return {};
}

}  // namespace

TForm1::TForm1(const QStringList& arguments, QWidget* parent)
    : QMainWindow(parent),
      StatusBar1(new QStatusBar(this)),
      MoviePlayer1(new TMoviePlayer(this)),
      OpenDialog1(new QFileDialog(this, tr("Open PGN file"))),
      Timer1(new QTimer(this)),
      ApplicationEvents1(new TRightButtonFilter(this)),
      RecentMenu(nullptr),
      HelpWindow1(nullptr),
      arguments_(arguments) {
  // The run id combines the clock, the tick count and a random draw; the working folder is built
  // from it and the base folder.
  runRandom_ = DrawRunRandom();
  runId_ = FormRunId(QDateTime::currentDateTime(), TickCount(), runRandom_);
  baseFolder_ = BaseFolderFor(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation),
                              GetProgramFolder());
  folder_ = std::make_unique<WorkingFolder>(baseFolder_, runId_);

  ShowFileInTitle(QString());
  setWindowIcon(QIcon(QStringLiteral(":/icons/quorvel.svg")));
  setCentralWidget(MoviePlayer1);
  setStatusBar(StatusBar1);
  StatusBar1->setSizeGripEnabled(true);
  ReadReport1 = new TReadReportButton(StatusBar1);
  StatusBar1->addPermanentWidget(ReadReport1);
  CreateMenus();
  MoviePlayer1->setMinimumSize(736, 378);
  const QByteArray geometry = OpenSettings()->value(QLatin1String(GeometryKey)).toByteArray();
  // A saved geometry that cannot be restored falls back to PlaceOnScreen.
  if (geometry.isEmpty() || !restoreGeometry(geometry)) PlaceOnScreen();

  OpenDialog1->setNameFilters(
      {QStringLiteral("Portable Game Notation (*.pgn)"), QStringLiteral("All files (*)")});
  OpenDialog1->setFileMode(QFileDialog::ExistingFile);
  OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
  connect(MoviePlayer1, &TMoviePlayer::Command, this, &TForm1::MoviePlayer1Command);
  // Two application-wide filters: the right-button filter, and this window's eventFilter, which
  // sees drops onto any child widget.
  qApp->installEventFilter(ApplicationEvents1);
  qApp->installEventFilter(this);
  setAcceptDrops(true);

  // The 10 ms timer runs from the start, but Timer1Timer converts only while a slice is scheduled.
  Timer1->setInterval(10);
  connect(Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
  Timer1->start();
}

TForm1::~TForm1() {
  // The drop filter goes first, then the loader thread is joined through its ThreadJoiner and
  // preparer_ released, all before the timer stops and the folder is closed.
  qApp->removeEventFilter(this);
  WaitForLoader();
  preparer_.reset();
  Timer1->stop();
  SetStatus(pgnFileName_ +
            QStringLiteral(" Closing [Please wait while deleting temporary folder...]"));
  folder_->Close();
  SetStatus(pgnFileName_ + QStringLiteral(" Closing [Please wait while cleaning up...]"));
  qApp->removeEventFilter(ApplicationEvents1);
}

void TForm1::SetStatus(const QString& text) {
  // Each status goes to the log category and to the status bar.
  qCInfo(lcStatus).noquote() << text;
  StatusBar1->showMessage(text);
}

// Without a saved place: 80 % of the screen, at least 1200 x 720 where the
// screen has room, so that every view of the viewer fits without scrolling
// (from 1101 pixels on the moves stand beside the board).
void TForm1::PlaceOnScreen() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  // On an available area of 1920 x 1080, 80 % gives 1536 x 864, which is kept; on 1280 x 800, 80 %
  // gives 1024 x 640, raised to 1200 x 720, which still fits. The window is then centred on the
  // area.
  resize((area.size() * 0.8).expandedTo(QSize(1200, 720)).boundedTo(area.size()));
  move(area.center() - rect().center());
}

void TForm1::ShowFileInTitle(const QString& path) {
  const QString product =
      QString::fromLatin1(ProductName) + QLatin1Char(' ') + QString::fromLatin1(ProductVersion);
  setWindowFilePath(path);
  // The file name, an em dash, then product and version; the product and version alone when no
  // file is shown.
  setWindowTitle(
      path.isEmpty() ? product : QFileInfo(path).fileName() + QStringLiteral(" \u2014 ") + product);
}

void TForm1::CreateMenus() {
  QMenu* file = menuBar()->addMenu(tr("&File"));
  QAction* open = file->addAction(tr("&Open PGN..."), this, &TForm1::OpenPgnCommand);
  open->setShortcut(QKeySequence::Open);
  RecentMenu = file->addMenu(tr("Open &Recent"));
  FillRecentMenu();
  QAction* publish = file->addAction(tr("&Publish..."), this, [this] {
    // Publishing is refused until start-up is done and while a conversion runs, as for the
    // player's Publish button.
    if (ready_ && !busy_) ShowPublishDialog();
  });
  publish->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_U));
  file->addSeparator();
  QAction* quit = file->addAction(tr("&Quit"), this, &QWidget::close);
  quit->setShortcut(QKeySequence::Quit);
  QMenu* help = menuBar()->addMenu(tr("&Help"));
  QAction* contents = help->addAction(tr("&Help"), this, &TForm1::ShowHelp);
  contents->setShortcut(QKeySequence(Qt::Key_F1));
}

// ---- Start-up --------------------------------------------------------------

void TForm1::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // shown_ keeps this to the first show; later show events, such as a restore from minimised, skip
  // it.
  if (shown_) return;
  shown_ = true;
  // After the window is on screen, so that a dialog opens over it.
  QTimer::singleShot(0, this, &TForm1::FormShow);
}

// The data folder is opened (locked, dead runs recovered, wiped on a first
// run) on a worker thread; FormShowPrepared goes on when that is done.
void TForm1::FormShow() {
  // Only the last argument counts: "firstrun" marks a first run, an existing file becomes the file
  // to load and the progress page appears at once, and anything else is ignored.
  if (!arguments_.isEmpty()) {
    const QString last = arguments_.last();
    if (last == QLatin1String("firstrun")) {
      firstRun_ = true;
    } else if (QFileInfo(last).isFile()) {
      pgnFileName_ = last;
      ShowProgressMovie();
    }
  }
  RegisterPgnAssociation(QCoreApplication::applicationFilePath(), firstRun_);
  if (firstRun_) WriteFirstRunSettings(baseFolder_);
  const bool wipe = firstRun_;
  preparer_.reset(QThread::create([this, wipe] {
    QString error;
    // The wipe happens only when Open succeeded; prepareError_ is written on the worker and read
    // in FormShowPrepared only after the thread has finished.
    if (folder_->Open(error) && wipe) folder_->Wipe(GetProgramFolder());
    for (const char* page : {GuiPage, WebPage})
      RefreshPage(GetProgramFolder(), baseFolder_, QString::fromLatin1(page), true);
    prepareError_ = error;
  }));
  // Queued, so FormShowPrepared runs on the UI thread.
  connect(preparer_.get(), &QThread::finished, this, &TForm1::FormShowPrepared,
          Qt::QueuedConnection);
  preparer_->start();
}

void TForm1::FormShowPrepared() {
  // preparer_ is already empty when the window was closed before the thread finished.
  if (!preparer_) return;  // closed meanwhile
  preparer_.reset();
  // From here on, commands, drops and Publish may act.
  ready_ = true;
  if (!prepareError_.isEmpty()) {
    SetStatus(QStringLiteral("The data folder cannot be used: ") + prepareError_);
    ShowError(tr("Data folder"), tr("The data folder cannot be used: %1.").arg(prepareError_));
  }
  if (!pgnFileName_.isEmpty()) {  // a file on the command line
    LoadPgn();
    return;
  }
  // Outside a first run, the games of an earlier run are shown again when both headers.xml and
  // gamedata0.xml exist; the title comes from the path stored under GamesFileKey.
  if (!firstRun_ && QFileInfo::exists(folder_->Games() + QStringLiteral("headers.xml")) &&
      QFileInfo::exists(folder_->Games() + QStringLiteral("gamedata0.xml"))) {
    SetStatus(QStringLiteral("Games loaded"));
    shownFile_ = OpenSettings()->value(QLatin1String(GamesFileKey)).toString();
    ShowFileInTitle(shownFile_);
    ShowGuiMovie();
    return;
  }
  // A first run takes default.pgn when one is found; otherwise the open dialog asks, and
  // cancelling it shows the page without loading.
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
    // Both folders are used as ending in a separator; an empty shared folder is skipped.
    if (!folder.isEmpty() && QFileInfo(folder + name).isFile()) {
      pgnFileName_ = folder + name;
      return;
    }
  }
}

// ---- Closing ---------------------------------------------------------------

void TForm1::CloseWithoutAsking() {
  // askOnClose_ is false only for this one close: MayClose then stops an upload without asking and
  // skips the conversion question.
  askOnClose_ = false;
  close();
  askOnClose_ = true;
}

// Asks before a running upload or conversion is cut short; false keeps the
// window open.
bool TForm1::MayClose() {
  // An unset isUploading counts as no upload running.
  const bool uploading = upload_.isUploading && upload_.isUploading();
  if (uploading && !askOnClose_) {
    upload_.stop();
  } else if (uploading) {
    QMessageBox box(QMessageBox::Question, windowTitle(),
                    tr("An upload to your site is still running. Stopping it now leaves the site "
                       "half updated."),
                    QMessageBox::NoButton, this);
    QPushButton* finish = box.addButton(tr("Finish the upload"), QMessageBox::AcceptRole);
    QPushButton* stop = box.addButton(tr("Stop and close"), QMessageBox::DestructiveRole);
    box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(finish);
    box.exec();
    // "Finish the upload" refuses this close; a poll every 200 ms closes without asking once the
    // upload ends, unless closeAfterUpload_ was cleared meanwhile by a close that went ahead.
    if (box.clickedButton() == finish) {
      closeAfterUpload_ = true;
      SetStatus(tr("The window closes when the upload has finished..."));
      auto* poll = new QTimer(this);
      connect(poll, &QTimer::timeout, this, [this, poll] {
        if (upload_.isUploading()) return;
        poll->deleteLater();
        if (closeAfterUpload_) CloseWithoutAsking();
      });
      poll->start(200);
      return false;
    }
    // Cancel keeps the window open; "Stop and close" stops the upload and goes on to the
    // conversion question.
    if (box.clickedButton() != stop) return false;
    upload_.stop();
  }
  if (busy_ && askOnClose_) {
    // The conversion waits for the answer, so that "Stop" finds it unfinished.
    asking_ = true;
    // asking_ is cleared on every way out of this block; while it is set, Timer1Timer runs no
    // slice.
    const auto resume = qScopeGuard([this] { asking_ = false; });
    QMessageBox box(QMessageBox::Question, windowTitle(),
                    tr("\"%1\" is still being converted. Closing now discards the conversion; the "
                       "earlier games stay.")
                        .arg(pgnFileName_),
                    QMessageBox::NoButton, this);
    QPushButton* stop = box.addButton(tr("Stop and close"), QMessageBox::DestructiveRole);
    box.addButton(tr("Keep converting"), QMessageBox::RejectRole);
    box.exec();
    if (box.clickedButton() != stop) return false;
  }
  return true;
}

void TForm1::closeEvent(QCloseEvent* event) {
  if (!MayClose()) {
    event->ignore();
    return;
  }
  // The geometry is saved only when the close goes ahead.
  closeAfterUpload_ = false;
  OpenSettings()->setValue(QLatin1String(GeometryKey), saveGeometry());
  FormClose();
  QMainWindow::closeEvent(event);
}

void TForm1::FormClose() {
  // Without a running conversion there is nothing to stop.
  if (!busy_) return;
  // Scheduling stops first, then the loader is joined and the conversion stopped, and only then is
  // the staging folder discarded.
  Timer1->stop();
  conversionScheduled_ = false;
  WaitForLoader();
  conversion_.Stop();  // no worker writes into the folder being removed
  folder_->DiscardStaging();
  busy_ = false;
}

// ---- Pages -----------------------------------------------------------------

void TForm1::ShowProgressMovie() {
  MoviePlayer1->SetMovie(PageUrl(GetProgramFolder(), QString::fromLatin1(ProgressPage)));
}

void TForm1::ShowGuiMovie() {
  MoviePlayer1->SetMovie(GuiPageUrl(baseFolder_, folder_->Games()));
}

void TForm1::ShowProgress(const QString& caption, int amount, int total) {
  // updates_req carries a counter that grows with each call, so every call sends a different
  // value.
  MoviePlayer1->SetVariable(QStringLiteral("caption_req"), caption);
  MoviePlayer1->SetVariable(QStringLiteral("total_req"), QString::number(total));
  MoviePlayer1->SetVariable(QStringLiteral("amount_req"), QString::number(amount));
  MoviePlayer1->SetVariable(QStringLiteral("updates_req"), QString::number(progressUpdates_));
  ++progressUpdates_;
}

// The one figure of a conversion: the progress page and then the status
// line get the same game number at the same moment.
void TForm1::ShowLoadingProgress() {
  // The restart lets ConvertSlice show progress at most once in 100 ms.
  progressShown_.start();
  const int n = conversion_.LastGameId();
  ShowProgress(LoadingCaption, n, totalGames_);
  SetStatus(pgnFileName_ + QStringLiteral(" Loading Game ") + QString::number(n) +
            QLatin1Char('/') + QString::number(totalGames_));
}

// ---- Loading ---------------------------------------------------------------

bool TForm1::ChooseFile() {
  // Cleared first, so a cancelled dialog leaves no file and returns false.
  pgnFileName_.clear();
  if (OpenDialog1->exec() == QDialog::Accepted && !OpenDialog1->selectedFiles().isEmpty())
    pgnFileName_ = QDir::toNativeSeparators(OpenDialog1->selectedFiles().first());
  return !pgnFileName_.isEmpty();
}

void TForm1::OpenPgnCommand() {
  if (!ready_ || busy_) return;  // the game list is never replaced under a conversion
  if (ChooseFile()) {
    ShowProgressMovie();
    LoadPgn();
  }
}

bool TForm1::OpenFile(const QString& path) {
  // Refused without loading while start-up is unfinished or a conversion runs; the recent menu and
  // drops come here.
  if (!ready_ || busy_) return false;
  pgnFileName_ = QDir::toNativeSeparators(path);
  ShowProgressMovie();
  LoadPgn();
  return true;
}

// Reading and splitting run on a worker thread; PgnLoaded continues on this
// one. Whatever goes wrong there (memory included) comes back as a reason.
void TForm1::LoadPgn() {
  if (pgnFileName_.isEmpty()) {
    SetStatus(QStringLiteral("No PGN file selected"));
    return;
  }
  // busy_ is set before the worker starts, so commands, drops and Publish are refused while the
  // file is read.
  busy_ = true;
  ShowFileInTitle(pgnFileName_);
  ShowProgress(LoadingCaption, 0, 10000);
  ShowProgress(LoadingCaption, 1, 10000);
  SetStatus(pgnFileName_ + QStringLiteral(" Loading PGN file"));
  // The path is converted on the UI thread and captured by value.
  const std::filesystem::path file = ToPath(pgnFileName_);
  loader_.reset(QThread::create([this, file] {
    // loadOk_ and loadError_ are written on the worker and read in PgnLoaded only after the thread
    // has finished.
    loadOk_ = false;
    try {
      TPGNText text;
      std::string error;
      if (!ReadPgnFile(file, text, error, conversion_.Jobs())) {
        loadError_ = QString::fromStdString(error);
        return;
      }
      conversion_.LoadText(std::move(text));
      conversion_.WaitForCatalogue();  // here, not when the UI thread starts the conversion
      loadOk_ = true;
    } catch (const std::bad_alloc&) {
      loadError_ = TooLarge;
    } catch (const std::exception& e) {
      loadError_ = QString::fromLocal8Bit(e.what());
    }
  }));
  connect(loader_.get(), &QThread::finished, this, &TForm1::PgnLoaded, Qt::QueuedConnection);
  loader_->start();
}

void TForm1::PgnLoaded() {
  // busy_ is false when FormClose ran after the thread was started.
  if (!loader_ || !busy_) return;  // closed meanwhile
  WaitForLoader();
  if (!loadOk_) {
    busy_ = false;
    ShowFileInTitle(shownFile_);
    ShowGuiMovie();
    SetStatus(pgnFileName_ + QStringLiteral(" could not be read: ") + loadError_);
    ShowError(tr("Cannot read the PGN file"),
              tr("The PGN file \"%1\" could not be read: %2.").arg(pgnFileName_, loadError_));
    return;
  }
  // A file caught empty (or not a PGN file) must not replace the games shown.
  if (conversion_.GameCount() == 0 && FolderHoldsGames(ToPath(folder_->Games()))) {
    busy_ = false;
    ShowFileInTitle(shownFile_);
    ShowGuiMovie();
    SetStatus(pgnFileName_ + QStringLiteral(" holds no games; the earlier games are kept"));
    ShowError(tr("No games found"),
              tr("The PGN file \"%1\" holds no games. The games shown before are kept.")
                  .arg(pgnFileName_));
    return;
  }
  // Only a file that goes on to conversion enters the recent list.
  AddRecentFile(pgnFileName_);
  SetStatus(pgnFileName_ + QStringLiteral(" Loading ") + QString::number(conversion_.GameCount()) +
            QStringLiteral(" games"));
  StartConversion();
}

void TForm1::ThreadJoiner::operator()(QThread* thread) const {
  // Blocks until the worker returns before deleting it, so resetting a pointer that holds it waits
  // for the thread.
  thread->wait();
  delete thread;
}

void TForm1::WaitForLoader() {
  // Resetting runs ThreadJoiner; with loader_ already empty, nothing happens.
  loader_.reset();
}

void TForm1::StartConversion() {
  // Problems of the previous file are cleared before the new run.
  ReadReport1->SetProblems({}, pgnFileName_);
  busy_ = true;
  QString staging;
  // On failure, staging holds the error message instead of a path.
  if (!folder_->PrepareStaging(staging)) {
    ConversionFailed(staging);
    return;
  }
  SetStatus(pgnFileName_ + QStringLiteral(" Publishing..."));
  std::string error;
  try {
    // The conversion writes into the staged games folder; the games folder shown is touched only
    // by Commit.
    if (!conversion_.Start(ToPath(folder_->StagedGames()), 0, error)) {
      ConversionFailed(QString::fromStdString(error));
      return;
    }
  } catch (const std::bad_alloc&) {
    ConversionFailed(TooLarge);
    return;
  }
  // The total is fixed here for every progress figure of this run.
  totalGames_ = static_cast<int>(conversion_.GameCount());
  progressShown_.invalidate();  // the first slice shows where it stands
  // conversionScheduled_ lets the next timer tick run the first slice.
  conversionScheduled_ = true;
  Timer1->start();
}

void TForm1::Timer1Timer() {
  // While the close question is open, no slice runs.
  if (conversionScheduled_ && !asking_) ConvertSlice();
}

// A short slice, then back to the event loop: the viewer's web engine shares
// this thread, and the progress page only loads and moves while it gets its
// turn. With worker threads the slice only collects what they wrote.
void TForm1::ConvertSlice() {
  busy_ = true;
  conversionScheduled_ = false;
  Timer1->stop();
  // 50 ms when a single job runs and the player has loaded, else 10 ms.
  const bool shared = conversion_.Jobs() == 1 && MoviePlayer1->Loaded();
  const std::chrono::milliseconds budget(shared ? 50 : 10);
  try {
    std::string error;
    if (!conversion_.ConvertSlice(budget, error)) {
      ConversionFailed(QString::fromStdString(error));
      return;
    }
  } catch (const std::bad_alloc&) {
    ConversionFailed(TooLarge);
    return;
  }
  if (!conversion_.Finished()) {
    // Shown on the first slice, where the timer was invalidated, then when 100 ms have passed
    // since the last showing.
    if (!progressShown_.isValid() || progressShown_.hasExpired(100)) ShowLoadingProgress();
    conversionScheduled_ = true;
    Timer1->start();
    return;
  }
  ShowLoadingProgress();
  // Complete: into the base folder at once, so that no crash or logout
  // from here on loses it.
  QString error;
  // A failed commit goes through ConversionFailed, which discards the staging.
  if (!folder_->Commit(error)) {
    ConversionFailed(error);
    return;
  }
  busy_ = false;
  // Stored as an absolute path under GamesFileKey, so the next start titles the restored games.
  shownFile_ = QFileInfo(pgnFileName_).absoluteFilePath();
  OpenSettings()->setValue(QLatin1String(GamesFileKey), shownFile_);
  SetStatus(pgnFileName_ + QStringLiteral(": ") + QString::number(totalGames_) +
            QStringLiteral(" games loaded"));
  ReadReport1->SetProblems(conversion_.ReadProblems(), pgnFileName_);
  ShowGuiMovie();
}

// A games file that could not be written: nothing of this conversion reaches
// the data folder; the viewer shows the earlier games again.
void TForm1::ConversionFailed(const QString& message) {
  // The timer and scheduling stop before the conversion is stopped and the staging discarded;
  // shownFile_ restores the title of the earlier games.
  Timer1->stop();
  conversionScheduled_ = false;
  busy_ = false;
  conversion_.Stop();
  folder_->DiscardStaging();
  ShowFileInTitle(shownFile_);
  ShowGuiMovie();
  SetStatus(pgnFileName_ + QStringLiteral(" Conversion stopped: ") + message);
  ShowError(tr("Conversion stopped"),
            tr("The conversion of \"%1\" was stopped: %2.").arg(pgnFileName_, message));
}

// Not modal: the window keeps painting and its timers keep running.
void TForm1::ShowError(const QString& title, const QString& text) {
  auto* box = new QMessageBox(QMessageBox::Warning, title, text, QMessageBox::Ok, this);
  // The box deletes itself on close, and open() returns at once, so the caller goes on.
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::WindowModal);
  box->open();
}

// ---- Recent files and drops --------------------------------------------------

QStringList TForm1::RecentFiles() const {
  return OpenSettings()->value(QLatin1String(RecentFilesKey)).toStringList();
}

void TForm1::AddRecentFile(const QString& path) {
  // The absolute path lets duplicates match: adding c to [a, b, c, d, e] gives [c, a, b, d, e];
  // adding f gives [f, a, b, c, d], dropping e.
  QStringList files = RecentFiles();
  const QString full = QFileInfo(path).absoluteFilePath();
  files.removeAll(full);
  files.prepend(full);
  while (files.size() > RecentFileCount) files.removeLast();
  OpenSettings()->setValue(QLatin1String(RecentFilesKey), files);
  FillRecentMenu();
}

void TForm1::FillRecentMenu() {
  RecentMenu->clear();
  const QStringList files = RecentFiles();
  for (int i = 0; i < files.size(); ++i) {
    const QString path = files[i];
    // Numbered "&1" onwards as mnemonics; each action keeps its own path and is disabled while
    // that file is missing.
    QAction* action = RecentMenu->addAction(
        QStringLiteral("&%1 %2").arg(i + 1).arg(QDir::toNativeSeparators(path)), this,
        [this, path] { OpenFile(path); });
    action->setEnabled(QFileInfo(path).isFile());
  }
  RecentMenu->setEnabled(!files.isEmpty());
}

// A file dropped anywhere on the window (the viewer included) opens as with
// "Open PGN"; the viewer itself never receives the drop.
bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  // Only drag and drop events are handled here; all others go on unchanged.
  if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop)
    return QMainWindow::eventFilter(watched, event);
  auto* widget = qobject_cast<QWidget*>(watched);
  // Events for widgets of other windows pass through.
  if (!widget || widget->window() != this) return QMainWindow::eventFilter(watched, event);
  auto* drop = static_cast<QDropEvent*>(event);
  const QString file = DroppedFile(drop->mimeData());
  // The event is consumed even when refused, so the viewer never handles a drop itself; drops are
  // refused while not ready or converting.
  if (file.isEmpty() || !ready_ || busy_) {
    drop->ignore();
    return true;
  }
  drop->acceptProposedAction();
  // The open is deferred, so the drop event is finished before the load begins.
  if (type == QEvent::Drop) QTimer::singleShot(0, this, [this, file] { OpenFile(file); });
  return true;
}

// ---- Commands --------------------------------------------------------------

void TForm1::MoviePlayer1Command(const QString& command, const QString& args) {
  // Only "buttonclick" with one of the three button names acts; everything else is ignored.
  if (command != QLatin1String("buttonclick")) return;
  if (args == QLatin1String("Open PGN")) {
    OpenPgnCommand();
  } else if (args == QLatin1String("Publish")) {
    if (ready_ && !busy_) ShowPublishDialog();
  } else if (args == QLatin1String("Help")) {
    ShowHelp();
  }
}

void TForm1::ShowPublishDialog() {
  // Without a publish dialog, only a notice is shown.
  if (!publishDialog_) {
    ShowError(tr("Publish"), tr("Publishing is not available in this version."));
    return;
  }
  // The player is hidden while the modal dialog runs and shown again when it closes.
  MoviePlayer1->setVisible(false);
  publishDialog_->exec();
  MoviePlayer1->setVisible(true);
}

void TForm1::ShowHelp() {
  const QString name = QString::fromLatin1(HelpPage);
  // Looked for beside the program, then among the shared files, and finally as a copy refreshed
  // into the base folder.
  QString path = GetProgramFolder() + name;
  if (!QFileInfo(path).isFile() && !GetSharedFolder().isEmpty()) path = GetSharedFolder() + name;
  if (!QFileInfo(path).isFile()) {  // a read-only installation without its copy
    RefreshPage(GetProgramFolder(), baseFolder_, name, true);
    path = baseFolder_ + name;
  }
  const QUrl page = QUrl::fromLocalFile(path);
  SetStatus(tr("Help: %1").arg(QDir::toNativeSeparators(path)));
  // When no browser can be started, the page opens in a help window that is created once and
  // reused.
  OpenInBrowser(page, this, [this, page, path] {
    if (!HelpWindow1) {
      HelpWindow1 = new THelpWindow(this);
      HelpWindow1->setWindowTitle(
          tr("%1 %2 Help")
              .arg(QString::fromLatin1(ProductName), QString::fromLatin1(ProductVersion)));
    }
    HelpWindow1->ShowPage(page);
    SetStatus(tr("No web browser could be started; the help page %1 is shown in its own window.")
                  .arg(QDir::toNativeSeparators(path)));
  });
}
