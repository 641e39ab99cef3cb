// kfaconv through the real binary: the command line, both conversions, the
// handled failures and the run-time errors, compared byte for byte with the
// files left behind; and the converter killed at many moments of a large
// conversion, after which nothing may be lost.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "converter/conversion_io.h"
#include "converter/journal.h"
#include "tests/support/block_cases.h"
#include "tests/support/board.h"
#include "tests/support/text.h"

namespace fs = std::filesystem;
using testsupport::BoardPlace;
using testsupport::Lines;
using testsupport::RunBinary;
using testsupport::RunResult;
using testsupport::TempBoard;
using testsupport::kCtl;
using testsupport::kDst;
using testsupport::kSuite;

namespace {

const std::string kOldLayoutDir = "D:\\MAILIN\\FILEIN\\VUDEDOR";

std::vector<std::string> Banner() {
  return {"", "KFACONV v" KOLVA_KFACONV_VERSION, "-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-="};
}

std::vector<std::string> Completed() {
  std::vector<std::string> out = Banner();
  out.push_back(".run completed.");
  return out;
}

std::vector<std::string> Usage() {
  std::vector<std::string> out = Banner();
  for (const std::string& line : testsupport::KfaconvUsage()) out.push_back(line);
  return out;
}

std::vector<std::string> Stopped(const std::string& message) {
  std::vector<std::string> out = Banner();
  out.push_back(message);
  return out;
}

// A board whose settings name D as the mail drive, so no question is asked.
class ConverterTest : public ::testing::Test {
 protected:
  ConverterTest() : ConverterTest(false) {}
  explicit ConverterTest(bool inMemory) : place_(inMemory) { place_.Restore(); }

  void SetUp() override {
    board.StandardBoard();
    board.Write(kSuite + "KOLVA.INI", "[GT]\r\nMAILDRIVE=D\r\n");
    board.MakeDir(kOldLayoutDir);
  }

  RunResult Run(std::vector<std::string> args, bool unprivileged = false) {
    if (unprivileged) testsupport::HandBoardToUnprivileged(board);
    return RunBinary("kfaconv", args, board.env(), "D\n", 60, unprivileged);
  }

  // The names of the files below a DOS directory (not recursive), KOLVA.INI aside.
  std::vector<std::string> FileNames(const std::string& dosDir) const {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(board.Host(dosDir), ec)) {
      if (!e.is_regular_file()) continue;
      std::string name = e.path().filename().string();
      if (name != "KOLVA.INI") out.push_back(std::move(name));
    }
    return out;
  }

  // Every file below a DOS directory (not recursive), name -> bytes, KOLVA.INI aside.
  std::map<std::string, std::string> Files(const std::string& dosDir) const {
    std::map<std::string, std::string> out = board.ReadFiles(dosDir);
    out.erase("KOLVA.INI");
    return out;
  }

  BoardPlace place_;  // before the board: decides where it is made
  TempBoard board;
};

// ---------------------------------------------------------------- command line

// No parameter: the start-up, the banner and the usage screen, exit 0. A
// command line that is not understood (an unknown parameter, a value where
// none is taken, two actions at once) gets the banner, the usage screen and
// a line naming the argument, exit 2, before any start-up step; nothing is
// touched.
TEST_F(ConverterTest, UsageWithoutParameterAndRefusalOfWhatIsNotUnderstood) {
  board.Write(kDst + "UTILS.DST", "MT=Utilities\r\n");
  board.Write(kCtl, "GAMES\r\nEND\r\n");
  RunResult r = Run({});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(Lines(r.out), Usage());

  const struct {
    std::vector<std::string> args;
    const char* why;
  } cases[] = {
      {{"/TO_NWE"}, "Not a parameter of KFACONV: /TO_NWE"},
      {{"/TO_NEW2"}, "Not a parameter of KFACONV: /TO_NEW2"},
      {{"TO_NEW"}, "Not a parameter of KFACONV: TO_NEW"},
      {{"-TO_OLD"}, "Not a parameter of KFACONV: -TO_OLD"},
      {{""}, "Not a parameter of KFACONV: "},
      {{"--check"}, "Not a parameter of KFACONV: --check"},
      {{"--HELP"}, "Not a parameter of KFACONV: --HELP"},
      {{"/TO_NEW", "/TO_OLD"}, "One parameter at a time: /TO_NEW and /TO_OLD"},
      {{"/to_old", "junk"}, "Not a parameter of KFACONV: junk"},
      {{"/CHECK", "/UNDO"}, "One parameter at a time: /CHECK and /UNDO"},
      {{"/TO_NEW", "--version"}, "One parameter at a time: /TO_NEW and --version"},
      {{"/UNDO=2"}, "/UNDO takes no value: /UNDO=2"},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& a : c.args) shown += "[" + a + "]";
    r = Run(c.args);
    EXPECT_EQ(r.exitCode, 2) << shown;
    std::vector<std::string> want = Usage();
    want.push_back("");
    want.push_back(c.why);
    EXPECT_EQ(Lines(r.out), want) << shown;
  }
  EXPECT_EQ(board.Read(kDst + "UTILS.DST"), "MT=Utilities\r\n");
  EXPECT_EQ(board.Read(kCtl), "GAMES\r\nEND\r\n");
}

TEST_F(ConverterTest, SwitchIgnoresLetterCase) {
  board.Write(kDst + "UTILS.DST", "MT=Utilities\r\n");
  RunResult r = Run({"/to_New"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(Lines(r.out), Completed());
  EXPECT_EQ(board.Read(kCtl), "UTILS\r\n    MT=Utilities\r\nEND\r\n");

  r = Run({"/To_Old"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(Lines(r.out), Completed());
  EXPECT_EQ(board.Read(kDst + "UTILS.DST"), "MT=Utilities\r\n");
  EXPECT_FALSE(board.Exists(kCtl));
}

// ---------------------------------------------------------------- /TO_NEW

TEST_F(ConverterTest, ToNewBuildsBlocksAndMovesMessagesAndLog) {
  const std::string de = "DE=" + std::string(250, 'd');  // a 253-character line
  // Read in the order of the directory search: by upper-cased name.
  board.Write(kDst + "utils.dst",
              ";  my utilities\r\nMT=Utilities for DOS\r\n\r\n  FD=c:\\lead\\blank  \r\n" + de +
                  "\r\nDF=TRUE");  // last line without CR LF
  board.Write(kDst + "GAMES.DST", "mt=Games\nPS=1\r\n\x1AMT=after the end mark\r\n");
  board.Write(kDst + "EMPTY.DST", "");
  board.Write(kDst + "UTILS.MSG", "Utilities arrived\r\nno line end");
  board.Write(kDst + "games.msg", "Games\r\n\x1Ahidden\r\n");
  board.Write(kDst + "UTILS.BAT", "@echo off\r\n");
  board.Write(kDst + "VUDEDOR.LOG", "line 1\nline 2\r\n");
  board.MakeDir(kDst + "DIR.DST");  // a directory is no DstFile

  const RunResult r = Run({"/TO_NEW"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(Lines(r.out), Completed());

  EXPECT_EQ(board.Read(kCtl),
            "EMPTY\r\nEND\r\n"
            "GAMES\r\n    mt=Games\r\n    PS=1\r\nEND\r\n"
            "UTILS\r\n    ;  my utilities\r\n    MT=Utilities for DOS\r\n    \r\n"
            "      FD=c:\\lead\\blank  \r\n    " + de + "\r\n    DF=TRUE\r\nEND\r\n");
  const std::map<std::string, std::string> suite = {
      {"VUDEDOR.CTL", board.Read(kCtl)},
      {"UTILS.MSG", "Utilities arrived\r\nno line end\r\n"},
      {"GAMES.MSG", "Games\r\n"},  // made anew, as DOS makes a name: in upper case
      {"VUDEDOR.LOG", "line 1\r\nline 2\r\n"},
  };
  EXPECT_EQ(Files("C:\\BBS\\KOLVA"), suite);
  EXPECT_EQ(Files(kOldLayoutDir), (std::map<std::string, std::string>{{"UTILS.BAT", "@echo off\r\n"}}));
  EXPECT_TRUE(fs::is_directory(board.Host(kDst + "DIR.DST")));
}

// Hidden and system files are no files of a plain directory search: the
// conversions leave them where they are, however the attribute is met (the
// first DstFile, one among others, every one of them).
TEST_F(ConverterTest, HiddenAndSystemFilesStayWhereTheyAre) {
  const auto mark = [&](const std::string& dosPath, const char* attr) {
    return setxattr(board.Host(dosPath).c_str(), "user.DOSATTRIB", attr, std::char_traits<char>::length(attr), 0) == 0;
  };
  board.Write(kDst + "AAA.DST", "MT=hidden first\r\n");
  if (!mark(kDst + "AAA.DST", "0x22")) GTEST_SKIP() << "no extended attributes where the test boards are made";
  board.Write(kDst + "GAMES.DST", "MT=Games\r\n");
  board.Write(kDst + "SYS.DST", "MT=system\r\n");
  mark(kDst + "SYS.DST", "0x24");
  board.Write(kDst + "UTILS.DST", "MT=Utilities\r\n");
  board.Write(kDst + "GAMES.MSG", "Games\r\n");
  board.Write(kDst + "SECRET.MSG", "hidden\r\n");
  mark(kDst + "SECRET.MSG", "0x02");

  RunResult r = Run({"/TO_NEW"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(board.Read(kCtl), "GAMES\r\n    MT=Games\r\nEND\r\nUTILS\r\n    MT=Utilities\r\nEND\r\n");
  EXPECT_EQ(Files(kOldLayoutDir), (std::map<std::string, std::string>{{"AAA.DST", "MT=hidden first\r\n"},
                                                                     {"SYS.DST", "MT=system\r\n"},
                                                                     {"SECRET.MSG", "hidden\r\n"}}));
  EXPECT_EQ(board.Read(kSuite + "GAMES.MSG"), "Games\r\n");

  // Back: a hidden message file of the suite directory stays there too.
  board.Write(kSuite + "PRIVATE.MSG", "mine\r\n");
  mark(kSuite + "PRIVATE.MSG", "0x22");
  r = Run({"/TO_OLD"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(board.Read(kSuite + "PRIVATE.MSG"), "mine\r\n");
  EXPECT_FALSE(board.Exists(kSuite + "GAMES.MSG"));
  EXPECT_EQ(board.Read(kDst + "GAMES.MSG"), "Games\r\n");

  // Only hidden and system DstFiles: nothing to convert, and the control
  // file is left byte for byte (an append would have taken its Ctrl-Z).
  board.Remove(kDst + "GAMES.DST");
  board.Remove(kDst + "UTILS.DST");
  board.Write(kCtl, "OLD\r\nEND\r\n\x1A");
  r = Run({"/TO_NEW"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(board.Read(kCtl), "OLD\r\nEND\r\n\x1A");
  EXPECT_TRUE(board.Exists(kDst + "AAA.DST"));
  EXPECT_TRUE(board.Exists(kDst + "SYS.DST"));
}

TEST_F(ConverterTest, ToNewWithNothingToConvertLeavesAnEmptyControlFile) {
  RunResult r = Run({"/TO_NEW"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(Lines(r.out), Completed());
  EXPECT_TRUE(board.Exists(kCtl));
  EXPECT_EQ(board.Read(kCtl), "");

  // No DstDir at all: the same, and an existing control file stays as it was.
  board.Write(kCtl, "GAMES\r\n    MT=Games\r\nEND\r\n");
  board.Remove("D:\\MAILIN");
  r = Run({"/TO_NEW"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(Lines(r.out), Completed());
  EXPECT_EQ(board.Read(kCtl), "GAMES\r\n    MT=Games\r\nEND\r\n");
}

TEST_F(ConverterTest, UnlinkedMailDriveIsNoEmptyDirectory) {
  board.Write(kSuite + "KOLVA.INI", "[GT]\r\nMAILDRIVE=Q\r\n");
  RunResult r = Run({"/TO_NEW"});
  EXPECT_EQ(r.exitCode, 15);
  std::vector<std::string> expected = Banner();
  expected.push_back("Runtime error 15 at search Q:\\MAILIN\\FILEIN\\VUDEDOR\\*.DST.");
  // The next line says which link to make.
  const std::string links = board.root() + "/dosdevices";
  expected.push_back("Drive Q: is not linked in " + links + " (ln -s DIRECTORY " + links +
                     "/q:), or correct MAILDRIVE in C:\\BBS\\KOLVA\\KOLVA.INI.");
  EXPECT_EQ(Lines(r.out), expected);
  EXPECT_FALSE(board.Exists(kCtl));

  board.Write(kCtl, "UTILS\r\nEND\r\n");
  r = Run({"/TO_OLD"});
  EXPECT_EQ(r.exitCode, 255);
  EXPECT_EQ(Lines(r.out), Stopped("Sorry!, I cannot create Q:\\MAILIN\\FILEIN\\VUDEDOR"));
  EXPECT_EQ(board.Read(kCtl), "UTILS\r\nEND\r\n");
}

TEST_F(ConverterTest, ToNewAppendsBehindExistingBlocks) {
  const struct {
    const char* name;
    std::string before;  // the control file before the run
    std::string after;   // what stands in front of the new block afterwards
  } cases[] = {
      {"ends with a line end", "OLD\r\n    MT=old\r\nEND\r\n", "OLD\r\n    MT=old\r\nEND\r\n"},
      {"no final line end", "OLD\r\n    MT=old\r\nEND", "OLD\r\n    MT=old\r\nEND\r\n"},
      {"Ctrl-Z end mark", "OLD\r\n    MT=old\r\nEND\r\n\x1A", "OLD\r\n    MT=old\r\nEND\r\n"},
      {"Ctrl-Z and junk after it", "OLD\r\nEND\x1Ajunk", "OLD\r\nEND\r\n"},
      // A last block without END would swallow the new block: it is closed.
      {"last block without END", "OLD\r\n    MT=old\r\n", "OLD\r\n    MT=old\r\nEND\r\n"},
      {"last block without END or line end", "OLD\r\n    MT=old", "OLD\r\n    MT=old\r\nEND\r\n"},
      {"only a tag line", "OLD", "OLD\r\nEND\r\n"},
      {"ignored lines at the end", "OLD\r\nEND\r\n   \r\n", "OLD\r\nEND\r\n   \r\n"},
  };
  for (const auto& c : cases) {
    board.Write(kCtl, c.before);
    board.Write(kDst + "UTILS.DST", "MT=new\r\n");
    const RunResult r = Run({"/TO_NEW"});
    EXPECT_EQ(r.exitCode, 0) << c.name;
    EXPECT_EQ(board.Read(kCtl), c.after + "UTILS\r\n    MT=new\r\nEND\r\n") << c.name;
  }
}

TEST_F(ConverterTest, ToNewMakesBlocksVisibleBehindAnEarlyCtrlZ) {
  // Readers stop at the first Ctrl-Z; one that stands too far from the end
  // for appending to remove it would hide every new block. The file is
  // rewritten instead, keeping every old byte behind the new blocks.
  const std::string hidden = "\x1A" + std::string(200, 'x') + "\r\n";
  board.Write(kCtl, "GAMES\r\nEND\r\n" + hidden);
  board.Write(kDst + "UTILS.DST", "MT=new\r\n");
  const RunResult r = Run({"/TO_NEW"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(board.Read(kCtl), "GAMES\r\nEND\r\nUTILS\r\n    MT=new\r\nEND\r\n" + hidden);
  EXPECT_FALSE(board.Exists(kDst + "UTILS.DST"));
  EXPECT_FALSE(board.Exists(kSuite + "TEMP.CTL"));
}

TEST_F(ConverterTest, ToNewReplacesMessageFilesAndLogInTheSuiteDirectory) {
  board.Write(kSuite + "UTILS.MSG", "old message\r\n");
  board.Write(kSuite + "VUDEDOR.LOG", "old log\r\n");
  board.Write(kDst + "utils.msg", "new message\r\n");
  board.Write(kDst + "vudedor.log", "new log\r\n");
  const RunResult r = Run({"/TO_NEW"});
  EXPECT_EQ(r.exitCode, 0);
  // The replaced files keep their spelling on disk.
  EXPECT_EQ(Files("C:\\BBS\\KOLVA"), (std::map<std::string, std::string>{
                                         {"UTILS.MSG", "new message\r\n"},
                                         {"VUDEDOR.CTL", ""},
                                         {"VUDEDOR.LOG", "new log\r\n"},
                                     }));
  EXPECT_TRUE(Files(kOldLayoutDir).empty());
}

// ---------------------------------------------------------------- /TO_OLD

TEST_F(ConverterTest, ToOldSplitsBlocksByTheReadingRules) {
  const std::string de = "DE=" + std::string(250, 'e');
  board.Write(kCtl,
              "UTILS\r\n"
              "    ;  my utilities\r\n"
              ";dropped comment\r\n"
              "    MT=Utilities for DOS   \r\n"
              "    \r\n"
              "\r\n"
              "        " + de + "\r\n"
              "    END\r\n"
              "end\r\n"
              "   ignored outside a block\r\n"
              "games\r\n"
              "    MT=Games\r\n"
              "SECOND\r\n"  // a second tag line inside a block is ignored
              "    DF=TRUE\r\n"
              "END\r\n"
              "END\r\n"  // top-level END: an echo END without settings
              "DUP\r\n    MT=first\r\n    DF=TRUE\r\nEND\r\n"
              "LONGERTAG\r\n    MT=cut to eight\r\nEND\r\n"
              "LAST\r\n    MT=no end line\r\n"
              "\x1A  \r\n\x1A");  // only blanks behind the end mark
  board.Write(kDst + "DUP.DST", "MT=old\r\n");  // replaced
  board.Write(kDst + "OTHER.DST", "MT=stays\r\n");
  board.Write(kDst + "VUDEDOR.LOG", "old log\r\n");
  board.Write(kDst + "UTILS.MSG", "old message\r\n");
  board.Write(kSuite + "VUDEDOR.LOG", "log\r\n");
  board.Write(kSuite + "UTILS.MSG", "utilities\r\n");
  board.Write(kSuite + "orphan.msg", "no echo of this name\r\n");
  board.Write(kSuite + "UTILS.BAT", "@echo off\r\n");

  const RunResult r = Run({"/TO_OLD"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(Lines(r.out), Completed());

  const std::map<std::string, std::string> dst = {
      {"UTILS.DST", ";  my utilities\r\nMT=Utilities for DOS\r\n\r\n\r\n" + de + "\r\nEND\r\n"},
      {"GAMES.DST", "MT=Games\r\nDF=TRUE\r\n"},
      {"END.DST", ""},
      {"DUP.DST", "MT=first\r\nDF=TRUE\r\n"},
      {"LONGERTA.DST", "MT=cut to eight\r\n"},
      {"LAST.DST", "MT=no end line\r\n"},
      {"OTHER.DST", "MT=stays\r\n"},
      {"VUDEDOR.LOG", "log\r\n"},
      {"UTILS.MSG", "utilities\r\n"},
      {"ORPHAN.MSG", "no echo of this name\r\n"},
  };
  EXPECT_EQ(Files(kOldLayoutDir), dst);
  EXPECT_EQ(Files("C:\\BBS\\KOLVA"), (std::map<std::string, std::string>{{"UTILS.BAT", "@echo off\r\n"}}));
}

TEST_F(ConverterTest, ToOldCreatesTheMissingDirectoryLevel) {
  board.Remove(kOldLayoutDir);
  board.Write(kCtl, "UTILS\r\n    MT=x\r\nEND\r\n");
  const RunResult r = Run({"/TO_OLD"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(board.Read(kDst + "UTILS.DST"), "MT=x\r\n");
}

TEST_F(ConverterTest, RoundTripGivesTheSameLinesWithoutOuterBlanks) {
  const std::map<std::string, std::string> original = {
      {"UTILS.DST", ";  comment\r\nMT=Utilities for DOS\r\n\r\n   FD=c:\\x   \r\nDE=" + std::string(250, 'q') +
                        "\r\nEND\r\nDF=yes please\r\n"},
      {"A.DST", "\r\n\r\n"},
      {"B.DST", ""},
  };
  for (const auto& [name, bytes] : original) board.Write(kDst + name, bytes);
  ASSERT_EQ(Run({"/TO_NEW"}).exitCode, 0);
  EXPECT_TRUE(Files(kOldLayoutDir).empty());
  ASSERT_EQ(Run({"/TO_OLD"}).exitCode, 0);
  std::map<std::string, std::string> expected = original;
  expected["UTILS.DST"] = ";  comment\r\nMT=Utilities for DOS\r\n\r\nFD=c:\\x\r\nDE=" + std::string(250, 'q') +
                          "\r\nEND\r\nDF=yes please\r\n";
  EXPECT_EQ(Files(kOldLayoutDir), expected);
  EXPECT_TRUE(Files("C:\\BBS\\KOLVA").empty());
}

// The same table of blocks as the edit in the new layout (actions_test.cpp).
class ConverterBlocks : public ConverterTest, public ::testing::WithParamInterface<testsupport::BlockCase> {};

TEST_P(ConverterBlocks, ToOldThenToNewGiveTheSettingsAndTheNormalisedBlock) {
  const testsupport::BlockCase& c = GetParam();
  board.Write(kCtl, testsupport::CrlfLines(c.block));
  ASSERT_EQ(Run({"/TO_OLD"}).exitCode, 0);
  EXPECT_EQ(board.Read(kDst + "UTIL.DST"), testsupport::CrlfLines(c.settings));
  ASSERT_EQ(Run({"/TO_NEW"}).exitCode, 0);
  EXPECT_EQ(board.Read(kCtl), testsupport::CrlfLines(c.normalised));
}

INSTANTIATE_TEST_SUITE_P(Table, ConverterBlocks, ::testing::ValuesIn(testsupport::BlockCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- handled failures

TEST_F(ConverterTest, ToNewCannotOpenTheControlFile) {
  board.Write(kDst + "UTILS.DST", "MT=x\r\n");
  // A read-only control file cannot be appended to, and must not be
  // emptied by creating it anew; a directory of that name neither.
  board.Write(kCtl, "GAMES\r\nEND\r\n");
  fs::permissions(board.Host(kCtl), fs::perms::owner_read | fs::perms::group_read);
  RunResult r = Run({"/TO_NEW"});
  EXPECT_EQ(r.exitCode, 255);
  EXPECT_EQ(Lines(r.out), Stopped("Sorry! I cannot open VUDEDOR.CTL"));
  EXPECT_EQ(board.Read(kCtl), "GAMES\r\nEND\r\n");

  board.Remove(kCtl);
  board.MakeDir(kCtl);
  r = Run({"/TO_NEW"});
  EXPECT_EQ(r.exitCode, 255);
  EXPECT_EQ(Lines(r.out), Stopped("Sorry! I cannot open VUDEDOR.CTL"));
  EXPECT_EQ(board.Read(kDst + "UTILS.DST"), "MT=x\r\n");
}

TEST_F(ConverterTest, ToOldCannotCreateTheOldLayoutDirectory) {
  board.Write(kCtl, "UTILS\r\n    MT=x\r\nEND\r\n");
  board.Remove("D:\\MAILIN\\FILEIN");  // only one level is created
  RunResult r = Run({"/TO_OLD"});
  EXPECT_EQ(r.exitCode, 255);
  EXPECT_EQ(Lines(r.out), Stopped("Sorry!, I cannot create D:\\MAILIN\\FILEIN\\VUDEDOR"));
  EXPECT_EQ(board.Read(kCtl), "UTILS\r\n    MT=x\r\nEND\r\n");

  board.Remove("D:\\MAILIN");
  board.Write("D:\\MAILIN", "a plain file in the way\r\n");
  r = Run({"/TO_OLD"});
  EXPECT_EQ(r.exitCode, 255);
  EXPECT_EQ(Lines(r.out), Stopped("Sorry!, I cannot create D:\\MAILIN\\FILEIN\\VUDEDOR"));
}

TEST_F(ConverterTest, ToOldWithoutControlFile) {
  board.Remove(kOldLayoutDir);
  board.Write(kSuite + "UTILS.MSG", "stays\r\n");
  const RunResult r = Run({"/TO_OLD"});
  EXPECT_EQ(r.exitCode, 255);
  EXPECT_EQ(Lines(r.out), Stopped("You do not appear to have a copy of VUDEDOR.CTL"));
  EXPECT_TRUE(fs::is_directory(board.Host(kOldLayoutDir)));  // the directory stays
  EXPECT_EQ(board.Read(kSuite + "UTILS.MSG"), "stays\r\n");
}

// ---------------------------------------------------------------- run-time errors

TEST_F(ConverterTest, ToNewUnreadableDstFileEndsTheRunKeepingWhatIsDone) {
  board.Write(kDst + "A.DST", "MT=a\r\n");
  board.Write(kDst + "B.DST", "MT=b\r\n");
  board.Write(kDst + "C.DST", "MT=c\r\n");
  board.Write(kDst + "A.MSG", "a\r\n");
  fs::permissions(board.Host(kDst + "B.DST"), fs::perms::none);
  const RunResult r = Run({"/TO_NEW"}, /*unprivileged=*/true);
  EXPECT_EQ(r.exitCode, 5) << r.out;
  std::vector<std::string> expected = Banner();
  expected.push_back("Runtime error 5 at open " + kDst + "B.DST.");
  EXPECT_EQ(Lines(r.out), expected);
  EXPECT_EQ(board.Read(kCtl), "A\r\n    MT=a\r\nEND\r\n");
  EXPECT_FALSE(board.Exists(kDst + "A.DST"));
  EXPECT_TRUE(board.Exists(kDst + "B.DST"));
  EXPECT_EQ(board.Read(kDst + "C.DST"), "MT=c\r\n");
  EXPECT_EQ(board.Read(kDst + "A.MSG"), "a\r\n");  // messages move only after all blocks
}

TEST_F(ConverterTest, ToNewEraseThatFailsCutsTheControlFileBackToTheBlocksOfErasedFiles) {
  board.Write(kDst + "A.DST", "MT=a\r\n");
  board.Write(kDst + "B.DST", "MT=b\r\n");
  board.Write(kDst + "C.DST", "MT=c\r\n");
  fs::permissions(board.Host(kDst + "B.DST"), fs::perms::owner_read | fs::perms::group_read);
  RunResult r = Run({"/TO_NEW"});
  EXPECT_EQ(r.exitCode, 5) << r.out;
  std::vector<std::string> expected = Banner();
  expected.push_back("Runtime error 5 at erase " + kDst + "B.DST.");
  EXPECT_EQ(Lines(r.out), expected);
  EXPECT_EQ(board.Read(kCtl), "A\r\n    MT=a\r\nEND\r\n");
  EXPECT_FALSE(board.Exists(kSuite + "KFACONV.JNL"));

  fs::permissions(board.Host(kDst + "B.DST"), fs::perms::owner_read | fs::perms::owner_write);
  r = Run({"/TO_NEW"});
  EXPECT_EQ(Lines(r.out), Completed());
  EXPECT_EQ(board.Read(kCtl), "A\r\n    MT=a\r\nEND\r\nB\r\n    MT=b\r\nEND\r\nC\r\n    MT=c\r\nEND\r\n");
}

// The journal a /TO_NEW stopped inside its batch of A, B and C leaves.
std::string BatchJournal(const std::string& mode, std::size_t start, std::size_t before,
                         const std::vector<std::string>& blocks, const std::vector<std::string>& names) {
  conversion::Journal j;
  j.control = kCtl;
  j.from = kDst;
  j.append = mode == "APPEND";
  j.start = static_cast<long long>(start);
  j.before = static_cast<long long>(before);
  for (std::size_t i = 0; i < blocks.size(); ++i)
    j.blocks.push_back({blocks[i].size(), conversion::Crc32(blocks[i]), names[i]});
  return conversion::JournalText(j);
}

// What a run stopped by a kill or a power loss leaves of a /TO_NEW batch
// (the journal, the control file, the DstFiles), and what the rerun makes
// of it: every echo's block once, no DstFile, no journal.
TEST_F(ConverterTest, ToNewRerunSettlesTheBatchOfAStoppedRun) {
  const std::string old = "OLD\r\n    MT=old\r\nEND\r\n";
  const std::string a = "A\r\n    MT=a\r\nEND\r\n", b = "B\r\n    MT=b\r\nEND\r\n", c = "C\r\n    MT=c\r\nEND\r\n";
  const std::string b2 = "B\r\n    MT=changed\r\nEND\r\n";
  const std::string journal = BatchJournal("APPEND", old.size(), old.size(), {a, b, c}, {"A.DST", "B.DST", "C.DST"});
  const struct {
    const char* stop;
    std::string ctl;           // the control file the stopped run left
    std::string dst;           // which of A B C are still there ('b': B changed meanwhile)
    std::string mode;
    std::string expected;      // the control file after the rerun
  } cases[] = {
      {"before any block", old, "ABC", "APPEND", old + a + b + c},
      {"inside block B", old + a + b.substr(0, 9), "ABC", "APPEND", old + a + b + c},
      {"inside B's end line", old + a + b.substr(0, b.size() - 1), "ABC", "APPEND", old + a + b + c},
      {"after the blocks, before the erases", old + a + b + c, "ABC", "APPEND", old + a + b + c},
      {"after erasing A", old + a + b + c, "BC", "APPEND", old + a + b + c},
      {"after all erases", old + a + b + c, "", "APPEND", old + a + b + c},
      {"B changed after the stop", old + a + b + c, "AbC", "APPEND", old + a + c + b2},
      {"B's block taken out again", old + a + c, "AbC", "APPEND", old + a + c + b2},
      {"before the replace", old, "ABC", "REPLACE", old + a + b + c},
      {"after the replace", old + a + b + c, "ABC", "REPLACE", old + a + b + c},
  };
  for (const auto& tc : cases) {
    board.Write(kCtl, tc.ctl);
    board.Write(kSuite + "KFACONV.JNL",
                BatchJournal(tc.mode, old.size(), old.size(), {a, b, c}, {"A.DST", "B.DST", "C.DST"}));
    for (char t : std::string("ABC")) board.Remove(kDst + t + ".DST");
    for (char t : tc.dst) {
      const char up = static_cast<char>(std::toupper(static_cast<unsigned char>(t)));
      board.Write(kDst + up + ".DST", t == 'b' ? "MT=changed\r\n" : std::string("MT=") + static_cast<char>(up + 32) + "\r\n");
    }
    const RunResult r = Run({"/TO_NEW"});
    EXPECT_EQ(Lines(r.out), Completed()) << tc.stop;
    EXPECT_EQ(board.Read(kCtl), tc.expected) << tc.stop;
    EXPECT_EQ(Files(kOldLayoutDir), (std::map<std::string, std::string>{})) << tc.stop;
    EXPECT_FALSE(board.Exists(kSuite + "KFACONV.JNL")) << tc.stop;
  }

  // /TO_OLD settles the batch first, so the split holds each block once.
  board.Write(kCtl, old + a + b + c);
  board.Write(kSuite + "KFACONV.JNL", journal);
  board.Write(kDst + "B.DST", "MT=b\r\n");
  board.Write(kDst + "C.DST", "MT=c\r\n");
  EXPECT_EQ(Lines(Run({"/TO_OLD"}).out), Completed());
  EXPECT_EQ(Files(kOldLayoutDir), (std::map<std::string, std::string>{
                                      {"OLD.DST", "MT=old\r\n"}, {"A.DST", "MT=a\r\n"}, {"B.DST", "MT=b\r\n"},
                                      {"C.DST", "MT=c\r\n"}}));
  EXPECT_FALSE(board.Exists(kSuite + "KFACONV.JNL"));
}

// A leftover journal is settled only when the control file holds exactly
// what the stopped run wrote, and only when the journal can be read as a
// whole one of this board. Anything else stops both conversions before any
// change, naming the place: the sysop's text is never cut or replaced, and
// no batch is appended twice.
TEST_F(ConverterTest, ALeftoverJournalThatCannotBeTrustedStopsBeforeAnyChange) {
  const std::string old = "OLD\r\n    MT=old\r\nEND\r\n";
  const std::string a = "A\r\n    MT=a\r\nEND\r\n", b = "B\r\n    MT=b\r\nEND\r\n", c = "C\r\n    MT=c\r\nEND\r\n";
  const std::string journal = BatchJournal("APPEND", old.size(), old.size(), {a, b, c}, {"A.DST", "B.DST", "C.DST"});
  const std::string jnl = kSuite + "KFACONV.JNL";
  const std::string changed = "Runtime error 5 at write " + kCtl + ".";
  const auto changedAt = [&](int line) {
    return kCtl + "(" + std::to_string(line) + ") was changed after the conversion that " + jnl +
           " describes stopped, so nothing was changed: take that change back and run again, or erase the journal "
           "and remove the blocks whose DST files are still in " + kDst + ".";
  };
  const auto unreadable = [&](const std::string& why) {
    return "The journal of a stopped conversion cannot be read (" + why +
           "), so nothing was changed: check that each echo has one block in " + kCtl + " or one DST file in " +
           kDst + " (kfaconv /CHECK), then erase " + jnl + " and run again.";
  };
  std::string truncated = journal.substr(0, journal.size() - 5);
  std::string garbled = journal;
  garbled.replace(garbled.find("TO_NEW APPEND"), 13, "TO_NEW APPEN ");
  std::string foreign = journal;
  foreign.replace(foreign.find(kCtl), kCtl.size(), "C:\\OTHER\\KOLVA\\VUDEDOR.CTL");
  const struct {
    const char* what;
    std::string ctl;      // the control file when the rerun starts
    std::string journal;  // "" for a journal that is no plain file (see below)
    std::string first, second;
    int code;
  } cases[] = {
      {"an echo added behind the batch", old + a + b + c + "X\r\n    MT=x\r\nEND\r\n", journal, changed, changedAt(13), 5},
      {"a comment behind a cut block", old + a + "; note\r\n", journal, changed, changedAt(7), 5},
      {"an echo without END behind the blocks", old + a + b + c + "NEW\r\n    MT=n\r\n", journal, changed,
       changedAt(13), 5},
      {"an edited MT line in B", old + a + "B\r\n    MT=edited\r\nEND\r\n" + c, journal, changed, changedAt(7), 5},
      {"a line put in front of the batch", "; note\r\n" + old + a + b, journal, changed, changedAt(3), 5},
      {"a journal cut short", old + a + b, truncated, "Runtime error 100 at read " + jnl + ".",
       unreadable("it is cut short"), 100},
      {"a garbled journal", old + a + b, garbled, "Runtime error 100 at read " + jnl + ".",
       unreadable("it is damaged"), 100},
      {"another board's journal", old + a + b, foreign, "Runtime error 100 at read " + jnl + ".",
       unreadable("it describes the files of C:\\OTHER\\KOLVA\\VUDEDOR.CTL and " + kDst), 100},
      {"a journal of an earlier version", old + a + b, "KFACONV JOURNAL 1\r\nTO_NEW APPEND 0 0\r\nA.DST\r\nEND\r\n",
       "Runtime error 100 at read " + jnl + ".", unreadable("it was written by an earlier version"), 100},
      {"an oversized journal", old + a + b, journal + std::string(65 << 20, 'x'), "Runtime error 100 at read " + jnl + ".",
       unreadable("it is longer than any journal of a batch"), 100},
      {"a journal that is a link", old + a + b, "", "Runtime error 5 at open " + jnl + ".",
       unreadable("it is a link, a directory or no file of its own"), 5},
      {"a journal that is a directory", old + a + b, "", "Runtime error 5 at open " + jnl + ".",
       unreadable("it is a link, a directory or no file of its own"), 5},
      {"a journal that is a FIFO", old + a + b, "", "Runtime error 5 at open " + jnl + ".",
       unreadable("it is a link, a directory or no file of its own"), 5},
  };
  for (const auto& tc : cases) {
    for (const std::string sw : {"/TO_NEW", "/TO_OLD"}) {
      const std::string what = std::string(tc.what) + " " + sw;
      board.Remove(jnl);
      board.Write(kCtl, tc.ctl);
      for (char t : std::string("ABC")) board.Write(kDst + t + ".DST", std::string("MT=") + char(t + 32) + "\r\n");
      const std::string std = tc.what;
      if (std.find("link") != std::string::npos) {
        board.Write(kSuite + "ELSEWHER.JNL", journal);
        fs::create_symlink("ELSEWHER.JNL", board.Host(jnl));
      } else if (std.find("directory") != std::string::npos) {
        board.MakeDir(jnl);
      } else if (std.find("FIFO") != std::string::npos) {
        ASSERT_EQ(mkfifo(board.Host(jnl).c_str(), 0644), 0);
      } else {
        board.Write(jnl, tc.journal);
      }
      const auto before = std::make_pair(Files(kOldLayoutDir), Files("C:\\BBS\\KOLVA"));
      const RunResult r = RunBinary("kfaconv", {sw}, board.env(), "", 20);
      EXPECT_EQ(r.exitCode, tc.code) << what << "\n" << r.out;
      std::vector<std::string> expected = Banner();
      expected.push_back(tc.first);
      expected.push_back(tc.second);
      EXPECT_EQ(Lines(r.out), expected) << what;
      EXPECT_EQ(std::make_pair(Files(kOldLayoutDir), Files("C:\\BBS\\KOLVA")), before) << what;
      board.Remove(kSuite + "ELSEWHER.JNL");
    }
  }
}

// What the split would meet is checked before anything changes: a tag that
// cannot name a DstFile (the run-time error its create would give), two
// blocks that would make one DstFile, text behind a Ctrl-Z that the erase
// of the control file would lose. Each is refused with the control file's
// line named, and every file stays as it was.
TEST_F(ConverterTest, ToOldRefusesWhatItCannotSplitBeforeAnythingChanges) {
  const std::string good = "GOOD\r\n    MT=good\r\nEND\r\n";
  const struct {
    std::string rest;   // the control file behind GOOD's block (line 4 on)
    int code;
    std::string first;  // the run-time error's place
    std::string second;
  } cases[] = {
      {"..\\EVIL\r\n    MT=bad\r\nEND\r\n", 3, "create " + kDst + "..\\EVIL.DST",
       kCtl + "(4): \"..\\EVIL\" is not a file echo tag"},
      {"C:EVIL\r\nEND\r\n", 3, "create " + kDst + "C:EVIL.DST", kCtl + "(4): \"C:EVIL\" is not a file echo tag"},
      {"A*\r\nEND\r\n", 3, "create " + kDst + "A*.DST", kCtl + "(4): \"A*\" is not a file echo tag"},
      {"A.B\r\nEND\r\n", 3, "create " + kDst + "A.B.DST", kCtl + "(4): \"A.B\" is not a file echo tag"},
      {"ABCDEFG\\X\r\nEND\r\n", 3, "create " + kDst + "ABCDEFG\\.DST",
       kCtl + "(4): \"ABCDEFG\\X\" is not a file echo tag"},
      {"A B\r\nEND\r\n", 3, "create " + kDst + "A B.DST", kCtl + "(4): \"A B\" is not a file echo tag"},
      // A comment at column 1 outside a block is a tag line to the readers.
      {"\r\n\r\n\r\n; my own comment\r\n", 3, "create " + kDst + "; my own.DST",
       kCtl + "(7): \"; my own comment\" is not a file echo tag"},
      {"good\r\n    MT=again\r\nEND\r\n", 80, "create " + kDst + "GOOD.DST",
       kCtl + "(4): \"good\" makes the same DST file as the block of " + kCtl +
           "(1), so nothing was changed: keep one of the two, then run again."},
      {"\x1A\r\nAFTER\r\nEND\r\n", 5, "erase " + kCtl,
       kCtl + "(5): text follows the Ctrl-Z that ends the file; no reader sees it, and nothing was changed: move it "
              "before the Ctrl-Z or take it out, then run again."},
  };
  for (const auto& c : cases) {
    const std::string ctl = good + c.rest;
    board.Write(kCtl, ctl);
    board.Write(kSuite + "GOOD.MSG", "good\r\n");
    const RunResult r = Run({"/TO_OLD"});
    EXPECT_EQ(r.exitCode, c.code) << c.rest;
    std::vector<std::string> expected = Banner();
    expected.push_back("Runtime error " + std::to_string(c.code) + " at " + c.first + ".");
    expected.push_back(c.second);
    EXPECT_EQ(Lines(r.out), expected) << c.rest;
    EXPECT_EQ(board.Read(kCtl), ctl) << c.rest;
    EXPECT_EQ(Files(kOldLayoutDir), (std::map<std::string, std::string>{})) << c.rest;
    EXPECT_FALSE(board.Exists("D:\\MAILIN\\FILEIN\\EVIL.DST"));
    EXPECT_EQ(board.Read(kSuite + "GOOD.MSG"), "good\r\n");
  }
  // A longer tag is cut to 8 characters, as DOS cuts a name.
  board.Write(kCtl, good + "LONGERTAG\r\nEND\r\n");
  EXPECT_EQ(Lines(Run({"/TO_OLD"}).out), Completed());
  EXPECT_TRUE(board.Exists(kDst + "LONGERTA.DST"));
}

// /TO_NEW refuses, before anything changes, a DstFile whose tag has a block
// in the control file already, and one named END (every reader takes that
// tag line for the end of a block).
TEST_F(ConverterTest, ToNewRefusesATagTheControlFileCannotTakeBeforeAnythingChanges) {
  const std::string ctl = "OLD\r\n    MT=old\r\nEND\r\n\r\nutil\r\n    MT=kept\r\nEND\r\n";
  const struct {
    std::string dst;
    int code;
    std::string first, second;
  } cases[] = {
      {"UTIL.DST", 80, "create " + kCtl,
       kDst + "UTIL.DST and " + kCtl + "(5) are both the settings of UTIL, so nothing was changed: keep one of the "
                                       "two, then run again."},
      {"end.dst", 3, "read " + kDst + "end.dst",
       kDst + "end.dst: \"END\" is not a file echo tag (the control file ends a block with it), so nothing was "
              "changed: rename the file, then run again."},
  };
  for (const auto& c : cases) {
    board.Write(kCtl, ctl);
    board.Write(kDst + "AAA.DST", "MT=a\r\n");
    board.Write(kDst + c.dst, "MT=new\r\n");
    board.Write(kDst + "AAA.MSG", "a\r\n");
    const RunResult r = Run({"/TO_NEW"});
    EXPECT_EQ(r.exitCode, c.code) << c.dst;
    std::vector<std::string> expected = Banner();
    expected.push_back("Runtime error " + std::to_string(c.code) + " at " + c.first + ".");
    expected.push_back(c.second);
    EXPECT_EQ(Lines(r.out), expected) << c.dst;
    EXPECT_EQ(board.Read(kCtl), ctl) << c.dst;
    EXPECT_EQ(Files(kOldLayoutDir), (std::map<std::string, std::string>{
                                        {"AAA.DST", "MT=a\r\n"}, {"AAA.MSG", "a\r\n"}, {c.dst, "MT=new\r\n"}}))
        << c.dst;
    board.Remove(kDst + c.dst);
  }
}

TEST_F(ConverterTest, ToOldUnreadableMessageFileLeavesTheRemainingOnes) {
  board.Write(kCtl, "A\r\nEND\r\n");
  board.Write(kSuite + "A.MSG", "a\r\n");
  board.Write(kSuite + "B.MSG", "b\r\n");
  board.Write(kSuite + "C.MSG", "c\r\n");
  fs::permissions(board.Host(kSuite + "B.MSG"), fs::perms::none);
  const RunResult r = Run({"/TO_OLD"}, /*unprivileged=*/true);
  EXPECT_EQ(r.exitCode, 5);
  std::vector<std::string> expected = Banner();
  expected.push_back("Runtime error 5 at open " + kSuite + "B.MSG.");
  EXPECT_EQ(Lines(r.out), expected);
  EXPECT_EQ(Files(kOldLayoutDir), (std::map<std::string, std::string>{{"A.DST", ""}, {"A.MSG", "a\r\n"}}));
  EXPECT_FALSE(board.Exists(kSuite + "A.MSG"));
  EXPECT_TRUE(board.Exists(kSuite + "B.MSG"));
  EXPECT_EQ(board.Read(kSuite + "C.MSG"), "c\r\n");
  // The control file goes only once everything has moved, so the rerun
  // finishes the conversion.
  EXPECT_EQ(board.Read(kCtl), "A\r\nEND\r\n");
  fs::permissions(board.Host(kSuite + "B.MSG"), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(Lines(Run({"/TO_OLD"}).out), Completed());
  EXPECT_EQ(Files(kOldLayoutDir), (std::map<std::string, std::string>{
                                      {"A.DST", ""}, {"A.MSG", "a\r\n"}, {"B.MSG", "b\r\n"}, {"C.MSG", "c\r\n"}}));
  EXPECT_FALSE(board.Exists(kCtl));
}

TEST_F(ConverterTest, ToNewReadOnlySuiteDirectoryEndsTheRunWithDstFilesSafe) {
  // The control file could be appended to, but neither the batch journal
  // nor any message file can be created beside it: the run ends before the
  // control file changes.
  board.Write(kDst + "A.DST", "MT=a\r\n");
  board.Write(kDst + "A.MSG", "a\r\n");
  board.Write(kCtl, "");
  ASSERT_EQ(Run({}).exitCode, 0);  // settles KOLVA.INI, which then is not rewritten
  fs::permissions(board.Host("C:\\BBS\\KOLVA"), fs::perms::owner_read | fs::perms::owner_exec |
                                                    fs::perms::group_read | fs::perms::group_exec |
                                                    fs::perms::others_read | fs::perms::others_exec);
  const RunResult r = Run({"/TO_NEW"}, /*unprivileged=*/true);
  EXPECT_EQ(r.exitCode, 5) << r.out;
  std::vector<std::string> expected = Banner();
  expected.push_back("Runtime error 5 at create " + kSuite + "KFACONV.JNL.");
  EXPECT_EQ(Lines(r.out), expected);
  EXPECT_EQ(board.Read(kCtl), "");
  EXPECT_EQ(board.Read(kDst + "A.DST"), "MT=a\r\n");
  EXPECT_EQ(board.Read(kDst + "A.MSG"), "a\r\n");
}

// ---------------------------------------------------------------- killed runs

// A large board in the old layout: per echo a DstFile of a few lines and a
// message file (every fourth with LF line ends only, so that it is copied
// with its line ends mended instead of renamed), a batch file for every
// tenth (which stays), and a log with LF line ends.
struct LargeBoard {
  std::map<std::string, std::string> dst;  // tag -> DstFile bytes
  std::map<std::string, std::string> msg;  // file name -> bytes
  std::map<std::string, std::string> bat;  // file name -> bytes
  std::string log;
};

LargeBoard MakeLargeBoard(int echoes) {
  LargeBoard b;
  for (int i = 0; i < echoes; ++i) {
    const std::string tag = "E" + std::to_string(100000 + i).substr(1);
    b.dst[tag] = "; echo " + tag + "\r\nMT=Files of echo " + tag + "\r\nFD=C:\\FILES\\" + tag +
                 "\r\n\r\nDE=" + std::string(40 + i % 60, 'd') + "\r\nDF=TRUE\r\n";
    const std::string eol = i % 4 == 0 ? "\n" : "\r\n";
    b.msg[tag + ".MSG"] = "New file arrived in " + tag + eol + "Second line" + eol;
    if (i % 10 == 0) b.bat[tag + ".BAT"] = "@echo " + tag + "\r\n";
  }
  for (int i = 0; i < 4000; ++i) b.log += "12:00:00 Processed file number " + std::to_string(i) + "\n";
  return b;
}

// A text as a line-by-line copy gives it: every line ending in CR LF.
std::string Mended(const std::string& text) {
  std::string out;
  for (const std::string& line : Lines(text)) out += line + "\r\n";
  return out;
}

// The blocks of a control file, read as every reader does: tag -> the setting
// lines of its last block that has its own end line.
std::map<std::string, std::vector<std::string>> CompleteBlocks(const std::string& bytes) {
  std::map<std::string, std::vector<std::string>> out;
  std::vector<std::string> lines = Lines(bytes.substr(0, bytes.find('\x1A')));
  bool inside = false;
  std::string tag;
  std::vector<std::string> settings;
  // END in any case (compared in place: this runs over every line of the
  // control file after every kill).
  auto isEnd = [](const std::string& line) {
    return line.size() == 3 && std::toupper(static_cast<unsigned char>(line[0])) == 'E' &&
           std::toupper(static_cast<unsigned char>(line[1])) == 'N' &&
           std::toupper(static_cast<unsigned char>(line[2])) == 'D';
  };
  for (const std::string& line : lines) {
    if (!inside) {
      if (line.empty() || line[0] == ' ') continue;
      inside = true;
      tag = line;
      settings.clear();
    }
    if (isEnd(line)) {
      inside = false;
      out[tag] = settings;
    } else if (line.empty() || line[0] == ' ') {
      const std::size_t a = line.find_first_not_of(' ');
      settings.push_back(a == std::string::npos ? "" : line.substr(a, line.find_last_not_of(' ') - a + 1));
    }
  }
  return out;
}

// kfaconv killed with SIGKILL at random moments (a fixed seed per case, so
// that a failure can be replayed) of a conversion of a few thousand echoes,
// each time followed by a rerun: after the kill nothing is lost, and after
// the rerun both directories hold exactly what a clean conversion leaves.
// The kills are spread over parallel cases: (direction, shard).
class KilledConverterTest : public ConverterTest,
                            public ::testing::WithParamInterface<std::tuple<std::string, int>> {
 protected:
  static constexpr int kEchoes = 2000;
  static constexpr int kKillsPerShard = 20;  // times kShards: kills per direction

  KilledConverterTest() : ConverterTest(/*inMemory=*/true) {}

  // Both directories' files (KOLVA.INI aside).
  struct State {
    std::map<std::string, std::string> suite, dst;
    bool operator==(const State&) const = default;
  };
  State Snapshot() const { return {Files("C:\\BBS\\KOLVA"), Files(kOldLayoutDir)}; }
  void Restore(const State& s) {
    board.RemoveFiles(kSuite, FileNames("C:\\BBS\\KOLVA"));
    board.Remove(kOldLayoutDir);
    board.MakeDir(kOldLayoutDir);
    board.WriteFiles(kSuite, s.suite);
    board.WriteFiles(kDst, s.dst);
  }

  void Populate(const LargeBoard& b) {
    for (const auto& [tag, bytes] : b.dst) board.Write(kDst + tag + ".DST", bytes);
    for (const auto& [name, bytes] : b.msg) board.Write(kDst + name, bytes);
    for (const auto& [name, bytes] : b.bat) board.Write(kDst + name, bytes);
    board.Write(kDst + "VUDEDOR.LOG", b.log);
  }

  // Starts kfaconv and kills it with SIGKILL after `delay`; false when it had
  // already ended by then, with how long it took in `took`.
  bool RunAndKill(const std::string& sw, std::chrono::microseconds delay, std::chrono::microseconds& took) {
    const auto began = std::chrono::steady_clock::now();
    std::vector<std::string> envStrings;
    for (const auto& [k, v] : board.env()) envStrings.push_back(k + "=" + v);
    const std::string path = testsupport::BinPath("kfaconv");
    std::vector<char*> argv{const_cast<char*>(path.c_str()), const_cast<char*>(sw.c_str()), nullptr};
    std::vector<char*> envp;
    for (auto& e : envStrings) envp.push_back(e.data());
    envp.push_back(nullptr);
    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    // vfork, as testsupport::RunBinary starts programs: the child only
    // makes system calls until it execs.
    const pid_t pid = vfork();
    if (pid == 0) {
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      execve(path.c_str(), argv.data(), envp.data());
      _exit(127);
    }
    close(null);
    int status = 0;
    auto elapsed = [&] {
      return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - began);
    };
    // Watched until the moment comes, so that a run ending sooner tells
    // how long it took.
    while (elapsed() < delay) {
      if (waitpid(pid, &status, WNOHANG) == pid) {
        took = elapsed();
        return false;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    const bool killed = kill(pid, SIGKILL) == 0;
    waitpid(pid, &status, 0);
    took = elapsed();
    return killed && WIFSIGNALED(status);
  }

  // Every echo's settings in its DstFile (whole) or in a complete block of
  // the control file; every message file and the log whole in one place
  // (as it was, or with its line ends mended).
  // Both directories are read whole once (a file missing there reads as "").
  void ExpectNothingLost(const LargeBoard& b, const std::string& when) {
    const std::map<std::string, std::string> inDstDir = board.ReadFiles(kDst), inSuite = board.ReadFiles(kSuite);
    auto bytesIn = [](const std::map<std::string, std::string>& files, const std::string& name) {
      const auto it = files.find(name);
      return it == files.end() ? std::string_view() : std::string_view(it->second);
    };
    const auto blocks = CompleteBlocks(std::string(bytesIn(inSuite, "VUDEDOR.CTL")));
    int lost = 0;
    for (const auto& [tag, bytes] : b.dst) {
      const bool inDst = bytesIn(inDstDir, tag + ".DST") == bytes;
      const auto it = blocks.find(tag);
      const bool inCtl = it != blocks.end() && it->second == Lines(bytes);
      if (!inDst && !inCtl && lost++ < 3) ADD_FAILURE() << when << ": settings of " << tag << " lost";
    }
    auto whole = [&](const std::string& name, const std::string& bytes) {
      for (const auto* files : {&inDstDir, &inSuite}) {
        const std::string_view there = bytesIn(*files, name);
        if (there == bytes || there == Mended(bytes)) return true;
      }
      return false;
    };
    for (const auto& [name, bytes] : b.msg)
      if (!whole(name, bytes) && lost++ < 3) ADD_FAILURE() << when << ": " << name << " lost";
    if (!whole("VUDEDOR.LOG", b.log)) ADD_FAILURE() << when << ": the log lost";
    EXPECT_EQ(lost, 0) << when;
  }
};

TEST_P(KilledConverterTest, RerunAfterAKillAtARandomMomentEqualsACleanConversion) {
  const std::string sw = std::get<0>(GetParam());
  const int shard = std::get<1>(GetParam());
  const LargeBoard b = MakeLargeBoard(kEchoes);
  Populate(b);
  if (sw == "/TO_OLD") {
    ASSERT_EQ(Run({"/TO_NEW"}).exitCode, 0);
  }
  const State start = Snapshot();
  const auto began = std::chrono::steady_clock::now();
  ASSERT_EQ(Run({sw}).exitCode, 0);
  // How long a whole run takes here, to spread the kills over it; a run
  // that ends before its kill shortens it.
  auto whole = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - began);
  const State clean = Snapshot();
  ASSERT_FALSE(clean == start);

  std::mt19937 random(static_cast<unsigned>(sw == "/TO_NEW" ? 1000 + shard : 2000 + shard));
  std::uniform_real_distribution<double> moment(0.0, 1.0);
  int killedRuns = 0;
  for (int kill = 0; kill < kKillsPerShard; ++kill) {
    Restore(start);
    const std::chrono::microseconds delay(static_cast<long long>(moment(random) * static_cast<double>(whole.count())));
    const std::string when = sw + " killed after " + std::to_string(delay.count()) + " us";
    std::chrono::microseconds took{};
    const bool killed = RunAndKill(sw, delay, took);
    killedRuns += killed;
    if (!killed) whole = std::min(whole, took);
    ExpectNothingLost(b, when);

    const RunResult r = Run({sw});
    // A /TO_OLD killed just after erasing the control file has done its
    // work; the rerun then finds no control file.
    if (!(sw == "/TO_OLD" && r.exitCode == 255 && Snapshot() == clean)) {
      EXPECT_EQ(Lines(r.out), Completed()) << when;
    }
    const State after = Snapshot();
    EXPECT_TRUE(after == clean) << when << ": the rerun's files differ from a clean conversion's";
    if (HasFailure()) break;
  }
  if (!HasFailure()) {
    EXPECT_GE(killedRuns, kKillsPerShard / 3) << "too few kills landed inside the run to show anything";
  }
}

constexpr int kKillShards = 10;
INSTANTIATE_TEST_SUITE_P(Shards, KilledConverterTest,
                         ::testing::Combine(::testing::Values(std::string("/TO_NEW"), std::string("/TO_OLD")),
                                            ::testing::Range(0, kKillShards)),
                         [](const auto& info) {
                           return std::get<0>(info.param).substr(4) + "_" + std::to_string(std::get<1>(info.param));
                         });

}  // namespace
