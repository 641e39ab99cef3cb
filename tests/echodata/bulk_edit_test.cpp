// One edit of many echoes: the text handed out, its checks and the fault
// marks put above the faulty lines.
#include "echodata/bulk_edit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/text.h"

namespace {

using testsupport::Crlf;

const std::vector<std::string> kHandedOut = {"GAME", "UTIL", "NEWS"};

TEST(BulkEdit, TheTextHandedOutReadsBackAsTheSameEchoesWithoutFaults) {
  const std::vector<BulkEcho> echoes = {{"GAME", {"MT=Games", "DF=TRUE"}},
                                        {"UTIL", {"; a comment", "", "MT=Tools"}},
                                        {"NEWS", {}}};
  const std::string text = BulkEditText(echoes, 2);
  EXPECT_NE(text.find("NOT a delete"), std::string::npos);
  EXPECT_NE(text.find("; 2 tagged rows are not carried and left out."), std::string::npos);
  EXPECT_NE(text.find(Crlf({"UTIL", "    ; a comment", "    ", "    MT=Tools", "END"})), std::string::npos);
  const BulkEditRead read = ReadBulkEdit(text, kHandedOut);
  EXPECT_TRUE(read.faults.empty()) << read.faults.front().text;
  EXPECT_EQ(read.echoes, echoes);
}

// Each faulty file, and the text it gets back with its marks.
TEST(BulkEdit, FaultsAreMarkedAboveTheirLines) {
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    std::vector<std::string> marked;
  };
  const std::vector<Case> cases = {
      {"unknown key",
       {"GAME", "    XY=1", "END"},
       {"GAME", "; ERROR: unknown key XY=", "    XY=1", "END"}},
      {"DF=MAYBE",
       {"GAME", "    MT=Games", "    df=MAYBE", "END"},
       {"GAME", "    MT=Games", "; ERROR: DF= value \"MAYBE\" is neither TRUE nor FALSE", "    df=MAYBE", "END"}},
      {"a block without END",
       {"GAME", "    MT=Games", "END", "UTIL", "    MT=Tools"},
       {"GAME", "    MT=Games", "END", "; ERROR: block UTIL has no END", "UTIL", "    MT=Tools"}},
      {"a second tag inside a block",
       {"GAME", "    MT=Games", "UTIL", "    MT=Tools", "END"},
       {"GAME", "    MT=Games", "; ERROR: second tag line UTIL inside block GAME (END missing)", "UTIL",
        "    MT=Tools", "END"}},
      {"a new tag typed in",
       {"NEWONE", "    MT=New", "END"},
       {"; ERROR: tag NEWONE is not one of the tagged echoes: a new echo is added on the add row", "NEWONE",
        "    MT=New", "END"}},
      {"a tag twice",
       {"GAME", "END", "game", "    MT=Again", "END"},
       {"GAME", "END", "; ERROR: tag game appears twice (first at line 1)", "game", "    MT=Again", "END"}},
      {"a tag that names no file",
       {"A.B", "END"},
       {"; ERROR: \"A.B\" is not a file echo tag", "A.B", "END"}},
      {"a setting line outside any block",
       {"GAME", "END", "    MT=Lost"},
       {"GAME", "END", "; ERROR: setting line outside any block", "    MT=Lost"}},
      {"END alone",
       {"END"},
       {"; ERROR: END outside any block", "END"}},
      {"a comment in column 1 inside a block",
       {"GAME", "; mine", "END"},
       {"GAME", "; ERROR: comment in column 1 inside block GAME: indent it by four blanks", "; mine", "END"}},
      {"two faults on one line, and an old mark dropped",
       {"; ERROR: an old fault", "GAME", "END", "GAME", "    MT=", "END"},
       {"GAME", "END", "; ERROR: tag GAME appears twice (first at line 1)", "GAME", "; ERROR: MT= is empty",
        "    MT=", "END"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string text = Crlf(c.lines);
    const BulkEditRead read = ReadBulkEdit(text, kHandedOut);
    ASSERT_FALSE(read.faults.empty());
    const std::string marked = WithErrorLines(text, read.faults);
    EXPECT_EQ(marked, Crlf(c.marked));
    // The marks are no part of the text: read again, the same faults.
    const BulkEditRead again = ReadBulkEdit(marked, kHandedOut);
    ASSERT_EQ(again.faults.size(), read.faults.size());
    EXPECT_EQ(WithErrorLines(marked, again.faults), marked);
  }
}

TEST(BulkEdit, CommentsBetweenBlocksAndEmptyLinesAreNoFaults) {
  const BulkEditRead read = ReadBulkEdit(Crlf({"; head", "", "GAME", "    MT=Games", "END", "", "; more"}), kHandedOut);
  EXPECT_TRUE(read.faults.empty());
  ASSERT_EQ(read.echoes.size(), 1u);
  EXPECT_EQ(read.echoes[0].lines, std::vector<std::string>{"MT=Games"});
  EXPECT_EQ(WithoutErrorLines(Crlf({"; ERROR: x", "GAME"})), Crlf({"GAME"}));
}

}  // namespace
