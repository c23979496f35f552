// quorvel-convert as a user runs it.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/command.h"

namespace fs = std::filesystem;
using testing_support::Quote;
using testing_support::ReadAll;
using testing_support::RunCommand;
using testing_support::ScratchFolder;
using testing_support::WriteAll;

namespace {

const std::string kConvert = std::string(QUORVEL_BIN_DIR) + "/quorvel-convert";
const fs::path kFixtures = QUORVEL_FIXTURES_DIR;

std::vector<std::string> Listing(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ConvertCommand, UsageErrorsExitWithTwo) {
  for (const std::string args : {"", "only-one.pgn", "a b c", "--games-per-file 0 a.pgn out",
                                 "--games-per-file x a.pgn out", "--bogus a.pgn out"}) {
    SCOPED_TRACE(args);
    const auto result = RunCommand(kConvert + " " + args);
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.output.find("usage: quorvel-convert"), std::string::npos);
  }
  EXPECT_EQ(RunCommand(kConvert + " --help").status, 0);
}

TEST(ConvertCommand, UnreadableInputNamesTheFileAndWritesNothing) {
  ScratchFolder scratch;
  const fs::path out = scratch.Path() / "out";
  struct Case {
    fs::path input;
    const char* reason;
  };
  for (const Case& c : {Case{scratch.Path() / "missing.pgn", "No such file or directory"},
                        Case{scratch.Path(), "Is a directory"}}) {
    const auto result = RunCommand(kConvert + " " + Quote(c.input) + " " + Quote(out));
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.output.find("cannot read " + c.input.string() + ": " + c.reason),
              std::string::npos)
        << result.output;
    EXPECT_FALSE(fs::exists(out));
  }
}

TEST(ConvertCommand, UnwritableFolderFailsAndLeavesOldFilesAlone) {
  ScratchFolder scratch;
  const fs::path blocker = scratch.Path() / "file";
  WriteAll(blocker, "not a folder");
  const auto result =
      RunCommand(kConvert + " " + Quote(kFixtures / "awkward.pgn") + " " + Quote(blocker / "out"));
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.output.find(blocker.string()), std::string::npos) << result.output;
  EXPECT_EQ(ReadAll(blocker), "not a folder");
}

TEST(ConvertCommand, WritesTheCatalogueAndReplacesAnEarlierConversion) {
  ScratchFolder scratch;
  const fs::path out = scratch.Path() / "out";
  fs::create_directories(out);
  WriteAll(out / "gamedata99.xml", "stale");
  WriteAll(out / "notes.txt", "mine");

  const auto result = RunCommand(kConvert + " --games-per-file 7 " +
                                 Quote(kFixtures / "awkward.pgn") + " " + Quote(out));
  ASSERT_EQ(result.status, 0) << result.output;
  EXPECT_NE(result.output.find("3 games, "), std::string::npos) << result.output;
  const std::string headers = ReadAll(out / "headers.xml");
  EXPECT_EQ(headers.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
                          "<chessgames gamesperfile=\"7\">",
                          0),
            0u);
  EXPECT_NE(headers.find("event=\"Club &amp; Co &lt;Open&gt;\""), std::string::npos);
  EXPECT_FALSE(fs::exists(out / "gamedata99.xml"));
  EXPECT_EQ(ReadAll(out / "notes.txt"), "mine");
  for (const auto& name : Listing(out)) EXPECT_NE(name.rfind(".quorvel", 0), 0u) << name;
  EXPECT_EQ(RunCommand("xmllint --noout " + Quote(out / "headers.xml")).status, 0);
}

TEST(ConvertCommand, Latin1AndUtf8InputsGiveTheSameCatalogue) {
  ScratchFolder scratch;
  std::string headers[2];
  const char* inputs[2] = {"names-latin1.pgn", "names-utf8-bom.pgn"};
  for (int i = 0; i < 2; ++i) {
    const fs::path out = scratch.Path() / std::to_string(i);
    ASSERT_EQ(RunCommand(kConvert + " " + Quote(kFixtures / inputs[i]) + " " + Quote(out)).status,
              0);
    headers[i] = ReadAll(out / "headers.xml");
  }
  EXPECT_EQ(headers[0], headers[1]);
  EXPECT_NE(headers[0].find("whiteplayer=\"Polg\xC3\xA1r, Judit\""), std::string::npos);
}

}  // namespace
