// kfaconv's list commands through the real binary: /IMPORT of a network's
// list (dry run, /APPLY, /ONLY, the template, /UNDO of a whole import),
// /EXPORT and its round trip, /LIST; and /IMPORT /APPLY killed at random
// moments, after which a rerun gives the clean import.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/board.h"
#include "tests/support/faults.h"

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
const std::string kList = "C:\\NETS\\FILEBONE.NA";

const std::vector<std::string> kBanner = {"", "KFACONV v" KOLVA_KFACONV_VERSION, "-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-="};

std::vector<std::string> WithBanner(std::vector<std::string> lines) {
  std::vector<std::string> out = kBanner;
  out.insert(out.end(), lines.begin(), lines.end());
  return out;
}

class ListsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    board.StandardBoard();
    board.Write(kSuite + "KOLVA.INI", "[GT]\r\nMAILDRIVE=D\r\n");
    board.MakeDir(kOldLayoutDir);
    board.env()["LC_ALL"] = "C.UTF-8";  // the console shows code page 437 text as UTF-8
  }

  RunResult Run(std::vector<std::string> args) { return RunBinary("kfaconv", args, board.env(), "D\n", 120); }

  // Every file of a DOS directory, name -> bytes (KOLVA.INI aside).
  std::map<std::string, std::string> Files(const std::string& dosDir) const {
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(board.Host(dosDir), ec)) {
      if (!e.is_regular_file()) continue;
      const std::string name = e.path().filename().string();
      if (name != "KOLVA.INI") out[name] = board.Read(dosDir + "\\" + name);
    }
    return out;
  }
  // The echo settings of both layouts.
  std::map<std::string, std::string> EchoFiles() const {
    std::map<std::string, std::string> out;
    for (const auto& [n, b] : Files(kOldLayoutDir)) out["D/" + n] = b;
    for (const auto& [n, b] : Files("C:\\BBS\\KOLVA")) out["C/" + n] = b;
    return out;
  }

  TempBoard board;
};

const std::string kFsxList =
    "% File Echo                   Description\r\n"
    "Area FSX_NODE  0     !      Weekly Nodelists (fsxNet, etc.)\r\n"
    "Area FSX_MYST  0     !      Mystic BBS Software\r\n"
    "% End of FSXNet Fileecho List\r\n";

// ---------------------------------------------------------------- the reader's lines

struct ListCase {
  const char* name;
  std::string list;                     // the list's bytes
  std::vector<std::string> report;      // the lines after the banner
  int exitCode;
};

void PrintTo(const ListCase& c, std::ostream* os) { *os << c.name; }

class ListLines : public ListsTest, public ::testing::WithParamInterface<ListCase> {};

TEST_P(ListLines, DryRunReportsEachEntry) {
  board.Write(kDst + "CARRIED.DST", "MT=Carried already\r\n");
  board.Write(kList, GetParam().list);
  const auto before = EchoFiles();
  const RunResult r = Run({"/IMPORT=" + kList});
  EXPECT_EQ(r.exitCode, GetParam().exitCode) << r.out << r.err;
  EXPECT_EQ(Lines(r.out), WithBanner(GetParam().report));
  EXPECT_EQ(EchoFiles(), before) << "a dry run changes nothing";
}

INSTANTIATE_TEST_SUITE_P(
    Table, ListLines,
    ::testing::Values(
        ListCase{"AreaFormWithCommentsOfEachKindAndBlankLines",
                 "% percent\r\n; semicolon\r\n  # hash, indented\r\n\r\n   \t \r\n"
                 "Area FSX_NODE  0     !      Weekly Nodelists (fsxNet, etc.)\r\n"
                 "area carried 0 ! Carried\r\n",
                 {"FILEBONE.NA(6): add FSX_NODE \"Weekly Nodelists (fsxNet, etc.)\"",
                  "FILEBONE.NA(7): skip carried: already carried", "1 to add, 1 skipped; add them with /APPLY"},
                 0},
        ListCase{"TabsSeparateFieldsAndBecomeBlanksInADescription",
                 "Area\tTABBED\t0\t!\tTabbed\tdescription\t\r\n",
                 {"FILEBONE.NA(1): add TABBED \"Tabbed description\"", "1 to add, 0 skipped; add them with /APPLY"},
                 0},
        ListCase{"TwoColumnForm",
                 "; a .NA list\r\nFSX_NODE    Weekly Nodelists\r\nFSX_GEN\tGeneral files\r\n",
                 {"FILEBONE.NA(2): add FSX_NODE \"Weekly Nodelists\"", "FILEBONE.NA(3): add FSX_GEN \"General files\"",
                  "2 to add, 0 skipped; add them with /APPLY"},
                 0},
        ListCase{"ReversedColumnsAreRefused",
                 "% list\r\nNodelists, FSX_NODE\r\n",
                 {"FILEBONE.NA(2): refused: \"Nodelists, FSX_NODE\": the first word ends in \",\" (are the columns "
                  "reversed?)",
                  "The list was not imported; nothing was changed."},
                 1},
        ListCase{"ALineOfNeitherFormIsRefused",
                 "Just some text\r\n",
                 {"FILEBONE.NA(1): refused: \"Just some text\": neither \"Area TAG level flags description\" nor "
                  "\"TAG  description\"",
                  "The list was not imported; nothing was changed."},
                 1},
        ListCase{"ALaterLineOfAnotherFormIsRefusedNamingIt",
                 "Area ONE 0 ! One\r\nTWO  Two\r\n",
                 {"FILEBONE.NA(2): refused: \"TWO  Two\": not an \"Area TAG level flags description\" line",
                  "The list was not imported; nothing was changed."},
                 1},
        ListCase{"TagsThatCannotBeCarriedAreSkippedNeverCut",
                 "Area FSX_LONGNAME1 0 ! Too long\r\nArea A.B 0 ! Dotted\r\nArea END 0 ! End\r\n"
                 "Area OK 0 ! Fine\r\nArea ok 0 ! Again\r\n",
                 {"FILEBONE.NA(1): skip FSX_LONGNAME1: tag over 8 characters",
                  "FILEBONE.NA(2): skip A.B: not a DOS file name",
                  "FILEBONE.NA(3): skip END: END ends every block of VUDEDOR.CTL",
                  "FILEBONE.NA(4): add OK \"Fine\"", "FILEBONE.NA(5): skip ok: same tag as line 4",
                  "1 to add, 4 skipped; add them with /APPLY"},
                 0},
        ListCase{"Cp437BytesAndAMissingFinalLineEnd",
                 "Area MUSIK 0 ! Musik f\x81r alle\r\nArea LAST 0 ! No line end",
                 {"FILEBONE.NA(1): add MUSIK \"Musik f\xC3\xBCr alle\"", "FILEBONE.NA(2): add LAST \"No line end\"",
                  "2 to add, 0 skipped; add them with /APPLY"},
                 0},
        ListCase{"AnEmptyListAddsNothing", "% nothing here\r\n", {"0 to add, 0 skipped; add them with /APPLY"}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// A list of 50,000 lines (comments among them) is read whole, each entry
// reported with its own line number.
TEST_F(ListsTest, ALongListIsReportedLineForLine) {
  std::string list;
  for (int i = 0; i < 50000; ++i)
    list += i % 10 == 0 ? "; comment " + std::to_string(i) + "\r\n"
                        : "Area E" + std::to_string(i) + " 0 ! Echo " + std::to_string(i) + "\r\n";
  board.Write(kList, list);
  const RunResult r = Run({"/IMPORT=" + kList});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<std::string> lines = Lines(r.out);
  ASSERT_EQ(lines.size(), kBanner.size() + 45000 + 1);
  EXPECT_EQ(lines[kBanner.size()], "FILEBONE.NA(2): add E1 \"Echo 1\"");
  EXPECT_EQ(lines[lines.size() - 2], "FILEBONE.NA(50000): add E49999 \"Echo 49999\"");
  EXPECT_EQ(lines.back(), "45000 to add, 0 skipped; add them with /APPLY");
}

TEST_F(ListsTest, OnlyTakesTheTagsTheMaskMatches) {
  board.Write(kList, kFsxList + "Area OTHER 0 ! Other\r\n");
  const RunResult r = Run({"/IMPORT=" + kList, "/only=FSX_N*"});
  EXPECT_EQ(Lines(r.out), WithBanner({"FILEBONE.NA(2): add FSX_NODE \"Weekly Nodelists (fsxNet, etc.)\"",
                                      "FILEBONE.NA(3): skip: not in /ONLY", "FILEBONE.NA(5): skip: not in /ONLY",
                                      "1 to add, 2 skipped; add them with /APPLY"}));
}

TEST_F(ListsTest, AHostPathIsReadAsItIs) {
  const std::string host = board.root() + "/Downloads/filebone.na";
  fs::create_directories(board.root() + "/Downloads");
  { std::ofstream(host, std::ios::binary) << kFsxList; }
  const RunResult r = Run({"/IMPORT=" + host});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(Lines(r.out).back(), "2 to add, 0 skipped; add them with /APPLY");
}

TEST_F(ListsTest, FurtherParametersItDoesNotTakeAreAFailure) {
  board.Write(kList, kFsxList);
  EXPECT_EQ(Run({"/IMPORT=" + kList, "/APLY"}).exitCode, 2);
  EXPECT_EQ(Run({"/IMPORT="}).exitCode, 2);
  EXPECT_EQ(Run({"/LIST", "/ONLY=X"}).exitCode, 2);
}

// ---------------------------------------------------------------- /APPLY and /UNDO

TEST_F(ListsTest, ApplyWritesDstFilesAndOneUndoTakesThemAllBack) {
  board.Write(kDst + "KEEP.DST", "MT=Mine\r\n");
  const std::string longDesc(60, 'x');
  board.Write(kList, kFsxList + "Area FSX_LONG 0 ! " + longDesc + "\r\n");
  const auto before = EchoFiles();

  RunResult r = Run({"/IMPORT=" + kList, "/APPLY"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(Lines(r.out).back(), "3 added, 0 skipped; kfaconv /UNDO takes them back.");
  EXPECT_EQ(board.Read(kDst + "FSX_NODE.DST"), "MT=Weekly Nodelists (fsxNet, etc.)\r\n");
  EXPECT_EQ(board.Read(kDst + "FSX_MYST.DST"), "MT=Mystic BBS Software\r\n");
  EXPECT_EQ(board.Read(kDst + "FSX_LONG.DST"), "MT=" + longDesc.substr(0, 31) + "\r\nDE=" + longDesc + "\r\n");
  EXPECT_FALSE(board.Exists(kSuite + "KFAIMP.JNL"));
  const auto imported = EchoFiles();

  r = Run({"/UNDO"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(Files(kOldLayoutDir), (std::map<std::string, std::string>{{"KEEP.DST", "MT=Mine\r\n"}}));

  r = Run({"/IMPORT=" + kList, "/APPLY"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(EchoFiles(), imported) << "import, undo, import again gives the fresh import's bytes";
}

TEST_F(ListsTest, ApplyAppendsBlocksToTheControlFileAsOneChange) {
  board.Write(kCtl, "MINE\r\n    MT=Mine\r\n");  // a last block without END
  board.Write(kList, kFsxList);
  RunResult r = Run({"/IMPORT=" + kList, "/APPLY"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(board.Read(kCtl),
            "MINE\r\n    MT=Mine\r\nEND\r\n"
            "FSX_NODE\r\n    MT=Weekly Nodelists (fsxNet, etc.)\r\nEND\r\n"
            "FSX_MYST\r\n    MT=Mystic BBS Software\r\nEND\r\n");
  EXPECT_TRUE(Files(kOldLayoutDir).empty());

  r = Run({"/IMPORT=" + kList, "/APPLY"});
  EXPECT_EQ(Lines(r.out), WithBanner({"FILEBONE.NA(2): skip FSX_NODE: already carried",
                                      "FILEBONE.NA(3): skip FSX_MYST: already carried",
                                      "0 added, 2 skipped; nothing was changed."}));
  r = Run({"/UNDO"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(board.Read(kCtl), "MINE\r\n    MT=Mine\r\n");
}

TEST_F(ListsTest, TheTemplateShapesEveryNewEcho) {
  board.Write(kSuite + "NEWECHO.DST", "; from the template\r\nMT=%Desc%\r\nFD=D:\\FILES\\%TAG%\r\nDF=FALSE\r\n");
  board.Write(kList, "Area FSX_NODE 0 ! " + std::string(40, 'n') + "\r\nArea fsx_gen 0 ! General\r\n");
  ASSERT_EQ(Run({"/IMPORT=" + kList, "/APPLY"}).exitCode, 0);
  EXPECT_EQ(board.Read(kDst + "FSX_NODE.DST"), "; from the template\r\nMT=" + std::string(31, 'n') + "\r\nDE=" +
                                                   std::string(40, 'n') + "\r\nFD=D:\\FILES\\FSX_NODE\r\nDF=FALSE\r\n");
  EXPECT_EQ(board.Read(kDst + "FSX_GEN.DST"), "; from the template\r\nMT=General\r\nFD=D:\\FILES\\FSX_GEN\r\nDF=FALSE\r\n");
}

TEST_F(ListsTest, WithoutTemplateHelpTrueGivesTheHelpComments) {
  board.Write(kSuite + "KOLVA.INI", "[GT]\r\nMAILDRIVE=D\r\n[KFASETUP]\r\nHELP=true\r\n");
  board.Write(kList, kFsxList);
  ASSERT_EQ(Run({"/IMPORT=" + kList, "/APPLY"}).exitCode, 0);
  const std::vector<std::string> lines = Lines(board.Read(kDst + "FSX_MYST.DST"));
  ASSERT_EQ(lines.size(), 34u);
  EXPECT_EQ(lines[3], "MT=Mystic BBS Software");
}

// A stopped import is finished as it was begun: its new echoes are made
// from what its journal names (here the template it was begun with, and
// the help comments), not from a template or a HELP= changed since.
TEST_F(ListsTest, AStoppedImportIsFinishedFromItsJournalsOwnLines) {
  const std::string desc = "M\x81sik f\x81r alle, with a description longer than the title";
  const std::string head =
      "KFACONV IMPORT JOURNAL 3\r\nCHANGE KFACONV /IMPORT FILEBONE.NA\r\nAFTER 0\r\nDST\r\n";
  struct Case {
    std::string newEcho;  // the journal's NEWECHO lines
    std::string musik;    // MUSIK.DST as the rerun makes it
  };
  const Case cases[] = {
      {"NEWECHO TEMPLATE\r\n    ; begun with this\r\n    MT=%DESC%\r\n    FD=D:\\FILES\\%TAG%\r\n",
       "; begun with this\r\nMT=" + desc.substr(0, 31) + "\r\nDE=" + desc + "\r\nFD=D:\\FILES\\MUSIK\r\n"},
      {"NEWECHO PLAIN\r\n", "MT=" + desc.substr(0, 31) + "\r\nDE=" + desc + "\r\n"},
  };
  board.Write(kSuite + "NEWECHO.DST", "MT=changed since\r\n");
  board.Write(kList, "% nothing more to add\r\n");
  for (const Case& c : cases) {
    board.Remove(kOldLayoutDir);
    board.MakeDir(kOldLayoutDir);
    board.Remove("C:\\BBS\\KOLVA\\BACKUP");
    board.Write(kSuite + "KFAIMP.JNL", head + c.newEcho + "ECHO MUSIK " + desc + "\r\nECHO EMPTY\r\nEND OF JOURNAL\r\n");
    RunResult r = Run({"/IMPORT=" + kList, "/APPLY"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Finished an import that had stopped: KFACONV /IMPORT FILEBONE.NA (2 echoes)"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(board.Read(kDst + "MUSIK.DST"), c.musik) << c.newEcho;
    EXPECT_FALSE(board.Exists(kSuite + "KFAIMP.JNL"));
    r = Run({"/UNDO"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(Files(kOldLayoutDir).empty()) << "one /UNDO takes the finished import back";
  }
  // The help comments, though KOLVA.INI says nothing of HELP=.
  board.Remove(kSuite + "NEWECHO.DST");
  board.Write(kSuite + "KFAIMP.JNL", head + "NEWECHO HELP\r\nECHO MUSIK Musik\r\nEND OF JOURNAL\r\n");
  ASSERT_EQ(Run({"/IMPORT=" + kList, "/APPLY"}).exitCode, 0);
  const std::vector<std::string> lines = Lines(board.Read(kDst + "MUSIK.DST"));
  ASSERT_EQ(lines.size(), 34u);
  EXPECT_EQ(lines[3], "MT=Musik");
}

// ---------------------------------------------------------------- /EXPORT and /LIST

TEST_F(ListsTest, ExportThenImportIntoAFreshBoardGivesTheSameEchoes) {
  board.Write(kList, kFsxList + "Area MUSIK 0 ! Musik f\x81r alle\r\nArea NOTITLE 0 !\r\n");
  ASSERT_EQ(Run({"/IMPORT=" + kList, "/APPLY"}).exitCode, 0);
  const auto echoes = Files(kOldLayoutDir);

  const std::string out = "C:\\NETS\\OUT.NA";
  RunResult r = Run({"/EXPORT=" + out});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(board.Read(out),
            "% File echoes carried by this board, as KFACONV /EXPORT wrote them\r\n"
            "% Area <tag> <level> <flags> <description>\r\n"
            "Area FSX_MYST  0  !  Mystic BBS Software\r\n"
            "Area FSX_NODE  0  !  Weekly Nodelists (fsxNet, etc.)\r\n"
            "Area MUSIK     0  !  Musik f\x81r alle\r\n"
            "Area NOTITLE   0  !\r\n");
  r = Run({"/EXPORT=" + out});
  EXPECT_EQ(r.exitCode, 1) << "an existing file is replaced only with /APPLY";
  EXPECT_EQ(Run({"/EXPORT=" + out, "/APPLY"}).exitCode, 0);

  board.Remove(kOldLayoutDir);
  board.MakeDir(kOldLayoutDir);
  ASSERT_EQ(Run({"/IMPORT=" + out, "/APPLY"}).exitCode, 0);
  EXPECT_EQ(Files(kOldLayoutDir), echoes);
}

// Every entry below the board's root: path -> bytes (directories and links
// as markers), so that a new, lost or changed entry shows.
std::map<std::string, std::string> Tree(const TempBoard& b) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(b.root())) {
    const std::string rel = e.path().string().substr(b.root().size());
    if (e.is_symlink()) out[rel] = "-> " + fs::read_symlink(e.path()).string();
    else if (e.is_directory()) out[rel] = "(dir)";
    else out[rel] = testsupport::ReadText(e.path().string());
  }
  return out;
}

// An /EXPORT target: given as a DOS path, or as a host path below the
// board's root ("@/c/BBS/KOLVA/VUDEDOR.CTL").
struct ExportCase {
  const char* target;
  bool apply;
  const char* boardFile;  // the board's file it stands for; nullptr: the export is written
};

void PrintTo(const ExportCase& c, std::ostream* os) { *os << c.target << (c.apply ? " /APPLY" : ""); }

const ExportCase kExportCases[] = {
    // The control file, however it is named.
    {"C:\\BBS\\KOLVA\\VUDEDOR.CTL", true, "C:\\BBS\\KOLVA\\VUDEDOR.CTL"},
    {"c:\\bbs\\Kolva\\vudedor.ctl", true, "C:\\BBS\\KOLVA\\VUDEDOR.CTL"},
    {"C:/BBS/KOLVA/../KOLVA/VUDEDOR.CTL", true, "C:\\BBS\\KOLVA\\VUDEDOR.CTL"},
    {"@/c/BBS/KOLVA/VUDEDOR.CTL", true, "C:\\BBS\\KOLVA\\VUDEDOR.CTL"},
    {"@/c/BBS/KOLVA/vudedor.ctl", true, "C:\\BBS\\KOLVA\\VUDEDOR.CTL"},
    {"@/suite-link/VUDEDOR.CTL", true, "C:\\BBS\\KOLVA\\VUDEDOR.CTL"},
    {"E:\\KOLVA\\KOLVA.INI", true, "C:\\BBS\\KOLVA\\KOLVA.INI"},
    // The DST directory's echo files, there or not.
    {"D:\\MAILIN\\FILEIN\\VUDEDOR\\UTIL.DST", true, "D:\\MAILIN\\FILEIN\\VUDEDOR\\UTIL.DST"},
    {"D:\\MAILIN\\FILEIN\\VUDEDOR\\NEW.DST", false, "D:\\MAILIN\\FILEIN\\VUDEDOR\\NEW.DST"},
    {"D:\\MAILIN\\FILEIN\\VUDEDOR\\UTIL.MSG", true, "D:\\MAILIN\\FILEIN\\VUDEDOR\\UTIL.MSG"},
    {"@/d/MAILIN/FILEIN/VUDEDOR/util.bat", true, "D:\\MAILIN\\FILEIN\\VUDEDOR\\UTIL.BAT"},
    {"D:\\MAILIN\\FILEIN\\VUDEDOR\\VUDEDOR.LOG", true, "D:\\MAILIN\\FILEIN\\VUDEDOR\\VUDEDOR.LOG"},
    // The suite directory's files, and everything in BACKUP.
    {"C:\\BBS\\KOLVA\\KOLVA.INI", true, "C:\\BBS\\KOLVA\\KOLVA.INI"},
    {"C:\\BBS\\KOLVA\\VUDEDOR.LOG", false, "C:\\BBS\\KOLVA\\VUDEDOR.LOG"},
    {"C:\\BBS\\KOLVA\\NEWECHO.DST", false, "C:\\BBS\\KOLVA\\NEWECHO.DST"},
    {"C:\\BBS\\KOLVA\\KFAIMP.JNL", false, "C:\\BBS\\KOLVA\\KFAIMP.JNL"},
    {"C:\\BBS\\KOLVA\\KOLVA.LCK", true, "C:\\BBS\\KOLVA\\KOLVA.LCK"},
    {"C:\\BBS\\KOLVA\\UTIL.MSG", true, "C:\\BBS\\KOLVA\\UTIL.MSG"},
    {"C:\\BBS\\KOLVA\\BACKUP\\BACKUP.LST", true, "C:\\BBS\\KOLVA\\BACKUP\\BACKUP.LST"},
    {"@/c/BBS/KOLVA/BACKUP/VUDEDOR.C00", true, "C:\\BBS\\KOLVA\\BACKUP\\VUDEDOR.C00"},
    {"C:\\BBS\\KOLVA\\BACKUP\\ANY.NA", false, "C:\\BBS\\KOLVA\\BACKUP\\ANY.NA"},
    // GT Power's files, and the lists KOLVA.INI names.
    {"C:\\GT\\GT.CNF", true, "C:\\GT\\GT.CNF"},
    {"C:\\GT\\ECHOLIST.BBS", true, "C:\\GT\\ECHOLIST.BBS"},
    {"@/c/GT/gtmdir.bbs", true, "C:\\GT\\GTMDIR.BBS"},
    {"C:\\GT\\SCHEDULE.BBS", true, "C:\\GT\\SCHEDULE.BBS"},
    {"C:\\NETS\\FILES.BBS", true, "C:\\NETS\\FILES.BBS"},
    {"C:\\NETS\\FILEBONE.NA", true, "C:\\NETS\\FILEBONE.NA"},
    // Files of the sysop's own: written.
    {"C:\\NETS\\OUT.NA", false, nullptr},
    {"@/out.na", false, nullptr},
    {"D:\\MAILIN\\FILEIN\\VUDEDOR\\FILES.NA", false, nullptr},
    {"C:\\GT\\FILES.NA", false, nullptr},
    {"C:\\BBS\\KOLVA\\EARLIER.NA", true, nullptr},  // an earlier export, replaced
};

class ExportTargets : public ListsTest, public ::testing::WithParamInterface<ExportCase> {};

TEST_P(ExportTargets, TheBoardsOwnFilesAreRefusedAndOthersWritten) {
  const ExportCase& c = GetParam();
  board.Write(kSuite + "KOLVA.INI",
              "[GT]\r\nMAILDRIVE=D\r\n[KFASETUP]\r\nECHOLIST=C:\\NETS\\FILES.BBS\r\nFILEBONE=C:\\NETS\\FILEBONE.NA\r\n");
  board.Write("C:\\NETS\\FILES.BBS", "FA/UTIL Utilities\r\n");
  board.Write("C:\\NETS\\FILEBONE.NA", kFsxList);
  board.Write(kCtl, "UTIL\r\n    MT=Utilities\r\nEND\r\n");
  board.Write(kSuite + "UTIL.MSG", "m\r\n");
  board.Write(kSuite + "VUDEDOR.LOG", "log\r\n");
  board.Write(kSuite + "BACKUP\\BACKUP.LST", "");
  board.Write(kSuite + "BACKUP\\VUDEDOR.C00", "UTIL\r\nEND\r\n");
  for (const char* ext : {"DST", "MSG", "BAT"}) board.Write(kDst + "UTIL." + ext, "x\r\n");
  board.Write(kDst + "VUDEDOR.LOG", "log\r\n");
  board.Write(kSuite + "EARLIER.NA", "Area OLD 0 ! Exported before\r\n");
  fs::create_directory_symlink(board.Host("C:\\BBS\\KOLVA"), board.root() + "/suite-link");
  fs::create_directory_symlink(board.Host("C:\\BBS"), board.root() + "/dosdevices/e:");
  ASSERT_EQ(Run({"/LIST"}).exitCode, 0);  // the start-up's own files are made

  const std::string target = c.target[0] == '@' ? board.root() + (c.target + 1) : c.target;
  auto before = Tree(board);
  std::vector<std::string> args{"/EXPORT=" + target};
  if (c.apply) args.push_back("/APPLY");
  const RunResult r = Run(args);
  if (c.boardFile != nullptr) {
    EXPECT_EQ(r.exitCode, 1);
    const std::string named = c.target[0] == '@' ? " (" + std::string(c.boardFile) + ")" : "";
    EXPECT_EQ(Lines(r.out), WithBanner({target + " is one of the board's own files" + named +
                                        "; nothing was written. Export to a file of its own."}));
    EXPECT_EQ(Tree(board), before) << "nothing was changed";
    return;
  }
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(Lines(r.out), WithBanner({"Exported 1 echo to " + target}));
  const std::string host = c.target[0] == '@' ? target : board.Host(c.target);
  EXPECT_EQ(testsupport::ReadText(host),
            "% File echoes carried by this board, as KFACONV /EXPORT wrote them\r\n"
            "% Area <tag> <level> <flags> <description>\r\n"
            "Area UTIL      0  !  Utilities\r\n");
  auto after = Tree(board);
  after.erase(host.substr(board.root().size()));
  before.erase(host.substr(board.root().size()));
  EXPECT_EQ(after, before) << "the export is the only file written";
}

INSTANTIATE_TEST_SUITE_P(Targets, ExportTargets, ::testing::ValuesIn(kExportCases));

TEST_F(ListsTest, ListPrintsOneTabSeparatedLinePerEcho) {
  board.Write(kCtl,
              "UTIL\r\n    MT=Utilities f\x81r DOS\r\n    FD=d:\\files\\util\r\n    DE=Long\ttext\r\nEND\r\n"
              "BARE\r\nEND\r\n");
  board.Write("C:\\GT\\ECHOLIST.BBS", "FA/UTIL Utilities           SYSOP           1:1/1\r\n");
  const RunResult r = Run({"/LIST"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(Lines(r.out), (std::vector<std::string>{
                              "TAG\tMT\tFD\tUD\tDF\tNG\tDE\tLISTED",
                              "BARE\t\t\t\t\t\t\tno",
                              "UTIL\tUtilities f\xC3\xBCr DOS\tD:\\FILES\\UTIL\t\t\t\tLong text\tyes",
                          }));
}

// ---------------------------------------------------------------- /CHECK /FIX

TEST_F(ListsTest, CheckFixRepairsWhatIsSafeAsOneChangeAndOneUndoTakesItBack) {
  board.Write(kDst + "A.DST", "MT=Old\nDF=TRUE\r\nMT=New\r\nFD=D:\\FILES\\A\r\n");
  board.Write(kDst + "B.DST", "MT=B\r\n\x1Atail\r\n");
  board.Write(kDst + "A.MSG", "a\r\n");
  board.Write(kDst + "B.MSG", "b\r\n");
  board.Write(kSuite + "A.BAT", "@echo off\r\n");
  const auto before = EchoFiles();

  RunResult r = Run({"/CHECK"});
  EXPECT_EQ(r.exitCode, 1) << r.out;
  r = Run({"/CHECK", "/FIX"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  const std::vector<std::string> lines = Lines(r.out);
  for (const char* fixed : {
           "D:\\MAILIN\\FILEIN\\VUDEDOR\\A.DST(1): fixed: LF line ends made CR LF (1 line)",
           "D:\\MAILIN\\FILEIN\\VUDEDOR\\A.DST(1): fixed: MT= given again at line 3, which readers use: this line taken out",
           "D:\\MAILIN\\FILEIN\\VUDEDOR\\B.DST(2): fixed: Ctrl-Z before the end taken out: the 6 bytes after it are read",
           "D:\\MAILIN\\FILEIN\\VUDEDOR\\A.DST(3): fixed: FD=D:\\FILES\\A: the directory was made",
           "C:\\BBS\\KOLVA\\A.BAT(1): fixed: moved to D:\\MAILIN\\FILEIN\\VUDEDOR\\A.BAT, where FA/A's batch file is read"})
    EXPECT_NE(std::find(lines.begin(), lines.end(), fixed), lines.end()) << fixed << "\n" << r.out;
  EXPECT_EQ(board.Read(kDst + "A.DST"), "DF=TRUE\r\nMT=New\r\nFD=D:\\FILES\\A\r\n");
  EXPECT_EQ(board.Read(kDst + "B.DST"), "MT=B\r\ntail\r\n");
  EXPECT_TRUE(fs::is_directory(board.Host("D:\\FILES\\A")));
  EXPECT_EQ(board.Read(kDst + "A.BAT"), "@echo off\r\n");

  r = Run({"/UNDO"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(EchoFiles(), before) << "one /UNDO takes every repaired file back";
}

TEST_F(ListsTest, CheckLooksAtTheTemplateAndAPendingImport) {
  board.Write(kSuite + "NEWECHO.DST", "MT=%DESC%\r\nXX=1\r\nFD=D:\\%TAGS%\r\n");
  board.Write(kSuite + "KFAIMP.JNL", "KFACONV IMPORT JOURNAL 1\r\n");
  const RunResult r = Run({"/CHECK"});
  EXPECT_EQ(r.exitCode, 1);
  const std::vector<std::string> lines = Lines(r.out);
  for (const char* finding :
       {"C:\\BBS\\KOLVA\\NEWECHO.DST(2): unknown key XX=",
        "C:\\BBS\\KOLVA\\NEWECHO.DST(3): unknown placeholder %TAGS% (the template knows %TAG% and %DESC%)",
        "C:\\BBS\\KOLVA\\KFAIMP.JNL(1): an import was stopped part way: the next kfaconv /IMPORT /APPLY (or any "
        "change) finishes it first"})
    EXPECT_NE(std::find(lines.begin(), lines.end(), finding), lines.end()) << finding << "\n" << r.out;
}

// ---------------------------------------------------------------- kfasetup and a stopped run

// A journal that a stopped kfaconv run left, the stop kfasetup gives for
// it, and the run that finishes it.
struct StoppedRunCase {
  const char* name;
  const char* journal;
  std::string text;
  std::vector<std::string> stop;
  std::vector<std::string> finish;
};

void PrintTo(const StoppedRunCase& c, std::ostream* os) { *os << c.name; }

const StoppedRunCase kStoppedRuns[] = {
    {"Import", "KFAIMP.JNL",
     "KFACONV IMPORT JOURNAL 3\r\nCHANGE KFACONV /IMPORT FILEBONE.NA\r\nAFTER 0\r\nDST\r\nNEWECHO PLAIN\r\n"
     "ECHO FSX_NODE Weekly Nodelists (fsxNet, etc.)\r\nEND OF JOURNAL\r\n",
     {"A kfaconv /IMPORT /APPLY was stopped part way: its journal C:\\BBS\\KOLVA\\KFAIMP.JNL is still there.",
      "Run kfaconv /IMPORT=FILE /APPLY again with the same list to finish it, then start kfasetup."},
     {"/IMPORT=" + kList, "/APPLY"}},
    {"ImportCutShort", "KFAIMP.JNL", "KFACONV IMPORT JOURNAL 1\r\nCHANGE KFACONV /IMPORT FILEBONE.NA\r\nDST\r\nFSX_",
     {"A kfaconv /IMPORT /APPLY was stopped part way: its journal C:\\BBS\\KOLVA\\KFAIMP.JNL is still there.",
      "Run kfaconv /IMPORT=FILE /APPLY again with the same list to finish it, then start kfasetup."},
     {}},
    {"Conversion", "KFACONV.JNL",
     "KFACONV JOURNAL 2\r\nCONTROL C:\\BBS\\KOLVA\\VUDEDOR.CTL\r\nFROM D:\\MAILIN\\FILEIN\\VUDEDOR\\\r\n"
     "TO_NEW APPEND 0 0 0 00000000\r\n30 00000000 CARRIED.DST\r\nEND OF JOURNAL\r\n",
     {"A kfaconv /TO_NEW was stopped part way: its journal C:\\BBS\\KOLVA\\KFACONV.JNL is still there.",
      "Run kfaconv /TO_NEW again to finish it, then start kfasetup."},
     {"/TO_NEW"}},
};

class StoppedRun : public ListsTest, public ::testing::WithParamInterface<StoppedRunCase> {};

TEST_P(StoppedRun, KfasetupDoesNotOpenTheBoardUntilKfaconvFinishesIt) {
  const StoppedRunCase& c = GetParam();
  board.Write(kDst + "CARRIED.DST", "MT=Carried already\r\n");
  board.Write(kList, kFsxList);
  board.Write(kSuite + c.journal, c.text);
  ASSERT_EQ(Run({"/LIST"}).exitCode, 0);  // the start-up's own files are made
  const auto before = Tree(board);
  RunResult r = RunBinary("kfasetup", {}, board.env());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(Lines(r.out), c.stop);
  EXPECT_EQ(Tree(board), before) << "nothing was changed";
  if (c.finish.empty()) return;

  // The run the stop names finishes the stopped one, and kfasetup goes on
  // (to the screen it cannot open without a terminal).
  r = Run(c.finish);
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_FALSE(board.Exists(kSuite + c.journal));
  r = RunBinary("kfasetup", {}, board.env());
  EXPECT_NE((r.out + r.err).find("The screen cannot be used"), std::string::npos) << r.out << r.err;
  for (const std::string& line : c.stop) EXPECT_EQ(r.out.find(line), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Journals, StoppedRun, ::testing::ValuesIn(kStoppedRuns),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ListsTest, KfasetupNamesAStoppedConversionBeforeAStoppedImport) {
  board.Write(kSuite + "KFAIMP.JNL", "KFACONV IMPORT JOURNAL 1\r\n");
  board.Write(kSuite + "KFACONV.JNL", "KFACONV JOURNAL 2\r\n");
  const RunResult r = RunBinary("kfasetup", {}, board.env());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(Lines(r.out), (std::vector<std::string>{
                              "A kfaconv /TO_NEW was stopped part way: its journal C:\\BBS\\KOLVA\\KFACONV.JNL is still there.",
                              "Run kfaconv /TO_NEW again to finish it, then start kfasetup."}));
}

// ---------------------------------------------------------------- failures at every step

// /IMPORT /APPLY with each of its file operations failing in turn (builds
// with fault injection): the board is then as before or as after the
// import, never half-way; the rerun gives a clean import's files, and one
// /UNDO takes all of it back. This walks every path of the journal: a
// failure before the change, a rollback, and one after the control file
// was replaced, whose journal the rerun finishes.
class FailedImportTest : public BoardPlace, public ListsTest, public ::testing::WithParamInterface<bool> {
 protected:
  // In memory: a failure made by the seam is no power loss, and on a disk
  // the runs' syncs were a quarter of the walk's time.
  FailedImportTest() : BoardPlace(/*inMemory=*/true) { Restore(); }
  // A list of three echoes to import, KOLVA.INI settled, and the board as
  // before the import.
  void SetUp() override {
    if (!testsupport::kFaultBuild) GTEST_SKIP() << "needs a build with fault injection";
    ListsTest::SetUp();
    board.Write(kList, kFsxList + "Area THIRD 0 ! Third\r\n");
    ASSERT_EQ(Run({}).exitCode, 0);  // KOLVA.INI settled
    Reset();
  }
  // The board as before the import: no generations, no journal, no DST
  // files, and in the control file layout one echo of its own.
  void Reset() {
    board.Remove("C:\\BBS\\KOLVA\\BACKUP");
    board.Remove(kSuite + "KFAIMP.JNL");
    board.Remove(kOldLayoutDir);
    board.MakeDir(kOldLayoutDir);
    if (GetParam()) board.Write(kCtl, "MINE\r\n    MT=Mine\r\nEND\r\n");
  }
  // The import with the file operations listed in `at` failing ("0": none),
  // counting its operations into countFile.
  RunResult RunWithFaults(const std::string& at) {
    auto env = board.env();
    env["KOLVA_FAULT_AT"] = at;
    env["KOLVA_FAULT_COUNT"] = countFile;
    return RunBinary("kfaconv", args, env, "", 60);
  }
  // How many file operations the last run made.
  long Calls() const {
    long calls = 0;
    std::ifstream(countFile) >> calls;
    return calls;
  }

  const std::vector<std::string> args{"/IMPORT=" + kList, "/APPLY"};
  const std::string countFile = board.root() + "/fault-count";
};

TEST_P(FailedImportTest, EveryFailedStepLeavesBeforeOrAfterAndTheRerunFinishes) {
  const auto before = EchoFiles();
  ASSERT_EQ(RunWithFaults("0").exitCode, 0);
  const long calls = Calls();
  ASSERT_GT(calls, 10);
  const auto after = EchoFiles();
  for (long n = 1; n <= calls; ++n) {
    Reset();
    const RunResult failed = RunWithFaults(std::to_string(n));
    const auto now = EchoFiles();
    const bool journal = board.Exists(kSuite + "KFAIMP.JNL");
    auto settings = [&](std::map<std::string, std::string> files) {
      std::erase_if(files, [](const auto& kv) { return kv.first == "C/KFAIMP.JNL"; });
      return files;
    };
    EXPECT_TRUE(settings(now) == before || settings(now) == after || journal)
        << "fault at call " << n << " of " << calls << ": neither before nor after, and no journal\n" << failed.out;
    const RunResult rerun = Run(args);
    EXPECT_EQ(rerun.exitCode, 0) << "fault at " << n << "\n" << rerun.out;
    EXPECT_TRUE(EchoFiles() == after) << "fault at " << n << ": the rerun differs from a clean import";
    const RunResult undo = Run({"/UNDO"});
    EXPECT_EQ(undo.exitCode, 0) << "fault at " << n << "\n" << undo.out;
    EXPECT_TRUE(EchoFiles() == before) << "fault at " << n << ": one /UNDO does not take the import back";
    if (HasFailure()) break;
  }
}

// A failure, and a second one while the import takes back what it made
// (or records the change, or erases its journal): the journal stays for
// the rerun to finish, and BACKUP.LST then holds the import once, so that
// one /UNDO takes all of it back and nothing else is left to undo.
TEST_P(FailedImportTest, AFailedRollbackStillLeavesOneChange) {
  const auto before = EchoFiles();
  RunWithFaults("0");
  const long calls = Calls();
  auto changes = [&] {
    const std::string manifest = board.Read("C:\\BBS\\KOLVA\\BACKUP\\BACKUP.LST");
    int n = 0;
    for (const std::string& line : Lines(manifest)) n += line.starts_with("CHANGE ");
    return n;
  };
  int journalsLeft = 0;
  for (long n = 1; n <= calls; ++n) {
    Reset();
    RunWithFaults(std::to_string(n));
    const long failedAt = Calls();
    for (long m = n + 1; m <= failedAt; ++m) {
      Reset();
      const std::string at = std::to_string(n) + "," + std::to_string(m);
      RunWithFaults(at);
      journalsLeft += board.Exists(kSuite + "KFAIMP.JNL");
      const RunResult rerun = Run(args);
      EXPECT_EQ(rerun.exitCode, 0) << "faults at " << at << "\n" << rerun.out;
      EXPECT_EQ(changes(), 1) << "faults at " << at << ":\n" << board.Read("C:\\BBS\\KOLVA\\BACKUP\\BACKUP.LST");
      const RunResult undo = Run({"/UNDO"});
      EXPECT_EQ(undo.exitCode, 0) << "faults at " << at << "\n" << undo.out;
      EXPECT_TRUE(EchoFiles() == before) << "faults at " << at << ": one /UNDO does not take the import back";
      EXPECT_EQ(Run({"/UNDO"}).exitCode, 1) << "faults at " << at << ": a second change is left to undo";
      if (HasFailure()) return;
    }
  }
  EXPECT_GT(journalsLeft, 0) << "no pair of faults left the journal for the rerun";
}

INSTANTIATE_TEST_SUITE_P(Layouts, FailedImportTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? std::string("ControlFile") : std::string("DstFiles"); });

// ---------------------------------------------------------------- killed imports

// kfaconv /IMPORT /APPLY killed with SIGKILL at random moments (a fixed
// seed, so that a failure can be replayed), each time followed by a
// rerun: the board then holds exactly the echoes of a clean import, and
// one /UNDO takes all of them back.
class KilledImportTest : public BoardPlace, public ListsTest, public ::testing::WithParamInterface<bool> {
 protected:
  // In memory: the kills are no power loss, and on a disk the run's syncs
  // make most of the case's time.
  KilledImportTest() : BoardPlace(/*inMemory=*/true) { Restore(); }

  static constexpr int kEchoes = 3000;
  static constexpr int kKills = 12;

  bool RunAndKill(const std::vector<std::string>& args, std::chrono::microseconds delay,
                  std::chrono::microseconds& took) {
    const auto began = std::chrono::steady_clock::now();
    std::vector<std::string> envStrings;
    for (const auto& [k, v] : board.env()) envStrings.push_back(k + "=" + v);
    const std::string path = testsupport::BinPath("kfaconv");
    std::vector<std::string> argStrings{path};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argStrings) argv.push_back(a.data());
    argv.push_back(nullptr);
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

  // The board's echo files without BACKUP (whose identities differ).
  std::map<std::string, std::string> Settings() const {
    auto all = EchoFiles();
    std::erase_if(all, [](const auto& kv) { return kv.first == "C/VUDEDOR.C00"; });
    return all;
  }
  void Reset(bool controlFile) {
    board.Remove("C:\\BBS\\KOLVA\\BACKUP");
    board.Remove(kOldLayoutDir);
    board.MakeDir(kOldLayoutDir);
    board.Remove(kSuite + "KFAIMP.JNL");
    if (controlFile) board.Write(kCtl, "MINE\r\n    MT=Mine\r\nEND\r\n");
  }
};

TEST_P(KilledImportTest, RerunAfterAKillEqualsACleanImport) {
  const bool controlFile = GetParam();
  std::string list;
  for (int i = 0; i < kEchoes; ++i)
    list += "Area E" + std::to_string(i) + " 0 ! Echo number " + std::to_string(i) +
            (i % 3 == 0 ? " with a description longer than its title" : "") + "\r\n";
  board.Write(kList, list);
  // The journal carries the template the run was begun with.
  board.Write(kSuite + "NEWECHO.DST", "MT=%DESC%\r\nFD=D:\\FILES\\%TAG%\r\n");
  const std::vector<std::string> args{"/IMPORT=" + kList, "/APPLY"};

  Reset(controlFile);
  const auto start = Settings();
  const auto began = std::chrono::steady_clock::now();
  ASSERT_EQ(Run(args).exitCode, 0);
  auto whole = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - began);
  const auto clean = Settings();

  std::mt19937 random(controlFile ? 3100u : 3000u);
  std::uniform_real_distribution<double> moment(0.0, 1.0);
  int killedRuns = 0;
  for (int k = 0; k < kKills; ++k) {
    Reset(controlFile);
    const std::chrono::microseconds delay(static_cast<long long>(moment(random) * static_cast<double>(whole.count())));
    const std::string when = "killed after " + std::to_string(delay.count()) + " us";
    std::chrono::microseconds took{};
    const bool killed = RunAndKill(args, delay, took);
    killedRuns += killed;
    if (!killed) whole = std::min(whole, took);

    const RunResult r = Run(args);
    EXPECT_EQ(r.exitCode, 0) << when << "\n" << r.out << r.err;
    EXPECT_TRUE(Settings() == clean) << when << ": the rerun's files differ from a clean import's";
    EXPECT_FALSE(board.Exists(kSuite + "KFAIMP.JNL")) << when;
    const RunResult undo = Run({"/UNDO"});
    EXPECT_EQ(undo.exitCode, 0) << when << "\n" << undo.out;
    EXPECT_TRUE(Settings() == start) << when << ": one /UNDO does not take the whole import back";
    if (HasFailure()) break;
  }
  if (!HasFailure()) {
    EXPECT_GE(killedRuns, kKills / 3) << "too few kills landed inside the run";
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, KilledImportTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? std::string("ControlFile") : std::string("DstFiles"); });

}  // namespace
