// The main window for real: offscreen, with the web engine, a home of its own,
// and the viewer pages built into the program.
#include <gtest/gtest.h>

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

namespace {

const QString Twelve = QStringLiteral(QUORVEL_VIEWER_DATA "/twelve.pgn");
const QString Converter = QStringLiteral(QUORVEL_BIN_DIR "/quorvel-convert");
constexpr int Patience = 60000;  // ms; the machine may be busy
// What the viewer page shows: catalogue rows, pieces on the board, commands.
#define CatalogueRows "'.rows [data-game]'"
#define BoardPieces "'svg.board .pieces use'"
#define CommandButtons "'button.command'"

// A PGN file of at least n games: the fixture's twelve, again and again.
QString ManyGames(const TestHome& home, int n) {
  const QByteArray twelve = ReadFile(Twelve);
  QByteArray text;
  for (int i = 0; i < (n + 11) / 12; ++i) text += twelve + "\n";
  const QString path = home.Path("many.pgn");
  WriteFile(path, text);
  return path;
}

// Answers the next modal dialog with f, once it is up.
void WhenModal(std::function<void(QWidget*)> f) {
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

QVariant RunJs(QWebEngineView* view, const QString& script) {
  QVariant result;
  bool done = false;
  view->page()->runJavaScript(script, [&](const QVariant& v) {
    result = v;
    done = true;
  });
  EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, Patience)) << script.toStdString();
  return result;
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
    form_->close();
    form_.reset();
  }

 private:
  QStringList statuses_;
  std::unique_ptr<TForm1> form_;
};

QString GamesOf(const QString& folder) {
  return folder + "vyr_quorvel_games/";
}

// The converter's own output for the same file, for comparison.
QMap<QString, QByteArray> ConverterOutput(const TestHome& home, const QString& pgn) {
  const QString out = home.Path("converted");
  QProcess convert;
  convert.start(Converter, {pgn, out});
  EXPECT_TRUE(convert.waitForFinished(Patience));
  EXPECT_EQ(convert.exitCode(), 0) << convert.readAllStandardError().toStdString();
  return Snapshot(out);
}

TEST(WindowTest, ConvertsTheLastArgumentAndKeepsTheGamesForTheNextStart) {
  TestHome home;
  // Games of an earlier run, one more file than the new run writes, and the
  // folder of a run that ended abnormally.
  for (const char* name : {"headers.xml", "gamedata0.xml", "gamedata7.xml"})
    ASSERT_TRUE(WriteFile(GamesOf(home.Base()) + name, "earlier"));
  ASSERT_TRUE(WriteFile(home.Base() + "tmp_stale/vyr_quorvel_games/headers.xml", "stale"));

  QString temp;
  {
    Window window({"/d", Twelve});
    EXPECT_EQ(window->windowTitle(), "Quorvel 1.00");
    ASSERT_TRUE(window.ShowsViewer());
    temp = window->GetWorkingFolder();
    EXPECT_TRUE(temp.startsWith(home.Base() + "tmp_" + window->RunId()));
    EXPECT_FALSE(QFileInfo::exists(temp + "tmp_stale"));
    EXPECT_EQ(window.XmlPath(), GamesOf(temp));

    QStringList statuses = window.Statuses();
    statuses.removeIf([](const QString& s) { return s.contains(" Loading Game "); });
    EXPECT_EQ(statuses, QStringList({Twelve + " Loading PGN file", Twelve + " Loading 12 games",
                                     Twelve + " Copying files...", Twelve + " Publishing...",
                                     Twelve + ": 12 games loaded"}));
    const auto produced = Snapshot(GamesOf(temp));
    EXPECT_EQ(produced.keys(),
              QStringList({"gamedata0.xml", "gamedata1.xml", "gamedata2.xml", "headers.xml"}));
    if (QFileInfo(Converter).isExecutable())
      EXPECT_EQ(produced, ConverterOutput(home, Twelve));
    else
      ADD_FAILURE() << "quorvel-convert is not built";
    window.Close();
  }
  EXPECT_FALSE(QFileInfo::exists(temp));
  const auto kept = Snapshot(GamesOf(home.Base()));
  EXPECT_EQ(kept.keys(),
            QStringList({"gamedata0.xml", "gamedata1.xml", "gamedata2.xml", "headers.xml"}));
  EXPECT_NE(kept["headers.xml"], "earlier");

  Window again({});
  ASSERT_TRUE(again.ShowsViewer());
  EXPECT_EQ(again.Statuses(), QStringList({" Copying files...", "Games loaded"}));
  EXPECT_TRUE(again->PgnFileName().isEmpty());
  EXPECT_EQ(Snapshot(GamesOf(again->GetWorkingFolder())), kept);
}

TEST(WindowTest, ClosingDuringAConversionLeavesTheDataFolderAsItWas) {
  TestHome home;
  ASSERT_TRUE(WriteFile(GamesOf(home.Base()) + "headers.xml", "earlier"));
  ASSERT_TRUE(WriteFile(GamesOf(home.Base()) + "gamedata0.xml", "earlier"));
  const QString pgn = ManyGames(home, 30000);
  const auto before = Snapshot(home.Base());

  Window window({pgn});
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return window->Busy() && window.Statuses().last().endsWith(" Publishing..."); },
      Patience));
  const QString temp = window->GetWorkingFolder();
  window.Close();

  EXPECT_FALSE(QFileInfo::exists(temp));
  EXPECT_EQ(Snapshot(home.Base()), before);
}

TEST(WindowTest, AGamesFileThatCannotBeWrittenStopsTheConversionAndKeepsTheEarlierGames) {
  TestHome home;
  ASSERT_TRUE(WriteFile(GamesOf(home.Base()) + "headers.xml", "earlier"));
  ASSERT_TRUE(WriteFile(GamesOf(home.Base()) + "gamedata0.xml", "earlier"));
  const auto before = Snapshot(home.Base());
  Window window({ManyGames(home, 30000)});
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return window->Busy() && window.Statuses().last().endsWith(" Publishing..."); },
      Patience));
  // From here on every games file lands on a full disk.
  const QString games = GamesOf(window->GetWorkingFolder());
  for (int k = 0; k < 1100; ++k) {
    const QString file = games + QString("gamedata%1.xml").arg(k);
    if (!QFileInfo::exists(file)) {
      ASSERT_TRUE(QFile::link("/dev/full", file));
    }
  }

  QMessageBox* box = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] { return (box = window->findChild<QMessageBox*>()); }, Patience));
  EXPECT_TRUE(box->text().contains(games + "gamedata")) << box->text().toStdString();
  EXPECT_TRUE(box->text().contains("No space left on device")) << box->text().toStdString();
  ASSERT_TRUE(window.ShowsViewer());
  EXPECT_EQ(Snapshot(games).keys(), QStringList({"gamedata0.xml", "headers.xml"}));
  window.Close();
  EXPECT_EQ(Snapshot(home.Base()), before);
}

TEST(WindowTest, ACopyBackThatFailsLeavesTheEarlierGamesInPlace) {
  TestHome home;
  ASSERT_TRUE(WriteFile(GamesOf(home.Base()) + "headers.xml", "earlier"));
  ASSERT_TRUE(WriteFile(GamesOf(home.Base()) + "gamedata0.xml", "earlier"));
  Window window({Twelve});
  ASSERT_TRUE(window.ShowsViewer());
  // The new games folder is built beside the old one, under this run's name;
  // a file in its way makes the copy fail as a full disk would.
  ASSERT_TRUE(WriteFile(home.Base() + "tmp_" + window->RunId() + "_games", "in the way"));
  const QString temp = window->GetWorkingFolder();

  window.Close();

  EXPECT_EQ(ReadFile(GamesOf(home.Base()) + "headers.xml"), "earlier");
  EXPECT_EQ(Snapshot(GamesOf(home.Base())).keys(), QStringList({"gamedata0.xml", "headers.xml"}));
  EXPECT_FALSE(QFileInfo::exists(temp));
}

TEST(WindowTest, FirstRunStoresSettingsWipesTheDataFolderAndAsksForAFile) {
  TestHome home;
  ASSERT_TRUE(WriteFile(home.Base() + "mine.txt", "old"));
  ASSERT_TRUE(WriteFile(GamesOf(home.Base()) + "headers.xml", "earlier"));
  ASSERT_TRUE(WriteFile(GamesOf(home.Base()) + "gamedata0.xml", "earlier"));
  ASSERT_TRUE(WriteFile(home.Base() + "tmp_stale/x.txt", "stale"));
  ASSERT_FALSE(QFileInfo::exists(QCoreApplication::applicationDirPath() + "/default.pgn"));
  bool asked = false;
  WhenModal([&](QWidget* modal) {
    asked = qobject_cast<QFileDialog*>(modal) != nullptr;
    qobject_cast<QDialog*>(modal)->reject();
  });

  Window window({"firstrun"});
  ASSERT_TRUE(window.ShowsViewer());

  EXPECT_TRUE(asked);
  EXPECT_EQ(window.XmlPath(), GamesOf(window->GetWorkingFolder()));
  QSettings settings(QSettings::UserScope, "VYR Projects", "Quorvel");
  settings.beginGroup("1.00");
  EXPECT_EQ(settings.value("FTPHost").toString(), "ftp host");
  EXPECT_EQ(settings.value("FTPUser").toString(), "ftp username");
  EXPECT_EQ(settings.value("FTPDir").toString(), "auto");
  EXPECT_TRUE(settings.value("FTPPassive").toBool());
  EXPECT_EQ(settings.value("TempPath").toString(), home.Base());
  EXPECT_FALSE(settings.contains("FTPPassword"));
  // Wiped and made anew: only this run's folder and the page copies are left.
  QStringList left = QDir(home.Base()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
  EXPECT_EQ(left, QStringList({"quorvel_gui.html", "tmp_" + window->RunId(), "vyr_quorvel.htm"}));
}

TEST(WindowTest, CommandsAreExactAndPublishWaitsForTheConversion) {
  TestHome home;
  QDialog publish;
  int published = 0;
  bool playerHidden = false;
  Window window({ManyGames(home, 30000)});
  window->SetPublishDialog(&publish);
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->Busy(); }, Patience));

  window->MoviePlayer1Command("buttonclick", "Publish");   // busy: ignored
  window->MoviePlayer1Command("buttonclick", "Open PGN");  // busy: ignored
  window->MoviePlayer1Command("buttonclick", "open pgn");  // not a command
  window->MoviePlayer1Command("ButtonClick", "Publish");   // not a command
  QTest::qWait(100);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  ASSERT_TRUE(window.ShowsViewer());

  QObject::connect(&publish, &QDialog::finished, [&] { ++published; });
  WhenModal([&](QWidget* modal) {
    playerHidden = !window->MoviePlayer1->isVisible();
    qobject_cast<QDialog*>(modal)->reject();
  });
  window->MoviePlayer1Command("buttonclick", "Publish");
  EXPECT_EQ(published, 1);
  EXPECT_TRUE(playerHidden);
  EXPECT_TRUE(window->MoviePlayer1->isVisible());

  window->SetPublishDialog(nullptr);  // none yet: a short note instead
  window->MoviePlayer1Command("buttonclick", "Publish");
  const auto* note = window->findChild<QMessageBox*>();
  ASSERT_NE(note, nullptr);
  EXPECT_TRUE(note->text().contains("not available")) << note->text().toStdString();
}

// Records the addresses handed to the desktop's opener.
class UrlCatcher : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> urls;
 public slots:
  void open(const QUrl& url) { urls << url; }
};

TEST(WindowTest, TheViewerFindsItsGamesInAFolderWithAwkwardCharacters) {
  TestHome home(QStringLiteral("data #+%20 ü"));
  Window window({Twelve});
  ASSERT_TRUE(window.ShowsViewer());
  const QString games = GamesOf(window->GetWorkingFolder());
  ASSERT_TRUE(games.contains("VYR Projects") && games.contains("#+%20 ü"));

  EXPECT_EQ(RunJs(window.View(), "new URLSearchParams(location.search).get('xmlpath')").toString(),
            games);
  // The catalogue: both events, the first one open with its seven games; the
  // first game on the board.
  const auto shown = [&](const char* script) { return RunJs(window.View(), script).toString(); };
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        return shown("String(document.querySelectorAll(" CatalogueRows ").length)") == "7" &&
               shown("String(document.querySelectorAll(" BoardPieces ").length)") == "32";
      },
      Patience));
  EXPECT_TRUE(shown("document.querySelector('.rows').innerText").contains("Spring Open"));
  EXPECT_TRUE(shown("document.querySelector('.rows').innerText").contains("Player 1 – Player 2"));
  EXPECT_EQ(shown("[...document.querySelectorAll('ol.moves button.move')].map(b => "
                  "b.dataset.san).join(' ')"),
            "e4 e5 Nf3 Nc6 Bb5 a6");

  // Each button reaches the command handler.
  UrlCatcher help;
  QDesktopServices::setUrlHandler("file", &help, "open");
  QDialog publish;
  window->SetPublishDialog(&publish);
  QSignalSpy commands(window->MoviePlayer1, &TMoviePlayer::Command);
  const auto click = [&](const QString& label) {
    RunJs(window.View(), QString("[...document.querySelectorAll(%1)]"
                                 ".find(b => b.textContent.trim() === '%2').click()")
                             .arg(CommandButtons, label));
  };
  bool published = false, asked = false;
  WhenModal([&](QWidget* modal) {
    published = modal == &publish;
    qobject_cast<QDialog*>(modal)->reject();
  });
  click("Publish");
  ASSERT_TRUE(QTest::qWaitFor([&] { return published; }, Patience));
  WhenModal([&](QWidget* modal) {
    asked = qobject_cast<QFileDialog*>(modal) != nullptr;
    qobject_cast<QDialog*>(modal)->reject();
  });
  click("Open PGN");
  ASSERT_TRUE(QTest::qWaitFor([&] { return asked; }, Patience));
  click("Help");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !help.urls.isEmpty(); }, Patience));
  QDesktopServices::unsetUrlHandler("file");
  EXPECT_EQ(QFileInfo(help.urls.first().toLocalFile()).fileName(), "Quorvel100.html");
  EXPECT_TRUE(QFileInfo(help.urls.first().toLocalFile()).isFile());
  EXPECT_EQ(commands.count(), 3);
}

TEST(WindowTest, ARightButtonPressOpensNoContextMenu) {
  TestHome home;
  Window window({Twelve});
  ASSERT_TRUE(window.ShowsViewer());
  RunJs(window.View(),
        "window.seen = [];"
        "document.addEventListener('mousedown', e => seen.push('down' + e.button));"
        "document.addEventListener('contextmenu', e => seen.push('menu'));");
  QWidget* surface = window.View()->focusProxy();
  ASSERT_NE(surface, nullptr);

  QTest::mouseClick(surface, Qt::RightButton, {}, QPoint(50, 50));
  QTest::mouseClick(window->StatusBar1, Qt::RightButton, {}, QPoint(5, 5));
  QTest::mouseClick(surface, Qt::LeftButton, {}, QPoint(50, 50));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return RunJs(window.View(), "seen.join(',')").toString() == "down0"; }, Patience))
      << RunJs(window.View(), "seen.join(',')").toString().toStdString();
  for (QWidget* widget : QApplication::topLevelWidgets())
    EXPECT_FALSE(qobject_cast<QMenu*>(widget) && widget->isVisible());
}

TEST(WindowTest, AFileThatCannotBeReadIsNamedAndTheViewerComesBack) {
  TestHome home;
  ASSERT_TRUE(WriteFile(GamesOf(home.Base()) + "headers.xml", "<headers/>"));
  ASSERT_TRUE(WriteFile(GamesOf(home.Base()) + "gamedata0.xml", "<gamedata/>"));
  Window window({});
  ASSERT_TRUE(window.ShowsViewer());
  const QString missing = home.Path("gone.pgn");
  window->OpenDialog1->setFileMode(QFileDialog::AnyFile);  // lets a typed name through
  WhenModal([&](QWidget* modal) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    // As if typed: the name goes into the dialog's name field.
    dialog->findChild<QLineEdit*>("fileNameEdit")->setText(missing);
    static_cast<QDialog*>(dialog)->accept();
  });

  window->MoviePlayer1Command("buttonclick", "Open PGN");

  QMessageBox* box = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] { return (box = window->findChild<QMessageBox*>()); }, Patience));
  EXPECT_TRUE(box->text().contains(missing)) << box->text().toStdString();
  EXPECT_TRUE(box->text().contains("No such file or directory")) << box->text().toStdString();
  ASSERT_TRUE(window.ShowsViewer());
  EXPECT_EQ(Snapshot(GamesOf(window->GetWorkingFolder())).keys(),
            QStringList({"gamedata0.xml", "headers.xml"}));
}

}  // namespace

#include "window_test.moc"
