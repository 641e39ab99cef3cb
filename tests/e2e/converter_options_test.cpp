// kfaconv --help and --version answer before any start-up step: on a board
// whose first start would ask for the mail drive, and with no environment at
// all, they print their text, exit 0 and create no file. A command line
// that is not understood is refused before the start-up too.
#include <gtest/gtest.h>

#include "tests/support/board.h"

using testsupport::RunBinary;
using testsupport::TempBoard;

TEST(ConverterOptions, HelpAndVersionAnswerBeforeTheStartUp) {
  struct Case {
    const char* option;
    const char* firstLine;
  } cases[] = {{"--help", "Usage: kfaconv PARAMETER"}, {"--version", "KFACONV v" KOLVA_KFACONV_VERSION " (kolva " KOLVA_KFASETUP_VERSION ")"}};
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

// --help gives every parameter one line of its own, starting with its name.
TEST(ConverterOptions, HelpGivesEveryParameterOneLine) {
  const auto r = RunBinary("kfaconv", {"--help"}, {}, "");
  ASSERT_EQ(r.exitCode, 0);
  const auto lines = testsupport::Lines(r.out);
  for (const std::string name : {"/TO_NEW", "/TO_OLD", "/CHECK", "/UNDO", "--help", "--version"}) {
    int found = 0;
    for (const std::string& l : lines) {
      if (l.starts_with("  " + name + " ")) {
        ++found;
        EXPECT_LE(l.size(), 80u) << l;
      }
    }
    EXPECT_EQ(found, 1) << name << "\n" << r.out;
  }
}

// Anything else, Linux-looking options included, is not understood: usage,
// exit 2, and no start-up step (no question, no suite directory).
TEST(ConverterOptions, OtherArgumentsAreRefusedBeforeTheStartUp) {
  for (const char* arg : {"-h", "--HELP", "/?", "--check"}) {
    SCOPED_TRACE(arg);
    TempBoard b;
    b.StandardBoard();
    auto r = RunBinary("kfaconv", {arg}, b.env(), "D\n");
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out.find("Your MailDrive? "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("   You must use one of two command line parameters:-"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(std::string("Not a parameter of KFACONV: ") + arg), std::string::npos) << r.out;
    EXPECT_FALSE(b.Exists("C:\\BBS\\KOLVA"));
  }
}
