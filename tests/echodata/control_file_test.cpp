// The control file operations on a board of their own: block extents (whole
// lines, letter case, missing end lines, repeated tags), the rewrite through
// TEMP.CTL, appending after a Ctrl-Z or an unended line, and the one-step
// replace that must equal a remove followed by an append, byte for byte.
#include "echodata/control_file.h"

#include <gtest/gtest.h>

#include <string>

#include "kolvaini/site_config.h"
#include "platform/dos/errors.h"
#include "tests/support/board.h"

namespace {

// The remove, replace and append calls take no control file path, so this one has to lie where
// they look under HomeDir, which SetUp sets to C:\BBS.
constexpr const char* kCtl = "C:\\BBS\\KOLVA\\VUDEDOR.CTL";
constexpr const char* kScratch = "C:\\BBS\\KOLVA\\TEMP.CTL";
constexpr const char* kTarget = "C:\\TEMP\\~TMP0001.KFA";
constexpr const char* kSource = "C:\\TEMP\\~TMP0002.KFA";

// Each test gets a new fixture object and so a board of its own, but a table-driven test runs all
// its rows on one board and must reset the files it uses for every row.
class ControlFileTest : public ::testing::Test {
 protected:
  // Only the directories are made. No control or source file exists until a test writes one, and
  // the missing-file tests rely on that.
  void SetUp() override {
    HomeDir = "C:\\BBS";
    board.MakeDir("C:\\BBS\\KOLVA");
    board.MakeDir("C:\\TEMP");
  }
  testsupport::TempBoard board;
};

// Runs `call` and returns the run-time error code it ended with (0: none).
template <typename F>
int RuntimeCode(F call) {
  // Only dos::RuntimeError is turned into a code; any other exception leaves the helper and fails
  // the test.
  try {
    call();
  } catch (const dos::RuntimeError& e) {
    return e.code();
  }
  return 0;
}

// Must stay above both case tables: they build rows from it during static initialization, which
// runs in the order of definition within a file.
const std::string kLong = "    DE=" + std::string(300, 'd');  // longer than any bounded text

// One control file and what each operation makes of it. The extracted and the remaining text
// together hold every line before a Ctrl-Z, with each line end turned into CR LF.
struct BlockCase {
  const char* name;
  std::string ctl;      // the control file before
  std::string tag;
  bool has;             // ControlFileHasEcho
  std::string extract;  // the target after ExtractEchoBlock
  std::string removed;  // the control file after RemoveEchoBlock
};

// In NoEndLineRunsThroughTheNextEnd the UTILS block lacks its own END, so it takes in GAMES up to
// that echo's END, and removing UTILS leaves only NEWS. When adding a row, note that a hex escape
// swallows every hex digit after it: "\x1aUTILS" works because U is none, but "\x1aEND" would need
// the literal split after the escape.
const BlockCase kBlockCases[] = {
    {"UtilIsNotUtils",
     "UTILS\r\n    MT=many\r\nEND\r\nUTIL\r\n    MT=one\r\nEND\r\n", "UTIL", true,
     "UTIL\r\n    MT=one\r\nEND\r\n",
     "UTILS\r\n    MT=many\r\nEND\r\n"},
    {"UtilsIsNotUtil",
     "UTIL\r\n    MT=one\r\nEND\r\nUTILS\r\n    MT=many\r\nEND\r\n", "UTILS", true,
     "UTILS\r\n    MT=many\r\nEND\r\n",
     "UTIL\r\n    MT=one\r\nEND\r\n"},
    {"LetterCaseIgnored",
     "GAMES\r\n    MT=g\r\nEND\r\nutils\r\n    mt=u\r\nEnd\r\nNEWS\r\nEND\r\n", "UTILS", true,
     "utils\r\n    mt=u\r\nEnd\r\n",
     "GAMES\r\n    MT=g\r\nEND\r\nNEWS\r\nEND\r\n"},
    {"TagWithoutBlock",
     "GAMES\r\n    MT=g\r\nEND\r\n", "UTILS", false, "",
     "GAMES\r\n    MT=g\r\nEND\r\n"},
    {"SettingLineNeverStartsABlock",
     "GAMES\r\n    UTILS\r\nEND\r\n", "UTILS", false, "",
     "GAMES\r\n    UTILS\r\nEND\r\n"},
    {"NoEndLineRunsThroughTheNextEnd",
     "UTILS\r\n    MT=u\r\nGAMES\r\n    MT=g\r\nEND\r\nNEWS\r\nEND\r\n", "UTILS", true,
     "UTILS\r\n    MT=u\r\nGAMES\r\n    MT=g\r\nEND\r\n",
     "NEWS\r\nEND\r\n"},
    {"NoEndLineRunsToTheEndOfTheFile",
     "GAMES\r\nEND\r\nUTILS\r\n    MT=u\r\n    DF=TRUE\r\n", "UTILS", true,
     "UTILS\r\n    MT=u\r\n    DF=TRUE\r\n",
     "GAMES\r\nEND\r\n"},
    {"EndWithABlankOrIndentedDoesNotEnd",
     "UTILS\r\nEND \r\n    END\r\nEND\r\nGAMES\r\nEND\r\n", "UTILS", true,
     "UTILS\r\nEND \r\n    END\r\nEND\r\n",
     "GAMES\r\nEND\r\n"},
    {"TwoBlocksOfOneTag",
     "UTILS\r\n    MT=a\r\nEND\r\nGAMES\r\nEND\r\nUtils\r\n    MT=b\r\nEND\r\n", "utils", true,
     "UTILS\r\n    MT=a\r\nEND\r\nUtils\r\n    MT=b\r\nEND\r\n",
     "GAMES\r\nEND\r\n"},
    {"CtrlZEndsTheFile",
     "GAMES\r\nEND\r\nUTILS\r\n    MT=u\r\nEND\r\n\x1aUTILS\r\nEND\r\n", "GAMES", true,
     "GAMES\r\nEND\r\n",
     "UTILS\r\n    MT=u\r\nEND\r\n"},
    {"LastLineWithoutLineEnd",
     "GAMES\r\nEND\r\nUTILS\r\n    MT=u\r\nEND", "GAMES", true,
     "GAMES\r\nEND\r\n",
     "UTILS\r\n    MT=u\r\nEND\r\n"},
    {"LoneLineFeeds",
     "UTILS\n    MT=u\nEND\nGAMES\nEND\n", "UTILS", true,
     "UTILS\r\n    MT=u\r\nEND\r\n",
     "GAMES\r\nEND\r\n"},
    {"LongLinesCopiedWhole",
     "UTILS\r\n" + kLong + "\r\nEND\r\nGAMES\r\n" + kLong + "\r\nEND\r\n", "UTILS", true,
     "UTILS\r\n" + kLong + "\r\nEND\r\n",
     "GAMES\r\n" + kLong + "\r\nEND\r\n"},
};

TEST_F(ControlFileTest, BlockExtents) {
  for (const BlockCase& c : kBlockCases) {
    SCOPED_TRACE(c.name);
    board.Write(kCtl, c.ctl);
    EXPECT_EQ(ControlFileHasEcho(c.tag), c.has);
    // The old text proves that the extract replaces the target instead of adding to it; where the
    // tag has no block, the target must end up empty.
    board.Write(kTarget, "old content that must go\r\n");
    ExtractEchoBlock(c.tag, kTarget);
    EXPECT_EQ(board.Read(kTarget), c.extract);
    EXPECT_EQ(board.Read(kCtl), c.ctl) << "extract changed the control file";

    // The remove comes last because it rewrites the control file that the look-up and the extract
    // read.
    RemoveEchoBlock(c.tag);
    EXPECT_EQ(board.Read(kCtl), c.removed);
    EXPECT_FALSE(board.Exists(kScratch));
  }
}

TEST_F(ControlFileTest, RemoveReplacesAnOldScratchFile) {
  board.Write(kCtl, "UTILS\r\nEND\r\nGAMES\r\nEND\r\n");
  // The stale text must neither block the rewrite nor turn up in the new control file.
  board.Write(kScratch, "left over from a run that died\r\n");
  RemoveEchoBlock("UTILS");
  EXPECT_EQ(board.Read(kCtl), "GAMES\r\nEND\r\n");
  EXPECT_FALSE(board.Exists(kScratch));
}

TEST_F(ControlFileTest, MissingControlFileIsRuntimeError2) {
  EXPECT_EQ(RuntimeCode([] { ControlFileHasEcho("UTILS"); }), 2);
  EXPECT_EQ(RuntimeCode([] { ExtractEchoBlock("UTILS", kTarget); }), 2);
  // A failed extract must not leave an empty target that could pass for an echo without a block.
  EXPECT_FALSE(board.Exists(kTarget));
  EXPECT_EQ(RuntimeCode([] { RemoveEchoBlock("UTILS"); }), 2);
  // With the source in place, the error 2 can only come from the missing control file.
  board.Write(kSource, "UTILS\r\nEND\r\n");
  EXPECT_EQ(RuntimeCode([] { ReplaceEchoBlock("UTILS", kSource); }), 2);
  // Unlike an append, which creates a missing control file (the CreatesTheFile row), a replace
  // must not.
  EXPECT_FALSE(board.Exists(kCtl));
  EXPECT_FALSE(board.Exists(kScratch));
}

struct AppendCase {
  const char* name;
  // Tells a missing control file from an empty one; when false, ctl is not written at all.
  bool exists;         // the control file exists before
  std::string ctl;     // its bytes
  std::string source;
  std::string after;
};

// In AfterAnUnendedLine the file stops at "END" without a line end, so CR LF has to go in before
// the new tag. Otherwise the line would read "ENDUTILS", which neither ends GAMES nor starts
// UTILS. A trailing Ctrl-Z has to go for a similar reason: text behind it is not read.
const AppendCase kAppendCases[] = {
    {"CreatesTheFile", false, "", "UTILS\r\n    MT=u\r\nEND\r\n", "UTILS\r\n    MT=u\r\nEND\r\n"},
    {"AfterTheLastLine", true, "GAMES\r\nEND\r\n", "UTILS\r\nEND\r\n",
     "GAMES\r\nEND\r\nUTILS\r\nEND\r\n"},
    {"AfterACtrlZ", true, "GAMES\r\nEND\r\n\x1a", "UTILS\r\nEND\r\n",
     "GAMES\r\nEND\r\nUTILS\r\nEND\r\n"},
    {"AfterAnUnendedLine", true, "GAMES\r\nEND", "UTILS\r\nEND\r\n",
     "GAMES\r\nEND\r\nUTILS\r\nEND\r\n"},
    {"SourceLinesEndedWithCrLf", true, "GAMES\r\nEND\r\n", "UTILS\n    MT=u\nEND",
     "GAMES\r\nEND\r\nUTILS\r\n    MT=u\r\nEND\r\n"},
    {"LongLinesWhole", true, "GAMES\r\nEND\r\n", "UTILS\r\n" + kLong + "\r\nEND\r\n",
     "GAMES\r\nEND\r\nUTILS\r\n" + kLong + "\r\nEND\r\n"},
    {"EmptySource", true, "GAMES\r\nEND\r\n", "", "GAMES\r\nEND\r\n"},
};

TEST_F(ControlFileTest, Append) {
  for (const AppendCase& c : kAppendCases) {
    SCOPED_TRACE(c.name);
    // Clears what the row before left, so that a row with exists false really starts without a
    // control file.
    board.Remove(kCtl);
    if (c.exists) board.Write(kCtl, c.ctl);
    board.Write(kSource, c.source);
    AppendEchoBlock(kSource);
    EXPECT_EQ(board.Read(kCtl), c.after);
    EXPECT_EQ(board.Read(kSource), c.source) << "the source file stays";
  }
}

// Checks through the reader what the AfterACtrlZ row checks in bytes: had the Ctrl-Z stayed in
// front of the new block, the look-up would stop there and miss it.
TEST_F(ControlFileTest, AppendedBlockAfterCtrlZIsSeenByHasEcho) {
  board.Write(kCtl, "GAMES\r\nEND\r\n\x1a");
  board.Write(kSource, "UTILS\r\nEND\r\n");
  AppendEchoBlock(kSource);
  EXPECT_TRUE(ControlFileHasEcho("UTILS"));
}

TEST_F(ControlFileTest, AppendWithoutSourceChangesNothing) {
  board.Write(kCtl, "GAMES\r\nEND\r\n");
  // The control file exists here, so the 2 stands for the missing source.
  EXPECT_EQ(RuntimeCode([] { AppendEchoBlock(kSource); }), 2);
  EXPECT_EQ(board.Read(kCtl), "GAMES\r\nEND\r\n");
}

// The edit flow's one-step replace against the two steps it stands for, on
// every control file of the extent table (and a few more).
TEST_F(ControlFileTest, ReplaceEqualsRemoveThenAppend) {
  // A complete block, an empty source (the replace then amounts to a plain remove), lone line
  // feeds with an unended last line, and a long line.
  const std::string sources[] = {"UTILS\r\n    MT=new\r\nEND\r\n", "", "UTILS\n    MT=x",
                                 "UTILS\r\n" + kLong + "\r\nEND\r\n"};
  std::vector<BlockCase> cases(std::begin(kBlockCases), std::end(kBlockCases));
  // This test reads only the name, ctl and tag of a row. The empty extract of OnlyTheBlock is
  // therefore a filler and would have to be filled in before the row could move to kBlockCases.
  cases.push_back({"OnlyTheBlock", "UTILS\r\nEND\r\n", "UTILS", true, "", ""});
  cases.push_back({"EmptyFile", "", "UTILS", false, "", ""});
  cases.push_back({"CtrlZOnly", "\x1a", "UTILS", false, "", ""});
  for (const BlockCase& c : cases) {
    for (const std::string& source : sources) {
      SCOPED_TRACE(std::string(c.name) + " / source of " + std::to_string(source.size()) + " bytes");
      board.Write(kSource, source);
      board.Write(kCtl, c.ctl);
      RemoveEchoBlock(c.tag);
      AppendEchoBlock(kSource);
      // The expected bytes are whatever the two steps give, so this test proves only that both
      // ways agree; BlockExtents and Append pin down the bytes themselves.
      const std::string twoSteps = board.Read(kCtl);

      // The two steps have changed the control file, so the replace needs the starting bytes
      // again.
      board.Write(kCtl, c.ctl);
      ReplaceEchoBlock(c.tag, kSource);
      EXPECT_EQ(board.Read(kCtl), twoSteps);
      EXPECT_FALSE(board.Exists(kScratch));
      EXPECT_EQ(board.Read(kSource), source);
    }
  }
}

// The new block does not take the old one's place: AAA, UTILS, BBB, CCC becomes AAA, BBB, CCC,
// UTILS.
TEST_F(ControlFileTest, ReplaceMovesTheBlockLastAndKeepsTheOrder) {
  board.Write(kCtl, "AAA\r\nEND\r\nUTILS\r\n    MT=old\r\nEND\r\nBBB\r\nEND\r\nCCC\r\nEND\r\n");
  board.Write(kSource, "UTILS\r\n    MT=new\r\nEND\r\n");
  ReplaceEchoBlock("UTILS", kSource);
  EXPECT_EQ(board.Read(kCtl),
            "AAA\r\nEND\r\nBBB\r\nEND\r\nCCC\r\nEND\r\nUTILS\r\n    MT=new\r\nEND\r\n");
}

// The sound form of the edit's write-back: when the new block cannot be read,
// the old one is still in the control file (a remove followed by a failing
// append would have lost it).
TEST_F(ControlFileTest, ReplaceWithoutSourceKeepsTheOldBlock) {
  const std::string before = "UTILS\r\n    MT=old\r\nEND\r\nGAMES\r\nEND\r\n";
  board.Write(kCtl, before);
  // kSource was never written on this board, so opening it fails with 2 although the control file
  // is there.
  EXPECT_EQ(RuntimeCode([] { ReplaceEchoBlock("UTILS", kSource); }), 2);
  EXPECT_EQ(board.Read(kCtl), before);
  EXPECT_FALSE(board.Exists(kScratch));
}

// The control file is present, so the error comes from the target: a missing directory gives 3
// (path not found), not the 2 of a missing file.
TEST_F(ControlFileTest, ExtractIntoMissingDirectoryIsRuntimeError3) {
  board.Write(kCtl, "UTILS\r\nEND\r\n");
  EXPECT_EQ(RuntimeCode([] { ExtractEchoBlock("UTILS", "C:\\NOWHERE\\B.KFA"); }), 3);
}

}  // namespace
