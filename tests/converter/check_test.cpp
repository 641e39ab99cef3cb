// The checks of kfaconv /CHECK that work on a file's text alone, fed from
// strings: each case gives the text and every finding line it must give, in
// order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "converter/check.h"

namespace {

struct TextCase {
  const char* name;
  // Picks the function under test: CheckControlText when true, CheckDstText when false.
  bool control;  // a control file; else a DstFile
  std::string text;
  std::vector<std::string> findings;
};

// Only a label passed to the checks. The expected lines in the table spell it out, so changing it
// means changing them too.
const char* const kFile = "X:\\F";

const TextCase kTextCases[] = {
    {"CleanDstFile", false, ";  comment\r\nMT=Title\r\n\r\nDE=long\r\nPS=anything\r\n", {}},
    {"LowerCaseKeysAndValuesCount", false, "mt=Title\r\ndf=true\r\nng=False\r\n", {}},
    {"AKeyLineIndentedInADstFileIsNoKeyLine", false, "  DF=maybe\r\n", {}},
    {"SeveralFaultsInLineOrder", false, "MT=\r\nZZ=1\nDF=maybe\r\n",
     {"X:\\F(1): MT= is empty", "X:\\F(2): line ends in LF without CR", "X:\\F(2): unknown key ZZ=",
      "X:\\F(3): DF= value \"maybe\" is neither TRUE nor FALSE"}},
    {"ALastCtrlZIsTheEndMark", false, "MT=Title\r\n\x1A", {}},
    {"CtrlZInsideALine", false, "MT=Ti\x1Atle\r\n",
     {"X:\\F(1): Ctrl-Z before the end of the file: the 5 bytes after it are not read"}},
    {"WhatFollowsTheCtrlZIsNotChecked", false, "MT=Title\r\n\x1A\r\nDF=maybe\r\n",
     {"X:\\F(2): Ctrl-Z before the end of the file: the 12 bytes after it are not read"}},
    {"ALongLastLineWithoutItsEnd", false, "MT=Title\r\n;" + std::string(255, 'x') + "\r",
     {"X:\\F(2): line of 257 characters: DOS readers keep 255"}},
    {"CleanControlFile", true, "UTIL\r\n    MT=Title\r\n    \r\nEND\r\nGAME\r\nend\r\n", {}},
    {"TopLevelEnd", true, "UTIL\r\nEND\r\nEND\r\n", {"X:\\F(3): END outside any block: read as an echo named END"}},
    {"CommentInColumnOne", true, "UTIL\r\n; note\r\n    MT=Title\r\nEND\r\n",
     {"X:\\F(2): comment in column 1 inside block UTIL: every reader skips it"}},
    {"IndentedEndDoesNotEndTheBlock", true, "UTIL\r\n    END\r\n", {"X:\\F(1): block UTIL has no END"}},
    {"SettingLinesAreTrimmedBeforeTheKeyIsRead", true, "UTIL\r\n      DF=maybe  \r\nEND\r\n",
     {"X:\\F(2): DF= value \"maybe\" is neither TRUE nor FALSE"}},
    {"ADe250IsFineA251IsNot", true,
     "UTIL\r\n    DE=" + std::string(250, 'a') + "\r\n    DE=" + std::string(251, 'a') + "\r\nEND\r\n",
     {"X:\\F(2): line of 257 characters: DOS readers keep 255", "X:\\F(3): line of 258 characters: DOS readers keep 255",
      "X:\\F(3): DE= value of 251 characters (at most 250)"}},
};

class CheckText : public ::testing::TestWithParam<TextCase> {};

// Compares whole formatted lines in order, so a missing, surplus or misplaced finding fails the
// case.
TEST_P(CheckText, GivesExactlyTheFindings) {
  const TextCase& c = GetParam();
  std::vector<CheckFinding> found;
  if (c.control) {
    CheckControlText(kFile, c.text, found);
  } else {
    // Needed for the call; this test looks only at the findings.
    CheckedEcho echo;
    CheckDstText(kFile, c.text, echo, found);
  }
  std::vector<std::string> lines;
  for (const CheckFinding& f : found) lines.push_back(FindingLine(f));
  EXPECT_EQ(lines, c.findings);
}

// A file's bytes come in pieces as it is read: wherever the pieces are cut
// (between CR and LF, inside a long line, at the Ctrl-Z), the findings
// about its bytes are those of the bytes in one piece.
TEST_P(CheckText, TheBytesGiveTheSameFindingsInPieces) {
  const std::string& text = GetParam().text;
  auto lines = [](const std::vector<CheckFinding>& found) {
    std::vector<std::string> out;
    for (const CheckFinding& f : found) out.push_back(FindingLine(f));
    return out;
  };
  std::vector<CheckFinding> whole;
  TextBytesCheck one(kFile, whole);
  one.Feed(text);
  one.Finish();
  for (std::size_t cut = 0; cut <= text.size(); ++cut)
    for (std::size_t second = cut; second <= text.size(); second += 7) {
      std::vector<CheckFinding> found;
      TextBytesCheck pieces(kFile, found);
      pieces.Feed(std::string_view(text).substr(0, cut));
      pieces.Feed(std::string_view(text).substr(cut, second - cut));
      pieces.Feed(std::string_view(text).substr(second));
      pieces.Finish();
      ASSERT_EQ(lines(found), lines(whole)) << "cut at " << cut << " and " << second;
    }
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in TextCase's namespace;
// without it a case would be printed as raw bytes.
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

// The case name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Table, CheckText, ::testing::ValuesIn(kTextCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CheckText, TheBlocksAndTheirDirectoriesAreHandedOn) {
  std::vector<CheckFinding> found;
  // Lines count from 1 over the whole text: UTIL is 1, its END 4, GAME 5 and "ud=" 6. Values come
  // back trimmed and keys in capitals.
  const auto echoes =
      CheckControlText(kFile, "UTIL\r\n    FD= C:\\FILES \r\n    UD=\r\nEND\r\nGAME\r\n    ud=d:\\x\r\nEND\r\n", found);
  ASSERT_EQ(echoes.size(), 2u);
  EXPECT_EQ(echoes[0].tag, "UTIL");
  EXPECT_EQ(echoes[1].line, 5);
  ASSERT_EQ(echoes[0].dirs.size(), 1u);  // an empty UD= names no directory
  EXPECT_EQ(echoes[0].dirs[0].value, "C:\\FILES");
  EXPECT_EQ(echoes[1].dirs[0].key, "UD");
  EXPECT_EQ(echoes[1].dirs[0].line, 6);
  EXPECT_TRUE(found.empty());
}

}  // namespace
