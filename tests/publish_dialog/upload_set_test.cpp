// The upload set's remote paths, the guessed address and the event texts.

#include "site/upload_set.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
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
      {"mywww loses www", "ftp.example.org", "mywww", "http://www.example.org/my/vyr_quorvel.htm"},
      {"host without ftp.", "example.org", "auto", "http://example.org/vyr_quorvel.htm"},
      {"every ftp. replaced, exact case", "ftp.ftp.FTP.org", "",
       "http://www.www.FTP.org/vyr_quorvel.htm"},
      {"words removed ignoring case", "h", "Public_Html/AUTOx", "http://h/x/vyr_quorvel.htm"},
      {"trailing slash kept single", "h", "site/", "http://h/site/vyr_quorvel.htm"},
      {"three slashes leave two", "h", "a///b", "http://h/a//b/vyr_quorvel.htm"},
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
      {"auto", "auto", "auto", "auto\\vyr_quorvel_games\\"},
      {"htdocs", "htdocs", "htdocs\\quorvel_gui.html", "htdocs\\vyr_quorvel_games\\gamedata3.xml"},
      {"empty is the root", "", "\\quorvel_gui.html", "\\vyr_quorvel_games\\gamedata3.xml"},
      {"autos passed on unchanged", "autos", "autos", "autos\\vyr_quorvel_games\\"},
      {"Auto is case-sensitive", "Auto", "Auto\\quorvel_gui.html",
       "Auto\\vyr_quorvel_games\\gamedata3.xml"},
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
  WriteFile(root.filePath("b.xml"), 300);
  WriteFile(root.filePath("a.xml"), 100);
  WriteFile(root.filePath("notes.txt"), 5);
  ASSERT_TRUE(QDir(root.path()).mkdir("sub.xml"));

  const std::vector<UploadItem> items = GameItems(root.path(), "auto");
  ASSERT_EQ(items.size(), 2u);  // files only, *.xml only
  EXPECT_EQ(items[0].LocalPath, root.filePath("a.xml"));
  EXPECT_EQ(items[0].FileSize, 100);
  EXPECT_EQ(items[1].FileSize, 300);

  EXPECT_EQ(LocalFileSize(root.filePath("b.xml")), 300);
  EXPECT_EQ(LocalFileSize(root.filePath("missing.xml")), 0);
  EXPECT_EQ(LocalFileSize(root.filePath("sub.xml")), 0);
  EXPECT_EQ(PageItem(root.filePath("missing.htm"), "auto").FileSize, 0);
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
  EXPECT_FALSE(StopsUpload(903) || StopsUpload(906) || StopsUpload(917));
}

}  // namespace
}  // namespace quorvel
