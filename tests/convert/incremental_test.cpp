// Updating a games folder after the PGN file changed: the folder must equal a
// full conversion of the new text after every step, and only the game data
// files whose games changed are written.

#include "convert/incremental.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>

#include "cli/command.h"
#include "convert/conversion.h"
#include "convert/pgnfile.h"
#include "pgn/cataloguepages.h"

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

std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
  return text;
}

std::vector<std::string> Names(std::initializer_list<const char*> names) {
  return {names.begin(), names.end()};
}

// The names an update wrote: game data files, the catalogue's files, and
// search shards.
struct Written {
  std::vector<std::string> gameData, catalogue, search;
};
Written SplitWritten(const quorvel::UpdateResult& result) {
  Written split;
  for (const std::string& name : result.written) {
    (quorvel::IsGameDataName(name) ? split.gameData
     : IsSearchShardName(name)     ? split.search
                                   : split.catalogue)
        .push_back(name);
  }
  return split;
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
      EXPECT_EQ(result.tail, steps > 0);  // every step only adds to the text
      const auto [gameData, catalogue, search] = SplitWritten(result);
      if (steps > 0 && moves > 0) {
        // Boards 1-8 of the round move: the files holding those 8 games.
        const int first = (round - 1) * kBoards / 5;
        const int last = (round * kBoards - 1) / 5;
        EXPECT_EQ(static_cast<int>(gameData.size()), last - first + 1);
        // The rows show results, not moves: the page changes when they are set.
        EXPECT_EQ(catalogue,
                  moves == 8 ? Names({"catalogue0.xml", "headers.xml"}) : Names({"headers.xml"}));
        EXPECT_EQ(search, Names({}));
      } else if (steps > 0) {
        // A round starts: games are appended, to the last page and the index.
        EXPECT_EQ(catalogue,
                  Names({"catalogue0.xml", "events.xml", "catalogue.xml", "headers.xml"}));
      }
      EXPECT_EQ(result.written.back(), "headers.xml");
      ++steps;
    }
  }
}

// A live archive of several pages: a game appended rewrites the last page,
// the events and the index; the pages before and the search index (which
// holds full pages only) stay as they are, and the folder is the full
// conversion's.
TEST(IncrementalConversion, AppendedGamesChangeTheLastPageAndTheIndexOnly) {
  ScratchFolder site;
  const std::string start = Event(75, 8, 8, true);  // 600 games: pages 0 to 2
  Update(start, site.Path());
  const auto before = Contents(site.Path());
  const std::string grown = start + Game(76, 1, 3, false);
  const auto result = Update(grown, site.Path());
  EXPECT_TRUE(result.tail);
  const Written written = SplitWritten(result);
  EXPECT_EQ(written.catalogue,
            Names({"catalogue2.xml", "events.xml", "catalogue.xml", "headers.xml"}));
  EXPECT_EQ(written.search, Names({}));
  const auto after = Contents(site.Path());
  EXPECT_EQ(after, FullConversion(grown));
  EXPECT_EQ(after.at("catalogue0.xml"), before.at("catalogue0.xml"));
  EXPECT_EQ(after.at("catalogue1.xml"), before.at("catalogue1.xml"));
  EXPECT_NE(after.at("catalogue.xml").find("games=\"601\""), std::string::npos);

  // Games that go away take their pages with them, and with less than a
  // full page the search index goes.
  const auto shrunk = Update(Event(30, 8, 8, true), site.Path());
  EXPECT_EQ(shrunk.removed, Names({"catalogue1.xml", "catalogue2.xml", "search-li.xml",
                                   "search-op.xml", "search-pl.xml"}));
  EXPECT_EQ(Contents(site.Path()), FullConversion(Event(30, 8, 8, true)));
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
      {"state file claiming an absurd number of files",
       after,
       5,
       [](const fs::path& f) {
         const fs::path state = f / quorvel::kUpdateStateFile;
         testing_support::WriteAll(
             state, ReplaceAll(ReadAll(state), "\nfiles 2\n", "\nfiles 99999999999999\n"));
       },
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

namespace {

// The folder after updating from the file, against a full conversion of the
// file as the window reads it.
struct FileUpdate {
  ScratchFolder scratch;
  fs::path pgn = scratch.Path() / "games.pgn";
  fs::path site = scratch.Path() / "site";

  quorvel::UpdateResult Write(const std::string& bytes, int perFile = 0) {
    testing_support::WriteAll(pgn, bytes);
    quorvel::UpdateResult result;
    std::string error;
    EXPECT_TRUE(quorvel::UpdateGamesFolderFromFile(pgn, site, perFile, result, error)) << error;
    std::string text;
    EXPECT_TRUE(quorvel::ReadPgnFile(pgn, text, error)) << error;
    EXPECT_EQ(Contents(site), FullConversion(text, perFile));
    return result;
  }
};

std::string Lf(std::string text) {
  std::string out;
  for (const char c : text) {
    if (c != '\r') out += c;
  }
  return out;
}

// Every game after the first starting mid-line, after the one before it.
std::string MidLine(const std::string& text) {
  return ReplaceAll(text, "\r\n\r\n[Event", " [Event");
}

std::string Cr(const std::string& text) {
  return ReplaceAll(Lf(text), "\n", "\r");
}

// Ten games of the event "Early", then those of "Live Open".
std::string TwoEvents(int lateGames) {
  std::string text;
  for (int i = 1; i <= 10; ++i) text += Game(1, i, 4, true, "Early " + std::to_string(i));
  text = ReplaceAll(text, "Live Open", "Early");
  for (int i = 1; i <= lateGames; ++i) text += Game(2, i, 3, false);
  return text;
}

}  // namespace

// A grown file is read from the last game data file's first game on; the
// result is still the full conversion's.
TEST(IncrementalConversion, ReadsOnlyTheEndOfAGrownFile) {
  // 96 games, 5 to a file: the update resumes well after the first games.
  const std::string start = Event(12, 8, 4, false);
  struct Case {
    const char* name;
    std::string before;
    std::string after;
  };
  const std::string lastGameLonger =
      start.substr(0, start.size() - 5) + "5. c3 d6 *\r\n\r\n";  // before its "*"
  const std::vector<Case> cases = {
      {"moves appended to the last game", start, lastGameLonger},
      {"a game appended", start, start + Game(3, 1, 1, false)},
      {"games appended to a new file", start, start + Event(1, 8, 1, false)},
      {"the last round's results set", start, Event(12, 8, 4, true)},
      {"the last game removed", start + Game(3, 1, 1, false), start},
      {"a new event appended", start, start + "[Event \"Blitz\"]\r\n\r\n1. d4 *\r\n"},
      {"LF line ends, moves appended", Lf(start), Lf(lastGameLonger)},
      {"CR line ends, moves appended", Cr(start), Cr(lastGameLonger)},
      {"games starting mid-line", MidLine(start), MidLine(lastGameLonger)},
      {"games starting mid-line, LF line ends", Lf(MidLine(start)), Lf(MidLine(lastGameLonger))},
      {"the end without a line break", start + "[Event \"x\"] 1. e4",
       start + "[Event \"x\"] 1. e4 e5 *"},
      {"Windows-1252 before the resume point, UTF-8-like bytes after it",
       Game(1, 1, 2, true, "M\xfcller") + start,
       Game(1, 1, 2, true, "M\xfcller") + start + Game(13, 1, 1, false, "Jos\xc3\xa9")},
      {"an event of the last files gains a game", TwoEvents(86), TwoEvents(87)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FileUpdate update;
    update.Write(c.before, 5);
    const auto result = update.Write(c.after, 5);
    EXPECT_TRUE(result.tail);
    EXPECT_FALSE(result.full);
    const auto [gameData, catalogue, search] = SplitWritten(result);
    EXPECT_LE(gameData.size(), 3U);
    // At most its one page, events.xml, catalogue.xml and headers.xml.
    EXPECT_LE(catalogue.size(), 4U);
    EXPECT_EQ(catalogue.back(), "headers.xml");
  }
}

// Whatever makes the bytes before the resume point or the folder differ from
// what the state says sends the update through the whole text; the result is
// the full conversion's either way.
TEST(IncrementalConversion, TakesTheWholeTextWhenTheBeginningChanged) {
  const std::string start = Event(12, 8, 4, false);  // 96 games, resuming at game 66
  std::string earlierGameEdited = start;
  earlierGameEdited.replace(earlierGameEdited.find("Player 2"), 8, "Player X");
  std::string sameSize = start;
  std::reverse(sameSize.begin(),
               sameSize.begin() + static_cast<std::ptrdiff_t>(sameSize.find("[White")));
  struct Case {
    const char* name;
    std::string before;
    std::string after;
    int perFileAfter;
    std::function<void(const fs::path&)> meddle;
  };
  const std::vector<Case> cases = {
      {"an earlier game edited", start, earlierGameEdited, 5, nullptr},
      {"the file cut before the resume point", start, start.substr(0, start.size() / 3), 5,
       nullptr},
      {"other text of the same size", start, sameSize, 5, nullptr},
      {"the same text in other line ends", start, Lf(start), 5, nullptr},
      {"games per file changed", start, start + Game(4, 1, 1, false), 3, nullptr},
      {"the chosen games per file changes with the count", Event(31, 8, 8, true).substr(0),
       Event(31, 8, 8, true) + Game(32, 1, 1, false) + Game(32, 2, 1, false), 0, nullptr},
      {"a game joins an event whose catalogue part was kept", TwoEvents(86),
       TwoEvents(86) + ReplaceAll(Game(1, 11, 1, false), "Live Open", "early"), 5, nullptr},
      {"headers.xml touched", start, start + Game(4, 1, 1, false), 5,
       [](const fs::path& site) {
         fs::last_write_time(site / "headers.xml",
                             fs::last_write_time(site / "headers.xml") - std::chrono::hours(1));
       }},
      {"an early game data file deleted", start, start + Game(4, 1, 1, false), 5,
       [](const fs::path& site) { fs::remove(site / "gamedata1.xml"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FileUpdate update;
    update.Write(c.before, c.perFileAfter == 3 ? 5 : c.perFileAfter);
    if (c.meddle) c.meddle(update.site);
    const auto result = update.Write(c.after, c.perFileAfter);
    EXPECT_FALSE(result.tail);
  }
}

// A file that cannot be read fails with its name, and leaves the folder alone.
TEST(IncrementalConversion, AnUnreadableFileFailsWithItsName) {
  FileUpdate update;
  update.Write(Event(1, 8, 2, false));
  const auto before = Contents(update.site);
  fs::remove(update.pgn);
  quorvel::UpdateResult result;
  std::string error;
  EXPECT_FALSE(quorvel::UpdateGamesFolderFromFile(update.pgn, update.site, 0, result, error));
  EXPECT_NE(error.find("cannot read " + update.pgn.string()), std::string::npos) << error;
  EXPECT_EQ(Contents(update.site), before);
}

// Update after update, each resuming where the one before left off, over a
// beginning longer than the pieces the file is read in.
TEST(IncrementalConversion, KeepsReadingOnlyTheEndAsTheFileGrows) {
  std::string text = Lf(Event(100, 8, 8, true));  // 800 games, some 140 KB
  ASSERT_GT(text.size(), std::size_t{2} << 16);
  FileUpdate update;
  update.Write(text, 5);
  for (int board = 1; board <= 12; ++board) {
    SCOPED_TRACE(board);
    text += Lf(Game(101, board, board % 5, false));
    EXPECT_TRUE(update.Write(text, 5).tail);
  }
}

// A file that changed while it was read (intact says so) leaves the folder as
// it was, on either path.
TEST(IncrementalConversion, AFileChangedWhileReadLeavesTheFolderAlone) {
  for (const bool withState : {true, false}) {
    SCOPED_TRACE(withState ? "end only" : "whole text");
    FileUpdate update;
    update.Write(Event(12, 8, 4, false), 5);
    if (!withState) fs::remove(update.site / quorvel::kUpdateStateFile);
    const auto before = Contents(update.site);
    testing_support::WriteAll(update.pgn, Event(12, 8, 5, false));
    quorvel::UpdateResult result;
    std::string error;
    EXPECT_TRUE(quorvel::UpdateGamesFolderFromFile(update.pgn, update.site, 5, result, error, [] {
      return false;
    })) << error;
    EXPECT_TRUE(result.torn);
    EXPECT_TRUE(result.written.empty());
    EXPECT_EQ(Contents(update.site), before);
  }
}

// The search shards name each player and event once with the runs of their
// games, byte for byte; they hold the games of full pages: a page's names
// join them when it fills, those of the games before the update's resume
// point read back from the page's rows.
TEST(IncrementalConversion, SearchShardsListNamesWithTheirGames) {
  ScratchFolder site;
  const auto filler = [](int games) {
    std::string text;
    for (int i = 0; i < games; ++i)
      text += "[Event \"Spring Open\"]\r\n[White \"Zed\"]\r\n\r\n*\r\n\r\n";
    return text;
  };
  const std::string start =
      "[Event \"Spring Open\"]\r\n[White \"Carlsen, M\"]\r\n[Black \"Caruana, F\"]\r\n\r\n*\r\n\r\n"
      "[Event \"Spring Open\"]\r\n[White \"Caruana, F\"]\r\n[Black \"Ding & Co\"]\r\n\r\n*\r\n\r\n"
      "[Event \"Spring Open\"]\r\n[White \"Carlsen, M\"]\r\n[Black \"Caruana, "
      "F\"]\r\n\r\n*\r\n\r\n" +
      filler(200);
  Update(start, site.Path(), 10);
  for (const auto& [name, text] : Contents(site.Path()))
    EXPECT_FALSE(IsSearchShardName(name)) << name;
  const std::string text = start + filler(kPageGames - 203 + 1);  // page 0 full, page 1 begun
  const auto result = Update(text, site.Path(), 10);
  EXPECT_TRUE(result.tail);
  const auto files = Contents(site.Path());
  EXPECT_EQ(files.at("search-ca.xml"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<search key=\"ca\">\n"
            "<n name=\"Carlsen, M\" ids=\"1 3\" />\n<n name=\"Caruana, F\" ids=\"1-3\" />\n"
            "</search>");
  EXPECT_EQ(files.at("search-co.xml"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<search key=\"co\">\n"
            "<n name=\"Ding &amp; Co\" ids=\"2\" />\n</search>");
  EXPECT_NE(files.at("search-ze.xml").find("<n name=\"Zed\" ids=\"4-250\" />"), std::string::npos);
  EXPECT_NE(files.at("search-sp.xml").find("<n name=\"Spring Open\" ids=\"1-250\" />"),
            std::string::npos);
  EXPECT_EQ(files.count("search-di.xml"), 1U);
  EXPECT_EQ(files, FullConversion(text, 10));
}
