/*
 * Checks how the viewer's HTML pages are found and placed. It covers the GUI page URL that carries
 * the games folder, installing missing pages beside the program from the built-in :/pages/
 * resources, serving the built-in copy when no file is there, and refreshing a data-folder copy
 * from the program's own.
 */
#include "site/pages.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QUrlQuery>

#include "testhome.h"

using namespace quorvel;

namespace {

TEST(PagesTest, GuiPageUrlCarriesTheGamesFolderPercentEncoded) {
  const QString folder = QStringLiteral("/tmp/VYR Projects/a #b+c%20d/tmp_1/");
  const QUrl url = GuiPageUrl(folder, folder + "vyr_quorvel_games");

  EXPECT_EQ(url.toLocalFile(), folder + "quorvel_gui.html");
  const QString query = url.query(QUrl::FullyEncoded);
  // Space becomes %20, # becomes %23 and + becomes %2B. The literal "%20" has its % encoded as
  // %25, giving %2520, and the games folder gains a trailing slash; mid(8) below drops "xmlpath=".
  EXPECT_EQ(query, "xmlpath=/tmp/VYR%20Projects/a%20%23b%2Bc%2520d/tmp_1/vyr_quorvel_games/");
  // What a page's URLSearchParams gets back: the folder exactly.
  EXPECT_EQ(QUrl::fromPercentEncoding(query.mid(8).toLatin1()), folder + "vyr_quorvel_games/");
}

TEST(PagesTest, MissingPagesAreWrittenBesideTheProgramAndOthersKept) {
  QTemporaryDir program;
  // A page already beside the program must survive the install untouched.
  ASSERT_TRUE(WriteFile(program.filePath("progress.html"), "mine"));

  EXPECT_TRUE(InstallPages(program.path()));

  EXPECT_EQ(ReadFile(program.filePath("progress.html")), "mine");
  for (const QString& name : PageNames()) {
    EXPECT_TRUE(QFileInfo(program.filePath(name)).isFile()) << name.toStdString();
    if (name != "progress.html") {
      // Every other page is written with exactly the bytes of its built-in resource.
      EXPECT_EQ(ReadFile(program.filePath(name)), ReadFile(":/pages/" + name))
          << name.toStdString();
    }
  }
}

TEST(PagesTest, AProgramWithoutItsPagesServesTheBuiltInCopies) {
  QTemporaryDir program;
  const QByteArray builtIn = ReadFile(":/pages/quorvel_gui.html");
  ASSERT_FALSE(builtIn.isEmpty());

  // No file beside the program, so the bytes come from the resource.
  EXPECT_EQ(PageBytes(program.path(), "quorvel_gui.html"), builtIn);
  // The URL switches from qrc to the local file as soon as a file of that name exists.
  EXPECT_EQ(PageUrl(program.path(), "progress.html"), QUrl("qrc:/pages/progress.html"));
  ASSERT_TRUE(WriteFile(program.filePath("progress.html"), "p"));
  EXPECT_EQ(PageUrl(program.path(), "progress.html"),
            QUrl::fromLocalFile(program.filePath("progress.html")));
}

TEST(PagesTest, RefreshPageReplacesACopyThatDiffersFromTheProgramsOwn) {
  QTemporaryDir program, data;
  ASSERT_TRUE(WriteFile(program.filePath("vyr_quorvel.htm"), "v2"));

  // With false, a copy missing from the data folder is not created; with true it is.
  EXPECT_TRUE(RefreshPage(program.path(), data.path(), "vyr_quorvel.htm", false));
  EXPECT_FALSE(QFileInfo::exists(data.filePath("vyr_quorvel.htm")));  // missing stays missing
  EXPECT_TRUE(RefreshPage(program.path(), data.path(), "vyr_quorvel.htm", true));
  EXPECT_EQ(ReadFile(data.filePath("vyr_quorvel.htm")), "v2");

  ASSERT_TRUE(WriteFile(data.filePath("vyr_quorvel.htm"), "v1"));
  // A copy that differs is replaced even with false.
  EXPECT_TRUE(RefreshPage(program.path(), data.path(), "vyr_quorvel.htm", false));
  EXPECT_EQ(ReadFile(data.filePath("vyr_quorvel.htm")), "v2");
}

}  // namespace
