/*
 * Checks the Linux association of PGN files with the program: the desktop entry text and the
 * quoting of the program path in it, the in-place edit of mimeapps.list, and registration into a
 * TestHome. Two tests register for real: one checks the written files and asks xdg-mime for the
 * default of both PGN types, the other checks that a system-wide entry leaves the user's files
 * untouched.
 */
#include "viewer/association.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include "convert/product.h"
#include "testhome.h"

using namespace quorvel;

namespace {

TEST(AssociationTest, DesktopEntryHasTheVerbsAndBothTypes) {
  // The main Exec line opens files with /d, while the separate Open action runs without it; the
  // path with a space is wrapped in double quotes.
  EXPECT_EQ(DesktopEntryText("/opt/VYR Projects/quorvel"),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Quorvel\n"
            "GenericName=Open with Quorvel\n"
            "Comment=Portable Game Notation (Chess Database)\n"
            "Exec=\"/opt/VYR Projects/quorvel\" /d %f\n"
            "Terminal=false\n"
            "Categories=Game;BoardGame;\n"
            "MimeType=application/vnd.chess-pgn;application/x-chess-pgn;\n"
            "Actions=open;\n"
            "\n"
            "[Desktop Action open]\n"
            "Name=Open\n"
            "Exec=\"/opt/VYR Projects/quorvel\" %f\n");
}

TEST(AssociationTest, ProgramPathIsQuotedForTheExecLine) {
  struct Case {
    const char* name;
    QString path;
    QString exec;
  };
  const Case cases[] = {
      {"dollar and backquote", "/a$b`c/q", R"(Exec="/a\\$b\\`c/q" /d %f)"},
      {"double quote", "/a\"b/q", R"(Exec="/a\\"b/q" /d %f)"},
      {"backslash", "/a\\b/q", R"(Exec="/a\\\\b/q" /d %f)"},
      {"percent", "/a%f/q", R"(Exec="/a%%f/q" /d %f)"},
  };
  for (const Case& c : cases) {
    const QStringList lines = DesktopEntryText(c.path).split('\n');
    EXPECT_TRUE(lines.contains(c.exec)) << c.name << ": " << lines.join('\n').toStdString();
  }
}

TEST(AssociationTest, MimeappsListIsEditedInPlace) {
  struct Case {
    const char* name;
    QString before;
    QString after;
  };
  // One line per PGN type, each naming quorvel_100.desktop.
  const QString ours =
      "application/vnd.chess-pgn=quorvel_100.desktop;\n"
      "application/x-chess-pgn=quorvel_100.desktop;\n";
  // A missing group is appended after a blank line; in an existing group an earlier default for a
  // PGN type is replaced, with ours after the group's other entries, keeping comments, other types
  // and later groups.
  const Case cases[] = {
      {"no file yet", "", "[Default Applications]\n" + ours},
      {"other groups only", "[Added Associations]\ntext/plain=editor.desktop;\n",
       "[Added Associations]\ntext/plain=editor.desktop;\n\n[Default Applications]\n" + ours},
      {"earlier default replaced, neighbours kept",
       "# mine\n[Default Applications]\ntext/html=browser.desktop;\n"
       "application/x-chess-pgn=other.desktop;\n\n[Added "
       "Associations]\nimage/png=viewer.desktop;\n",
       "# mine\n[Default Applications]\ntext/html=browser.desktop;\n" + ours +
           "\n[Added Associations]\nimage/png=viewer.desktop;\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WithDefaultApplication(c.before), c.after) << c.name;
    // Running it on its own output changes nothing, so registering twice adds no duplicate lines.
    EXPECT_EQ(WithDefaultApplication(c.after), c.after) << c.name << " (again)";
  }
}

TEST(AssociationTest, XdgMimeNamesTheProgramTheDefault) {
  TestHome home;
  ASSERT_TRUE(WriteFile(home.Config() + "/mimeapps.list",
                        "[Default Applications]\ntext/plain=editor.desktop;\n"));

  RegisterPgnAssociation("/opt/VYR Projects/quorvel");

  // The entry goes into the data folder's applications, and mimeapps.list keeps the existing
  // text/plain default.
  const QString entry = home.Data() + "/applications/quorvel_100.desktop";
  EXPECT_EQ(ReadFile(entry), DesktopEntryText("/opt/VYR Projects/quorvel").toUtf8());
  EXPECT_TRUE(ReadFile(home.Config() + "/mimeapps.list").contains("text/plain=editor.desktop;\n"));
  const QString xdgMime = QStandardPaths::findExecutable("xdg-mime");
  // The file checks above run even without xdg-mime; only the queries are skipped.
  if (xdgMime.isEmpty()) GTEST_SKIP() << "xdg-mime is not installed (xdg-utils)";
  for (const char* type : {"application/vnd.chess-pgn", "application/x-chess-pgn"}) {
    QProcess query;
    query.start(xdgMime, {"query", "default", type});
    ASSERT_TRUE(query.waitForFinished(20000));
    EXPECT_EQ(query.readAllStandardOutput().trimmed(), "quorvel_100.desktop") << type;
  }
}

TEST(AssociationTest, SystemEntryLeavesTheUsersFilesAlone) {
  TestHome home;
  const QString other = home.System() + "/applications/other.desktop";
  ASSERT_TRUE(WriteFile(other, "[Desktop Entry]\n"));
  // The user's own copy of the entry does not count as a system-wide one.
  ASSERT_TRUE(WriteFile(home.Data() + "/applications/" + AppId + ".desktop", "[Desktop Entry]\n"));
  // Neither another program's system entry nor the user's own copy makes SystemEntryExists true.
  EXPECT_FALSE(SystemEntryExists());

  ASSERT_TRUE(
      WriteFile(home.System() + "/applications/" + AppId + ".desktop", "[Desktop Entry]\n"));
  EXPECT_TRUE(SystemEntryExists());
  // With a system-wide entry present, registering writes neither a user entry nor mimeapps.list.
  RegisterPgnAssociation("/usr/bin/quorvel");
  EXPECT_FALSE(QFileInfo::exists(home.Data() + "/applications/quorvel_100.desktop"));
  EXPECT_FALSE(QFileInfo::exists(home.Config() + "/mimeapps.list"));
}

}  // namespace
