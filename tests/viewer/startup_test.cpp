/*
 * Checks the pure start-up rules: how a run id is formed and drawn, when a first run may wipe its
 * base folder, and where that base folder lies.
 */
#include <gtest/gtest.h>

#include "viewer/datafolder.h"
#include "viewer/runid.h"

using namespace quorvel;

namespace {

TEST(StartupTest, RunIdIsDaysTicksAndRandomInHexadecimal) {
  const QDateTime now(QDate(2024, 1, 1), QTime(23, 59));  // day 45292 since 30.12.1899
  // 45292 in hexadecimal is b0ec, the ticks 0xabc give abc and the random part ffffffff. The parts
  // are joined by underscores, and zeros are written as a single 0 without padding.
  EXPECT_EQ(FormRunId(now, 0xabc, 0xffffffffu), "b0ec_abc_ffffffff");
  EXPECT_EQ(FormRunId(now, 0, 0), "b0ec_0_0");
  EXPECT_NE(DrawRunRandom(), DrawRunRandom());  // 1 in 2^31 to fail
}

TEST(StartupTest, FirstRunWipeOnlyUnderItsGuard) {
  struct Case {
    const char* name;
    QString base;
    bool allowed;
  };
  const QString program = "/opt/VYR Projects/Quorvel/1.00/bin/";
  // The wipe is allowed only where the product path follows other text, with the exact letter case
  // and version, in a path longer than ten characters, and never for the program folder.
  const Case cases[] = {
      {"the data folder", "/home/u/.local/share/VYR Projects/Quorvel/1.00/", true},
      {"product path at the very start", "VYR Projects/Quorvel/1.00/", false},
      {"other version", "/home/u/.local/share/VYR Projects/Quorvel/2.00/", false},
      {"other letter case", "/home/u/.local/share/vyr projects/quorvel/1.00/", false},
      {"ten characters or fewer", "/a/b/c/d/", false},
      {"the program folder (fallback)", program, false},
  };
  for (const Case& c : cases) EXPECT_EQ(FirstRunWipeAllowed(c.base, program), c.allowed) << c.name;
}

TEST(StartupTest, BaseFolderLiesInTheDataFolderElseBesideTheProgram) {
  EXPECT_EQ(BaseFolderFor("/home/u/.local/share/", "/opt/q/"),
            "/home/u/.local/share/VYR Projects/Quorvel/1.00/");
  // An empty data folder falls back to the program folder as given, without the product path.
  EXPECT_EQ(BaseFolderFor("", "/opt/q/"), "/opt/q/");
}

}  // namespace
