// Every file of the shared PGN corpus converts with exit status 0 into XML that
// xmllint accepts.

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <string>

#include "cli/command.h"

namespace fs = std::filesystem;
using testing_support::Quote;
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

}  // namespace
