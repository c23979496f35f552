// Hostile movetext: deep nesting and very long lines convert without a crash,
// variations beyond the nesting limit left out and reported. (Built without
// sanitizers: the inputs are large. Their memory is measured by the bench.)

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chess/gamedata.h"
#include "pgn/movetext.h"
#include "pgn/pgnparser.h"
#include "pgn/quickparser.h"

namespace {

std::string ElementOf(std::string pgn, std::vector<TReadProblem>* problems = nullptr) {
  TQuickParser scanner;
  TPGNParser parser(&scanner);
  parser.Parse(std::move(pgn));
  return GameDataXml(*parser.Games().GetFirst(), nullptr, problems);
}

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(Stress, MillionNestedVariationsAreCutAtTheLimit) {
  constexpr int kDepth = 1000000;
  std::string pgn = "[Event \"deep\"]\r\n[White \"W\"]\r\n\r\n1. e4 ";
  for (int i = 0; i < kDepth; ++i) pgn += "( 1. d4 ";
  pgn += std::string(kDepth, ')') + " 1... e5 *\r\n";
  std::vector<TReadProblem> problems;
  const std::string element = ElementOf(std::move(pgn), &problems);
  EXPECT_EQ(Count(element, "<variation "), static_cast<std::size_t>(kMaxVariationDepth));
  EXPECT_EQ(Count(element, "</variation>"), static_cast<std::size_t>(kMaxVariationDepth));
  EXPECT_NE(element.find("12.15p </plies></game>"), std::string::npos);  // e5 read after them
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].Kind, TReadProblem::TooDeep);
  EXPECT_EQ(problems[0].White, "W");
  EXPECT_EQ(problems[0].Token.substr(0, 8), "( 1. d4 ");
}

TEST(Stress, MillionPlyLine) {
  constexpr int kRounds = 250000;  // four plies each
  std::string pgn = "[Event \"long\"]\r\n\r\n";
  for (int i = 0; i < kRounds; ++i) pgn += "Nf3 Nf6 Ng1 Ng8 ";
  pgn += "*\r\n";
  std::vector<TReadProblem> problems;
  const std::string element = ElementOf(std::move(pgn), &problems);
  EXPECT_EQ(Count(element, "N16. "), static_cast<std::size_t>(kRounds));  // every Nf3
  EXPECT_TRUE(problems.empty());
}

TEST(Stress, LongMovetextWithoutDots) {
  // Digits with no '.' nearby: each must not look for one through the rest of the text.
  constexpr int kCastlings = 250000;
  std::string pgn = "[Event \"dotless\"]\r\n\r\n";
  for (int i = 0; i < kCastlings; ++i) pgn += "0-0 ";
  pgn += "*\r\n";
  const std::string element = ElementOf(std::move(pgn));
  EXPECT_NE(element.find("</game>"), std::string::npos);
}

}  // namespace
