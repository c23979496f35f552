// The data folder's lifecycle on its own: staging, swap, recovery of dead
// runs, the first-run wipe, and live runs left alone.
#include "viewer/workingfolder.h"

#include <gtest/gtest.h>

#include <QSysInfo>

#include "testhome.h"

namespace {

// Relative to the base folder, with a trailing slash so that file names can be appended directly.
const QString Games = QStringLiteral("vyr_quorvel_games/");

QString BaseIn(const TestHome& home) {
  return home.Path(QStringLiteral("VYR Projects/Quorvel/1.00/"));
}

// The names in the base folder, the swap lock aside.
QStringList Entries(const QString& base) {
  QStringList names = QDir(base).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
  // The expected lists below hold only run folders, run locks and the games folder, so the swap
  // lock is dropped whether or not it exists.
  names.removeAll(QStringLiteral(".swap.lock"));
  return names;
}

TEST(WorkingFolderTest, ACompletedConversionIsSwappedInAndTheRunLeavesNothing) {
  TestHome home;
  const QString base = BaseIn(home);
  ASSERT_TRUE(WriteFile(base + Games + "gamedata7.xml", "earlier"));
  WorkingFolder folder(base, "1_2_3");
  QString error;
  ASSERT_TRUE(folder.Open(error)) << error.toStdString();
  ASSERT_TRUE(folder.PrepareStaging(error));
  ASSERT_TRUE(WriteFile(folder.StagedGames() + "headers.xml", "new"));
  EXPECT_EQ(ReadFile(base + Games + "gamedata7.xml"), "earlier");  // not before it completes

  // After the commit the staged games have replaced the whole games folder, so gamedata7.xml is
  // gone, while this run's folder and lock remain until Close.
  ASSERT_TRUE(folder.Commit(error)) << error.toStdString();
  EXPECT_EQ(Snapshot(base + Games).keys(), QStringList({"headers.xml"}));
  EXPECT_EQ(Entries(base), QStringList({"tmp_1_2_3", "tmp_1_2_3.lock", "vyr_quorvel_games"}));

  // Nothing staged: the swap fails and the games stay.
  EXPECT_FALSE(folder.Commit(error));
  // A failed commit reports why through the error string.
  EXPECT_FALSE(error.isEmpty());
  EXPECT_EQ(ReadFile(base + Games + "headers.xml"), "new");

  // Close removes this run's own folder and lock, leaving only the games.
  folder.Close();
  EXPECT_EQ(Entries(base), QStringList({"vyr_quorvel_games"}));
}

TEST(WorkingFolderTest, LeftoversOfDeadRunsAreRecoveredByTheRule) {
  struct Case {
    const char* name;
    QMap<QString, QByteArray> before;  // below the base folder
    QByteArray games;                  // headers.xml afterwards; empty: no games folder
  };
  const QString run = "tmp_a_b_c";
  // The lock of a process that is gone, in the lock file's own form.
  const QByteArray deadLock = "999999999\nquorvel\n" + QSysInfo::machineHostName().toUtf8() + "\n";
  // Each case lists the files below the base folder before Open and the contents headers.xml
  // should have afterwards.
  const Case cases[] = {
      {"cut between the renames: the complete staged games go in",
       {{run + "/" + Games + "headers.xml", "new"},
        {run + "/complete", ""},
        {run + "_old/headers.xml", "old"}},
       "new"},
      {"cut between the renames, staging incomplete: the old games go back",
       {{run + "/" + Games + "headers.xml", "half"}, {run + "_old/headers.xml", "old"}},
       "old"},
      {"killed mid-conversion: the base keeps its games",
       {{Games + "headers.xml", "old"}, {run + "/" + Games + "headers.xml", "half"}},
       "old"},
      {"killed after the swap, before the old games were deleted",
       {{Games + "headers.xml", "new"}, {run + "_old/headers.xml", "old"}},
       "new"},
      {"complete staged games never replace the base's",
       {{Games + "headers.xml", "old"},
        {run + "/" + Games + "headers.xml", "new"},
        {run + "/complete", ""}},
       "old"},
      {"a folder of another form and a stale lock",
       {{"tmp_stale/x.txt", "x"}, {"tmp_d_e_f.lock", deadLock}},
       ""},
      {"a lock left empty long ago", {{"tmp_g_h_i.lock", ""}, {"tmp_g_h_i/x", "x"}}, ""},
      {"a swap lock left empty long ago", {{".swap.lock", ""}, {"tmp_g_h_i/x", "x"}}, ""},
  };
  for (const Case& c : cases) {
    TestHome home;
    const QString base = BaseIn(home);
    for (auto it = c.before.begin(); it != c.before.end(); ++it) {
      ASSERT_TRUE(WriteFile(base + it.key(), it.value()));
      // QFile::setFileTime works only on an open file, and each leftover is dated a minute back so
      // the cases described as long ago hold.
      QFile file(base + it.key());  // written long ago
      ASSERT_TRUE(file.open(QIODevice::ReadWrite));
      file.setFileTime(QDateTime::currentDateTime().addSecs(-60),
                       QFileDevice::FileModificationTime);
    }
    WorkingFolder folder(base, "1_2_3");
    QString error;
    ASSERT_TRUE(folder.Open(error)) << c.name;
    EXPECT_EQ(ReadFile(base + Games + "headers.xml"), c.games) << c.name;
    // Whatever a case left, Open must clear every leftover, including _old folders and other tmp
    // folders, and keep only this run's folder and lock plus any games.
    QStringList expected = {"tmp_1_2_3", "tmp_1_2_3.lock"};
    if (!c.games.isEmpty()) expected << "vyr_quorvel_games";
    EXPECT_EQ(Entries(base), expected) << c.name;
  }
}

TEST(WorkingFolderTest, LiveRunsAreNeverTouchedAndTheWipeSparesThem) {
  TestHome home;
  const QString base = BaseIn(home);
  ASSERT_TRUE(WriteFile(base + Games + "headers.xml", "old"));
  ASSERT_TRUE(WriteFile(base + "quorvel_gui.html", "page"));
  ASSERT_TRUE(WriteFile(base + "tmp_dead/x.txt", "x"));
  // Three runs share one base folder, so each must respect the others' locks.
  WorkingFolder first(base, "1_1_1"), second(base, "2_2_2"), third(base, "3_3_3");
  QString error;
  ASSERT_TRUE(first.Open(error));
  ASSERT_TRUE(first.PrepareStaging(error));
  ASSERT_TRUE(WriteFile(first.StagedGames() + "headers.xml", "converting"));
  ASSERT_TRUE(second.Open(error));
  // The first run's lock is held, while tmp_dead has a folder but no lock.
  EXPECT_TRUE(second.IsLive("1_1_1"));
  EXPECT_FALSE(second.IsLive("dead"));
  // The second run's Open leaves the first run's staging untouched.
  EXPECT_EQ(ReadFile(first.StagedGames() + "headers.xml"), "converting");

  // A program folder below the base folder: no wipe at all.
  ASSERT_TRUE(third.Open(error));
  // The wipe is refused when the program folder is the base folder or lies below it, and it then
  // returns false without deleting anything.
  EXPECT_FALSE(third.Wipe(base + "bin/"));
  EXPECT_FALSE(third.Wipe(base));
  EXPECT_EQ(ReadFile(base + "quorvel_gui.html"), "page");

  // With the program folder elsewhere, the wipe removes the games, the page and the dead run, but
  // keeps every live run's folder and lock.
  EXPECT_TRUE(third.Wipe("/opt/quorvel/"));
  EXPECT_EQ(Entries(base), QStringList({"tmp_1_1_1", "tmp_1_1_1.lock", "tmp_2_2_2",
                                        "tmp_2_2_2.lock", "tmp_3_3_3", "tmp_3_3_3.lock"}));
  EXPECT_EQ(ReadFile(first.StagedGames() + "headers.xml"), "converting");
  // Staging survives the wipe, so the first run's commit still recreates the games folder from it.
  ASSERT_TRUE(first.Commit(error)) << error.toStdString();
  EXPECT_EQ(ReadFile(base + Games + "headers.xml"), "converting");
}

}  // namespace
