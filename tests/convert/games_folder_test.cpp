// The writer of a games folder: one at a time, and what a killed writer left
// is finished (a decided switch) or thrown away (anything else) by the next.

#include "convert/games_folder.h"

#include <gtest/gtest.h>
#ifdef _WIN32
#include <process.h>
// Maps the POSIX name to the Windows call, so the process id check below compiles on both.
#define getpid _getpid
#else
#include <unistd.h>
#endif

#include <map>
#include <string>
#include <vector>

#include "cli/command.h"
#include "convert/conversion.h"
#include "convert/folders.h"

namespace fs = std::filesystem;
using testing_support::ReadAll;
using testing_support::ScratchFolder;
using testing_support::WriteAll;

namespace {

// The second writer is constructed before the first one takes the folder. Its Begin waits 100 ms,
// then fails naming the folder and the holder's process, which is this test process here.
TEST(GamesFolderWriter, ASecondWriterWaitsThenNamesTheHolder) {
  ScratchFolder scratch;
  const fs::path folder = scratch.Path() / "games";
  std::string error;
  quorvel::GamesFolderWriter second(folder);
  {
    quorvel::GamesFolderWriter first(folder);
    ASSERT_TRUE(first.Begin(error)) << error;
    EXPECT_FALSE(second.Begin(error, std::chrono::milliseconds(100)));
    EXPECT_NE(error.find(folder.string() + " is being written by "), std::string::npos) << error;
    EXPECT_NE(error.find("(process " + std::to_string(getpid()) + ")"), std::string::npos) << error;
    WriteAll(first.Staging() / "headers.xml", "new");
    // Commit with an empty stale list; leaving the scope destroys first, which lets second take
    // the folder.
    ASSERT_TRUE(first.Commit({}, error)) << error;
  }
  ASSERT_TRUE(second.Begin(error, std::chrono::milliseconds(100))) << error;
  // The second writer sees the first writer's committed file in the folder itself.
  EXPECT_EQ(ReadAll(folder / "headers.xml"), "new");
}

// A writer that is dropped without committing leaves nothing, not even the
// folder it made.
TEST(GamesFolderWriter, WithoutCommitNothingChanges) {
  ScratchFolder scratch;
  const fs::path folder = scratch.Path() / "new";
  {
    quorvel::GamesFolderWriter writer(folder);
    std::string error;
    ASSERT_TRUE(writer.Begin(error)) << error;
    WriteAll(writer.Staging() / "gamedata0.xml", "half");
  }
  // The folder did not exist before Begin, and the writer is dropped uncommitted, so it must be
  // gone afterwards.
  EXPECT_FALSE(fs::exists(folder));
}

// Beyond 260 characters, where Windows needs the extended-length form: two
// conversions, the second with fewer files.
TEST(GamesFolderWriter, AFolderAtAPathOfAnyLength) {
  ScratchFolder scratch;
  fs::path folder = scratch.Path();
  while (folder.native().size() < 300) folder /= "a-folder-with-a-long-name-0123456789";
  for (const int files : {2, 1}) {
    quorvel::GamesFolderWriter writer(folder);
    std::string error;
    ASSERT_TRUE(writer.Begin(error)) << error;
    for (int i = 0; i < files; ++i) {
      const std::string name = "gamedata" + std::to_string(i) + ".xml";
      ASSERT_TRUE(quorvel::WriteTextFile(writer.Staging() / name, "<gamedata/>", error)) << error;
    }
    // The second run writes only gamedata0.xml and names gamedata1.xml as stale, so the commit
    // must delete it.
    const std::vector<std::string> stale =
        files == 1 ? std::vector<std::string>{"gamedata1.xml"} : std::vector<std::string>{};
    ASSERT_TRUE(writer.Commit(stale, error)) << error;
  }
  std::error_code ec;
  EXPECT_EQ(quorvel::NamesIn(folder, ec), std::vector<std::string>{"gamedata0.xml"});
  EXPECT_FALSE(ec) << ec.message();
  // The long tree must also be removable through RemoveTree without an error.
  quorvel::RemoveTree(scratch.Path(), ec);
  EXPECT_FALSE(ec) << ec.message();
}

TEST(GamesFolderWriter, LeftoversOfAKilledWriterAreFinishedOrDropped) {
  struct Case {
    const char* name;
    // In the journal, a move line brings a staged file into the folder and a delete line removes a
    // file from it.
    const char* journal;  // null: the writer was killed before deciding
    std::map<std::string, std::string> after;
  };
  const std::vector<Case> cases = {
      {"killed while staging",
       nullptr,
       {{"headers.xml", "old"}, {"gamedata0.xml", "old 0"}, {"gamedata1.xml", "old 1"}}},
      {"killed after two renames",
       // gamedata0.xml was moved already: only headers.xml is still staged
       "move gamedata0.xml\nmove headers.xml\ndelete gamedata1.xml\n",
       {{"headers.xml", "new"}, {"gamedata0.xml", "old 0"}}},
      {"a journal naming other folders is not followed",
       "move ../outside\ndelete ../victim\nmove headers.xml\n",
       {{"headers.xml", "new"}, {"gamedata0.xml", "old 0"}, {"gamedata1.xml", "old 1"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder scratch;
    const fs::path folder = scratch.Path() / "games";
    const fs::path staging = folder / quorvel::kStagingFolder;
    fs::create_directories(staging / "new");
    WriteAll(folder / "headers.xml", "old");
    WriteAll(folder / "gamedata0.xml", "old 0");
    WriteAll(folder / "gamedata1.xml", "old 1");
    // A file beside the games folder, which the third case's delete line points at.
    WriteAll(scratch.Path() / "victim", "mine");
    WriteAll(staging / "new" / "headers.xml", "new");
    WriteAll(staging / "new" / "outside", "x");
    if (c.journal != nullptr) WriteAll(staging / "switch", c.journal);

    quorvel::GamesFolderWriter next(folder);
    std::string error;
    ASSERT_TRUE(next.Begin(error)) << error;
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      // The lock file the new writer holds is left out of the comparison.
      if (entry.is_regular_file() && name != ".quorvel-lock") files[name] = ReadAll(entry.path());
    }
    EXPECT_EQ(files, c.after);
    EXPECT_EQ(ReadAll(scratch.Path() / "victim"), "mine");
    EXPECT_FALSE(fs::exists(scratch.Path() / "outside"));
    // In every case, the staged file must be gone from the staging area once Begin returns.
    EXPECT_FALSE(fs::exists(staging / "new" / "headers.xml"));
  }
}

// Only the names the conversion writes have a number: the stale-file sweep and
// the upload order rely on it.
TEST(GamesFolder, GameDataNumbers) {
  EXPECT_EQ(quorvel::GameDataNumber("gamedata12.xml"), 12);
  EXPECT_EQ(quorvel::GameDataNumber("gamedata0.xml"), 0);
  // Rejected: a missing number, extra suffix, another name, a non-digit, a leading zero, and a
  // ten-digit number.
  for (const char* other : {"gamedata.xml", "gamedata1.xml.part", "headers.xml", "gamedatax.xml",
                            "gamedata012.xml", "gamedata1234567890.xml"})
    EXPECT_EQ(quorvel::GameDataNumber(other), -1) << other;
  // IsGameDataName accepts the leading-zero form, which GameDataNumber rejects above.
  EXPECT_TRUE(quorvel::IsGameDataName("gamedata012.xml"));
}

}  // namespace
