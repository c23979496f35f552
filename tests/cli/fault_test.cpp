// quorvel-convert and --update against what users' disks and files do: a
// full disk, two conversions into one folder, a file rewritten while it is
// read, an input without games, inputs that are not files. Whatever happens,
// the games folder holds either what it held before or a whole conversion.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "cli/command.h"
#include "convert/games_folder.h"

namespace fs = std::filesystem;
using testing_support::CommandResult;
using testing_support::Quote;
using testing_support::ReadAll;
using testing_support::RunCommand;
using testing_support::ScratchFolder;
using testing_support::WriteAll;

namespace {

const std::string kConvert = std::string(QUORVEL_BIN_DIR) + "/quorvel-convert";

// Every file under the folder, by relative name, with its bytes.
using Snapshot = std::map<std::string, std::string>;

Snapshot Take(const fs::path& folder, bool withState = true) {
  Snapshot files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    const std::string name = fs::relative(entry.path(), folder).string();
    if (!withState && name == quorvel::kUpdateStateFile) continue;
    files[name] = ReadAll(entry.path());
  }
  return files;
}

// A PGN text of `games` games in events of 10, each a few moves long.
std::string Games(int games, const std::string& event = "Club") {
  std::string text;
  for (int i = 0; i < games; ++i) {
    text += "[Event \"" + event + " " + std::to_string(i / 10) + "\"]\n[Round \"" +
            std::to_string(i % 10 + 1) + "\"]\n[White \"W" + std::to_string(i) +
            "\"]\n[Black \"B\"]\n[Result \"1-0\"]\n\n"
            "1. e4 e5 2. Nf3 Nc6 3. Bb5 a6 {A comment long enough to take some room} 4. Ba4 "
            "Nf6 5. O-O Be7 6. Re1 b5 7. Bb3 d6 1-0\n\n";
  }
  return text;
}

CommandResult Convert(const fs::path& input, const fs::path& out, const std::string& options = "") {
  return RunCommand(kConvert + " " + options + " " + Quote(input) + " " + Quote(out));
}

// What a conversion of the text leaves in a fresh folder, without the state.
Snapshot Reference(const ScratchFolder& scratch, const std::string& text, const std::string& name) {
  const fs::path input = scratch.Path() / (name + ".pgn");
  WriteAll(input, text);
  const fs::path out = scratch.Path() / ("reference-" + name);
  EXPECT_EQ(Convert(input, out).status, 0);
  return Take(out, false);
}

// A small tmpfs of its own for the test, unmounted at the end; empty Path()
// when this process may not mount one (not root).
class SmallDisk {
 public:
  SmallDisk(const fs::path& at, const char* size) : path_(at) {
    fs::create_directories(at);
    const std::string options = std::string("size=") + size;
    if (geteuid() != 0 || mount("tmpfs", at.c_str(), "tmpfs", 0, options.c_str()) != 0) {
      path_.clear();
    }
  }
  ~SmallDisk() {
    if (!path_.empty()) umount2(path_.c_str(), MNT_DETACH);
  }
  const fs::path& Path() const { return path_; }

 private:
  fs::path path_;
};

// On a disk that fills up part way through each step of a conversion (game
// files, catalogue, state, the switch), plain and --update: every run either
// succeeds with the whole new conversion or fails naming the full disk with
// the folder byte for byte as before.
TEST(ConvertFaults, AFullDiskLeavesTheFolderAsItWasOrWhole) {
  ScratchFolder scratch;
  SmallDisk disk(scratch.Path() / "disk", "224k");
  if (disk.Path().empty()) GTEST_SKIP() << "needs root to mount a small tmpfs";
  for (const std::string mode : {"", "--update"}) {
    SCOPED_TRACE("mode " + mode);
    const fs::path out = disk.Path() / ("games" + std::to_string(mode.size()));
    const fs::path input = scratch.Path() / "input.pgn";
    WriteAll(input, Games(12));
    ASSERT_EQ(Convert(input, out, mode).status, 0);
    int failed = 0, succeeded = 0;
    for (int games = 20; games <= 140; games += 3) {
      SCOPED_TRACE(std::to_string(games) + " games");
      const std::string text = Games(games, games % 2 == 0 ? "Even" : "Odd");
      const Snapshot expected = Reference(scratch, text, std::to_string(games));
      WriteAll(input, text);
      const Snapshot before = Take(out);
      const auto result = Convert(input, out, mode);
      if (result.status == 0) {
        ++succeeded;
        EXPECT_EQ(Take(out, false), expected);
      } else {
        ++failed;
        EXPECT_EQ(result.status, 1) << result.output;
        EXPECT_NE(result.output.find("No space left on device"), std::string::npos)
            << result.output;
        EXPECT_EQ(Take(out), before);
      }
    }
    EXPECT_GT(failed, 3);
    EXPECT_GT(succeeded, 3);
  }
}

// Two conversions of different files (different games per file) into one
// folder at the same moment: the second waits for the first; the folder ends
// as one whole conversion, never a catalogue of one with game files of the other.
TEST(ConvertFaults, TwoConversionsIntoOneFolderLeaveOneWhole) {
  ScratchFolder scratch;
  const std::string texts[2] = {Games(30, "Small"), Games(400, "Large")};
  const Snapshot references[2] = {Reference(scratch, texts[0], "a"),
                                  Reference(scratch, texts[1], "b")};
  const fs::path out = scratch.Path() / "out";
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    CommandResult results[2];
    std::thread other(
        [&] { results[1] = Convert(scratch.Path() / "b.pgn", out, round % 2 ? "--update" : ""); });
    results[0] = Convert(scratch.Path() / "a.pgn", out, round % 3 ? "" : "--update");
    other.join();
    EXPECT_EQ(results[0].status, 0) << results[0].output;
    EXPECT_EQ(results[1].status, 0) << results[1].output;
    const Snapshot now = Take(out, false);
    EXPECT_TRUE(now == references[0] || now == references[1]);
  }
}

// A writer keeps rewriting the file in place (truncating it, then writing the
// other version) while it is converted again and again: each run converts one
// whole version, or fails saying why, and leaves the folder whole.
TEST(ConvertFaults, AFileRewrittenInPlaceIsNeverConvertedHalf) {
  ScratchFolder scratch;
  const std::string texts[2] = {Games(1500, "First"), Games(1800, "Second")};
  const Snapshot references[2] = {Reference(scratch, texts[0], "a"),
                                  Reference(scratch, texts[1], "b")};
  const fs::path input = scratch.Path() / "live.pgn";
  WriteAll(input, texts[0]);
  const fs::path out = scratch.Path() / "out";
  ASSERT_EQ(Convert(input, out).status, 0);

  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int i = 1; !done; ++i) {
      const int fd = open(input.c_str(), O_WRONLY | O_TRUNC);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      const std::string& text = texts[i % 2];
      for (std::size_t at = 0; at < text.size(); at += 65536) {  // as editors write: in pieces
        ASSERT_GT(write(fd, text.data() + at, std::min<std::size_t>(65536, text.size() - at)), 0);
      }
      close(fd);
      std::this_thread::sleep_for(std::chrono::milliseconds(i % 7));
    }
  });
  int whole = 0, refused = 0;
  for (int run = 0; run < 30; ++run) {
    const auto result = Convert(input, out, run % 2 ? "--update --jobs 1" : "--jobs 1");
    const Snapshot now = Take(out, false);
    EXPECT_TRUE(now == references[0] || now == references[1]) << result.output;
    if (result.status == 0) {
      ++whole;
    } else {
      ++refused;
      const bool changed = result.output.find("changed while it was read") != std::string::npos;
      const bool empty = result.output.find("no games found") != std::string::npos;
      EXPECT_TRUE(changed || empty) << result.output;
    }
  }
  done = true;
  writer.join();
  EXPECT_GT(refused, 0) << "the writer never met a conversion";
  std::printf("%d whole conversions, %d refused\n", whole, refused);
}

// An input without games over a folder that holds games: exit 1, nothing
// changed; --allow-empty replaces them.
TEST(ConvertFaults, NoGamesNeverReplaceGames) {
  ScratchFolder scratch;
  const fs::path input = scratch.Path() / "input.pgn";
  for (const std::string mode : {"", "--update"}) {
    for (const std::string& text : {std::string(), std::string(" \r\n\t\r\n\r\n"),
                                    std::string("just some words, no games\n")}) {
      SCOPED_TRACE("mode " + mode + ", text '" + text + "'");
      const fs::path out = scratch.Path() / "out";
      fs::remove_all(out);
      WriteAll(input, Games(7));
      ASSERT_EQ(Convert(input, out, mode).status, 0);
      const Snapshot before = Take(out);
      WriteAll(input, text);
      const auto result = Convert(input, out, mode);
      EXPECT_EQ(result.status, 1);
      EXPECT_NE(result.output.find("no games found; the games already in " + out.string() +
                                   " are kept (--allow-empty replaces them)"),
                std::string::npos)
          << result.output;
      EXPECT_EQ(Take(out), before);

      ASSERT_EQ(Convert(input, out, mode + " --allow-empty").status, 0);
      EXPECT_FALSE(quorvel::FolderHoldsGames(out));
      EXPECT_TRUE(fs::exists(out / "headers.xml"));
    }
  }
}

// A pipe without a writer, a device that never ends: refused at once, never
// waited for or read until memory runs out. Too many jobs are clamped.
TEST(ConvertFaults, InputsThatAreNotFilesAreRefusedAndJobsBounded) {
  ScratchFolder scratch;
  const fs::path fifo = scratch.Path() / "pipe.pgn";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const fs::path& input : {fifo, fs::path("/dev/zero")}) {
    for (const std::string mode : {"", "--update"}) {
      SCOPED_TRACE(input.string() + " " + mode);
      const auto result = RunCommand("timeout 20 " + kConvert + " " + mode + " " + Quote(input) +
                                     " " + Quote(scratch.Path() / "out"));
      EXPECT_EQ(result.status, 1) << result.output;
      EXPECT_NE(result.output.find("cannot read " + input.string() + ": not a regular file"),
                std::string::npos)
          << result.output;
    }
  }
  const fs::path input = scratch.Path() / "games.pgn";
  WriteAll(input, Games(3));
  const auto result = Convert(input, scratch.Path() / "many", "--jobs 10000");
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_NE(result.output.find("--jobs 10000 is more than"), std::string::npos) << result.output;
}

}  // namespace
