// Updating a games folder after the PGN file changed: the folder must equal a
// full conversion of the new text after every step, and only the game data
// files whose games changed are written.

#include "convert/incremental.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>

#include "cli/command.h"
#include "convert/conversion.h"

namespace fs = std::filesystem;
using testing_support::ReadAll;
using testing_support::ScratchFolder;

namespace {

// Every file of a folder but the update's state, by name.
std::map<std::string, std::string> Contents(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name != quorvel::kUpdateStateFile) files[name] = ReadAll(entry.path());
  }
  return files;
}

std::map<std::string, std::string> FullConversion(const std::string& text, int gamesPerFile = 0) {
  ScratchFolder out;
  quorvel::Conversion conversion;
  conversion.LoadText(text);
  std::string error;
  EXPECT_TRUE(conversion.Start(out.Path(), gamesPerFile, error)) << error;
  while (!conversion.Finished()) {
    EXPECT_TRUE(conversion.ConvertSlice(std::chrono::milliseconds(100), error)) << error;
  }
  return Contents(out.Path());
}

// One board's game of a live event: `moves` moves played so far.
std::string Game(int round, int board, int moves, bool finished, const std::string& white = "") {
  static const char* kMoves[] = {"e4",  "e5",  "Nf3", "Nc6", "Bb5", "a6", "Ba4", "Nf6",
                                 "O-O", "Be7", "Re1", "b5",  "Bb3", "d6", "c3",  "O-O"};
  const std::string result = finished ? (board % 2 ? "1-0" : "1/2-1/2") : "*";
  std::string text =
      "[Event \"Live Open\"]\r\n[Round \"" + std::to_string(round) + "\"]\r\n[White \"" +
      (white.empty() ? "Player " + std::to_string(board) : white) + "\"]\r\n[Black \"Opponent " +
      std::to_string(board) + "\"]\r\n[Result \"" + result + "\"]\r\n\r\n";
  for (int ply = 0; ply < moves * 2 && ply < 16; ++ply) {
    if (ply % 2 == 0) text += std::to_string(ply / 2 + 1) + ". ";
    text += std::string(kMoves[ply]) + " ";
  }
  return text + result + "\r\n\r\n";
}

std::string Event(int rounds, int boards, int movesInLastRound, bool lastFinished) {
  std::string text;
  for (int round = 1; round <= rounds; ++round) {
    for (int board = 1; board <= boards; ++board) {
      const bool last = round == rounds;
      text += Game(round, board, last ? movesInLastRound : 8, !last || lastFinished);
    }
  }
  return text;
}

quorvel::UpdateResult Update(const std::string& text, const fs::path& folder, int perFile = 0) {
  quorvel::UpdateResult result;
  std::string error;
  EXPECT_TRUE(quorvel::UpdateGamesFolder(text, folder, perFile, result, error)) << error;
  return result;
}

std::vector<std::string> Names(std::initializer_list<const char*> names) {
  return {names.begin(), names.end()};
}

}  // namespace

// A simulated event: boards gain moves, rounds start and end. After every step
// the folder equals a fresh full conversion, and only the files of the boards
// that moved are written.
TEST(IncrementalConversion, FollowsAnEventStepByStep) {
  ScratchFolder site;
  constexpr int kBoards = 8;
  int steps = 0;
  for (int round = 1; round <= 3; ++round) {
    for (int moves = 0; moves <= 8; moves += 2) {
      const std::string text = Event(round, kBoards, moves, moves == 8);
      const auto result = Update(text, site.Path(), 5);
      ASSERT_EQ(Contents(site.Path()), FullConversion(text, 5))
          << "round " << round << ", moves " << moves;
      EXPECT_EQ(result.full, steps == 0);
      if (steps > 0 && moves > 0) {
        // Boards 1-8 of the round move: the files holding those 8 games.
        const int first = (round - 1) * kBoards / 5;
        const int last = (round * kBoards - 1) / 5;
        EXPECT_EQ(static_cast<int>(result.written.size()), last - first + 2);
      }
      EXPECT_EQ(result.written.back(), "headers.xml");
      ++steps;
    }
  }
}

TEST(IncrementalConversion, NothingChangedWritesOnlyTheCatalogue) {
  ScratchFolder site;
  const std::string text = Event(2, 8, 4, false);
  Update(text, site.Path());
  EXPECT_EQ(Update(text, site.Path()).written, Names({"headers.xml"}));
}

TEST(IncrementalConversion, RewritesEverythingWhenItCannotTrustTheFolder) {
  const std::string before = Event(1, 8, 4, false);
  const std::string after = Event(1, 8, 6, false);
  struct Case {
    const char* name;
    std::string text;
    int perFileAfter;
    std::function<void(const fs::path&)> meddle;
    bool full;
    std::vector<std::string> written;
  };
  const std::vector<Case> cases = {
      {"games per file changes", after, 3, nullptr, true, {}},
      {"state file missing",
       after,
       5,
       [](const fs::path& f) { fs::remove(f / quorvel::kUpdateStateFile); },
       true,
       {}},
      {"state file garbled",
       after,
       5,
       [](const fs::path& f) { testing_support::WriteAll(f / quorvel::kUpdateStateFile, "x"); },
       true,
       {}},
      {"encoding changes (a Latin-1 name joins)",
       before + Game(2, 1, 1, false, "M\xfcller"),
       5,
       nullptr,
       true,
       {}},
      {"unchanged file edited by hand", before, 5,
       [](const fs::path& f) { testing_support::WriteAll(f / "gamedata0.xml", "<gamedata>"); },
       false, Names({"gamedata0.xml", "headers.xml"})},
      {"unchanged file deleted", before, 5,
       [](const fs::path& f) { fs::remove(f / "gamedata1.xml"); }, false,
       Names({"gamedata1.xml", "headers.xml"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder site;
    Update(before, site.Path(), 5);
    if (c.meddle) c.meddle(site.Path());
    const auto result = Update(c.text, site.Path(), c.perFileAfter);
    EXPECT_EQ(result.full, c.full);
    if (!c.written.empty()) {
      EXPECT_EQ(result.written, c.written);
    }
    EXPECT_EQ(Contents(site.Path()), FullConversion(c.text, c.perFileAfter));
  }
}

TEST(IncrementalConversion, RemovesGameFilesOfGamesThatWentAway) {
  ScratchFolder site;
  Update(Event(3, 8, 8, true), site.Path(), 5);  // 24 games: 5 files
  testing_support::WriteAll(site.Path() / "notes.txt", "kept");
  const std::string shorter = Event(1, 8, 8, true);  // 8 games: 2 files
  const auto result = Update(shorter, site.Path(), 5);
  EXPECT_EQ(result.removed, Names({"gamedata2.xml", "gamedata3.xml", "gamedata4.xml"}));
  auto files = Contents(site.Path());
  EXPECT_EQ(files["notes.txt"], "kept");
  files.erase("notes.txt");
  EXPECT_EQ(files, FullConversion(shorter, 5));
}

TEST(IncrementalConversion, AFolderThatCannotBeWrittenFailsWithItsName) {
  ScratchFolder site;
  const fs::path blocked = site.Path() / "file";
  testing_support::WriteAll(blocked, "not a folder");
  quorvel::UpdateResult result;
  std::string error;
  EXPECT_FALSE(quorvel::UpdateGamesFolder(Event(1, 2, 1, false), blocked, 0, result, error));
  EXPECT_NE(error.find(blocked.string()), std::string::npos) << error;
}
