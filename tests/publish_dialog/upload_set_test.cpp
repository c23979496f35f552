// The upload set's remote paths, the guessed address and the event texts, and
// the record a change-only upload keeps of what the server holds.

#include "site/upload_set.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <memory>

#include "publish/remote_path.h"
#include "site/change_only.h"
#include "site/live_site.h"

namespace quorvel {
namespace {

// Writes size bytes of 'x', so sizes alone tell versions apart; a failing ASSERT here returns from
// this helper only, not from the calling test.
void WriteFile(const QString& path, qint64 size) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(QByteArray(size, 'x'));
}

struct SiteCase {
  const char* name;
  const char* host;
  const char* dir;
  const char* url;
};

TEST(GuessSiteUrl, Cases) {
  const SiteCase cases[] = {
      {"ftp host and auto", "ftp.example.org", "auto", "http://www.example.org/vyr_quorvel.htm"},
      {"public_html/site", "ftp.example.org", "public_html/site",
       "http://www.example.org/site/vyr_quorvel.htm"},
      {"a folder below auto", "ftp.example.org", "auto/chess",
       "http://www.example.org/chess/vyr_quorvel.htm"},
      {"htdocs, backslashes", "h", "htdocs\\club\\", "http://h/club/vyr_quorvel.htm"},
      {"www only as the first folder", "h", "mywww/www", "http://h/mywww/www/vyr_quorvel.htm"},
      {"host without ftp.", "example.org", "auto", "http://example.org/vyr_quorvel.htm"},
      {"only a leading ftp.", "ftp.ftp.FTP.org", "", "http://www.ftp.FTP.org/vyr_quorvel.htm"},
      {"FTP port dropped", "ftp.h:2121", "auto", "http://www.h/vyr_quorvel.htm"},
      {"typed as an ftps address", "ftps://ftp.h:2121/", "www", "http://www.h/vyr_quorvel.htm"},
      {"slash runs collapse", "h", "a///b", "http://h/a/b/vyr_quorvel.htm"},
      {"empty directory", "ftp.h", "", "http://www.h/vyr_quorvel.htm"},
  };
  for (const SiteCase& c : cases) {
    EXPECT_EQ(GuessSiteUrl(QString::fromUtf8(c.host), QString::fromUtf8(c.dir)).toStdString(),
              c.url)
        << c.name;
  }
}

struct PathCase {
  const char* name;
  const char* dir;
  const char* page;  // remote path of quorvel_gui.html
  const char* game;  // remote path of gamedata3.xml
};

TEST(UploadSet, RemotePaths) {
  QTemporaryDir root;
  ASSERT_TRUE(root.isValid());
  // The games folder holds one 10-byte file, so every case must yield exactly one game item.
  const QString games = root.filePath(QLatin1String(GamesFolderName));
  ASSERT_TRUE(QDir().mkpath(games));
  WriteFile(games + "/gamedata3.xml", 10);

  // RemotePath holds the remote folder with a trailing backslash, not the file name: the page goes
  // to dir itself, the game data to the games folder below it, and an empty dir is the server root
  // "\\".
  const PathCase cases[] = {
      {"auto", "auto", "auto\\", "auto\\vyr_quorvel_games\\"},
      {"a folder below auto", "auto/chess", "auto/chess\\", "auto/chess\\vyr_quorvel_games\\"},
      {"htdocs", "htdocs", "htdocs\\", "htdocs\\vyr_quorvel_games\\"},
      {"empty is the root", "", "\\", "\\vyr_quorvel_games\\"},
  };
  for (const PathCase& c : cases) {
    const QString dir = QString::fromUtf8(c.dir);
    EXPECT_EQ(PageItem(root.filePath(GuiPage), dir).RemotePath.toStdString(), c.page) << c.name;
    const std::vector<UploadItem> items = GameItems(games, dir);
    ASSERT_EQ(items.size(), 1u) << c.name;
    EXPECT_EQ(items[0].RemotePath.toStdString(), c.game) << c.name;
  }
}

TEST(UploadSet, SizesAndListing) {
  QTemporaryDir root;
  ASSERT_TRUE(root.isValid());
  WriteFile(root.filePath("headers.xml"), 300);
  WriteFile(root.filePath("gamedata10.xml"), 100);
  WriteFile(root.filePath("gamedata9.xml"), 90);
  WriteFile(root.filePath("notes.txt"), 5);
  // A folder named like an xml file, to check it is neither listed nor sized.
  ASSERT_TRUE(QDir(root.path()).mkdir("sub.xml"));

  // Files only, *.xml only; the game data by number, the catalogue after them.
  const std::vector<UploadItem> items = GameItems(root.path(), "auto");
  // notes.txt and the sub.xml folder are left out; gamedata9 precedes gamedata10 because the
  // numbers are compared as numbers, not as text.
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].LocalPath, root.filePath("gamedata9.xml"));
  EXPECT_EQ(items[0].FileSize, 90);
  EXPECT_EQ(items[1].LocalPath, root.filePath("gamedata10.xml"));
  EXPECT_EQ(items[2].LocalPath, root.filePath("headers.xml"));

  // LocalFileSize gives 0 both for a missing path and for a folder, and PageItem takes that 0 for
  // a missing page.
  EXPECT_EQ(LocalFileSize(root.filePath("headers.xml")), 300);
  EXPECT_EQ(LocalFileSize(root.filePath("missing.xml")), 0);
  EXPECT_EQ(LocalFileSize(root.filePath("sub.xml")), 0);
  EXPECT_EQ(PageItem(root.filePath("missing.htm"), "auto").FileSize, 0);
}

TEST(UploadSet, HostsAsTyped) {
  struct {
    const char* typed;
    const char* host;
    bool tls;
  } cases[] = {
      {"ftp.h", "ftp.h", false},        {"ftp.h:2121", "ftp.h:2121", false},
      {"ftp://ftp.h/", "ftp.h", false}, {"ftps://ftp.h:2121/", "ftp.h:2121", true},
      {" ftp.h/ ", "ftp.h", false},     {"ftp://[::1]:21/", "[::1]:21", false},
  };
  for (const auto& c : cases) {
    bool tls = false;
    EXPECT_EQ(EngineHost(QString::fromUtf8(c.typed), &tls).toStdString(), c.host) << c.typed;
    EXPECT_EQ(tls, c.tls) << c.typed;
  }
}

TEST(UploadSet, SnapshotStaysAsTaken) {
  QTemporaryDir root;
  ASSERT_TRUE(root.isValid());
  WriteFile(root.filePath("headers.xml"), 30);
  WriteFile(root.filePath("gamedata0.xml"), 40);
  GamesSnapshot snapshot;
  QString error;
  // Take keeps the folder's files under its own Path(); the checks below expect the sizes 30 and
  // 40 there after the source folder changes.
  ASSERT_TRUE(snapshot.Take(root.path(), error)) << error.toStdString();
  const QString taken = snapshot.Path();
  // A new conversion removes the folder's files and writes others.
  ASSERT_TRUE(QFile::remove(root.filePath("gamedata0.xml")));
  ASSERT_TRUE(QFile::remove(root.filePath("headers.xml")));
  WriteFile(root.filePath("headers.xml"), 7);
  EXPECT_EQ(LocalFileSize(taken + "/headers.xml"), 30);
  EXPECT_EQ(LocalFileSize(taken + "/gamedata0.xml"), 40);
  QString path;
  {
    // The braces end scoped's life, so its destructor has run before the existence check.
    GamesSnapshot scoped;
    ASSERT_TRUE(scoped.Take(root.path(), error));
    path = scoped.Path();
  }
  EXPECT_FALSE(QFileInfo::exists(path)) << "removed with the object";
}

// One upload of `local` (pages and a games folder) into the folder `server`
// through the engine, as the dialog runs it: the engine lists, the plan
// follows, its jobs run with the steps every upload shares. The engine is
// stopped after stopAfter files (the run then saves what it knows, as Stop
// does). Returns the names of the files the plan sent.
std::vector<std::string> EngineUpload(const QString& local, const QString& server,
                                      const std::filesystem::path& manifest, int stopAfter = -1) {
  // QCoreApplication keeps a reference to argc, which is declared first and so outlives it; an
  // application is made only when none exists, since processEvents below needs one.
  int argc = 0;
  std::unique_ptr<QCoreApplication> app;
  if (!QCoreApplication::instance()) app = std::make_unique<QCoreApplication>(argc, nullptr);
  // With an empty remote folder the games go into vyr_quorvel_games at the server root and the
  // pages into the root itself, the paths the test checks on the server.
  std::vector<UploadItem> items = GameItems(local + "/games", "");
  for (const char* page : {GuiPage, WebPage}) items.push_back(PageItem(local + "/" + page, ""));
  ChangeOnlyUpload change(std::move(items), "", manifest);
  QString error;
  // Scan runs before the engine exists; a failure is reported but the run goes on.
  EXPECT_TRUE(change.Scan(error)) << error.toStdString();

  std::unique_ptr<THFTPJobs> engine;
  // get reads engine at each call, so listing and plan jobs go to the current engine, or see null
  // once it has been reset.
  const ChangeOnlyUpload::Engine get = [&engine] { return engine.get(); };
  const JobLogin login{"folder", "", ""};
  int stored = 0;
  std::string failure;
  // The callback drives the run: a give-up code records the failure text, a finished List job
  // hands its listing to the record and plans the upload, and any other finished job goes to Done;
  // all other events are ignored.
  engine = std::make_unique<THFTPJobs>([&](const THFTPEvent& event) {
    const int code = FtpEventCode(event.EventText);
    if (code == kFtpGaveUp) failure = event.EventText;
    if (code != kFtpJobDone || !event.Job) return;
    if (event.Job->Kind == THFTPJobKind::List) {
      change.SetListing(*event.Job->Listing);
      change.Plan(get, login);
      return;
    }
    change.Done(*event.Job);
    // Counting Store jobs lets a caller stop the engine after exactly stopAfter stored files; with
    // the default -1 the count never matches.
    if (event.Job->Kind == THFTPJobKind::Store && ++stored == stopAfter) engine.reset();
  });
  // Instead of a network client the engine gets a local folder client writing into server,
  // whatever settings it is given.
  engine->MakeClient = [server](const TFtpClientSettings&) {
    return MakeLocalFolderClient(server.toStdString());
  };
  change.QueueListing(get, login);
  QDeadlineTimer deadline(30000);
  // Waits until the engine is gone, a failure arrives, 30 seconds pass, or the plan exists with
  // every planned file stored and the shared steps done; WaitForMoreEvents sleeps up to 50 ms when
  // nothing happens.
  while (engine && failure.empty() && !deadline.hasExpired() &&
         !(change.Planned() && stored == static_cast<int>(change.ToSend().size()) &&
           change.StepsDone())) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  }
  EXPECT_EQ(failure, "");
  EXPECT_FALSE(deadline.hasExpired());
  // The engine goes and its workers are given up to 5 seconds to finish before the record is
  // saved.
  engine.reset();
  THFTPJobs::WaitForWorkers(5000);
  EXPECT_TRUE(change.Save());
  std::vector<std::string> sent;
  // ToSend is the plan's list, so after a stop it still names files that were not stored; only
  // file names are returned.
  for (const UploadItem& item : change.ToSend())
    sent.push_back(QFileInfo(item.LocalPath).fileName().toStdString());
  return sent;
}

TEST(ChangeOnlyUpload, SendsWhatTheRecordAndTheListingShowIsMissing) {
  QTemporaryDir dir;
  const QString local = dir.filePath("local"), server = dir.filePath("server");
  ASSERT_TRUE(QDir().mkpath(local + "/games") && QDir().mkpath(server));
  // The record lies outside both the local and the server folder and carries over from each upload
  // call to the next.
  const std::filesystem::path manifest = dir.filePath("state/site.manifest").toStdString();
  for (const char* name : {"headers.xml", "gamedata0.xml", "gamedata1.xml", "gamedata2.xml"})
    WriteFile(local + "/games/" + name, 100);
  for (const char* page : {GuiPage, WebPage}) WriteFile(local + "/" + page, 50);
  auto upload = [&](int stopAfter = -1) {
    return EngineUpload(local, server, manifest, stopAfter);
  };
  using Names = std::vector<std::string>;
  const Names everything = {"gamedata0.xml", "gamedata1.xml", "gamedata2.xml",
                            "headers.xml",   GuiPage,         WebPage};

  // Expected order: game data by number, then the catalogue, then GuiPage and WebPage.
  EXPECT_EQ(upload(), everything) << "no record";
  EXPECT_EQ(upload(), Names{}) << "nothing changed";
  WriteFile(local + "/games/gamedata1.xml", 120);
  WriteFile(local + "/games/headers.xml", 101);
  // Both changed files are planned and returned though the engine stops after the first store; the
  // record then holds only gamedata1's new size, so the next run sends headers.xml alone.
  EXPECT_EQ(upload(1), (Names{"gamedata1.xml", "headers.xml"})) << "changed, then stopped";
  EXPECT_EQ(upload(), Names{"headers.xml"}) << "after the stop";
  // A 4-byte server copy of a 100-byte file; the test then expects all six files sent, not only
  // that one.
  std::ofstream(server.toStdString() + "/vyr_quorvel_games/gamedata0.xml") << "half";
  EXPECT_EQ(upload(), everything) << "a file the server holds at another size";
  // With gamedata2 gone locally and the catalogue changed, only headers.xml is sent and the
  // server's gamedata2.xml must be deleted; the empty run after it shows the deletion reached the
  // record.
  QFile::remove(local + "/games/gamedata2.xml");
  WriteFile(local + "/games/headers.xml", 99);
  EXPECT_EQ(upload(), Names{"headers.xml"}) << "a game file fewer";
  EXPECT_FALSE(QFile::exists(server + "/vyr_quorvel_games/gamedata2.xml"));
  EXPECT_EQ(upload(), Names{}) << "the deletion recorded";
  // After WebPage is removed from the server, every current local file is expected again,
  // gamedata2 no longer among them.
  QFile::remove(server + "/" + WebPage);
  EXPECT_EQ(upload(), (Names{"gamedata0.xml", "gamedata1.xml", "headers.xml", GuiPage, WebPage}))
      << "a file gone from the server";

  // What killed runs left, in every form, goes; the user's own files stay.
  const QString games = server + "/vyr_quorvel_games/";
  // Partial names in several shapes: a .part suffix, a hidden dot prefix with a double suffix, a
  // .part page in the root, and a .part copy of the games folder; notes.part has no uploaded
  // file's name before .part and must survive.
  for (const QString& leftover : {games + "gamedata1.xml.part", games + ".gamedata0.xml.part.part",
                                  games + "headers.xml.part", server + "/" + WebPage + ".part",
                                  server + "/vyr_quorvel_games.part/gamedata7.xml"}) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(leftover).path()));
    WriteFile(leftover, 3);
  }
  WriteFile(server + "/notes.part", 3);
  EXPECT_EQ(upload(), Names{}) << "leftovers alone";
  // QDir::Hidden is needed so a leftover dot file would show up here.
  EXPECT_EQ(QDir(games).entryList(QDir::Files | QDir::Hidden),
            (QStringList{"gamedata0.xml", "gamedata1.xml", "headers.xml"}));
  EXPECT_EQ(QDir(server).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            (QStringList{"notes.part", GuiPage, WebPage, "vyr_quorvel_games"}));
}

// A live cycle whose file changed while it was read publishes nothing; a
// whole one publishes, and the next on the kept connection finds nothing new.
TEST(LiveCycle, AFileChangedWhileReadIsNotPublished) {
  QTemporaryDir dir;
  const QString pgn = dir.filePath("event.pgn"), site = dir.filePath("site"),
                to = dir.filePath("to");
  QFile file(pgn);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // One game, which the whole cycle below must count as Games 1.
  file.write("[White \"A\"]\n[Black \"B\"]\n[Result \"*\"]\n\n1. e4 *\n");
  file.close();
  ASSERT_TRUE(QDir().mkpath(site) && QDir().mkpath(to));
  LiveDestination destination;
  destination.Folder = to;
  std::unique_ptr<TFtpClient> connection;
  const QString state = dir.filePath("state");

  // The last argument returns false here, and the cycle must count as torn: nothing reaches to and
  // no catalogue is written under site.
  const LiveCycle torn =
      RunLiveCycle(pgn, site, destination, state, connection, [] { return false; });
  EXPECT_TRUE(torn.Torn);
  EXPECT_FALSE(torn.Ok);
  EXPECT_TRUE(QDir(to).isEmpty());
  EXPECT_FALSE(QFile::exists(site + "/vyr_quorvel_games/headers.xml"));

  // connection starts empty and is filled by this cycle; it must stay open afterwards.
  const LiveCycle whole =
      RunLiveCycle(pgn, site, destination, state, connection, [] { return true; });
  ASSERT_TRUE(whole.Ok) << whole.Error.toStdString();
  EXPECT_EQ(whole.Games, 1u);
  EXPECT_TRUE(QFile::exists(to + "/vyr_quorvel_games/headers.xml"));
  ASSERT_TRUE(connection) << "kept for the next cycle";
  // The same unchanged file a third time over the kept connection must send 0 files.
  const LiveCycle again =
      RunLiveCycle(pgn, site, destination, state, connection, [] { return true; });
  ASSERT_TRUE(again.Ok) << again.Error.toStdString();
  EXPECT_EQ(again.FilesSent, 0);
}

TEST(EventTexts, ProgressAndFailures) {
  // The count sits between "Send:" and "bytes"; an empty count gives 0.
  EXPECT_EQ(SentBytes("203 Send: 5 bytes"), 5);
  EXPECT_EQ(SentBytes("203 Send: 123456 bytes"), 123456);
  EXPECT_EQ(SentBytes("203 Send:  bytes"), 0);

  // Byte counts appear as whole Kb, rounded: 1536 gives 2 and 3000 gives 3.
  EXPECT_EQ(UploadingText(1536, 3000), "Uploading (2 / 3 Kb completed)");
  EXPECT_EQ(CompletedText(3000), "Completed (3 Kb uploaded)");
  // Without event text a code gets its stock message; with one, the leading code is cut and the
  // server's wording kept.
  EXPECT_EQ(FailureText(904), "Could not connect to host.");
  EXPECT_EQ(FailureText(904, "904 Could not connect to h:21: the connection was refused."),
            "Could not connect to h:21: the connection was refused.");
  // A 906 event's uppercase head becomes sentence case, the server reply follows a colon, and
  // "[retrying...]" is added.
  EXPECT_EQ(FailureText(906, "906 ERROR WHILE REMOVING OLD FILES (450 Busy.)"),
            "Error while removing old files: 450 Busy. [retrying...]");
  // A 530 reply to a 902 login becomes a plain password message, or names the key file when a key
  // was refused.
  EXPECT_EQ(FailureText(902, "902 530 Login incorrect."), "Invalid username or password.");
  EXPECT_EQ(FailureText(902, "902 530 Authentication refused (key /k/id)"),
            "The server did not accept the private key /k/id.");
  EXPECT_TRUE(FailureText(301).isEmpty());
  // Codes 902, 904, 907, 908 and 911 end an upload; 903, 906, 910 and 917 do not.
  EXPECT_TRUE(StopsUpload(902) && StopsUpload(904) && StopsUpload(907) && StopsUpload(908));
  EXPECT_FALSE(StopsUpload(903) || StopsUpload(906) || StopsUpload(917) || StopsUpload(910));
  EXPECT_TRUE(StopsUpload(911));
  EXPECT_EQ(FailureText(911, "911 No web root found."), "No web root found.");
  EXPECT_EQ(FailureText(906, "906 ERROR WHILE UPLOADING FILE (452 Disk full.)"),
            "Error while uploading file: 452 Disk full. [retrying...]");
}

TEST(EventTexts, TlsFailuresOfferPlainFtpOnlyWhereItIsAChoice) {
  struct Case {
    const char* name;
    const char* event;
    const char* start;
    bool offersPlain;
  } cases[] = {
      {"no TLS at all", "908 The server does not offer TLS (500 not understood.).",
       "No secure connection: the server does not offer TLS.", true},
      {"certificate refused", "908 The server certificate was refused: self-signed certificate.",
       "No secure connection: the server certificate was refused: self-signed certificate.", true},
      {"no common version",
       "908 The server accepts neither TLS 1.2 nor TLS 1.3, the versions offered: its host must "
       "enable one of them (tlsv1 alert protocol version).",
       "No secure connection: the server accepts neither TLS 1.2 nor TLS 1.3", false},
      {"PROT P refused", "908 The server refuses to encrypt data connections (534 No.).",
       "No secure connection: the server refuses to encrypt data connections.", false},
  };
  // Only missing TLS and a refused certificate suggest turning off "Use TLS (FTPS)" and going
  // unencrypted; no shared TLS version and a refused PROT P offer no plain fallback, and each text
  // has both phrases or neither.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString text = FailureText(908, c.event);
    EXPECT_TRUE(text.startsWith(c.start)) << text.toStdString();
    EXPECT_EQ(text.contains("Use TLS (FTPS)"), c.offersPlain) << text.toStdString();
    EXPECT_EQ(text.contains("unencrypted"), c.offersPlain) << text.toStdString();
  }
}

}  // namespace
}  // namespace quorvel
