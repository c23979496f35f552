// An independent check of the position codes: for every main-line ply of every
// game of the real-game corpus, the board decoded from the game data files must
// equal the board of the FEN that pgn-extract writes after the same move.
// Games pgn-extract rejects are skipped.

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <iostream>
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

const fs::path kPgnExtract = "/usr/games/pgn-extract";

using Board = std::array<char, 64>;  // a8 ... h1, '.' for an empty square

// The FEN board field of a board.
std::string BoardField(const Board& board) {
  std::string field;
  for (int row = 0; row < 8; ++row) {
    int empty = 0;
    for (int column = 0; column < 8; ++column) {
      const char piece = board[row * 8 + column];
      if (piece == '.') {
        ++empty;
        continue;
      }
      if (empty > 0) field += static_cast<char>('0' + empty);
      empty = 0;
      field += piece;
    }
    if (empty > 0) field += static_cast<char>('0' + empty);
    if (row < 7) field += '/';
  }
  return field;
}

// Applies an update code: a number skips squares, a letter or '.' sets one.
void ApplyCode(Board& board, const std::string& code) {
  std::size_t square = 0;
  for (std::size_t i = 0; i < code.size();) {
    if (code[i] >= '0' && code[i] <= '9') {
      std::size_t skip = 0;
      while (i < code.size() && code[i] >= '0' && code[i] <= '9')
        skip = skip * 10 + (code[i++] - '0');
      square += skip;
    } else {
      if (square < 64) board[square] = code[i];
      ++square;
      ++i;
    }
  }
}

// Board fields after each main-line ply of every game element in a game data file.
void DecodeGameData(const std::string& xml, std::map<int, std::vector<std::string>>& games) {
  const std::string gameMark = "<game id=\"";
  for (auto at = xml.find(gameMark); at != std::string::npos; at = xml.find(gameMark, at)) {
    const int id = std::stoi(xml.substr(at + gameMark.size()));
    const auto end = xml.find("</game>", at);
    Board board;
    board.fill('.');
    std::vector<std::string>& fields = games[id];
    bool first = true;
    int depth = 0;  // inside how many variations
    for (auto tag = xml.find('<', at + 1); tag < end; tag = xml.find('<', tag + 1)) {
      if (xml.compare(tag, 10, "<variation") == 0) ++depth;
      if (xml.compare(tag, 12, "</variation>") == 0) --depth;
      if (depth != 0 || xml.compare(tag, 20, "<plies type=\"ffenu\">") != 0) continue;
      const auto textStart = tag + 20;
      std::istringstream codes(xml.substr(textStart, xml.find('<', textStart) - textStart));
      for (std::string code; codes >> code;) {
        ApplyCode(board, code);
        if (!first) fields.push_back(BoardField(board));
        first = false;
      }
    }
    at = end;
  }
}

TEST(Oracle, MainLineBoardsMatchPgnExtract) {
  const fs::path corpus = fs::path(QUORVEL_CORPUS_DIR) / "real";
  if (!fs::is_directory(corpus)) GTEST_SKIP() << "PGN corpus not found at " << corpus;
  if (!fs::exists(kPgnExtract)) GTEST_SKIP() << "pgn-extract not installed at " << kPgnExtract;

  const std::regex fenComment(R"re(^\{ ((?:[pnbrqkPNBRQK1-8]+/){7}[pnbrqkPNBRQK1-8]+) [wb] )re");
  const std::regex idTag(R"re(^\[QuorvelId "(\d+)"\])re");
  // Reading stops at a move number of four or more digits, on purpose.
  const std::regex longMoveNumber(R"re((^|\s)\d{4,}\.)re");
  std::size_t compared = 0, mismatches = 0, games = 0, skipped = 0, notRead = 0;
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
    fs::remove_all(out);

    // The same games for pgn-extract, each marked with its id.
    std::string marked;
    TLList<TPGNGame>& list = conversion.Parser().Games();
    for (TPGNGame* g = list.GetFirst(); g != nullptr; g = list.GetNext(g)) {
      marked.append("[QuorvelId \"").append(std::to_string(g->Id())).append("\"]\r\n");
      marked.append(g->TagText()).append(g->MoveText()).append("\r\n");
    }
    const fs::path input = scratch.Path() / "marked.pgn";
    const fs::path output = scratch.Path() / "extracted.pgn";
    testing_support::WriteAll(input, marked);
    testing_support::RunCommand(kPgnExtract.string() + " -V --fencomments --commentlines -o " +
                                testing_support::Quote(output) + " " +
                                testing_support::Quote(input));
    std::map<int, std::vector<std::string>> theirs;
    std::ifstream extracted(output);
    int id = 0;
    for (std::string line; std::getline(extracted, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      std::smatch match;
      if (line.rfind("[Event ", 0) == 0) id = 0;  // a game we did not mark
      if (std::regex_search(line, match, idTag)) id = std::stoi(match[1]);
      if (id != 0 && std::regex_search(line, match, fenComment)) theirs[id].push_back(match[1]);
    }

    games += list.Count();
    for (TPGNGame* g = list.GetFirst(); g != nullptr; g = list.GetNext(g)) {
      const auto found = theirs.find(g->Id());
      if (found == theirs.end()) {
        ++skipped;
        continue;
      }
      const std::vector<std::string>& expected = found->second;
      const std::vector<std::string>& actual = ours[g->Id()];
      const std::string moveText(g->MoveText());
      const bool stopsEarly = std::regex_search(moveText, longMoveNumber);
      for (std::size_t i = 0; i < expected.size(); ++i) {
        if (stopsEarly && i >= actual.size()) {
          notRead += expected.size() - i;
          break;
        }
        ++compared;
        if (i < actual.size() && actual[i] == expected[i]) continue;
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
            << mismatches << " mismatches, " << notRead
            << " plies after a four-digit move number not read\n";
  EXPECT_GT(compared, 0u);
  EXPECT_EQ(mismatches, 0u);
}

}  // namespace
