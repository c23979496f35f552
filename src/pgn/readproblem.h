#pragma once
// What a conversion could not read of a game's moves: the game, where in it,
// the token and why. The movetext reader and the game data writer make these
// while a game is converted; the conversion gathers them in game order.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct TReadProblem {
  enum TKind : std::uint8_t {
    UnknownToken,     // the reading stopped at a token it cannot place
    UnclosedComment,  // the reading stopped at a "{" without its "}"
    CannotPlay,       // a move that cannot be played in its position
    TooDeep,          // a variation nested too deep: left out
  };

  std::int32_t Game = 0;  // the game's number in its file
  std::string White;      // the players' tags, UTF-8
  std::string Black;
  std::int32_t MoveNumber = 1;  // of the move at hand
  bool BlackMoves = false;      // black's move ("12...") rather than white's ("12.")
  std::string Token;            // as written (UTF-8), shortened when long
  TKind Kind = UnknownToken;
};

// At most this many cases are kept per game; a game's first case says most.
inline constexpr std::size_t kMaxProblemsPerGame = 16;

// Why, as a phrase: "the move cannot be played".
std::string_view ProblemReason(TReadProblem::TKind kind);
// One line for people: game 12 (Smith - Jones), move 5. Qxh7: the move cannot be played
std::string DescribeProblem(const TReadProblem& problem);
// The header and one line per case, tab-separated, for --report files.
std::string_view ProblemTableHeader();
std::string ProblemTableRow(const TReadProblem& problem);
// "3 games with moves that could not be read"
std::string ProblemSummary(const std::vector<TReadProblem>& problems);
// The number of different games among the cases.
std::size_t GamesWithProblems(const std::vector<TReadProblem>& problems);
