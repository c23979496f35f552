/*
 * Turns the read problems of a conversion into text: a sentence per case for people, tab-separated
 * rows for report files, and a count of the games concerned. Every free-text part goes through
 * Field, so a tab or line break in a player name or token cannot split a row's columns or a line.
 */
#include "pgn/readproblem.h"

namespace {

std::string MoveText(const TReadProblem& p) {
  // Move 12 with BlackMoves gives "12...", otherwise "12.".
  return std::to_string(p.MoveNumber) + (p.BlackMoves ? "..." : ".");
}

// A field of a tab-separated row: tabs and line breaks become spaces.
std::string Field(std::string_view text) {
  std::string field(text);
  for (char& c : field) {
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  }
  return field;
}

}  // namespace

std::string_view ProblemReason(TReadProblem::TKind kind) {
  switch (kind) {
    case TReadProblem::UnknownToken:
      return "not a move, comment or result; the moves after it are not read";
    case TReadProblem::UnclosedComment:
      return "comment without its closing brace; the moves after it are not read";
    case TReadProblem::CannotPlay:
      return "the move cannot be played in its position";
    case TReadProblem::TooDeep:
      return "variation nested too deep; it is left out";
  }
  // Reached only for a value outside the four named kinds, which then gets an empty reason.
  return "";
}

std::string DescribeProblem(const TReadProblem& p) {
  std::string line = "game " + std::to_string(p.Game);
  // A game with neither player tag gets no parentheses; a single missing name shows as "?".
  if (!p.White.empty() || !p.Black.empty()) {
    line += " (" + Field(p.White.empty() ? "?" : p.White) + " - " +
            Field(p.Black.empty() ? "?" : p.Black) + ")";
  }
  line += ", move " + MoveText(p) + " " + Field(p.Token) + ": ";
  line += ProblemReason(p.Kind);
  return line;
}

std::string_view ProblemTableHeader() {
  return "game\twhite\tblack\tmove\ttoken\treason\n";
}

std::string ProblemTableRow(const TReadProblem& p) {
  return std::to_string(p.Game) + "\t" + Field(p.White) + "\t" + Field(p.Black) + "\t" +
         MoveText(p) + "\t" + Field(p.Token) + "\t" + std::string(ProblemReason(p.Kind)) + "\n";
}

std::size_t GamesWithProblems(const std::vector<TReadProblem>& problems) {
  std::size_t games = 0;
  std::int32_t last = 0;
  for (const TReadProblem& p : problems) {
    // Counts runs of equal game numbers, and the games == 0 test counts the first run even for
    // game 0; with cases in game order that is the number of games, so 3, 3, 5 gives 2.
    if (games == 0 || p.Game != last) ++games;
    last = p.Game;
  }
  return games;
}

std::string ProblemSummary(const std::vector<TReadProblem>& problems) {
  const std::size_t games = GamesWithProblems(problems);
  return std::to_string(games) + (games == 1 ? " game" : " games") +
         " with moves that could not be read";
}
