// The upload set's remote paths, the guessed address and the event texts, and
// the record a change-only upload keeps of what the server holds.

#include "site/upload_set.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>

#include "publish/remote_path.h"
#include "site/change_only.h"
#include "site/live_site.h"

namespace quorvel {
namespace {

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
  const QString games = root.filePath(QLatin1String(GamesFolderName));
  ASSERT_TRUE(QDir().mkpath(games));
  WriteFile(games + "/gamedata3.xml", 10);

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
  ASSERT_TRUE(QDir(root.path()).mkdir("sub.xml"));

  // Files only, *.xml only; the game data by number, the catalogue after them.
  const std::vector<UploadItem> items = GameItems(root.path(), "auto");
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].LocalPath, root.filePath("gamedata9.xml"));
  EXPECT_EQ(items[0].FileSize, 90);
  EXPECT_EQ(items[1].LocalPath, root.filePath("gamedata10.xml"));
  EXPECT_EQ(items[2].LocalPath, root.filePath("headers.xml"));
  EXPECT_EQ(GameDataCount(items), 2);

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
    GamesSnapshot scoped;
    ASSERT_TRUE(scoped.Take(root.path(), error));
    path = scoped.Path();
  }
  EXPECT_FALSE(QFileInfo::exists(path)) << "removed with the object";
}

// The engine's part, played by copying: the files to send reach the server
// folder (all but `failAt` and later ones), then the stale game files go.
void CarryOut(ChangeOnlyUpload& change, const QString& server, int failAt = -1) {
  int index = 0;
  for (const UploadItem& item : change.ToSend()) {
    if (index++ == failAt) return;
    const QString name = QFileInfo(item.LocalPath).fileName();
    const QString target =
        name.endsWith(QLatin1String(".htm")) || name.endsWith(QLatin1String(".html"))
            ? QDir(server).filePath(name)
            : QDir(server).filePath(QLatin1String(GamesFolderName) + "/" + name);
    QFile::remove(target);
    ASSERT_TRUE(QFile::copy(item.LocalPath, target));
    change.Stored(item.LocalPath.toStdString());
  }
  if (!change.NeedsPrune()) return;
  QDir games(QDir(server).filePath(QLatin1String(GamesFolderName)));
  for (const QString& name : games.entryList({"gamedata*.xml"}, QDir::Files)) {
    if (GameDataNumber(name.toStdString()) >= change.GameFiles()) games.remove(name);
  }
  change.Pruned();
}

TEST(ChangeOnlyUpload, SendsWhatTheRecordAndTheListingShowIsMissing) {
  QTemporaryDir dir;
  const QString local = dir.filePath("local"), server = dir.filePath("server");
  ASSERT_TRUE(QDir().mkpath(local + "/games") &&
              QDir().mkpath(server + "/" + QLatin1String(GamesFolderName)));
  const std::filesystem::path manifest = dir.filePath("state/site.manifest").toStdString();
  for (const char* name : {"headers.xml", "gamedata0.xml", "gamedata1.xml", "gamedata2.xml"})
    WriteFile(local + "/games/" + name, 100);
  for (const char* page : {GuiPage, WebPage}) WriteFile(local + "/" + page, 50);

  // One upload of the folder as it is now, with a listing when there is a record.
  auto upload = [&](int failAt = -1) -> std::vector<std::string> {
    std::vector<UploadItem> items = GameItems(local + "/games", "auto");
    for (const char* page : {GuiPage, WebPage})
      items.push_back(PageItem(local + "/" + page, "auto"));
    ChangeOnlyUpload change(std::move(items), manifest);
    QString error;
    EXPECT_TRUE(change.Scan(error)) << error.toStdString();
    if (change.Known()) {
      const auto client = MakeLocalFolderClient(server.toStdString());
      change.Plan(*client, TFtpLogin{}, "");
    }
    std::vector<std::string> sent;
    for (const UploadItem& item : change.ToSend())
      sent.push_back(QFileInfo(item.LocalPath).fileName().toStdString());
    CarryOut(change, server, failAt);
    EXPECT_TRUE(change.Save());
    return sent;
  };
  using Names = std::vector<std::string>;
  const Names everything = {"gamedata0.xml", "gamedata1.xml", "gamedata2.xml",
                            "headers.xml",   GuiPage,         WebPage};

  EXPECT_EQ(upload(), everything) << "no record";
  EXPECT_EQ(upload(), Names{}) << "nothing changed";
  WriteFile(local + "/games/gamedata1.xml", 120);
  WriteFile(local + "/games/headers.xml", 101);
  EXPECT_EQ(upload(1), (Names{"gamedata1.xml", "headers.xml"})) << "changed, then a failure";
  EXPECT_EQ(upload(), Names{"headers.xml"}) << "after the failure";
  std::ofstream(server.toStdString() + "/vyr_quorvel_games/gamedata0.xml") << "half";
  EXPECT_EQ(upload(), everything) << "a file the server holds at another size";
  QFile::remove(local + "/games/gamedata2.xml");
  WriteFile(local + "/games/headers.xml", 99);
  EXPECT_EQ(upload(), Names{"headers.xml"}) << "a game file fewer";
  EXPECT_FALSE(QFile::exists(server + "/vyr_quorvel_games/gamedata2.xml"));
  EXPECT_EQ(upload(), Names{}) << "the deletion recorded";
  QFile::remove(server + "/" + WebPage);
  EXPECT_EQ(upload(), (Names{"gamedata0.xml", "gamedata1.xml", "headers.xml", GuiPage, WebPage}))
      << "a file gone from the server";
}

// A live cycle whose file changed while it was read publishes nothing; a
// whole one publishes, and the next on the kept connection finds nothing new.
TEST(LiveCycle, AFileChangedWhileReadIsNotPublished) {
  QTemporaryDir dir;
  const QString pgn = dir.filePath("event.pgn"), site = dir.filePath("site"),
                to = dir.filePath("to");
  QFile file(pgn);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("[White \"A\"]\n[Black \"B\"]\n[Result \"*\"]\n\n1. e4 *\n");
  file.close();
  ASSERT_TRUE(QDir().mkpath(site) && QDir().mkpath(to));
  LiveDestination destination;
  destination.Folder = to;
  std::unique_ptr<TFtpClient> connection;
  const QString state = dir.filePath("state");

  const LiveCycle torn =
      RunLiveCycle(pgn, site, destination, state, connection, [] { return false; });
  EXPECT_TRUE(torn.Torn);
  EXPECT_FALSE(torn.Ok);
  EXPECT_TRUE(QDir(to).isEmpty());
  EXPECT_FALSE(QFile::exists(site + "/vyr_quorvel_games/headers.xml"));

  const LiveCycle whole =
      RunLiveCycle(pgn, site, destination, state, connection, [] { return true; });
  ASSERT_TRUE(whole.Ok) << whole.Error.toStdString();
  EXPECT_EQ(whole.Games, 1u);
  EXPECT_TRUE(QFile::exists(to + "/vyr_quorvel_games/headers.xml"));
  ASSERT_TRUE(connection) << "kept for the next cycle";
  const LiveCycle again =
      RunLiveCycle(pgn, site, destination, state, connection, [] { return true; });
  ASSERT_TRUE(again.Ok) << again.Error.toStdString();
  EXPECT_EQ(again.FilesSent, 0);
}

TEST(EventTexts, ProgressAndFailures) {
  EXPECT_EQ(SentBytes("203 Send: 5 bytes"), 5);
  EXPECT_EQ(SentBytes("203 Send: 123456 bytes"), 123456);
  EXPECT_EQ(SentBytes("203 Send:  bytes"), 0);

  EXPECT_EQ(UploadingText(1536, 3000), "Uploading (2 / 3 Kb completed)");
  EXPECT_EQ(CompletedText(3000), "Completed (3 Kb uploaded)");
  EXPECT_EQ(FailureText(904), "Could not connect to host.");
  EXPECT_TRUE(FailureText(301).isEmpty());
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
