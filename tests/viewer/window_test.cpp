// The main window for real: offscreen, with the web engine, a home of its own,
// and the viewer pages built into the program.
#include "window.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScreen>

#include "viewer/helpwindow.h"
#include "viewer/readreport.h"
#include "viewer/rightbuttonfilter.h"

namespace {

// The window is started with "/d" before the file; only the last argument is converted. The games
// end up in the base folder's vyr_quorvel_games, not in the run's staging folder.
TEST(WindowTest, ConvertsTheLastArgumentAndKeepsTheGamesForTheNextStart) {
  TestHome home;
  // Games of an earlier run, one more file than the new run writes, and the
  // folder of a run that ended abnormally.
  for (const char* name : {"headers.xml", "gamedata0.xml", "gamedata7.xml"})
    ASSERT_TRUE(WriteFile(GamesOf(home.Base()) + name, "earlier"));
  // A tmp_ folder of no running program; the start must remove it, as checked below.
  ASSERT_TRUE(WriteFile(home.Base() + "tmp_stale/vyr_quorvel_games/headers.xml", "stale"));

  QString temp;
  QMap<QString, QByteArray> kept;
  {
    Window window({"/d", Twelve});
    ASSERT_TRUE(window.ShowsViewer());
    EXPECT_EQ(window->windowTitle(), "twelve.pgn \u2014 Quorvel 1.00");
    temp = window->StagingFolder();
    // Staging lies inside this run's own tmp_ folder in the base folder.
    EXPECT_TRUE(temp.startsWith(home.Base() + "tmp_" + window->RunId()));
    EXPECT_FALSE(QFileInfo::exists(home.Base() + "tmp_stale"));
    EXPECT_EQ(window.XmlPath(), GamesOf(home.Base()));

    QStringList statuses = window.Statuses();
    // The number of per-game progress lines depends on timing, so they are dropped before the
    // fixed sequence is compared.
    statuses.removeIf([](const QString& s) { return s.contains(" Loading Game "); });
    EXPECT_EQ(statuses, QStringList({Twelve + " Loading PGN file", Twelve + " Loading 12 games",
                                     Twelve + " Publishing...", Twelve + ": 12 games loaded"}));
    // In the data folder as soon as it is complete, nothing left in staging.
    kept = Snapshot(GamesOf(home.Base()));
    QStringList names = kept.keys();
    // Search files are only left out of this name list; the full comparison with the converter
    // below still covers them.
    names.removeIf([](const QString& name) { return name.startsWith("search-"); });  // by name
    // gamedata7.xml from the earlier run is gone: the earlier folder is replaced as a whole, not
    // merged into.
    EXPECT_EQ(names, QStringList({"catalogue.xml", "catalogue0.xml", "events.xml", "gamedata0.xml",
                                  "gamedata1.xml", "gamedata2.xml", "headers.xml"}));
    // Snapshot lists files and links only, so an empty map means no file is left in staging.
    EXPECT_TRUE(Snapshot(temp).isEmpty());
    // The window's output must be byte for byte what the standalone converter writes for the same
    // file. Without a built converter the test fails rather than passing silently.
    if (QFileInfo(Converter).isExecutable())
      EXPECT_EQ(kept, ConverterOutput(home, Twelve));
    else
      ADD_FAILURE() << "quorvel-convert is not built";
    EXPECT_EQ(window->RecentFiles(), QStringList({Twelve}));
    window.Close();
  }
  // Closing removes the staging folder but leaves the published games untouched.
  EXPECT_FALSE(QFileInfo::exists(temp));
  EXPECT_EQ(Snapshot(GamesOf(home.Base())), kept);

  // A start with no arguments reloads the kept games without converting: one status line and no
  // PGN file name, yet the title still names the file they came from.
  Window again({});
  ASSERT_TRUE(again.ShowsViewer());
  EXPECT_EQ(again.Statuses(), QStringList({"Games loaded"}));
  EXPECT_TRUE(again->PgnFileName().isEmpty());
  EXPECT_EQ(again->windowTitle(), "twelve.pgn \u2014 Quorvel 1.00") << "the file of the kept games";
  EXPECT_EQ(again.XmlPath(), GamesOf(home.Base()));
}

// What could not be read is counted in the status bar; a click lists it.
TEST(WindowTest, TheStatusBarTellsWhatCouldNotBeRead) {
  TestHome home;
  const QString pgn = home.Path("blocked.pgn");
  // Game 1 has a move the converter cannot play (Qxh7). Game 2 has a token that is no move (P) and
  // no Black tag, which the list shows as ?.
  ASSERT_TRUE(WriteFile(pgn,
                        "[Event \"e\"]\n[White \"Smith\"]\n[Black \"Jones\"]\n\n"
                        "1. e4 e5 2. Nf3 Nc6 3. Bc4 Nf6 4. d3 d6 5. Qxh7 Nxe4 *\n\n"
                        "[Event \"e\"]\n[White \"Brown\"]\n\n1. d4 d5 2. c4 P 3. Nc3 *\n"));
  Window window({"/d", pgn});
  ASSERT_TRUE(window.ShowsViewer());
  TReadReportButton* report = window->ReadReport1;
  ASSERT_TRUE(QTest::qWaitFor([&] { return report->isVisible(); }, Patience));
  // The count is of games, not of bad moves: two games, one unreadable move each.
  EXPECT_EQ(report->text(), "2 games with moves that could not be read...");
  report->click();
  QDialog* list = report->ListWindow();
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(list));
  const QString text = list->findChild<QPlainTextEdit*>()->toPlainText();
  EXPECT_TRUE(text.contains("game 1 (Smith - Jones), move 5. Qxh7: the move cannot be played"))
      << text.toStdString();
  EXPECT_TRUE(text.contains("game 2 (Brown - ?), move 2... P: not a move")) << text.toStdString();
  if (qEnvironmentVariableIsSet("QUORVEL_SCREENSHOTS")) {
    window->grab().save(qEnvironmentVariable("QUORVEL_SCREENSHOTS") + "/read-report-status.png");
    list->grab().save(qEnvironmentVariable("QUORVEL_SCREENSHOTS") + "/read-report-list.png");
  }
  list->close();
  // Closing the list clears the button's pointer to it; the wait gives the close time to get
  // there.
  ASSERT_TRUE(QTest::qWaitFor([&] { return report->ListWindow() == nullptr; }, Patience));

  ASSERT_TRUE(window->OpenFile(Twelve));  // a clean file: nothing to tell
  ASSERT_TRUE(QTest::qWaitFor([&] { return !report->isVisible(); }, Patience));
  window.Close();
}

TEST(WindowTest, ClosingDuringAConversionAsksAndLeavesTheGamesAsTheyWere) {
  TestHome home;
  ASSERT_TRUE(WriteFile(GamesOf(home.Base()) + "headers.xml", "earlier"));
  ASSERT_TRUE(WriteFile(GamesOf(home.Base()) + "gamedata0.xml", "earlier"));
  const QString pgn = ManyGames(home, 30000);
  const auto before = Snapshot(GamesOf(home.Base()));

  Window window({pgn});
  // The Publishing status comes while the conversion is still running, so the close below meets a
  // busy window.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return window->Busy() && window.Statuses().last().endsWith(" Publishing..."); },
      Patience));
  const QString temp = window->StagingFolder();
  // Asked first: keep converting, then stop and close.
  QString question;
  for (const char* answer : {"Keep converting", "Stop and close"}) {
    // The handler is armed before close() because close() asks modally and returns only once
    // answered. The handler keeps the question's text for the check below.
    WhenModal([&, answer](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      question = box->text();
      for (QAbstractButton* button : box->buttons())
        if (button->text() == answer) button->click();
    });
    window->close();
    // Keep converting cancels the close and leaves the work running; the second round then answers
    // Stop and close.
    if (QString(answer) == "Keep converting") {
      EXPECT_TRUE(window->isVisible());
      EXPECT_TRUE(window->Busy());
    }
  }
  EXPECT_TRUE(question.contains(pgn)) << question.toStdString();
  EXPECT_FALSE(window->isVisible());
  window.Close();

  // Stopping removes this run's staging folder and leaves the base folder's games exactly as
  // before the start.
  EXPECT_FALSE(QFileInfo::exists(temp));
  EXPECT_EQ(Snapshot(GamesOf(home.Base())), before);
}

TEST(WindowTest, ClosingDuringAnUploadAsksToFinishOrStop) {
  TestHome home;
  bool uploading = true, stopped = false;
  Window window({Twelve});
  ASSERT_TRUE(window.ShowsViewer());
  // The first functor tells whether an upload is running, the second is called to stop it; both
  // read or set the locals above.
  window->SetUploadControl({[&] { return uploading; }, [&] { stopped = true; }});
  const auto answer = [](const QString& text) {
    WhenModal([text](QWidget* modal) {
      for (QAbstractButton* button : qobject_cast<QMessageBox*>(modal)->buttons())
        if (button->text() == text) button->click();
    });
  };
  answer("Finish the upload");
  window->close();
  EXPECT_TRUE(window->isVisible());
  // With Finish the upload chosen, the window stays open until the first functor turns false. It
  // then closes without the stop functor being called.
  uploading = false;  // the upload ends: the window closes by itself
  EXPECT_TRUE(QTest::qWaitFor([&] { return !window->isVisible(); }, Patience));
  EXPECT_FALSE(stopped);

  // Shown again for a second round: Stop and close must call the stop functor and hide the window
  // at once.
  window->show();
  uploading = true;
  answer("Stop and close");
  window->close();
  EXPECT_TRUE(stopped);
  EXPECT_FALSE(window->isVisible());
}

TEST(WindowTest, AGamesFileThatCannotBeWrittenStopsTheConversionAndKeepsTheEarlierGames) {
  TestHome home;
  ASSERT_TRUE(WriteFile(GamesOf(home.Base()) + "headers.xml", "earlier"));
  ASSERT_TRUE(WriteFile(GamesOf(home.Base()) + "gamedata0.xml", "earlier"));
  const auto before = Snapshot(GamesOf(home.Base()));
  // One job: the games files are written in the window's slices, after the
  // links below are made (worker threads could be done before).
  qputenv("QUORVEL_JOBS", "1");
  Window window({ManyGames(home, 30000)});
  // The variable only needs to be set while the window is made; unsetting it keeps it from later
  // windows.
  qunsetenv("QUORVEL_JOBS");
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return window->Busy() && window.Statuses().last().endsWith(" Publishing..."); },
      Patience));
  // From here on every games file lands on a full disk.
  const QString games = GamesOf(window->StagingFolder());
  // Every games file not yet written in staging becomes a link to /dev/full, where each write
  // fails with "No space left on device". The names gamedata0 to gamedata1099 are covered, and
  // files already written are left alone.
  for (int k = 0; k < 1100; ++k) {
    const QString file = games + QString("gamedata%1.xml").arg(k);
    if (!QFileInfo::exists(file)) {
      ASSERT_TRUE(QFile::link("/dev/full", file));
    }
  }

  QMessageBox* box = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] { return (box = window->findChild<QMessageBox*>()); }, Patience));
  // The message names the staging path of the games file that failed.
  EXPECT_TRUE(box->text().contains(games + "gamedata")) << box->text().toStdString();
  EXPECT_TRUE(box->text().contains("No space left on device")) << box->text().toStdString();
  ASSERT_TRUE(window.ShowsViewer());
  EXPECT_TRUE(window.Statuses().last().contains("No space left on device"));
  // The failed run's staging games folder is removed and the base folder keeps the earlier games
  // exactly.
  EXPECT_FALSE(QFileInfo::exists(games));
  EXPECT_EQ(Snapshot(GamesOf(home.Base())), before);
}

TEST(WindowTest, ASwapThatFailsLeavesTheEarlierGamesInPlace) {
  TestHome home;
  ASSERT_TRUE(WriteFile(GamesOf(home.Base()) + "headers.xml", "earlier"));
  ASSERT_TRUE(WriteFile(GamesOf(home.Base()) + "gamedata0.xml", "earlier"));
  // The blocking file has to exist before the window's conversion reaches the swap, so it is
  // written right after the window is made.
  Window window({Twelve});
  // The earlier games are moved aside under this run's name; a file in the
  // way makes the swap fail as a full disk would.
  ASSERT_TRUE(WriteFile(home.Base() + "tmp_" + window->RunId() + "_old", "in the way"));
  QMessageBox* box = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] { return (box = window->findChild<QMessageBox*>()); }, Patience));
  EXPECT_TRUE(box->text().contains("cannot move")) << box->text().toStdString();
  ASSERT_TRUE(window.ShowsViewer());
  // No "games loaded" status, and the games folder still holds just the two earlier files with
  // their old content.
  EXPECT_FALSE(window.Statuses().last().contains("games loaded"));
  EXPECT_EQ(ReadFile(GamesOf(home.Base()) + "headers.xml"), "earlier");
  EXPECT_EQ(Snapshot(GamesOf(home.Base())).keys(), QStringList({"gamedata0.xml", "headers.xml"}));
}

TEST(WindowTest, FirstRunStoresSettingsWipesTheDataFolderAndAsksForAFile) {
  TestHome home;
  ASSERT_TRUE(WriteFile(home.Base() + "mine.txt", "old"));
  ASSERT_TRUE(WriteFile(GamesOf(home.Base()) + "headers.xml", "earlier"));
  ASSERT_TRUE(WriteFile(GamesOf(home.Base()) + "gamedata0.xml", "earlier"));
  ASSERT_TRUE(WriteFile(home.Base() + "tmp_stale/x.txt", "stale"));
  // With no default.pgn beside the test program, the first run has no file to load and is expected
  // to ask for one.
  ASSERT_FALSE(QFileInfo::exists(QCoreApplication::applicationDirPath() + "/default.pgn"));
  bool asked = false;
  WhenModal([&](QWidget* modal) {
    asked = qobject_cast<QFileDialog*>(modal) != nullptr;
    qobject_cast<QDialog*>(modal)->reject();
  });

  Window window({"firstrun"});
  ASSERT_TRUE(window.ShowsViewer());

  EXPECT_TRUE(asked);
  EXPECT_EQ(window.XmlPath(), GamesOf(home.Base()));
  // Read back through the same organisation, application and 1.00 group; TestHome has pointed the
  // user scope into its config folder.
  QSettings settings(QSettings::UserScope, "VYR Projects", "Quorvel");
  settings.beginGroup("1.00");
  EXPECT_EQ(settings.value("FTPHost").toString(), "ftp host");
  EXPECT_EQ(settings.value("FTPUser").toString(), "ftp username");
  EXPECT_EQ(settings.value("FTPDir").toString(), "auto");
  EXPECT_TRUE(settings.value("FTPPassive").toBool());
  EXPECT_EQ(settings.value("TempPath").toString(), home.Base());
  // The password key must not be written at all, not even empty.
  EXPECT_FALSE(settings.contains("FTPPassword"));
  // Wiped and made anew: only this run's folder and lock and the page copies.
  const QString run = "tmp_" + window->RunId();
  // mine.txt, the earlier games and tmp_stale are gone. entryList sorts by name, hence this order.
  QStringList left = QDir(home.Base()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
  EXPECT_EQ(left, QStringList({"quorvel_gui.html", run, run + ".lock", "vyr_quorvel.htm"}));
}

TEST(WindowTest, CommandsAreExactAndPublishWaitsForTheConversion) {
  TestHome home;
  QDialog publish;
  int published = 0;
  bool playerHidden = false;
  Window window({ManyGames(home, 30000)});
  window->SetPublishDialog(&publish);
  // Thirty thousand games keep the window busy long enough for the ignored commands below.
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->Busy(); }, Patience));

  window->MoviePlayer1Command("buttonclick", "Publish");   // busy: ignored
  window->MoviePlayer1Command("buttonclick", "Open PGN");  // busy: ignored
  window->MoviePlayer1Command("buttonclick", "open pgn");  // not a command
  window->MoviePlayer1Command("ButtonClick", "Publish");   // not a command
  // A short wait, so that a dialog opened by any of the four calls would be up by now; none may
  // be.
  QTest::qWait(100);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  ASSERT_TRUE(window.ShowsViewer());

  // finished fires when the dialog is rejected, so published counts completed showings.
  QObject::connect(&publish, &QDialog::finished, [&] { ++published; });
  WhenModal([&](QWidget* modal) {
    // Checked while the dialog is up: the player is hidden then and visible again afterwards.
    playerHidden = !window->MoviePlayer1->isVisible();
    qobject_cast<QDialog*>(modal)->reject();
  });
  window->MoviePlayer1Command("buttonclick", "Publish");
  // The Publish command runs the dialog to its end before returning, so the count is already 1
  // here.
  EXPECT_EQ(published, 1);
  EXPECT_TRUE(playerHidden);
  EXPECT_TRUE(window->MoviePlayer1->isVisible());

  window->SetPublishDialog(nullptr);  // none yet: a short note instead
  window->MoviePlayer1Command("buttonclick", "Publish");
  // Found right after the call: the command returns with the note still open as a child of the
  // window.
  const auto* note = window->findChild<QMessageBox*>();
  ASSERT_NE(note, nullptr);
  EXPECT_TRUE(note->text().contains("not available")) << note->text().toStdString();
}

// Records the addresses handed to the desktop's opener.
class UrlCatcher : public QObject {
  Q_OBJECT
 public:
  // Every address handed over, in the order received.
  QList<QUrl> urls;
 public slots:
  // Named by the string given to QDesktopServices::setUrlHandler, which calls it with each
  // address.
  void open(const QUrl& url) { urls << url; }
};

TEST(WindowTest, TheViewerFindsItsGamesInAFolderWithAwkwardCharacters) {
  // The data folder's own name holds #, +, a literal %20, a space and ü, so the games path must
  // survive percent encoding to reach the page intact.
  TestHome home(QStringLiteral("data #+%20 ü"));
  Window window({Twelve});
  ASSERT_TRUE(window.ShowsViewer());
  const QString games = GamesOf(window->GetWorkingFolder());
  ASSERT_TRUE(games.contains("VYR Projects") && games.contains("#+%20 ü"));

  // The page decodes xmlpath itself and must get back exactly the folder the window uses.
  EXPECT_EQ(RunJs(window.View(), "new URLSearchParams(location.search).get('xmlpath')").toString(),
            games);
  // The catalogue: both events, the first one open with its seven games
  // (more rows below them in a tall window); the first game on the board.
  const auto shown = [&](const char* script) { return RunJs(window.View(), script).toString(); };
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        // At least seven rows and the 32 pieces of the starting position mean both the catalogue
        // and the board have been drawn.
        return shown("String(document.querySelectorAll(" CatalogueRows ").length >= 7)") ==
                   "true" &&
               shown("String(document.querySelectorAll(" BoardPieces ").length)") == "32";
      },
      Patience));
  EXPECT_TRUE(shown("document.querySelector('.rows').innerText").contains("Spring Open"));
  EXPECT_TRUE(shown("document.querySelector('.rows').innerText").contains("Player 1 – Player 2"));
  // The first game's moves as the page lists them, by their SAN data.
  EXPECT_EQ(shown("[...document.querySelectorAll('ol.moves button.move')].map(b => "
                  "b.dataset.san).join(' ')"),
            "e4 e5 Nf3 Nc6 Bb5 a6");

  // Each button reaches the command handler.
  FakeOpener browser(0);
  QDialog publish;
  window->SetPublishDialog(&publish);
  // Counts every command the page sends, whatever the window then does with it; three buttons give
  // three.
  QSignalSpy commands(window->MoviePlayer1, &TMoviePlayer::Command);
  const auto click = [&](const QString& label) {
    // Finds the command button by its trimmed text and clicks it inside the page. RunJs waits for
    // the script to run, not for the command's effect.
    RunJs(window.View(), QString("[...document.querySelectorAll(%1)]"
                                 ".find(b => b.textContent.trim() === '%2').click()")
                             .arg(CommandButtons, label));
  };
  bool published = false, asked = false;
  // Armed before the click, since the dialog opens from the page's command.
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
  // Help goes through the xdg-open that FakeOpener put first on PATH, which records the address it
  // got.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !browser.Opened().isEmpty(); }, Patience));
  // The help page handed over is a local file that exists.
  EXPECT_EQ(QFileInfo(browser.Opened().toLocalFile()).fileName(), "Quorvel100.html");
  EXPECT_TRUE(QFileInfo(browser.Opened().toLocalFile()).isFile());
  EXPECT_EQ(commands.count(), 3);
}

TEST(WindowTest, ARightButtonPressOpensNoContextMenu) {
  TestHome home;
  Window window({Twelve});
  ASSERT_TRUE(window.ShowsViewer());
  // Logs each mouse press in the page by button number, and each context-menu event.
  RunJs(window.View(),
        "window.seen = [];"
        "document.addEventListener('mousedown', e => seen.push('down' + e.button));"
        "document.addEventListener('contextmenu', e => seen.push('menu'));");
  // Input for the page goes to the view's focus proxy, so clicks are sent there.
  QWidget* surface = window.View()->focusProxy();
  ASSERT_NE(surface, nullptr);

  QTest::mouseClick(surface, Qt::RightButton, {}, QPoint(50, 50));
  // A right click on the status bar as well, which must open no menu either.
  QTest::mouseClick(window->StatusBar1, Qt::RightButton, {}, QPoint(5, 5));
  QTest::mouseClick(surface, Qt::LeftButton, {}, QPoint(50, 50));
  // The left click comes last. Once the log is exactly down0, a right press that had reached the
  // page would have shown as down2 or menu before it.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return RunJs(window.View(), "seen.join(',')").toString() == "down0"; }, Patience))
      << RunJs(window.View(), "seen.join(',')").toString().toStdString();
  // No visible menu among the top-level widgets after either right click.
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
  // The default mode would not accept a name that does not exist.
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
  // section(": ", 1) keeps everything after the first ": " of the message and chopped(1) drops its
  // final character, so the status repeats the message's reason.
  EXPECT_EQ(window.Statuses().last(),
            missing + " could not be read: " + box->text().section(": ", 1).chopped(1));
  // The shown games came from a start with no file, so the title carries no file name.
  EXPECT_EQ(window->windowTitle(), "Quorvel 1.00") << "the games shown are not gone.pgn's";
  // Only names are compared: the two earlier files are still the ones in place.
  EXPECT_EQ(Snapshot(GamesOf(window->GetWorkingFolder())).keys(),
            QStringList({"gamedata0.xml", "headers.xml"}));
}

// A file caught empty (a relay program rewriting it) or holding no games never
// replaces the games shown: a message says so and the viewer comes back.
TEST(WindowTest, AFileWithoutGamesKeepsTheGamesShown) {
  TestHome home;
  Window window({Twelve});
  ASSERT_TRUE(window.ShowsViewer());
  const auto before = Snapshot(GamesOf(window->GetWorkingFolder()));
  const QString empty = home.Path("empty.pgn");
  // Only a space and a line break: no games, just as an empty file would have none.
  ASSERT_TRUE(WriteFile(empty, " \r\n"));
  ASSERT_TRUE(window->OpenFile(empty));
  QMessageBox* box = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] { return (box = window->findChild<QMessageBox*>()); }, Patience));
  // The quote right after the path shows the message quotes the file name.
  EXPECT_TRUE(box->text().contains(empty + "\" holds no games")) << box->text().toStdString();
  ASSERT_TRUE(window.ShowsViewer());
  // The status tells both that the file had no games and that the earlier ones remain.
  EXPECT_EQ(window.Statuses().last(), empty + " holds no games; the earlier games are kept");
  EXPECT_EQ(window->windowTitle(), "twelve.pgn \u2014 Quorvel 1.00") << "still the games shown";
  // Byte for byte the games from before the attempt.
  EXPECT_EQ(Snapshot(GamesOf(window->GetWorkingFolder())), before);
}

// A first start with nothing chosen: the empty state and nothing else, no
// complaint about game files that were never written.
TEST(WindowTest, NoGamesYetShowsTheEmptyStateAlone) {
  TestHome home;
  WhenModal([](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); });
  Window window({"firstrun"});
  ASSERT_TRUE(window.ShowsViewer());
  const auto shown = [&] {
    // Joins the text of each visible status, game heading and layout element; only the empty-state
    // status may be visible.
    return RunJs(window.View(),
                 "[...document.querySelectorAll('.status, .game-head, .layout')]"
                 ".filter(e => e.getClientRects().length).map(e => e.innerText.trim()).join('|')")
        .toString();
  };
  EXPECT_TRUE(QTest::qWaitFor([&] { return shown() == "No games yet — Open PGN to load a file"; },
                              Patience))
      << shown().toStdString();
  QTest::qWait(500);  // a game file that is missing has been asked for by now
  EXPECT_EQ(shown(), "No games yet — Open PGN to load a file");
  // No file, so no name in the title; the window icon must still be set.
  EXPECT_EQ(window->windowTitle(), "Quorvel 1.00");
  EXPECT_FALSE(window->windowIcon().isNull());
  Screenshot(window.operator->(), "first-start");
}

// Without a saved place the window takes 80 % of the screen, at least
// 1200 x 720 where the screen has room; there every view fits: the tabs
// without scrolling, board, buttons and moves in sight.
TEST(WindowTest, TheFirstWindowShowsEveryViewWithoutScrolling) {
  TestHome home;
  Window window({Twelve});
  // On a 1920 x 1080 area, 80 % gives 1536 x 864, above the 1200 x 720 floor. On a 1280 x 800 area
  // it gives 1024 x 640, which is raised to 1200 x 720. A smaller screen caps the size at its own.
  const QRect screen = window->screen()->availableGeometry();
  const QSize expected =
      (screen.size() * 0.8).expandedTo(QSize(1200, 720)).boundedTo(screen.size());
  EXPECT_EQ(window->size(), expected);
  // Centred, give or take the frame the window system adds.
  EXPECT_LE((window->geometry().center() - screen.center()).manhattanLength(), 40) << "centred";
  ASSERT_TRUE(window.ShowsViewer());
  if (window->size().width() < 1200 || window->size().height() < 720) {
    window->resize(1200, 720);  // a small test screen: the smallest size the rule gives
  }
  const auto js = [&](const QString& script) { return RunJs(window.View(), script); };
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return js("document.querySelectorAll(" BoardPieces ").length").toInt() == 32; },
      Patience));
  Screenshot(window.operator->(), "file-loaded");
  const QStringList views = {"Game", "Standings", "Crosstable", "Rounds", "Players"};
  // Each view is chosen by its tab's text; the body's data-view then names it in lower case.
  for (const QString& view : views) {
    js(QString("[...document.querySelectorAll('.view-tabs a, .view-tabs button')]"
               ".find(t => t.textContent.trim() === '%1')?.click()")
           .arg(view));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return js("document.body.dataset.view").toString() == view.toLower(); }, Patience))
        << view.toStdString();
    // A scrollWidth above clientWidth would mean the tab strip scrolls sideways.
    const QString tabs = js("(t => t.scrollWidth + ' ' + t.clientWidth)"
                            "(document.querySelector('.view-tabs'))")
                             .toString();
    EXPECT_LE(tabs.section(' ', 0, 0).toInt(), tabs.section(' ', 1, 1).toInt())
        << view.toStdString() << ": the tabs scroll";
    Screenshot(window.operator->(), "view-" + view.toLower());
  }
  // Back to the game view for the layout checks that follow.
  js("[...document.querySelectorAll('.view-tabs a')].find(t => t.textContent === 'Game').click()");
  EXPECT_TRUE(QTest::qWaitFor([&] { return js("document.body.dataset.view").toString() == "game"; },
                              Patience));
  // Every navigation button lies inside the page, none cut off at its foot,
  // and the moves stand beside the board: nothing to scroll to.
  EXPECT_EQ(js("[...document.querySelectorAll('.toolbar button, .toolbar a')]"
               ".filter(b => !b.hidden && b.getBoundingClientRect().bottom > innerHeight).length")
                .toInt(),
            0);
  EXPECT_EQ(
      js("(v => v.scrollHeight > v.clientHeight)(document.querySelector('.game-view'))").toBool(),
      false);
  // The moves column starts above the board's foot, so it stands beside the board rather than
  // under it.
  EXPECT_LT(js("document.querySelector('.moves-col').getBoundingClientRect().top").toInt(),
            js("document.querySelector('.board-col').getBoundingClientRect().bottom").toInt());
}

// Every "Loading Game n/N" the status line shows is the figure the progress
// page has been given at that moment (the page is told first), and the
// figure moves on steadily to the last game.
TEST(WindowTest, TheStatusLineAndTheProgressPageShowOneFigure) {
  TestHome home;
  qputenv("QUORVEL_JOBS", "1");  // converted on the window's thread, the slowest way
  // ManyGames rounds up to whole copies of twelve: (100000 + 11) / 12 = 8334 copies, 100008 games,
  // the total checked below.
  const QString pgn = ManyGames(home, 100000);
  QStringList mismatches;
  QList<qint64> times;
  QElapsedTimer clock;
  clock.start();
  Window window({pgn});
  TMoviePlayer* page = window->MoviePlayer1;
  // At each Loading Game n/N status, the progress page must already hold the same n, the same N
  // and the waiting caption. Any difference is recorded together with the page's own figures.
  QObject::connect(window->StatusBar1, &QStatusBar::messageChanged, [&](const QString& s) {
    // Static, so the pattern is built once for all status changes.
    static const QRegularExpression loading(" Loading Game (\\d+)/(\\d+)$");
    const QRegularExpressionMatch m = loading.match(s);
    if (!m.hasMatch()) return;
    // The time of each figure, for the steadiness check at the end.
    times.append(clock.elapsed());
    if (page->Movie().fileName() != "progress.html" ||
        page->Variable("amount_req") != m.captured(1) ||
        page->Variable("total_req") != m.captured(2) ||
        page->Variable("caption_req") != "Please wait while loading PGN")
      mismatches << s + " / page " + page->Variable("amount_req") + " of " +
                        page->Variable("total_req");
  });
  ASSERT_TRUE(window.ShowsViewer());
  qunsetenv("QUORVEL_JOBS");
  EXPECT_TRUE(mismatches.isEmpty()) << mismatches.join('\n').toStdString();
  // At least three figures give at least two gaps to measure.
  ASSERT_GE(times.size(), 3) << "figures shown while converting";
  EXPECT_TRUE(window.Statuses().contains(pgn + " Loading Game 100008/100008"));
  // Under one second between any two successive figures.
  for (int i = 1; i < times.size(); ++i)
    EXPECT_LT(times[i] - times[i - 1], 1000) << "the figure moves steadily";
}

// F1 with no browser to start: the help page in a window of our own, and the
// status line says where the page is.
TEST(WindowTest, HelpOpensInAWindowOfItsOwnWhereNoBrowserStarts) {
  TestHome home;
  Window window({Twelve});
  ASSERT_TRUE(window.ShowsViewer());
  FakeOpener none(3);  // xdg-open: "no method available"
  // F1 is only sent once the window is active, so the key reaches it.
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.operator->()));
  QTest::keyClick(window.operator->(), Qt::Key_F1);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return window->HelpWindow1 && window->HelpWindow1->isVisible(); }, Patience));
  // The opener was still tried first with the help file's address; its non-zero exit made the
  // window show its own help window.
  EXPECT_EQ(QFileInfo(none.Opened().toLocalFile()).fileName(), "Quorvel100.html");
  TMoviePlayer* page = window->HelpWindow1->Player();
  ASSERT_TRUE(QTest::qWaitFor([&] { return page->Loaded(); }, Patience));
  // The help window shows the very address the opener was given.
  EXPECT_EQ(page->Movie(), none.Opened());
  EXPECT_TRUE(RunJs(page->View(), "document.querySelector('h1').innerText")
                  .toString()
                  .contains("Quorvel 1.00 Help"));
  EXPECT_TRUE(window.Statuses().last().contains(none.Opened().toLocalFile()))
      << window.Statuses().last().toStdString();
  Screenshot(window->HelpWindow1, "help-window");
}

TEST(WindowTest, ADroppedFileOpensAndTheViewerNeverLeavesItsPages) {
  TestHome home;
  Window window({Twelve});
  ASSERT_TRUE(window.ShowsViewer());
  const QUrl viewer = window->MoviePlayer1->Movie();

  // A link to another site goes to the browser; a page of elsewhere never loads.
  UrlCatcher browser;
  // Every https address the desktop services would open goes to browser.open instead of a real
  // browser, until it is unset right after.
  QDesktopServices::setUrlHandler("https", &browser, "open");
  RunJs(window.View(),
        "const a = document.createElement('a'); a.href = 'https://example.org/';"
        "document.body.append(a); a.click();");
  EXPECT_TRUE(QTest::qWaitFor([&] { return !browser.urls.isEmpty(); }, Patience));
  QDesktopServices::unsetUrlHandler("https");
  // A navigation to a local file outside the viewer's pages. After half a second the view must
  // still be on the viewer page, fragment aside.
  RunJs(window.View(), "location.href = 'file:///etc/hostname'");
  QTest::qWait(500);
  EXPECT_EQ(window.View()->url().adjusted(QUrl::RemoveFragment), viewer);

  // Dropped on the viewer: opened like "Open PGN".
  const QString pgn = ManyGames(home, 24);
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(pgn)});
  QWidget* surface = window.View()->focusProxy();
  ASSERT_NE(surface, nullptr);
  // The drag enter must be accepted, or the drop would never be offered.
  QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &data, Qt::LeftButton, {});
  QApplication::sendEvent(surface, &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(50, 50), Qt::CopyAction, &data, Qt::LeftButton, {});
  QApplication::sendEvent(surface, &drop);
  // Dropping opens the file like Open PGN, which shows first in the window's file name.
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->PgnFileName() == pgn; }, Patience));
  ASSERT_TRUE(window.ShowsViewer());
  EXPECT_EQ(window.Statuses().last(), pgn + ": 24 games loaded");
  // After the load the view again shows exactly the page the player was given.
  EXPECT_EQ(window.View()->url().adjusted(QUrl::RemoveFragment), window->MoviePlayer1->Movie());
}

TEST(WindowTest, KeysRecentFilesAndTheWindowsPlaceAreThere) {
  TestHome home;
  QRect placed;
  {
    Window window({Twelve});
    ASSERT_TRUE(window.ShowsViewer());
    // The viewer keeps at least 736 x 378 in the default window.
    EXPECT_GE(window->MoviePlayer1->width(), 736);
    EXPECT_GE(window->MoviePlayer1->height(), 378);
    // Placed by hand, so the next start can be checked against this size.
    window->setGeometry(QRect(40, 50, 1000, 700));
    placed = window->geometry();
    // F1 opens the help page; Ctrl+O the file dialog.
    window->activateWindow();  // keys reach the window that has the focus
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.operator->()));
    FakeOpener browser(0);
    QTest::keyClick(window.operator->(), Qt::Key_F1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !browser.Opened().isEmpty(); }, Patience));
    bool asked = false;
    WhenModal([&](QWidget* modal) {
      asked = qobject_cast<QFileDialog*>(modal) != nullptr;
      // The file dialog offers All files (*) among its filters.
      EXPECT_TRUE(qobject_cast<QFileDialog*>(modal)->nameFilters().contains("All files (*)"));
      qobject_cast<QDialog*>(modal)->reject();
    });
    QTest::keyClick(window.operator->(), Qt::Key_O, Qt::ControlModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return asked; }, Patience));
    // Closed, so the next window starts from what this one left.
    window.Close();
  }
  {
    Window again({});
    ASSERT_TRUE(again.ShowsViewer());
    // The same size as placed, and not maximised; the position is not compared.
    EXPECT_EQ(again->geometry().size(), placed.size());
    EXPECT_FALSE(again->isMaximized());
    const auto recent = again->RecentMenu->actions();
    // One recent entry; its text ends with the path, so any prefix in the menu text is allowed.
    ASSERT_EQ(recent.size(), 1);
    EXPECT_TRUE(recent.first()->text().endsWith(Twelve));
    // Maximised before closing, so the third start must come up maximised.
    again->showMaximized();
    again.Close();
  }
  // Maximised when closed: maximised again, its earlier size kept for un-maximising.
  Window maximised({});
  ASSERT_TRUE(maximised.ShowsViewer());
  EXPECT_TRUE(maximised->isMaximized());
  EXPECT_EQ(maximised->normalGeometry().size(), placed.size());
}

TEST(WindowTest, DialogsKeepTheirContextMenusTheViewerHasNone) {
  TestHome home;
  Window window({Twelve});
  ASSERT_TRUE(window.ShowsViewer());
  QDialog dialog(window.operator->());
  auto* field = new QLineEdit(&dialog);
  QContextMenuEvent inField(QContextMenuEvent::Mouse, QPoint(2, 2), QPoint(2, 2));
  QContextMenuEvent inViewer(QContextMenuEvent::Mouse, QPoint(2, 2), QPoint(2, 2));
  // A context-menu event on a dialog's field passes the filter (false), while one on the viewer is
  // swallowed (true).
  EXPECT_FALSE(window->ApplicationEvents1->eventFilter(field, &inField));
  EXPECT_TRUE(window->ApplicationEvents1->eventFilter(window->MoviePlayer1, &inViewer));
}

}  // namespace

#include "window_test.moc"
