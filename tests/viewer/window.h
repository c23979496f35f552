#pragma once
// The main window for real in a test: offscreen, with the web engine, a home
// of its own, and the viewer pages built into the program.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>
#include <QWebEngineView>
#include <functional>
#include <memory>

#include "testhome.h"
#include "viewer/form1.h"
#include "viewer/movieplayer.h"

const QString Twelve = QStringLiteral(QUORVEL_VIEWER_DATA "/twelve.pgn");
const QString Converter = QStringLiteral(QUORVEL_BIN_DIR "/quorvel-convert");
constexpr int Patience = 60000;  // ms; the machine may be busy
// What the viewer page shows: catalogue rows, pieces on the board, commands.
#define CatalogueRows "'.rows [data-game]'"
#define BoardPieces "'svg.board .pieces use'"
#define CommandButtons "'button.command'"

// A PGN file of at least n games: the fixture's twelve, again and again.
inline QString ManyGames(const TestHome& home, int n) {
  const QByteArray twelve = ReadFile(Twelve);
  QByteArray text;
  for (int i = 0; i < (n + 11) / 12; ++i) text += twelve + "\n";
  const QString path = home.Path("many.pgn");
  WriteFile(path, text);
  return path;
}

// Answers the next modal dialog with f, once it is up.
inline void WhenModal(std::function<void(QWidget*)> f) {
  auto* timer = new QTimer(qApp);
  QObject::connect(timer, &QTimer::timeout, [timer, f] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      timer->deleteLater();
      timer->stop();
      f(modal);
    }
  });
  timer->start(20);
}

inline QVariant RunJs(QWebEngineView* view, const QString& script) {
  QVariant result;
  bool done = false;
  view->page()->runJavaScript(script, [&](const QVariant& v) {
    result = v;
    done = true;
  });
  EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, Patience)) << script.toStdString();
  return result;
}

// An xdg-open of our own first on PATH for as long as the object lives: it
// notes the address it was given and ends with exitCode (non-zero: no
// browser could be started).
class FakeOpener {
 public:
  explicit FakeOpener(int exitCode) : path_(qgetenv("PATH")) {
    const QString script = dir_.filePath("xdg-open");
    WriteFile(script, QStringLiteral("#!/bin/sh\nprintf '%s' \"$1\" > '%1'\nexit %2\n")
                          .arg(dir_.filePath("opened"))
                          .arg(exitCode)
                          .toUtf8());
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("PATH", QFile::encodeName(dir_.path()) + ":" + path_);
  }
  ~FakeOpener() { qputenv("PATH", path_); }
  // The address handed to the browser, once xdg-open has run.
  QUrl Opened() const { return QUrl(QString::fromUtf8(ReadFile(dir_.filePath("opened")))); }

 private:
  QTemporaryDir dir_;
  QByteArray path_;
};

// With QUORVEL_SCREENSHOTS set to a folder, keeps a picture of widget there.
inline void Screenshot(QWidget* widget, const QString& name) {
  const QString folder = qEnvironmentVariable("QUORVEL_SCREENSHOTS");
  if (folder.isEmpty()) return;
  QTest::qWait(300);  // the web view paints its last frame
  widget->grab().save(QDir(folder).filePath(name + ".png"));
}

// One window, with every status text it showed.
class Window {
 public:
  explicit Window(const QStringList& arguments) : form_(std::make_unique<TForm1>(arguments)) {
    // The window still reports while it closes: statuses_ outlives form_.
    QObject::connect(form_->StatusBar1, &QStatusBar::messageChanged, [this](const QString& s) {
      if (!s.isEmpty()) statuses_ << s;
    });
    form_->show();
  }
  TForm1& operator*() { return *form_; }
  TForm1* operator->() { return form_.get(); }
  const QStringList& Statuses() const { return statuses_; }
  QWebEngineView* View() { return form_->MoviePlayer1->View(); }

  bool ShowsViewer() {
    return QTest::qWaitFor(
        [this] {
          return !form_->Busy() && form_->MoviePlayer1->Movie().fileName() == "quorvel_gui.html" &&
                 form_->MoviePlayer1->Loaded();
        },
        Patience);
  }
  QString XmlPath() {
    return QUrlQuery(form_->MoviePlayer1->Movie()).queryItemValue("xmlpath", QUrl::FullyDecoded);
  }
  void Close() {
    if (form_->isVisible()) form_->CloseWithoutAsking();
    form_.reset();
  }

 private:
  QStringList statuses_;
  std::unique_ptr<TForm1> form_;
};

inline QString GamesOf(const QString& folder) {
  return folder + "vyr_quorvel_games/";
}

// The converter's own output for the same file, for comparison.
inline QMap<QString, QByteArray> ConverterOutput(const TestHome& home, const QString& pgn) {
  const QString out = home.Path("converted");
  QProcess convert;
  convert.start(Converter, {pgn, out});
  EXPECT_TRUE(convert.waitForFinished(Patience));
  EXPECT_EQ(convert.exitCode(), 0) << convert.readAllStandardError().toStdString();
  return Snapshot(out);
}
