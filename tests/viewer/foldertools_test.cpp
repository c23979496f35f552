/*
 * Checks the folder helpers against a real temporary folder. It covers deleting trees with and
 * without recursion, copying trees with their exclusions and overwrite rule, and making and
 * testing folders. Each test builds its entries through At, so every test starts empty and its
 * files go when the fixture's QTemporaryDir does.
 */
#include "viewer/foldertools.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "testhome.h"

namespace {

class FolderToolsTest : public ::testing::Test {
 protected:
  // Joins a name onto dir_. WriteFile makes any missing parent folders, so At("tree/sub/.hidden")
  // needs no folder made first.
  QString At(const QString& name) const { return dir_.filePath(name); }
  QTemporaryDir dir_;
  TFolderTools tools_;
};

TEST_F(FolderToolsTest, DeleteTreeRemovesEverythingButNeverFollowsALink) {
  ASSERT_TRUE(WriteFile(At("outside/keep.txt"), "outside"));
  ASSERT_TRUE(WriteFile(At("tree/a.txt"), "a"));
  ASSERT_TRUE(WriteFile(At("tree/sub/.hidden"), "h"));
  // One link points at a folder and one at a file, both outside the tree. The tree still goes
  // while outside/keep.txt keeps its content, so the links themselves are removed, never what they
  // point to.
  ASSERT_TRUE(QFile::link(At("outside"), At("tree/sub/to-folder")));
  ASSERT_TRUE(QFile::link(At("outside/keep.txt"), At("tree/to-file")));

  // The trailing slash is accepted; true asks for subfolders too.
  EXPECT_TRUE(tools_.DeleteTree(At("tree") + "/", true));

  EXPECT_FALSE(QFileInfo::exists(At("tree")));
  EXPECT_EQ(ReadFile(At("outside/keep.txt")), "outside");
}

TEST_F(FolderToolsTest, DeleteTreeWithoutRecursionKeepsSubfoldersAndTheFolder) {
  ASSERT_TRUE(WriteFile(At("tree/a.txt"), "a"));
  ASSERT_TRUE(WriteFile(At("tree/sub/b.txt"), "b"));

  // Without recursion the top-level files go but sub remains, so the folder itself cannot be
  // removed and the call reports false.
  EXPECT_FALSE(tools_.DeleteTree(At("tree"), false));

  EXPECT_FALSE(QFileInfo::exists(At("tree/a.txt")));
  EXPECT_EQ(ReadFile(At("tree/sub/b.txt")), "b");
  EXPECT_TRUE(tools_.DeleteTree(At("missing"), true));  // nothing there: nothing to do
}

// Left out are folders named tmp_ at any depth, links, and the names passed in; files named tmp_
// and the upper-case TMP_ folder are copied.
TEST_F(FolderToolsTest, CopyTreeLeavesOutTmpFoldersLinksAndSkippedNames) {
  ASSERT_TRUE(WriteFile(At("outside/secret.txt"), "s"));
  ASSERT_TRUE(WriteFile(At("src/a.txt"), "a"));
  ASSERT_TRUE(WriteFile(At("src/sub/b.txt"), "b"));
  ASSERT_TRUE(WriteFile(At("src/tmp_run/c.txt"), "c"));
  ASSERT_TRUE(WriteFile(At("src/sub/tmp_deep/d.txt"), "d"));
  ASSERT_TRUE(WriteFile(At("src/TMP_upper/e.txt"), "e"));  // the rule is case-sensitive
  ASSERT_TRUE(WriteFile(At("src/tmp_file.txt"), "f"));     // and only for folders
  ASSERT_TRUE(WriteFile(At("src/skipped/g.txt"), "g"));
  ASSERT_TRUE(QFile::link(At("outside"), At("src/link")));

  // Neither dst nor dst/new exists yet: the copy makes both.
  EXPECT_TRUE(tools_.CopyTree(At("src"), At("dst/new"), true, {"skipped"}));

  const QStringList copied = Snapshot(At("dst/new")).keys();
  // QMap keys come sorted with capitals before lower case, hence TMP_upper first. tmp_run,
  // sub/tmp_deep, skipped and link are all absent.
  EXPECT_EQ(copied, QStringList({"TMP_upper/e.txt", "a.txt", "sub/b.txt", "tmp_file.txt"}));
}

TEST_F(FolderToolsTest, CopyTreeOverwritesOnlyWhenAskedAndReportsAFailedEntry) {
  ASSERT_TRUE(WriteFile(At("src/a.txt"), "new"));
  ASSERT_TRUE(WriteFile(At("src/b.txt"), "new"));
  ASSERT_TRUE(WriteFile(At("dst/a.txt"), "old"));

  // Without overwrite the existing a.txt keeps "old" and only b.txt is added; the second call with
  // true replaces it.
  EXPECT_TRUE(tools_.CopyTree(At("src"), At("dst"), false));
  EXPECT_EQ(ReadFile(At("dst/a.txt")), "old");
  EXPECT_EQ(ReadFile(At("dst/b.txt")), "new");
  EXPECT_TRUE(tools_.CopyTree(At("src"), At("dst"), true));
  EXPECT_EQ(ReadFile(At("dst/a.txt")), "new");

  // A folder where a file should go cannot be replaced: the copy says so.
  ASSERT_TRUE(QDir().mkpath(At("blocked/a.txt/inner")));
  // blocked/a.txt is a non-empty folder, so a.txt cannot be written there. The copy still goes on
  // with b.txt, then returns false.
  EXPECT_FALSE(tools_.CopyTree(At("src"), At("blocked"), true));
  EXPECT_EQ(ReadFile(At("blocked/b.txt")), "new");  // the rest still came
  // A missing source counts as nothing to copy: true, and the destination is not even created.
  EXPECT_TRUE(tools_.CopyTree(At("missing"), At("elsewhere"), true));
  EXPECT_FALSE(tools_.FolderExists(At("elsewhere")));
}

TEST_F(FolderToolsTest, CreateFolderMakesParentsAndFolderExistsTellsFolders) {
  // The trailing slash is accepted and x and y are made on the way; a second call on the existing
  // folder also succeeds.
  EXPECT_TRUE(tools_.CreateFolder(At("x/y/z/")));
  EXPECT_TRUE(tools_.FolderExists(At("x/y/z")));
  EXPECT_TRUE(tools_.CreateFolder(At("x/y/z")));
  ASSERT_TRUE(WriteFile(At("file"), "f"));
  EXPECT_FALSE(tools_.FolderExists(At("file")));
  EXPECT_FALSE(tools_.FolderExists(At("nothing")));
}

}  // namespace
