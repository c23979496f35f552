// The upload set's remote paths, the guessed address and the event texts.

#include "site/upload_set.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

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

TEST(EventTexts, ProgressAndFailures) {
  EXPECT_EQ(SentBytes("203 Send: 5 bytes"), 5);
  EXPECT_EQ(SentBytes("203 Send: 123456 bytes"), 123456);
  EXPECT_EQ(SentBytes("203 Send:  bytes"), 0);

  EXPECT_EQ(UploadingText(1536, 3000), "Uploading (2 / 3 Kb completed)");
  EXPECT_EQ(CompletedText(3000), "Completed (3 Kb uploaded)");
  EXPECT_EQ(FailureText(904), "Could not connect to host.");
  EXPECT_TRUE(FailureText(301).isEmpty());
  EXPECT_TRUE(StopsUpload(902) && StopsUpload(904) && StopsUpload(907) && StopsUpload(908));
  const QString tls = FailureText(908, "908 The server offers no TLS (500 not understood.).");
  EXPECT_TRUE(tls.startsWith("No secure connection: the server offers no TLS."))
      << tls.toStdString();
  EXPECT_TRUE(tls.contains("unencrypted") && tls.contains("Use TLS (FTPS)"));
  EXPECT_FALSE(StopsUpload(903) || StopsUpload(906) || StopsUpload(917) || StopsUpload(910));
  EXPECT_TRUE(StopsUpload(911));
  EXPECT_EQ(FailureText(911, "911 No web root found."), "No web root found.");
  EXPECT_EQ(FailureText(906, "906 ERROR WHILE UPLOADING FILE (452 Disk full.)"),
            "Error while uploading file: 452 Disk full. [retrying...]");
}

}  // namespace
}  // namespace quorvel
