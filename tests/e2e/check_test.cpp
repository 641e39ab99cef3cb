// kfaconv /CHECK through the real binary: a table of boards, each a clean
// board with one fault, and the exact finding lines it must print; the clean
// boards print only the summary; and the check changes no byte of a board.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <map>
#include <string>
#include <vector>

#include "tests/support/board.h"

namespace fs = std::filesystem;
using testsupport::Lines;
using testsupport::RunBinary;
using testsupport::RunResult;
using testsupport::TempBoard;
using testsupport::kCtl;
using testsupport::kDst;
using testsupport::kSuite;

namespace {

// Stands above kCases because the table builds its expected lines from it at start-up, and
// namespace-scope objects of one source file are initialised in the order they are defined.
const std::string kUtilDst = kDst + "UTIL.DST";
// The end of the summary line names the layout the program took as in force, so a check that read
// the wrong layout fails even when its counts are right. A full line is "1 problem found in 1
// echo" plus this text.
const std::string kOldSummary = " (DstFiles in " + kDst + ").";
const std::string kNewSummary = " (VUDEDOR.CTL).";

// A board with one listed echo, FA/UTIL, whose settings are clean: its
// flip directory exists, its message file is there.
void CleanBoard(TempBoard& b, int layout) {
  b.StandardBoard();
  // FA/UTIL is the echo the list names; a row that adds a block or DstFile with another
  // valid-looking tag can therefore expect the "no echo list names it" note.
  b.Write("C:\\GT\\ECHOLIST.BBS", "FA/UTIL  Utilities for DOS             Bob Brown         7:8/9\r\n");
  b.Write(kSuite + "KOLVA.INI", "[GT]\r\nMAILDRIVE=D\r\n");
  // Made in both layouts, so the clean control-file board also shows that an old directory holding
  // no DstFile is not reported as a second layout.
  b.MakeDir(kDst);
  b.MakeDir("C:\\FILES\\UTIL");
  if (layout == 1) {
    b.Write(kUtilDst, "MT=Utilities\r\nFD=C:\\FILES\\UTIL\r\nDF=TRUE\r\n");
    b.Write(kDst + "UTIL.MSG", "util message\r\n");
  } else {
    b.Write(kCtl, "UTIL\r\n    MT=Utilities\r\n    FD=C:\\FILES\\UTIL\r\n    DF=TRUE\r\nEND\r\n");
    // The message file lies beside the settings: in the suite directory here, in the DstFile
    // directory for layout 1.
    b.Write(kSuite + "UTIL.MSG", "util message\r\n");
  }
}

RunResult Check(TempBoard& b) { return RunBinary("kfaconv", {"/check"}, b.env(), "D\n"); }

std::vector<std::string> Banner() { return {"", "KFACONV v" KOLVA_KFACONV_VERSION, "-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-="}; }

// One row of the table. The fault is applied to a finished clean board of the given layout, so the
// findings must come from that fault alone.
struct CheckCase {
  // Becomes the test's name, so it must be unique in the table and hold only letters, digits and
  // underscores, as gtest demands.
  const char* name;
  int layout;
  // Must also work on a board that earlier rows of the same layout have already changed, since
  // ChangesNoByteOfTheBoard applies them one after another.
  std::function<void(TempBoard&)> fault;
  std::vector<std::string> findings;  // the lines between the banner and the summary
  // Its opening words also set the expected exit code: "No problems" means 0, anything else 1.
  std::string summary;                // without the layout part
};

std::string Block(const std::string& tag, const std::string& settings) {
  return tag + "\r\n" + settings + "END\r\n";
}

const std::string kUtilSettings = "    MT=Utilities\r\n    FD=C:\\FILES\\UTIL\r\n    DF=TRUE\r\n";

const CheckCase kCases[] = {
    // ---- the text of a DstFile
    {"DfNotTrueOrFalse", 1, [](TempBoard& b) { b.Write(kUtilDst, "MT=Utilities\r\ndf=yes\r\n"); },
     {kUtilDst + "(2): DF= value \"yes\" is neither TRUE nor FALSE"}, "1 problem found in 1 echo"},
    {"NgNotTrueOrFalse", 1, [](TempBoard& b) { b.Write(kUtilDst, "MT=Utilities\r\nNG=TRUE \r\n"); },
     {kUtilDst + "(2): NG= value \"TRUE \" is neither TRUE nor FALSE"}, "1 problem found in 1 echo"},
    {"UnknownKey", 1, [](TempBoard& b) { b.Write(kUtilDst, "MT=Utilities\r\n;XY=comment\r\nXy=1\r\n"); },
     {kUtilDst + "(3): unknown key XY="}, "1 problem found in 1 echo"},
    {"EmptyMt", 1, [](TempBoard& b) { b.Write(kUtilDst, "MT=  \r\n"); }, {kUtilDst + "(1): MT= is empty"},
     "1 problem found in 1 echo"},
    {"LongDe", 1, [](TempBoard& b) { b.Write(kUtilDst, "MT=Utilities\r\nDE=" + std::string(251, 'd') + "\r\n"); },
     {kUtilDst + "(2): DE= value of 251 characters (at most 250)"}, "1 problem found in 1 echo"},
    {"LineOver255", 1, [](TempBoard& b) { b.Write(kUtilDst, "MT=Utilities\r\n;" + std::string(255, 'x') + "\r\n"); },
     {kUtilDst + "(2): line of 256 characters: DOS readers keep 255"}, "1 problem found in 1 echo"},
    {"CtrlZBeforeTheEnd", 1, [](TempBoard& b) { b.Write(kUtilDst, "MT=Utilities\r\n\x1A" "DF=TRUE\r\n"); },
     {kUtilDst + "(2): Ctrl-Z before the end of the file: the 9 bytes after it are not read"},
     "1 problem found in 1 echo"},
    {"BareLf", 1, [](TempBoard& b) { b.Write(kUtilDst, "MT=Utilities\nDF=TRUE\nNG=FALSE\r\n"); },
     {kUtilDst + "(1): line ends in LF without CR (2 lines so)"}, "1 problem found in 1 echo"},
    // ---- what the settings name
    {"FlipDirMissing", 1, [](TempBoard& b) { b.Remove("C:\\FILES\\UTIL"); },
     {kUtilDst + "(2): FD=C:\\FILES\\UTIL: the directory does not exist"}, "1 problem found in 1 echo"},
    {"UnpackDirOnUnlinkedDrive", 1, [](TempBoard& b) { b.Write(kUtilDst, "MT=Utilities\r\nUD=Q:\\UNPACK\r\n"); },
     {kUtilDst + "(2): UD=Q:\\UNPACK: drive Q: is not linked"}, "1 problem found in 1 echo"},
    {"MessageFileMissing", 1, [](TempBoard& b) { b.Remove(kDst + "UTIL.MSG"); },
     {kUtilDst + "(1): message file " + kDst + "UTIL.MSG is missing"}, "1 problem found in 1 echo"},
    {"BatchFileInTheNewLayoutsPlace", 1, [](TempBoard& b) { b.Write(kSuite + "UTIL.BAT", "@echo\r\n"); },
     {kSuite + "UTIL.BAT(1): batch file in the new layout's place; FA/UTIL's is read from " + kDst + "UTIL.BAT"},
     "1 problem found in 1 echo"},
    {"DstFileNameNot83", 1, [](TempBoard& b) { b.Write(kDst + "UTILITIES.DST", "MT=Long\r\n"); },
     {kDst + "UTILITIES.DST(1): DstFile name is not an 8.3 name: DOS and the programs do not see it"},
     "1 problem found in 1 echo"},
    {"NamesDifferingInCase", 1, [](TempBoard& b) { b.Write(kDst + "util.msg", "other\r\n"); },
     {kDst + "UTIL.MSG(1): names differ only in letter case: UTIL.MSG util.msg"}, "1 problem found in 1 echo"},
    {"DstFileNamesDifferingInCase", 1, [](TempBoard& b) { b.Write(kDst + "util.dst", "MT=Other\r\n"); },
     {kDst + "UTIL.DST(1): names differ only in letter case: UTIL.DST util.dst"}, "1 problem found in 0 echoes"},
    {"CarriedButNotListed", 1,
     [](TempBoard& b) {
       b.Write(kDst + "LOCAL.DST", "MT=Our own\r\n");
       b.Write(kDst + "LOCAL.MSG", "local\r\n");
     },
     {kDst + "LOCAL.DST(1): note: FA/LOCAL is carried, but no echo list names it"},
     "No problems and 1 note found in 2 echoes"},
    {"EchoListMissing", 1, [](TempBoard& b) { b.Remove("C:\\GT\\ECHOLIST.BBS"); },
     {"C:\\GT\\ECHOLIST.BBS(1): the echo list does not exist: KFASETUP stops at its start"},
     "1 problem found in 1 echo"},
    // ---- the control file
    {"BlockWithoutEnd", 2, [](TempBoard& b) { b.Write(kCtl, "UTIL\r\n" + kUtilSettings); },
     {kCtl + "(1): block UTIL has no END"}, "1 problem found in 1 echo"},
    {"SecondTagLineInABlock", 2,
     [](TempBoard& b) { b.Write(kCtl, "UTIL\r\n" + kUtilSettings + "GAME\r\n    MT=Games\r\nEND\r\n"); },
     {kCtl + "(5): second tag line GAME inside block UTIL (END missing)"}, "1 problem found in 1 echo"},
    {"SettingLineOutsideAnyBlock", 2,
     [](TempBoard& b) { b.Write(kCtl, Block("UTIL", kUtilSettings) + "    DF=FALSE\r\n"); },
     {kCtl + "(6): setting line outside any block"}, "1 problem found in 1 echo"},
    {"LineBeforeTheFirstTag", 2,
     [](TempBoard& b) { b.Write(kCtl, "    ; my echoes\r\n" + Block("UTIL", kUtilSettings)); },
     {kCtl + "(1): line before the first tag"}, "1 problem found in 1 echo"},
    {"SameTagTwice", 2,
     [](TempBoard& b) { b.Write(kCtl, Block("UTIL", kUtilSettings) + Block("util", "    MT=Again\r\n")); },
     {kCtl + "(6): tag util appears twice (first at line 1)"}, "1 problem found in 2 echoes"},
    {"TagLongerThan8", 2,
     [](TempBoard& b) { b.Write(kCtl, Block("UTIL", kUtilSettings) + Block("UTILITIES", "    MT=Long\r\n")); },
     {kCtl + "(6): tag UTILITIES is longer than 8 characters",
      kCtl + "(6): note: FA/UTILITIES is carried, but no echo list names it"},
     "1 problem and 1 note found in 2 echoes"},
    {"TagNoDosName", 2,
     [](TempBoard& b) { b.Write(kCtl, Block("UTIL", kUtilSettings) + Block("U*L", "    MT=Star\r\n")); },
     {kCtl + "(6): \"U*L\" is not a file echo tag"}, "1 problem found in 2 echoes"},
    {"CommentLineAtTheTopLevel", 2,
     [](TempBoard& b) { b.Write(kCtl, Block("UTIL", kUtilSettings) + "; my own comment\r\n"); },
     {kCtl + "(6): \"; my own comment\" is not a file echo tag", kCtl + "(6): block ; my own comment has no END"},
     "2 problems found in 2 echoes"},
    {"DstFileOfTheTagEnd", 1, [](TempBoard& b) { b.Write(kDst + "END.DST", "MT=End\r\n"); },
     {kDst + "END.DST(1): the tag END cannot be converted: its block would end at its own tag line",
      kDst + "END.DST(1): message file " + kDst + "END.MSG is missing",
      kDst + "END.DST(1): note: FA/END is carried, but no echo list names it"},
     "2 problems and 1 note found in 2 echoes"},
    {"PendingJournal", 2, [](TempBoard& b) { b.Write(kSuite + "KFACONV.JNL", "KFACONV JOURNAL 1\r\n"); },
     {kSuite + "KFACONV.JNL(1): a conversion was stopped part way: the next kfaconv /TO_NEW or /TO_OLD completes "
               "its batch first"},
     "1 problem found in 1 echo"},
    // A case twin is one finding; every other file is still checked.
    {"DstFileTwinsAndAnotherFault", 1,
     [](TempBoard& b) {
       b.Write(kDst + "util.dst", "MT=Other\r\n");
       b.Write(kDst + "GAME.DST", "MT=Games\r\nDF=maybe\r\n");
       b.Write(kDst + "GAME.MSG", "games\r\n");
     },
     {kDst + "GAME.DST(1): note: FA/GAME is carried, but no echo list names it",
      kDst + "GAME.DST(2): DF= value \"maybe\" is neither TRUE nor FALSE",
      kDst + "UTIL.DST(1): names differ only in letter case: UTIL.DST util.dst"},
     "2 problems and 1 note found in 1 echo"},
    {"ControlFileTwins", 2, [](TempBoard& b) { b.Write(kSuite + "vudedor.ctl", "OTHER\r\nEND\r\n"); },
     {kSuite + "VUDEDOR.CTL(1): names differ only in letter case: VUDEDOR.CTL vudedor.ctl"},
     "1 problem found in 0 echoes"},
    {"SettingKeyInTheControlFile", 2,
     [](TempBoard& b) { b.Write(kCtl, Block("UTIL", kUtilSettings + "    NG=maybe\r\n")); },
     {kCtl + "(5): NG= value \"maybe\" is neither TRUE nor FALSE"}, "1 problem found in 1 echo"},
    {"BothLayouts", 2, [](TempBoard& b) { b.Write(kDst + "OLD.DST", "MT=Old\r\n"); },
     {kCtl + "(1): both layouts present: this control file is in force, and 1 DstFile in " + kDst + " not read"},
     "1 problem found in 1 echo"},
    {"BatchFileInTheOldLayoutsPlace", 2, [](TempBoard& b) { b.Write(kDst + "UTIL.BAT", "@echo\r\n"); },
     {kDst + "UTIL.BAT(1): batch file in the old layout's place; FA/UTIL's is read from " + kSuite + "UTIL.BAT"},
     "1 problem found in 1 echo"},
    {"MessageFileMissingInTheSuite", 2, [](TempBoard& b) { b.Remove(kSuite + "UTIL.MSG"); },
     {kCtl + "(1): message file " + kSuite + "UTIL.MSG is missing"}, "1 problem found in 1 echo"},
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of CheckCase;
// without it a failure would show the row as raw bytes.
void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

class CheckBoards : public ::testing::TestWithParam<CheckCase> {};

TEST_P(CheckBoards, PrintsTheFindingAndTheSummary) {
  const CheckCase& c = GetParam();
  TempBoard b;
  CleanBoard(b, c.layout);
  // Comes after CleanBoard, since many faults overwrite or remove what that wrote.
  c.fault(b);
  const RunResult r = Check(b);
  std::vector<std::string> want = Banner();
  want.insert(want.end(), c.findings.begin(), c.findings.end());
  want.push_back(c.summary + (c.layout == 1 ? kOldSummary : kNewSummary));
  // Compares the whole output, so an extra, missing or reordered line fails as well as a wrong
  // one.
  EXPECT_EQ(Lines(r.out), want) << r.err;
  // Notes alone count as success, but "1 problem and 1 note" expects 1.
  EXPECT_EQ(r.exitCode, c.summary.starts_with("No problems") ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(Table, CheckBoards, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Check, ACleanBoardPrintsOnlyTheSummaryInBothLayouts) {
  for (int layout : {1, 2}) {
    TempBoard b;
    CleanBoard(b, layout);
    const RunResult r = Check(b);
    std::vector<std::string> want = Banner();
    // The parentheses are needed: + binds tighter than == and ?:.
    want.push_back("No problems found in 1 echo" + (layout == 1 ? kOldSummary : kNewSummary));
    EXPECT_EQ(Lines(r.out), want) << layout;
    EXPECT_EQ(r.exitCode, 0) << layout;
  }
}

// Every entry below the board's root: path -> bytes (directories and links
// as markers), so that a new, lost or changed entry shows.
std::map<std::string, std::string> Tree(const TempBoard& b) {
  // Holds contents and link targets, not times or permissions; a file rewritten with the same
  // bytes compares equal.
  std::map<std::string, std::string> out;
  // The iterator does not descend into linked directories by default, so a link is recorded once,
  // by its target.
  for (const auto& e : fs::recursive_directory_iterator(b.root())) {
    const std::string rel = e.path().string().substr(b.root().size());
    // Links are tested first because is_directory follows them, and a link to a directory would
    // lose its target.
    if (e.is_symlink()) out[rel] = "-> " + fs::read_symlink(e.path()).string();
    else if (e.is_directory()) out[rel] = "(dir)";
    else out[rel] = testsupport::ReadText(e.path().string());
  }
  return out;
}

TEST(Check, ChangesNoByteOfTheBoard) {
  for (int layout : {1, 2}) {
    TempBoard b;
    CleanBoard(b, layout);
    // Many faults at once, among them the ones a careless fix would mend.
    for (const CheckCase& c : kCases)
      if (c.layout == layout) c.fault(b);
    // Runs before the snapshot, or a refresh made by the checking run itself would count as a
    // change.
    ASSERT_EQ(RunBinary("kfaconv", {}, b.env(), "D\n").exitCode, 0);  // the start-up's own refresh of KOLVA.INI
    const auto before = Tree(b);
    const RunResult r = Check(b);
    // Shows that the check did meet problems, so the unchanged tree is not just that of a clean
    // board.
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_EQ(Tree(b), before) << layout;
  }
}

}  // namespace
