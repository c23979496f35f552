// Hostile movetext: deep nesting and very long lines convert without a crash.
// (Built without sanitizers: the trees are large.)

#include <gtest/gtest.h>

#include <string>

#include "chess/gamedata.h"
#include "pgn/pgnparser.h"
#include "pgn/quickparser.h"

namespace {

std::string ElementOf(std::string pgn) {
  TQuickParser scanner;
  TPGNParser parser(&scanner);
  parser.Parse(std::move(pgn));
  TPGNGame* game = parser.Games().GetFirst();
  std::string element = GameDataXml(*game);
  game->FreeMainLine();
  return element;
}

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(Stress, HundredThousandNestedVariations) {
  constexpr int kDepth = 100000;
  std::string pgn = "[Event \"deep\"]\r\n\r\n1. e4 ";
  for (int i = 0; i < kDepth; ++i) pgn += "( 1. d4 ";
  pgn += std::string(kDepth, ')') + " *\r\n";
  const std::string element = ElementOf(std::move(pgn));
  EXPECT_EQ(Count(element, "<variation "), static_cast<std::size_t>(kDepth));
  EXPECT_EQ(Count(element, "</variation>"), static_cast<std::size_t>(kDepth));
}

TEST(Stress, MillionPlyLine) {
  constexpr int kRounds = 250000;  // four plies each
  std::string pgn = "[Event \"long\"]\r\n\r\n";
  for (int i = 0; i < kRounds; ++i) pgn += "Nf3 Nf6 Ng1 Ng8 ";
  pgn += "*\r\n";
  const std::string element = ElementOf(std::move(pgn));
  EXPECT_EQ(Count(element, "N16. "), static_cast<std::size_t>(kRounds));  // every Nf3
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
