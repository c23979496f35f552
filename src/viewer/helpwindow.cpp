/*
 * Opens a page in the desktop's browser, or shows it in a window of the program's own. On Unix
 * other than macOS, OpenInBrowser first starts xdg-open detached through a shell and polls a
 * temporary file for its exit status. If that route cannot start, it falls back to
 * QDesktopServices. THelpWindow is a top-level window around one TMoviePlayer and can be closed
 * with the Close shortcut or Escape.
 */
#include "viewer/helpwindow.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QKeySequence>
#include <QScreen>
#include <QShortcut>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QTimer>
#include <QVBoxLayout>
#include <memory>

#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
#include <QProcess>
#endif

#include "viewer/movieplayer.h"

namespace {

#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
constexpr int WatchMs = 15000;  // a browser still starting after this is taken as started
constexpr int PollMs = 200;

// Runs xdg-open detached, its exit status written to a file of ours. The
// address is an argument of the shell, never part of its script.
bool OpenWithXdg(const QUrl& url, QObject* context, std::function<void()> failed) {
  const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
  if (opener.isEmpty()) return false;
  // The shared pointer keeps the temporary file alive for as long as the poll lambda holds a copy.
  // When the timer is deleted, the lambda goes with it and the file is removed, so a late xdg-open
  // finds no file and writes nothing.
  auto status = std::make_shared<QTemporaryFile>(
      QDir::temp().filePath(QStringLiteral("quorvel-open-XXXXXX")));
  if (!status->open()) return false;
  status->close();
  QProcess process;
  process.setProgram(QStringLiteral("/bin/sh"));
  // The script runs the opener ("$0") with the address ("$1") and discards its output. It writes
  // the exit status to "$2" only while that file still exists.
  process.setArguments(
      {QStringLiteral("-c"),
       QStringLiteral("\"$0\" \"$1\" >/dev/null 2>&1; s=$?; [ -f \"$2\" ] && echo $s >\"$2\""),
       opener, url.toString(QUrl::FullyEncoded), status->fileName()});
  process.setStandardInputFile(QProcess::nullDevice());
  if (!process.startDetached()) return false;
  auto* poll = new QTimer(context);
  auto elapsed = std::make_shared<int>(0);
  QObject::connect(poll, &QTimer::timeout, context, [poll, status, elapsed, failed] {
    QFile file(status->fileName());
    QByteArray text;
    if (file.open(QIODevice::ReadOnly)) text = file.readAll().trimmed();
    *elapsed += PollMs;
    // With polls every 200 ms, an empty file is read up to 75 times (15000 ms) before the watch
    // ends with no failure. A status of 0 also ends it silently, and any other status calls
    // failed.
    if (text.isEmpty() && *elapsed < WatchMs) return;
    poll->deleteLater();
    if (!text.isEmpty() && text != "0") failed();
  });
  poll->start(PollMs);
  return true;
}
#endif

}  // namespace

void OpenInBrowser(const QUrl& url, QObject* context, std::function<void()> failed) {
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
  if (OpenWithXdg(url, context, failed)) return;
#endif
  // The single shot with delay 0 runs failed from the event loop after this call returns, and not
  // at all if context is gone by then.
  if (!QDesktopServices::openUrl(url)) QTimer::singleShot(0, context, failed);
}

THelpWindow::THelpWindow(QWidget* parent)
    : QWidget(parent, Qt::Window), player_(new TMoviePlayer(this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(player_);
  auto* close = new QShortcut(QKeySequence::Close, this);
  connect(close, &QShortcut::activated, this, &QWidget::close);
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  connect(escape, &QShortcut::activated, this, &QWidget::close);
  // The window starts at 960x760, shrunk to fit 90% of the primary screen's free area. On a free
  // area of 1366x728 the height becomes 655 and the window is 960x655.
  QSize size(960, 760);
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    size = size.boundedTo(screen->availableGeometry().size() * 0.9);
  resize(size);
}

void THelpWindow::ShowPage(const QUrl& page) {
  // The player is reloaded only for a different page, because SetMovie drops the values already
  // given; showing the same page again keeps its state.
  if (player_->Movie() != page) player_->SetMovie(page);
  show();
  raise();
  activateWindow();
}
