// kfaconv --help and --version answer before any start-up step: on a board
// whose first start would ask for the mail drive, and with no environment at
// all, they print their text, exit 0 and create no file.
#include <gtest/gtest.h>

#include "tests/support/board.h"

using testsupport::RunBinary;
using testsupport::TempBoard;

TEST(ConverterOptions, HelpAndVersionAnswerBeforeTheStartUp) {
  struct Case {
    const char* option;
    const char* firstLine;
  } cases[] = {{"--help", "Usage: kfaconv /TO_NEW | /TO_OLD"}, {"--version", "KFACONV v1.01"}};
  for (const auto& c : cases) {
    for (bool bareEnvironment : {false, true}) {
      SCOPED_TRACE(std::string(c.option) + (bareEnvironment ? ", no environment" : ", first start"));
      TempBoard b;
      b.StandardBoard();
      const std::map<std::string, std::string> none;
      auto r = RunBinary("kfaconv", {c.option}, bareEnvironment ? none : b.env(), "D\n");
      EXPECT_EQ(r.exitCode, 0);
      auto lines = testsupport::Lines(r.out);
      ASSERT_FALSE(lines.empty());
      EXPECT_EQ(lines[0], c.firstLine);
      EXPECT_EQ(r.out.find("MailDrive"), std::string::npos) << r.out;
      EXPECT_EQ(r.err, "");
      EXPECT_FALSE(b.Exists("C:\\BBS\\KOLVA")) << "the suite directory was created";
    }
  }
}

// Any other argument is still the DOS program's: the start-up runs, then the
// usage text of the two switches.
TEST(ConverterOptions, OtherArgumentsStillGetTheUsageText) {
  for (const char* arg : {"-h", "--HELP", "/?"}) {
    SCOPED_TRACE(arg);
    TempBoard b;
    b.StandardBoard();
    auto r = RunBinary("kfaconv", {arg}, b.env(), "D\n");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("Your MailDrive? "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("   You must use one of two command line parameters:-"), std::string::npos) << r.out;
    EXPECT_TRUE(b.Exists("C:\\BBS\\KOLVA\\KOLVA.INI"));
  }
}
