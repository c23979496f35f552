// An independent check of the position codes: for every main-line ply of every
// game of the real-game corpus, the board decoded from the game data files must
// equal the board of the FEN that pgn-extract writes after the same move.
// Games pgn-extract rejects are skipped.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cli/command.h"
#include "convert/conversion.h"
#include "pgn/pgnparser.h"

namespace fs = std::filesystem;

namespace {

// Both oracle tests skip themselves when nothing exists at this path, so a machine without
// pgn-extract passes them.
const fs::path kPgnExtract = "/usr/games/pgn-extract";

using Board = std::array<char, 64>;  // a8 ... h1, '.' for an empty square

// The FEN board field of a board.
std::string BoardField(const Board& board) {
  // Rows are written a8 to h8 first and h1 last, matching the Board layout. A run of empty squares
  // becomes one digit, so the row "r...k..." comes out as "r3k3".
  std::string field;
  for (int row = 0; row < 8; ++row) {
    int empty = 0;
    for (int column = 0; column < 8; ++column) {
      const char piece = board[row * 8 + column];
      if (piece == '.') {
        ++empty;
        continue;
      }
      // A piece first flushes the pending count of empty squares and then resets it, so digits
      // never merge across pieces.
      if (empty > 0) field += static_cast<char>('0' + empty);
      empty = 0;
      field += piece;
    }
    // A run that reaches the h-file is flushed here. A row separator follows every row but the
    // eighth.
    if (empty > 0) field += static_cast<char>('0' + empty);
    if (row < 7) field += '/';
  }
  return field;
}

// Applies an update code: a number skips squares, a letter or '.' sets one.
void ApplyCode(Board& board, const std::string& code) {
  // The cursor starts at a8 (index 0). A number may have several digits, so "12.3P" skips twelve
  // squares, empties e7 (index 12), moves to index 16 and puts a white pawn on a6.
  std::size_t square = 0;
  for (std::size_t i = 0; i < code.size();) {
    if (code[i] >= '0' && code[i] <= '9') {
      std::size_t skip = 0;
      while (i < code.size() && code[i] >= '0' && code[i] <= '9')
        skip = skip * 10 + (code[i++] - '0');
      square += skip;
    } else {
      // Writes past h1 are dropped, but the cursor still advances.
      if (square < 64) board[square] = code[i];
      ++square;
      ++i;
    }
  }
}

// Board fields after each main-line ply of every game element in a game data file.
void DecodeGameData(const std::string& xml, std::map<int, std::vector<std::string>>& games) {
  // The id is read with stoi, which stops at the closing quote of the attribute. Each game starts
  // from an empty board, filled by its first code.
  const std::string gameMark = "<game id=\"";
  for (auto at = xml.find(gameMark); at != std::string::npos; at = xml.find(gameMark, at)) {
    const int id = std::stoi(xml.substr(at + gameMark.size()));
    const auto end = xml.find("</game>", at);
    Board board;
    board.fill('.');
    std::vector<std::string>& fields = games[id];
    bool first = true;
    // Ply codes inside variation elements are skipped, so only main-line boards are recorded.
    int depth = 0;  // inside how many variations
    // The tag scan stops at the game's own closing tag, so the next game's plies are never read
    // into this one.
    for (auto tag = xml.find('<', at + 1); tag < end; tag = xml.find('<', tag + 1)) {
      if (xml.compare(tag, 10, "<variation") == 0) ++depth;
      if (xml.compare(tag, 12, "</variation>") == 0) --depth;
      // The compare lengths 10, 12 and 20 are exactly the lengths of the literals they test.
      if (depth != 0 || xml.compare(tag, 20, "<plies type=\"ffenu\">") != 0) continue;
      const auto textStart = tag + 20;
      // The code text runs up to the next tag and is split on whitespace.
      std::istringstream codes(xml.substr(textStart, xml.find('<', textStart) - textStart));
      for (std::string code; codes >> code;) {
        ApplyCode(board, code);
        // The flag is per game, not per plies element. Only the game's very first code is taken as
        // the setup position, and every later code yields one board after a ply.
        if (!first) fields.push_back(BoardField(board));
        first = false;
      }
    }
    // The search for the next game resumes at this game's end.
    at = end;
  }
}

// The board fields after each main-line ply of the games pgn-extract reads in
// a file, in game order.
std::vector<std::vector<std::string>> PgnExtractBoards(const fs::path& input,
                                                       const fs::path& output) {
  // FEN comments after each move give the oracle's boards. Null moves are allowed so the "--" form
  // reads.
  testing_support::RunCommand(kPgnExtract.string() + " --allownullmoves --fencomments -s -o " +
                              testing_support::Quote(output) + " " + testing_support::Quote(input));
  // Only the board field is captured: eight ranks of pieces and digits, then the side to move. The
  // leading "{ " restricts matches to comments that start with a FEN.
  const std::regex fenComment(R"re(\{ ((?:[pnbrqkPNBRQK1-8]+/){7}[pnbrqkPNBRQK1-8]+) [wb] )re");
  std::vector<std::vector<std::string>> games;
  std::ifstream extracted(output);
  std::string text((std::istreambuf_iterator<char>(extracted)), std::istreambuf_iterator<char>());
  for (auto at = text.find("[Event "); at != std::string::npos;) {
    const auto next = text.find("[Event ", at + 1);
    // A game runs from one "[Event " to the next. For the last game the length is npos, which
    // takes the rest of the text.
    std::string game = text.substr(at, next == std::string::npos ? next : next - at);
    // Newlines become spaces, so a FEN comment broken across lines still matches.
    std::replace(game.begin(), game.end(), '\n', ' ');
    // A game without FEN comments still gets an empty entry, keeping the list aligned with the
    // input order.
    auto& boards = games.emplace_back();
    for (std::sregex_iterator m(game.begin(), game.end(), fenComment), end; m != end; ++m) {
      boards.push_back((*m)[1]);
    }
    at = next;
  }
  return games;
}

// Each form of movetext that real files hold reads to the game's end with
// nothing reported: the boards after each main-line ply equal pgn-extract's
// where it reads the form too; where it does not, their number equals a count
// made by hand.
TEST(Oracle, EveryPgnFormReadsToTheGamesEnd) {
  if (!fs::exists(kPgnExtract)) GTEST_SKIP() << "pgn-extract not installed at " << kPgnExtract;
  struct Form {
    const char* name;
    std::string tags;  // besides Event, White and Black
    std::string moveText;
    std::size_t plies;  // counted by hand
    bool pgnExtract;    // pgn-extract reads the form
  };
  // The ply counts exclude marks that are not moves. In "en passant mark", 1. e4 d5 2. e5 f5 3.
  // exf6 e.p. Nf6 4. d4 gives 7 plies, since "e.p." adds none.
  const std::vector<Form> forms = {
      {"semicolon comment", "", "1. e4 e5 ; to the end of the line 2. d4\n2. Nf3 Nc6 *", 4, false},
      {"escape line", "", "1. e4 e5\n% an escape line 2. d4\n2. Nf3 Nc6 *", 4, true},
      {"no-break spaces", "",
       "1.\xC2\xA0"
       "e4\xC2\xA0"
       "e5 2.\xC2\xA0Nf3\xE2\x80\xAF"
       "Nc6 *",
       4, false},
      {"tabs and form feeds", "", "1.\te4\te5\f2. Nf3\tNc6 *", 4, false},
      {"en passant mark", "", "1. e4 d5 2. e5 f5 3. exf6 e.p. Nf6 4. d4 *", 7, true},
      {"null move --", "", "1. e4 e5 2. Nf3 -- 3. Bc4 Nc6 *", 6, true},
      {"null move Z0", "", "1. e4 Z0 2. d4 d5 *", 4, false},
      {"long algebraic", "", "1. e2-e4 e7-e5 2. Ng1-f3 Nb8-c6 3. Bf1-b5 Ng8-f6 4. Bb5xc6 d7xc6 *",
       8, true},
      {"coordinates", "", "1. e2e4 e7e5 2. g1f3 b8c6 3. f1c4 g8f6 4. e1g1 f8c5 *", 8, false},
      {"coordinate promotion", "[FEN \"8/2P1k3/8/8/8/8/5p2/4K3 w - - 0 1\"]\n",
       "1. c7c8q f2f1n 2. Kxf1 Kd6 3. Qc8-c7+ *", 5, false},
      {"long algebraic promotion", "[FEN \"8/2P1k3/8/8/8/8/5p2/4K3 w - - 0 1\"]\n",
       "1. c7-c8=Q f2-f1=N 2. Ke1xf1 *", 3, false},
      {"castling with zeros and lower case", "",
       "1. e4 e5 2. Nf3 Nc6 3. Bc4 Bc5 4. 0-0 Nf6 5. d3 o-o *", 10, false},
      {"Chess960 castling",
       "[Variant \"Chess960\"]\n[FEN \"rk4r1/pppppppp/8/8/8/8/PPPPPPPP/RK4R1 w GAga - 0 1\"]\n",
       "1. O-O O-O 2. a3 a6 *", 4, true},
      {"Chess960 long castling",
       "[Variant \"fischerandom\"]\n[FEN \"1r3kr1/pppppppp/8/8/8/8/PPPPPPPP/1R3KR1 w GBgb - 0 "
       "1\"]\n",
       "1. O-O-O O-O-O 2. Kb1 *", 3, true},
      {"figurines", "",
       "1. e4 e5 2. \xE2\x99\x98"
       "f3 \xE2\x99\x9E"
       "c6 *",
       4, false},
      {"comments and glyphs glued to moves", "", "1. e4{good}e5$1 2. Nf3!?{fine}Nc6 *", 4, true},
      {"four-digit move numbers", "[FEN \"4k3/8/8/8/8/8/8/4K3 w - - 0 1000\"]\n",
       "1000. Kd2 Kd7 1001. Ke3 *", 3, false},
      {"no result at the end", "", "1. e4 e5 2. Nf3", 3, false},
  };
  testing_support::ScratchFolder scratch;
  std::string file;
  // The games go into one file in the order of forms, so the conversion's game ids are 1 to
  // forms.size(), as looked up below.
  for (const Form& form : forms) {
    file += "[Event \"" + std::string(form.name) + "\"]\n[White \"w\"]\n[Black \"b\"]\n" +
            form.tags + "\n" + form.moveText + "\n\n";
  }
  quorvel::Conversion conversion;
  conversion.LoadText(file);
  const fs::path out = scratch.Path() / "out";
  fs::create_directories(out);
  std::string error;
  // The conversion is started with one game to a file, and files are decoded up to FilesWritten().
  ASSERT_TRUE(conversion.Start(out, 1, error)) << error;
  while (!conversion.Finished()) ASSERT_TRUE(conversion.ConvertNextGame(error)) << error;
  std::map<int, std::vector<std::string>> ours;
  for (int k = 0; k < conversion.FilesWritten(); ++k) {
    DecodeGameData(testing_support::ReadAll(out / ("gamedata" + std::to_string(k) + ".xml")), ours);
  }
  // Any read problem fails the test, because every form must read with nothing reported.
  for (const TReadProblem& problem : conversion.ReadProblems()) {
    ADD_FAILURE() << DescribeProblem(problem);
  }

  std::vector<std::string> oracleGames;
  // Only the forms pgn-extract reads go to its file, in the same order, so theirs[k] is the k-th
  // such form.
  for (const Form& form : forms) {
    if (!form.pgnExtract) continue;
    oracleGames.push_back("[Event \"" + std::string(form.name) + "\"]\n" + form.tags + "\n" +
                          form.moveText + "\n\n");
  }
  std::string oracleFile;
  for (const std::string& game : oracleGames) oracleFile += game;
  testing_support::WriteAll(scratch.Path() / "forms.pgn", oracleFile);
  const auto theirs = PgnExtractBoards(scratch.Path() / "forms.pgn", scratch.Path() / "out.pgn");
  // A game left out would shift every later pairing below.
  ASSERT_EQ(theirs.size(), oracleGames.size()) << "pgn-extract left out a game";

  // This counter advances only for forms with pgnExtract set, tracking their position in theirs.
  std::size_t oracle = 0;
  for (std::size_t i = 0; i < forms.size(); ++i) {
    SCOPED_TRACE(forms[i].name);
    // A form that decoded to nothing default-constructs an empty vector here, and that shows up as
    // a ply-count mismatch.
    const std::vector<std::string>& boards = ours[static_cast<int>(i + 1)];
    EXPECT_EQ(boards.size(), forms[i].plies);
    if (forms[i].pgnExtract) {
      EXPECT_EQ(boards, theirs[oracle++]);
    }
  }
}

TEST(Oracle, MainLineBoardsMatchPgnExtract) {
  // The corpus location comes from a compile-time definition, and the test skips when the folder
  // is absent.
  const fs::path corpus = fs::path(QUORVEL_CORPUS_DIR) / "real";
  if (!fs::is_directory(corpus)) GTEST_SKIP() << "PGN corpus not found at " << corpus;
  if (!fs::exists(kPgnExtract)) GTEST_SKIP() << "pgn-extract not installed at " << kPgnExtract;

  // The pattern is anchored at the line start, relying on comments being written on lines of their
  // own.
  const std::regex fenComment(R"re(^\{ ((?:[pnbrqkPNBRQK1-8]+/){7}[pnbrqkPNBRQK1-8]+) [wb] )re");
  // Matches the id tag written for each game below, so pgn-extract's output is joined to ours by
  // id rather than by position.
  const std::regex idTag(R"re(^\[QuorvelId "(\d+)"\])re");
  std::size_t compared = 0, mismatches = 0, games = 0, skipped = 0;
  testing_support::ScratchFolder scratch;

  for (const auto& entry : fs::recursive_directory_iterator(corpus)) {
    if (entry.path().extension() != ".pgn") continue;
    SCOPED_TRACE(entry.path().string());
    std::string text, error;
    ASSERT_TRUE(quorvel::ReadPgnFile(entry.path(), text, error)) << error;

    // Our conversion, decoded back into boards.
    const fs::path out = scratch.Path() / "out";
    fs::create_directories(out);
    quorvel::Conversion conversion;
    conversion.LoadText(text);
    ASSERT_TRUE(conversion.Start(out, 0, error)) << error;
    while (!conversion.Finished()) ASSERT_TRUE(conversion.ConvertNextGame(error)) << error;
    std::map<int, std::vector<std::string>> ours;
    for (int k = 0; k < conversion.FilesWritten(); ++k) {
      DecodeGameData(testing_support::ReadAll(out / ("gamedata" + std::to_string(k) + ".xml")),
                     ours);
    }
    // The output folder is emptied per corpus file, because each conversion numbers its game data
    // files from 0 again.
    fs::remove_all(out);

    // The same games for pgn-extract, each marked with its id.
    std::string marked;
    // The games are rewritten from the parser's own tag and move text, so pgn-extract sees exactly
    // the games we converted.
    TLList<TPGNGame>& list = conversion.Parser().Games();
    for (TPGNGame* g = list.GetFirst(); g != nullptr; g = list.GetNext(g)) {
      marked.append("[QuorvelId \"").append(std::to_string(g->Id())).append("\"]\r\n");
      marked.append(g->TagText()).append(g->MoveText()).append("\r\n");
    }
    const fs::path input = scratch.Path() / "marked.pgn";
    const fs::path output = scratch.Path() / "extracted.pgn";
    testing_support::WriteAll(input, marked);
    // -V leaves out variations, matching DecodeGameData, which reads the main line only.
    testing_support::RunCommand(kPgnExtract.string() + " -V --fencomments --commentlines -o " +
                                testing_support::Quote(output) + " " +
                                testing_support::Quote(input));
    std::map<int, std::vector<std::string>> theirs;
    std::ifstream extracted(output);
    int id = 0;
    for (std::string line; std::getline(extracted, line);) {
      // Carriage returns are stripped so the anchored patterns see bare lines.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      std::smatch match;
      // An Event tag resets the id, so FENs of a game without an id tag are not filed under the
      // game before it.
      if (line.rfind("[Event ", 0) == 0) id = 0;  // a game we did not mark
      if (std::regex_search(line, match, idTag)) id = std::stoi(match[1]);
      if (id != 0 && std::regex_search(line, match, fenComment)) theirs[id].push_back(match[1]);
    }

    games += list.Count();
    for (TPGNGame* g = list.GetFirst(); g != nullptr; g = list.GetNext(g)) {
      const auto found = theirs.find(g->Id());
      // Games absent from pgn-extract's output are counted as skipped, not as mismatches.
      if (found == theirs.end()) {
        ++skipped;
        continue;
      }
      const std::vector<std::string>& expected = found->second;
      const std::vector<std::string>& actual = ours[g->Id()];
      // The comparison walks pgn-extract's plies; a ply missing from ours counts as a mismatch.
      for (std::size_t i = 0; i < expected.size(); ++i) {
        ++compared;
        if (i < actual.size() && actual[i] == expected[i]) continue;
        // Every mismatch is counted, but only the first ten are reported.
        if (++mismatches <= 10) {
          ADD_FAILURE() << "game " << g->Id() << " ply " << i + 1 << ": ours "
                        << (i < actual.size() ? actual[i] : "(none)") << ", pgn-extract "
                        << expected[i];
        }
      }
    }
  }
  std::cout << "[ oracle   ] " << games << " games, " << skipped
            << " without moves or rejected by pgn-extract, " << compared << " plies compared, "
            << mismatches << " mismatches\n";
  // Requiring at least one compared ply stops an empty or fully rejected corpus from passing.
  EXPECT_GT(compared, 0u);
  EXPECT_EQ(mismatches, 0u);
}

}  // namespace
