#include "convert/pgnfile.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cli/command.h"
#include "pgn/xmltext.h"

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

// ReadOnSeveralThreadsGivesTheSameText for one file's bytes and three endings.
void ReadsAlikeOnAnyThreads(const std::filesystem::path& file, const std::string& bytes) {
  for (const std::string ending : {"{\xc3\xa9}1-0\r", "{\xe9}1-0", "1-0\r\n"}) {
    testing_support::WriteAll(file, bytes + ending);
    std::string whole;
    std::string error;
    ASSERT_TRUE(quorvel::ReadPgnFile(file, whole, error)) << error;
    quorvel::PgnLineJoiner joiner;
    joiner.Append(bytes + ending);
    EXPECT_TRUE(joiner.Finish() == whole);
    for (const int threads : {1, 2, 3, 7}) {
      TPGNText text;
      ASSERT_TRUE(quorvel::ReadPgnFile(file, text, error, threads)) << error;
      EXPECT_TRUE(text.View() == whole) << threads << " threads";
      EXPECT_EQ(text.Utf8(), std::optional<bool>(IsValidUtf8(whole)));
    }
  }
}

// A large file is read in parts on several threads: the same text, whatever
// line breaks meet at the parts' edges or end the file, and whether it is UTF-8;
// with lines as long as usual, and with so many short ones that a part grows
// beyond its room (and is read again on one thread).
TEST(PgnFile, ReadOnSeveralThreadsGivesTheSameText) {
  testing_support::ScratchFolder scratch;
  const auto file = scratch.Path() / "games.pgn";
  const char* const usual[] = {"[Event \"A\"]\n",
                               "1. e4 e5 2. Nf3 Nc6 3. Bb5 a6\r\n",
                               "\r",
                               "{a comment}\r\r\n",
                               "\n",
                               "4. Ba4 Nf6 5. O-O Be7 6. Re1 b5\r"};
  const char* const short_[] = {"[Event \"A\"]\n", "1. e4 e5\r\n", "\r", "{c}\r\r\n", "\n", "x\r"};
  for (const auto* lines : {usual, short_}) {
    std::string bytes;
    for (unsigned n = 1; bytes.size() < (std::size_t{13} << 20); n = n * 1103515245 + 12345) {
      bytes += lines[(n >> 16) % 6];
    }
    ReadsAlikeOnAnyThreads(file, bytes);
  }
}

// One thread reads in chunks of 1 MiB and judges UTF-8 as it goes: a sequence
// cut by a chunk's edge is judged whole.
TEST(PgnFile, Utf8IsJudgedAcrossChunkEdges) {
  testing_support::ScratchFolder scratch;
  const auto file = scratch.Path() / "games.pgn";
  const std::size_t edge = std::size_t{1} << 20;
  for (const std::string sequence : {"\xc3\xa9", "\xe2\x82\xac", "\xc3x", "\xe2\x82x"}) {
    for (std::size_t before = 1; before < sequence.size(); ++before) {
      std::string bytes(edge - before, 'a');
      for (std::size_t i = 80; i < bytes.size(); i += 81) bytes[i] = '\n';
      bytes += sequence + "\n1-0";
      testing_support::WriteAll(file, bytes);
      TPGNText text;
      std::string error;
      ASSERT_TRUE(quorvel::ReadPgnFile(file, text, error, 1)) << error;
      quorvel::PgnLineJoiner joiner;
      joiner.Append(bytes);
      const std::string whole = joiner.Finish();
      EXPECT_TRUE(text.View() == whole);
      EXPECT_EQ(text.Utf8(), std::optional<bool>(IsValidUtf8(whole))) << before;
    }
  }
}

// A file whose name is given to another file again and again while it is read
// in parts (as a program writing a new file and renaming it over the old one
// does) is read as one of the two, never as parts of both.
TEST(PgnFile, AFileReplacedWhileItIsReadIsReadWhole) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows does not let a file that is open be replaced";
#endif
  testing_support::ScratchFolder scratch;
  const auto file = scratch.Path() / "games.pgn";
  std::string versions[2];
  std::string joined[2];
  for (int v = 0; v < 2; ++v) {
    const std::string line = "[Event \"" + std::string(1, static_cast<char>('A' + v)) + "\"]\n";
    while (versions[v].size() < (std::size_t{12} << 20)) versions[v] += line;
    quorvel::PgnLineJoiner joiner;
    joiner.Append(versions[v]);
    joined[v] = joiner.Finish();
    testing_support::WriteAll(scratch.Path() / ("v" + std::to_string(v)), versions[v]);
  }
  std::filesystem::copy_file(scratch.Path() / "v0", file);
  std::atomic<bool> done{false};
  std::thread renamer([&] {
    for (int v = 1; !done; v = 1 - v) {
      std::filesystem::copy_file(scratch.Path() / ("v" + std::to_string(v)),
                                 scratch.Path() / "next",
                                 std::filesystem::copy_options::overwrite_existing);
      std::filesystem::rename(scratch.Path() / "next", file);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  int mixed = 0;
  for (int run = 0; run < 20; ++run) {
    TPGNText text;
    std::string error;
    ASSERT_TRUE(quorvel::ReadPgnFile(file, text, error, 4)) << error;
    if (text.View() != joined[0] && text.View() != joined[1]) ++mixed;
  }
  done = true;
  renamer.join();
  EXPECT_EQ(mixed, 0);
}

}  // namespace
