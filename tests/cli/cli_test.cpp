// quorvel-convert as a user runs it.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli/command.h"
#include "pgn/cataloguepages.h"

namespace fs = std::filesystem;
using testing_support::Quote;
using testing_support::ReadAll;
using testing_support::RunCommand;
using testing_support::ScratchFolder;
using testing_support::WriteAll;

namespace {

// Path of the converter binary under test; each test joins it with its arguments into one shell
// command line for RunCommand.
const std::string kConvert = std::string(QUORVEL_BIN_DIR) + "/quorvel-convert";
const fs::path kFixtures = QUORVEL_FIXTURES_DIR;

// Returns the bare names of the folder's direct entries, sorted because directory_iterator yields
// them in no set order, so results can be compared with literal vectors; it throws if the folder
// is missing.
std::vector<std::string> Listing(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Each argument line below must give exit status 2 and print the usage text: no arguments, one or
// three positionals, a zero or non-numeric --games-per-file, an unknown option, --jobs 0, the
// --jobs=x form, and a trailing --jobs with no value. --help alone must exit 0.
TEST(ConvertCommand, UsageErrorsExitWithTwo) {
  for (const std::string args :
       {"", "only-one.pgn", "a b c", "--games-per-file 0 a.pgn out", "--games-per-file x a.pgn out",
        "--bogus a.pgn out", "--jobs 0 a.pgn out", "--jobs=x a.pgn out", "a.pgn out --jobs"}) {
    SCOPED_TRACE(args);
    // RunCommand merges standard error into output, so the usage text is found whichever stream
    // carries it.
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
  // One path that does not exist and one that is a directory; each message must end with the
  // matching system reason text.
  for (const Case& c : {Case{scratch.Path() / "missing.pgn", "No such file or directory"},
                        Case{scratch.Path(), "Is a directory"}}) {
    const auto result = RunCommand(kConvert + " " + Quote(c.input) + " " + Quote(out));
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.output.find("cannot read " + c.input.string() + ": " + c.reason),
              std::string::npos)
        << result.output;
    // A failed read must not even create the output folder.
    EXPECT_FALSE(fs::exists(out));
  }
}

// Under a 100 MB address-space limit: a file larger than the limit fails while
// being read, a smaller one of 4 million tag-only games while being split.
TEST(ConvertCommand, InputTooLargeForMemoryFailsCleanly) {
  ScratchFolder scratch;
  const fs::path out = scratch.Path() / "out";
  fs::create_directories(out);
  // A sentinel file from an earlier run; after each failure the folder must still hold only it,
  // untouched and with nothing added.
  WriteAll(out / "gamedata7.xml", "earlier");
  struct Case {
    const char* name;
    std::string unit;
    std::size_t bytes;
  };
  const std::string game = "[Event \"Big\"]\r\n\r\n1. e4 e5 2. Nf3 Nc6 3. Bb5 a6 *\r\n\r\n";
  // The first case writes 150 MiB, above the 100 MiB limit. The second writes 40 MiB of a 9-byte
  // game: a block of 116,509 units (1,048,581 bytes), written 40 times, gives about 4.66 million
  // games.
  for (const Case& c : {Case{"larger than the limit", game, 150u << 20},
                        Case{"too many games", "[E \"\"]\n*\n", 40u << 20}}) {
    SCOPED_TRACE(c.name);
    const fs::path input = scratch.Path() / "big.pgn";
    {
      std::string block;
      while (block.size() < (1u << 20)) block += c.unit;
      // The inner scope closes this stream, so the file is complete on disk before the converter
      // reads it.
      std::ofstream file(input, std::ios::binary);
      for (std::size_t written = 0; written < c.bytes; written += block.size()) file << block;
    }
    // ulimit -v counts KiB, so 102400 is 100 MiB; exec then replaces bash with the converter,
    // whose path arrives as $0 and its arguments as $@, so the limit applies to the converter
    // itself.
    const auto result =
        RunCommand("bash -c 'ulimit -v 102400; exec \"$0\" \"$@\"' " + Quote(kConvert) +
                   " --jobs 2 " + Quote(input) + " " + Quote(out));
    EXPECT_EQ(result.status, 1) << result.output;
    EXPECT_NE(result.output.find(input.string() + ": too large for the available memory"),
              std::string::npos)
        << result.output;
    EXPECT_EQ(Listing(out), std::vector<std::string>{"gamedata7.xml"});
  }
}

// The output path lies under a regular file, so it cannot be created; the error must name that
// file, and the file's contents must stay unchanged.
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

// A folder that does not exist yet is made beside it and renamed into place
// whole: afterwards its parent holds it and nothing else.
TEST(ConvertCommand, ANewFolderAppearsWhole) {
  ScratchFolder scratch;
  // The second spelling ends in a slash, to check that a trailing separator still yields a folder
  // named games.
  for (const std::string written : {"a/b/games", "c/games/"}) {
    SCOPED_TRACE(written);
    // Cuts the path just after "games" (its 5 characters), e.g. "c/games/" becomes "c/games", so
    // parent_path() is "c" and not the games folder itself.
    const fs::path out = scratch.Path() / written.substr(0, written.find("games") + 5);
    const auto result = RunCommand(kConvert + " " + Quote(kFixtures / "awkward.pgn") + " " +
                                   Quote(scratch.Path() / written));
    ASSERT_EQ(result.status, 0) << result.output;
    // The parent must hold only the finished folder, with no staging sibling left behind.
    EXPECT_EQ(Listing(out.parent_path()), std::vector<std::string>{"games"});
    // The catalogue, its pages and search shards, and the game data.
    std::vector<std::string> listing = Listing(out);
    // Search shard names are dropped so that the remaining names can be compared exactly.
    listing.erase(std::remove_if(listing.begin(), listing.end(),
                                 [](const std::string& name) { return IsSearchShardName(name); }),
                  listing.end());
    EXPECT_EQ(listing, (std::vector<std::string>{"catalogue.xml", "catalogue0.xml", "events.xml",
                                                 "gamedata0.xml", "headers.xml"}));
  }
}

TEST(ConvertCommand, WritesTheCatalogueAndReplacesAnEarlierConversion) {
  ScratchFolder scratch;
  const fs::path out = scratch.Path() / "out";
  fs::create_directories(out);
  // gamedata99.xml has a name the conversion writes and must be removed; notes.txt does not and
  // must survive.
  WriteAll(out / "gamedata99.xml", "stale");
  WriteAll(out / "notes.txt", "mine");

  const auto result = RunCommand(kConvert + " --games-per-file 7 " +
                                 Quote(kFixtures / "awkward.pgn") + " " + Quote(out));
  ASSERT_EQ(result.status, 0) << result.output;
  EXPECT_NE(result.output.find("3 games, "), std::string::npos) << result.output;
  const std::string headers = ReadAll(out / "headers.xml");
  // rfind at position 0 is a starts-with check: the XML declaration, then the root element
  // carrying the games-per-file value.
  EXPECT_EQ(headers.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
                          "<chessgames gamesperfile=\"7\">",
                          0),
            0u);
  // The Event tag's ampersand and angle brackets must come out as entities.
  EXPECT_NE(headers.find("event=\"Club &amp; Co &lt;Open&gt;\""), std::string::npos);
  EXPECT_FALSE(fs::exists(out / "gamedata99.xml"));
  EXPECT_EQ(ReadAll(out / "notes.txt"), "mine");
  // No entry whose name begins with ".quorvel" may remain after a successful run.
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
  // Both fixtures must yield identical catalogue bytes, with the player name in the encoded form
  // expected here.
  EXPECT_NE(headers[0].find("whiteplayer=\"Polg\xC3\xA1r, Judit\""), std::string::npos);
}

// A move that cannot be played and a token that cannot be read are told: a
// summary and the cases on standard error, every case in the --report file,
// for one job and several alike; the conversion itself still succeeds.
TEST(ConvertCommand, ReportsWhatCouldNotBeRead) {
  ScratchFolder scratch;
  const fs::path pgn = scratch.Path() / "games.pgn";
  std::string text;
  // Appends one game with the given White player and movetext; Black is always Jones.
  const auto game = [&text](const std::string& white, const std::string& moves) {
    text += "[Event \"e\"]\n[White \"" + white + "\"]\n[Black \"Jones\"]\n\n" + moves + "\n\n";
  };
  game("Clean", "1. e4 e5 2. Nf3 *");
  game("Smith", "1. e4 e5 2. Nf3 Nc6 3. Bc4 Nf6 4. d3 d6 5. Qxh7 Nxe4 *");  // the queen is blocked
  game("Clean", "1. d4 d5 *");
  game("Brown", "1. d4 d5 2. c4 P 3. Nc3 *");
  // Games 5 to 10 open with 1. Ke3, which cannot be played from the starting position. With Smith
  // and Brown that makes 8 of the 10 games with unread moves.
  for (int i = 0; i < 6; ++i) game("Many", "1. Ke3 *");
  WriteAll(pgn, text);
  for (const std::string jobs : {"1", "3"}) {
    SCOPED_TRACE("jobs " + jobs);
    const fs::path out = scratch.Path() / ("out" + jobs);
    const fs::path report = scratch.Path() / ("report" + jobs + ".tsv");
    // One game per file, so 10 games make 10 game data files.
    const auto result = RunCommand(kConvert + " --games-per-file 1 --jobs " + jobs + " --report " +
                                   Quote(report) + " " + Quote(pgn) + " " + Quote(out));
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find("10 games, 10 files"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("8 games with moves that could not be read"), std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find("game 2 (Smith - Jones), move 5. Qxh7: the move cannot be played"),
              std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find("game 4 (Brown - Jones), move 2... P: not a move"),
              std::string::npos)
        << result.output;
    const std::string table = ReadAll(report);
    EXPECT_EQ(table.rfind("game\twhite\tblack\tmove\ttoken\treason\n", 0), 0u);
    EXPECT_NE(table.find("2\tSmith\tJones\t5.\tQxh7\tthe move cannot be played"), std::string::npos)
        << table;
    EXPECT_NE(table.find("10\tMany\tJones\t1.\tKe3\t"), std::string::npos) << table;
    // One header line plus one row for each of the 8 games gives 9 newlines.
    EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 9) << table;
    // The unread rest stays with the game, as a comment after the last move read.
    EXPECT_NE(ReadAll(out / "gamedata3.xml").find("<comment>P 3. Nc3 *"), std::string::npos);
  }
  // The report must not depend on the number of jobs, not even in its row order.
  EXPECT_EQ(ReadAll(scratch.Path() / "report1.tsv"), ReadAll(scratch.Path() / "report3.tsv"));
  // An update tells the same of the games it converts (here, all of them).
  const fs::path updated = scratch.Path() / "update.tsv";
  // --update into a folder that does not exist yet converts every game, so its report must equal
  // the full conversion's report.
  const auto update =
      RunCommand(kConvert + " --update --games-per-file 1 --report " + Quote(updated) + " " +
                 Quote(pgn) + " " + Quote(scratch.Path() / "updated"));
  ASSERT_EQ(update.status, 0) << update.output;
  EXPECT_NE(update.output.find("8 games with moves that could not be read"), std::string::npos)
      << update.output;
  EXPECT_EQ(ReadAll(updated), ReadAll(scratch.Path() / "report1.tsv"));
}

}  // namespace
