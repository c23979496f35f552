#include "convert/pgnfile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/command.h"

namespace {

TEST(PgnFile, LinesAreJoinedWithCrLf) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"a", "a\r\n"},
      {"a\nb\n", "a\r\nb\r\n"},
      {"a\r\nb", "a\r\nb\r\n"},
      {"a\rb\r", "a\r\nb\r\n"},
      {"a\n\r\nb\r\r\n", "a\r\n\r\nb\r\n\r\n"},
      {"\r", "\r\n"},
      {std::string("n\0ul", 4), std::string("n\0ul\r\n", 6)},
  };
  for (const Case& c : cases) {
    // Every split into two chunks gives the same text, a CR LF across the cut included.
    for (std::size_t cut = 0; cut <= c.bytes.size(); ++cut) {
      quorvel::PgnLineJoiner joiner(c.bytes.size());
      joiner.Append(std::string_view(c.bytes).substr(0, cut));
      joiner.Append(std::string_view(c.bytes).substr(cut));
      EXPECT_EQ(joiner.Finish(), c.text) << "cut at " << cut;
    }
  }
}

TEST(PgnFile, ReadsAFileOrSaysWhyNot) {
  testing_support::ScratchFolder scratch;
  const auto file = scratch.Path() / "games.pgn";
  testing_support::WriteAll(file, "[Event \"A\"]\n\n1. e4 *");
  std::string text;
  std::string error;
  ASSERT_TRUE(quorvel::ReadPgnFile(file, text, error));
  EXPECT_EQ(text, "[Event \"A\"]\r\n\r\n1. e4 *\r\n");

  EXPECT_FALSE(quorvel::ReadPgnFile(scratch.Path() / "none.pgn", text, error));
  EXPECT_EQ(error, "No such file or directory");
}

// A large file is read in parts on several threads: the same text, whatever
// line breaks meet at the parts' edges.
TEST(PgnFile, ReadOnSeveralThreadsGivesTheSameText) {
  testing_support::ScratchFolder scratch;
  const auto file = scratch.Path() / "games.pgn";
  const char* const lines[] = {"[Event \"A\"]\n", "1. e4 e5\r\n", "\r", "{c}\r\r\n", "\n", "x\r"};
  std::string bytes;
  for (unsigned n = 1; bytes.size() < (std::size_t{13} << 20); n = n * 1103515245 + 12345) {
    bytes += lines[(n >> 16) % 6];
  }
  testing_support::WriteAll(file, bytes + "1-0\r");
  std::string whole;
  std::string error;
  ASSERT_TRUE(quorvel::ReadPgnFile(file, whole, error, 1)) << error;
  for (const int threads : {2, 3, 7}) {
    std::string text;
    ASSERT_TRUE(quorvel::ReadPgnFile(file, text, error, threads)) << error;
    EXPECT_TRUE(text == whole) << threads << " threads";
  }
  quorvel::PgnLineJoiner joiner;
  joiner.Append(bytes + "1-0\r");
  EXPECT_TRUE(joiner.Finish() == whole);
}

}  // namespace
