// The path operations and the home directory on a temporary board.
#include "kolvaini/site_config.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>

#include "platform/dos/errors.h"
#include "tests/support/board.h"
#include "tests/support/text.h"

namespace {

// HomeDir and the environment belong to the whole process and outlive a test, so each test starts
// from C:\BBS with the three variables unset.
class SiteConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    board.MakeDir("C:\\BBS\\KOLVA");
    board.MakeDir("C:\\GT");
    board.MakeDir("C:\\TEMP");
    board.Write("C:\\GT\\GT.CNF", "");
    HomeDir = "C:\\BBS";
    unsetenv("KOLVA");
    unsetenv("GTPATH");
    unsetenv("TEMP");
  }
  void TearDown() override {
    unsetenv("KOLVA");
    unsetenv("GTPATH");
    unsetenv("TEMP");
  }
  testsupport::TempBoard board;
};

TEST_F(SiteConfigTest, PathExists) {
  EXPECT_TRUE(PathExists("C:\\BBS"));
  EXPECT_TRUE(PathExists("c:\\bbs\\kolva"));
  EXPECT_TRUE(PathExists("C:\\GT\\GT.CNF"));  // files count
  EXPECT_TRUE(PathExists("C:\\GT\\*.CNF"));   // wildcards match
  EXPECT_FALSE(PathExists("C:\\GT\\GT.CN"));
  EXPECT_FALSE(PathExists(""));
  // The directory exists, but a trailing backslash leaves no name to match. The home directory
  // cases below depend on this.
  EXPECT_FALSE(PathExists("C:\\BBS\\"));
  EXPECT_FALSE(PathExists("C:\\"));
  EXPECT_FALSE(PathExists("Q:\\BBS"));  // a drive without a link
}

TEST_F(SiteConfigTest, FindHomeDir) {
  struct Case {
    const char* kolva;
    const char* gtpath;
    const char* home;
  } cases[] = {
      {"C:\\BBS", "C:\\GT", "C:\\BBS"},
      {nullptr, "C:\\GT\\", "C:\\GT"},
      {"C:\\BBS\\", "C:\\GT", "C:\\GT"},  // a trailing backslash finds nothing
      {"C:\\NOWHERE", "C:\\GT", "C:\\GT"},
      {"C:\\GT\\GT.CNF", "C:\\GT", "C:\\GT\\GT.CNF"},  // a plain file is accepted
      {nullptr, "C:\\GT\\\\", "C:\\GT\\"},
  };
  for (const auto& c : cases) {
    if (c.kolva) setenv("KOLVA", c.kolva, 1);
    else unsetenv("KOLVA");
    setenv("GTPATH", c.gtpath, 1);
    // Cleared so that the result of the previous case cannot pass for this one.
    HomeDir.clear();
    FindHomeDir();
    EXPECT_EQ(HomeDir, c.home) << (c.kolva ? c.kolva : "(unset)") << " " << c.gtpath;
  }
}

// With KOLVA leading nowhere and GTPATH unset there is nothing to fall back on, so both calls must
// end in a stop with code 1. ADD_FAILURE is reached only when no stop is thrown.
TEST_F(SiteConfigTest, StopsOfTheChecks) {
  setenv("KOLVA", "C:\\NOWHERE", 1);
  try {
    FindHomeDir();
    ADD_FAILURE();
  } catch (const dos::ProgramStop& s) {
    EXPECT_EQ(s.exitCode(), 1);
  }
  try {
    GtPath();
    ADD_FAILURE();
  } catch (const dos::ProgramStop& s) {
    EXPECT_EQ(s.exitCode(), 1);
    EXPECT_EQ(s.lines(), std::vector<std::string>{"GTPATH is not set in the DOS Environment!"});
  }
  setenv("GTPATH", "c:\\gt", 1);
  EXPECT_EQ(GtPath(), "C:\\GT");
  // The suite directory is created when it is missing.
  board.Remove("C:\\BBS\\KOLVA");
  // The directory is expected under HomeDir, still C:\BBS from SetUp after the stopped search, and
  // not under GTPATH.
  CheckGtPath();
  EXPECT_TRUE(PathExists("C:\\BBS\\KOLVA"));
}

// Whatever TEMP is refused for, the answer is the KOLVA directory under HomeDir. C:\TE* is refused
// too, although as a wildcard it matches C:\TEMP.
TEST_F(SiteConfigTest, TempDirAcceptsOnlyAPlainDirectory) {
  board.Write("C:\\AFILE", "x");
  board.MakeDir("C:\\RO");
  chmod(board.Host("C:\\RO").c_str(), 0555);
  struct Case {
    const char* temp;
    const char* dir;
  } cases[] = {
      {"c:\\temp", "C:\\TEMP"},   {"C:\\TEMP\\", "C:\\BBS\\KOLVA"}, {"C:\\AFILE", "C:\\BBS\\KOLVA"},
      {"", "C:\\BBS\\KOLVA"},     {"C:\\NONE", "C:\\BBS\\KOLVA"},   {"C:\\TE*", "C:\\BBS\\KOLVA"},
  };
  for (const auto& c : cases) {
    setenv("TEMP", c.temp, 1);
    EXPECT_EQ(TempDir(), c.dir) << c.temp;
  }
  // Root is not held back by permission bits, so this case runs for other users only.
  if (!testsupport::RunningAsRoot()) {
    setenv("TEMP", "C:\\RO", 1);
    EXPECT_EQ(TempDir(), "C:\\BBS\\KOLVA");  // read-only carries a further bit
  }
  unsetenv("TEMP");
  EXPECT_EQ(TempDir(), "C:\\BBS\\KOLVA");
}

TEST_F(SiteConfigTest, TempNameFormat) {
  EXPECT_EQ(HexWord(0), "0000");
  EXPECT_EQ(HexWord(0x3F0A), "3F0A");
  EXPECT_EQ(HexWord(65532), "FFFC");
  setenv("TEMP", "c:\\temp", 1);
  SeedTempNames(42);
  const testsupport::Pattern form(R"(C:\\TEMP\\~TMP[0-9A-F]{4}\.KFA)");
  std::string first = TempName("KFA");
  EXPECT_TRUE(form.Matches(first)) << first;
  bool differs = false;
  for (int i = 0; i < 20; ++i) {
    std::string n = TempName("KFA");
    EXPECT_TRUE(form.Matches(n)) << n;
    differs |= n != first;
  }
  EXPECT_TRUE(differs);
  EXPECT_FALSE(board.Exists("C:\\TEMP\\" + first.substr(8)));  // nothing is created
}

}  // namespace
