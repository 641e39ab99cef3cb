// kfasetup --help and --version answer and leave every file alone: no
// settings file is created, no terminal is taken.
#include <gtest/gtest.h>

#include "tests/support/board.h"

using testsupport::RunBinary;
using testsupport::TempBoard;

TEST(SetupOptions, HelpAndVersionTouchNoFile) {
  struct Case {
    const char* option;
    const char* firstLine;
  } cases[] = {{"--help", "Usage: kfasetup"}, {"--version", "KFASETUP v" KOLVA_KFASETUP_VERSION}};
  for (const auto& c : cases) {
    TempBoard b;
    b.StandardBoard();
    auto r = RunBinary("kfasetup", {c.option}, b.env());
    EXPECT_EQ(r.exitCode, 0) << c.option;
    auto lines = testsupport::Lines(r.out);
    ASSERT_FALSE(lines.empty()) << c.option;
    EXPECT_EQ(lines[0], c.firstLine);
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << c.option << ": no terminal codes";
    EXPECT_FALSE(b.Exists("C:\\BBS\\KOLVA")) << c.option << ": the suite directory was created";
  }
}
