// Every file of the shared PGN corpus converts with exit status 0 into XML that
// xmllint accepts, and into the same bytes on one thread and on several.

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <map>
#include <regex>
#include <string>

#include "cli/command.h"

namespace fs = std::filesystem;
using testing_support::Quote;
using testing_support::ReadAll;
using testing_support::RunCommand;
using testing_support::ScratchFolder;

namespace {

TEST(Corpus, EveryFileConvertsIntoWellFormedXml) {
  const fs::path corpus = QUORVEL_CORPUS_DIR;
  if (!fs::is_directory(corpus)) GTEST_SKIP() << "PGN corpus not found at " << corpus;
  const std::string convert = std::string(QUORVEL_BIN_DIR) + "/quorvel-convert";
  ScratchFolder scratch;
  int files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(corpus)) {
    if (entry.path().extension() != ".pgn") continue;
    SCOPED_TRACE(entry.path().string());
    ++files;
    const fs::path out = scratch.Path() / std::to_string(files);
    const auto result = RunCommand(convert + " " + Quote(entry.path()) + " " + Quote(out));
    ASSERT_EQ(result.status, 0) << result.output;
    for (const auto& xml : fs::directory_iterator(out)) {
      const auto lint = RunCommand("xmllint --noout " + Quote(xml.path()));
      EXPECT_EQ(lint.status, 0) << xml.path() << "\n" << lint.output;
    }
    fs::remove_all(out);
  }
  EXPECT_GT(files, 0);
  std::cout << "[ corpus   ] " << files << " files converted\n";
}

// "sha256  name" for every file of the folder, in name order.
std::string Checksums(const fs::path& folder) {
  return RunCommand("cd " + Quote(folder) + " && sha256sum -- *").output;
}

// Small files per game data file make many work units, finished out of order.
TEST(Corpus, SeveralJobsWriteTheSameBytesAsOne) {
  const fs::path corpus = QUORVEL_CORPUS_DIR;
  if (!fs::is_directory(corpus)) GTEST_SKIP() << "PGN corpus not found at " << corpus;
  const std::string convert = std::string(QUORVEL_BIN_DIR) + "/quorvel-convert";
  ScratchFolder scratch;
  for (const auto& entry : fs::recursive_directory_iterator(corpus)) {
    if (entry.path().extension() != ".pgn") continue;
    for (const std::string perFile : {"", " --games-per-file 1"}) {
      SCOPED_TRACE(entry.path().string() + perFile);
      std::string sums[2];
      for (const int jobs : {1, 3}) {
        const fs::path out = scratch.Path() / std::to_string(jobs);
        const auto result = RunCommand(convert + perFile + " --jobs " + std::to_string(jobs) + " " +
                                       Quote(entry.path()) + " " + Quote(out));
        ASSERT_EQ(result.status, 0) << result.output;
        sums[jobs == 1 ? 0 : 1] = Checksums(out);
        fs::remove_all(out);
      }
      EXPECT_NE(sums[0].find("headers.xml"), std::string::npos) << sums[0];
      EXPECT_EQ(sums[0], sums[1]);
    }
  }
}

// A results list (tag sections without movetext, each with its own Event):
// one game per section, and each catalogue row names the players of the game
// its id leads to.
TEST(Corpus, EveryTagSectionIsAGameWhoseRowAndGameAgree) {
  const fs::path file = fs::path(QUORVEL_CORPUS_DIR) / "real/lichess-org__scalachess/FWWRC.pgn";
  if (!fs::exists(file)) GTEST_SKIP() << "PGN corpus file not found: " << file;
  ScratchFolder scratch;
  const auto result = RunCommand(std::string(QUORVEL_BIN_DIR) + "/quorvel-convert " + Quote(file) +
                                 " " + Quote(scratch.Path()));
  ASSERT_EQ(result.status, 0) << result.output;
  EXPECT_NE(result.output.find("605 games"), std::string::npos) << result.output;

  std::map<std::string, std::string> rows;  // id -> white player
  const std::string headers = ReadAll(scratch.Path() / "headers.xml");
  const std::regex row("<game id=\"([0-9]+)\" whiteplayer=\"([^\"]*)\"");
  for (std::sregex_iterator it(headers.begin(), headers.end(), row), end; it != end; ++it) {
    rows[(*it)[1]] = (*it)[2];
  }
  EXPECT_EQ(rows.size(), 605u);
  std::size_t games = 0;
  const std::regex game(
      "<game id=\"([0-9]+)\"><plies[^>]*>[^<]*</plies><comment>[^<]*?\\[White \"([^\"]*)\"\\]");
  for (const auto& entry : fs::directory_iterator(scratch.Path())) {
    if (entry.path().filename() == "headers.xml") continue;
    const std::string data = ReadAll(entry.path());
    for (std::sregex_iterator it(data.begin(), data.end(), game), end; it != end; ++it) {
      ++games;
      EXPECT_EQ(rows[(*it)[1]], (*it)[2]) << "game " << (*it)[1];
    }
  }
  EXPECT_EQ(games, 605u);
}

}  // namespace
