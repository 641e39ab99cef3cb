// Generations of what D, E and /TO_OLD replace, and kfaconv /UNDO, through
// the real binaries: kfasetup in a pseudo-terminal with the scripted test
// editor as "q" (EDITOR=Q.EXE), kfaconv as a child process.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "harness/pty_terminal.h"
#include "tests/support/board.h"
#include "tests/support/faults.h"
#include "tests/support/text.h"

namespace fs = std::filesystem;
using testsupport::Lines;
using testsupport::RunBinary;
using testsupport::RunResult;
using testsupport::TempBoard;
using testsupport::kCtl;
using testsupport::kDst;
using testsupport::kSuite;

namespace {

// kSuite ends in a backslash, this path does not, so file names are joined to it with one of their
// own.
const std::string kBackup = kSuite + "BACKUP";
const std::string kManifest = kBackup + "\\BACKUP.LST";

// The same settings as the .DST files of layout 1, in the control file's form: name line, settings
// indented by four, END. kUtilDst and kUtilBlock have to stay in step, or the two layouts no
// longer carry the same echo.
const std::string kGameBlock = "GAME\r\n    MT=Games for all\r\n    DF=TRUE\r\nEND\r\n";
const std::string kUtilBlock = "UTIL\r\n    MT=Utilities\r\n    FD=C:\\FILES\\UTIL\r\nEND\r\n";
const std::string kUtilDst = "MT=Utilities\r\nFD=C:\\FILES\\UTIL\r\n";

// Counted from 1: Setup presses Down row - 1 times, so GAME needs no key and UTIL one.
constexpr int kGameRow = 1, kUtilRow = 2;  // the catalogue: FA/GAME, FA/UTIL, [Add ...]

// A board carrying GAME and UTIL (UTIL with a message and a batch file) in
// the given layout; BACKUPS= as given ("" leaves the key out).
class GenerationBoard {
 public:
  // Failures in here are reported with EXPECT, because gtest's ASSERT macros return from the
  // function and cannot be used in a constructor. The environment is filled in before the closing
  // kfaconv run, which already uses it.
  explicit GenerationBoard(int layout, const std::string& backups = "") {
    b_.StandardBoard();
    // The order of these two lines is what kGameRow and kUtilRow stand for.
    b_.Write("C:\\GT\\ECHOLIST.BBS",
             "FA/GAME  Games and more                John Smith        1:2/3\r\n"
             "FA/UTIL  Utilities for DOS             Bob Brown         7:8/9\r\n");
    // Every [KFASETUP] default kfasetup would otherwise add at its start.
    std::string ini =
        "[GT]\r\nMAILDRIVE=D\r\n[KFASETUP]\r\nHELP=FALSE\r\nEDITOR=Q.EXE\r\nECHOLIST=C:\\GT\\ECHOLIST.BBS\r\nLOCALECHOS=\r\n";
    if (!backups.empty()) ini += "BACKUPS=" + backups + "\r\n";
    b_.Write(kSuite + "KOLVA.INI", ini);
    b_.MakeDir(kDst);
    // The message and batch files lie beside the settings: with the .DST files in layout 1, with
    // the control file in layout 2.
    const std::string place = layout == 1 ? kDst : kSuite;
    if (layout == 1) {
      b_.Write(kDst + "GAME.DST", "MT=Games for all\r\nDF=TRUE\r\n");
      b_.Write(kDst + "UTIL.DST", kUtilDst);
    } else {
      b_.Write(kCtl, kGameBlock + kUtilBlock);
    }
    b_.Write(place + "UTIL.MSG", "util message\r\n");
    b_.Write(place + "UTIL.BAT", "@echo util\r\n");
    const std::string bin = b_.root() + "/bin";
    fs::create_directories(bin);
    // The link gives the scripted editor the name q, and its directory goes first in PATH below,
    // so it is found before another q on the host.
    fs::create_symlink(testsupport::BinPath("test_editor"), bin + "/q");
    log_ = b_.root() + "/editor.log";
    b_.env()["PATH"] = bin + ":" + b_.env()["PATH"];
    b_.env()["KFA_EDITOR_LOG"] = log_;
    // The text to append is left to each test, through KFA_EDITOR_TEXT.
    b_.env()["KFA_EDITOR_ACTION"] = "append";
    // The start-up's own first refresh of KOLVA.INI, so that it is no part
    // of what an action changes.
    EXPECT_EQ(Kfaconv({}).exitCode, 0);
  }

  TempBoard& board() { return b_; }
  RunResult Kfaconv(const std::vector<std::string>& args) { return RunBinary("kfaconv", args, b_.env(), "D\n"); }

  // Starts kfasetup, runs the actions on the echo of catalogue row `row`
  // and leaves with Esc. "D": delete, answered y; "E": edit, the editor
  // appending the lines of KFA_EDITOR_TEXT.
  void Setup(int row, const std::vector<std::string>& actions) {
    e2e::PtyOptions opt;
    opt.Env(b_.env());
    e2e::PtyTerminal t(testsupport::BinPath("kfasetup"), {}, opt);
    ASSERT_TRUE(t.WaitForScreenText("FA/UTIL")) << t.Dump();
    EXPECT_TRUE(t.WaitForQuiet(150)) << "the screen settles";
    for (int i = 1; i < row; ++i) t.SendKey(e2e::Key::Down);
    EXPECT_TRUE(t.WaitForQuiet(100)) << "the screen settles";
    const int edits0 = EditorRuns();
    int edits = edits0;
    for (std::size_t i = 0; i < actions.size(); ++i) {
      if (actions[i] == "D") {
        t.Send("D");
        ASSERT_TRUE(t.WaitForScreenText("? (y/n)")) << t.Dump();
        t.Send("y");
        ASSERT_TRUE(t.WaitForScreenText("This file echo is not carried")) << t.Dump();
      } else {
        t.Send("E");
        ++edits;
        ASSERT_TRUE(t.WaitUntil([&] { return EditorRuns() >= edits; })) << t.Dump();
      }
      EXPECT_TRUE(t.WaitForQuiet(200)) << "the screen settles";
    }
    t.SendKey(e2e::Key::Esc);
    EXPECT_EQ(t.WaitForExit(), 0) << t.Dump();
  }

  // Counts the DONE lines of the editor's log. Before the first edit there is no log, the stream
  // fails to open and the count is 0.
  int EditorRuns() const {
    std::ifstream f(log_);
    std::string line;
    int n = 0;
    while (std::getline(f, line)) n += line == "DONE";
    return n;
  }

  // Every file of drives C: and D: but the BACKUP directory: path -> bytes.
  std::map<std::string, std::string> Board() const {
    // Keys are host paths below the root, such as /c/BBS/KOLVA/KOLVA.INI. Directories are entered
    // too, so one left behind or missing makes two snapshots differ. The editor's log and the bin
    // directory lie outside both drives and do not disturb the comparison.
    std::map<std::string, std::string> out;
    for (const char* drive : {"/c", "/d"}) {
      for (const auto& e : fs::recursive_directory_iterator(b_.root() + drive)) {
        const std::string path = e.path().string();
        if (path.find("/KOLVA/BACKUP") != std::string::npos) continue;
        out[path.substr(b_.root().size())] = e.is_directory() ? "(dir)" : testsupport::ReadText(path);
      }
    }
    return out;
  }

  // The generations in BACKUP: name -> bytes (the manifest left out).
  std::map<std::string, std::string> Generations() const {
    std::map<std::string, std::string> out;
    // With the error code, a BACKUP directory that does not exist gives an empty map instead of an
    // exception.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(b_.Host(kBackup), ec))
      if (e.path().filename() != "BACKUP.LST") out[e.path().filename().string()] = testsupport::ReadText(e.path());
    return out;
  }

  int Changes() const {
    int n = 0;
    for (const std::string& l : Lines(b_.Read(kManifest))) n += l.rfind("CHANGE ", 0) == 0;
    return n;
  }

  // Tells a hard link from a copy: two names of one file share the inode number. 0 means stat
  // failed.
  ino_t Inode(const std::string& dosPath) const {
    struct stat st {};
    return ::stat(b_.Host(dosPath).c_str(), &st) == 0 ? st.st_ino : 0;
  }

 private:
  TempBoard b_;
  std::string log_;
};

// Compares whole lines, so a message with anything before or after it does not count.
bool Has(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

struct ActionCase {
  int layout;
  const char* action;  // "D" or "E"
  // The generations the action leaves: name -> the DOS path whose old bytes it holds.
  std::map<std::string, std::string> kept;
  bool linked;  // each generation is the old file itself (a hard link)
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of ActionCase.
// Without it a failing case would be shown as raw bytes.
void PrintTo(const ActionCase& c, std::ostream* os) { *os << "layout " << c.layout << " " << c.action; }

class GenerationsOfAnAction : public ::testing::TestWithParam<ActionCase> {};

TEST_P(GenerationsOfAnAction, KeepsOneGenerationPerFileAndUndoGivesTheBoardBack) {
  const ActionCase& c = GetParam();
  GenerationBoard g(c.layout);
  g.board().env()["KFA_EDITOR_TEXT"] = "DF=TRUE";
  const auto before = g.Board();
  std::map<std::string, std::string> oldBytes;
  std::map<std::string, ino_t> oldInodes;
  // Bytes and inodes are read before the action, since afterwards the old file is gone from its
  // path or has other contents.
  for (const auto& [name, path] : c.kept) {
    oldBytes[name] = g.board().Read(path);
    oldInodes[name] = g.Inode(path);
  }

  g.Setup(kUtilRow, {c.action});
  // Without a visible change the comparison after /UNDO would pass for nothing.
  ASSERT_NE(g.Board(), before);
  EXPECT_EQ(g.Changes(), 1);
  EXPECT_EQ(g.Generations(), oldBytes);
  // A linked generation shares its bytes with the old file, so an editor writing in place would
  // change both; that case needs a copy with an inode of its own. Where the control file is edited
  // and the link still holds the old bytes, the new control file must be another file.
  for (const auto& [name, inode] : oldInodes)
    EXPECT_EQ(g.Inode(kBackup + "\\" + name) == inode, c.linked) << name;

  const RunResult r = g.Kfaconv({"/UNDO"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  const auto lines = Lines(r.out);
  EXPECT_TRUE(Has(lines, std::string("Undone: KFASETUP ") + c.action + " UTIL")) << r.out;
  for (const auto& [name, path] : c.kept) EXPECT_TRUE(Has(lines, "Put back " + path)) << r.out;
  EXPECT_EQ(lines.back(), ".run completed.");
  EXPECT_EQ(g.Board(), before);
  EXPECT_TRUE(g.Generations().empty());
  EXPECT_EQ(g.Changes(), 0);
}

// A generation is named after its file, with the first letter of the extension and a two-digit
// number: UTIL.DST becomes UTIL.D00. The lists are compared exactly, so UTIL.BAT, which is in none
// of them, must get no generation.
INSTANTIATE_TEST_SUITE_P(
    Actions, GenerationsOfAnAction,
    ::testing::Values(ActionCase{1, "D", {{"UTIL.D00", kDst + "UTIL.DST"}, {"UTIL.M00", kDst + "UTIL.MSG"}}, true},
                      // The editor writes in place: a copy is kept, and only
                      // of the file it changed.
                      ActionCase{1, "E", {{"UTIL.D00", kDst + "UTIL.DST"}}, false},
                      ActionCase{2, "D", {{"VUDEDOR.C00", kCtl}, {"UTIL.M00", kSuite + "UTIL.MSG"}}, true},
                      ActionCase{2, "E", {{"VUDEDOR.C00", kCtl}}, true}),
    [](const auto& info) { return std::string(info.param.layout == 1 ? "DstFiles_" : "ControlFile_") + info.param.action; });

TEST(Generations, AnAddedEchoIsErasedAgainByUndo) {
  GenerationBoard g(1);
  const auto before = g.Board();
  e2e::PtyOptions opt;
  opt.Env(g.board().env());
  {
    e2e::PtyTerminal t(testsupport::BinPath("kfasetup"), {}, opt);
    ASSERT_TRUE(t.WaitForScreenText("FA/UTIL")) << t.Dump();
    EXPECT_TRUE(t.WaitForQuiet(150)) << "the screen settles";
    t.SendKey(e2e::Key::End);
    EXPECT_TRUE(t.WaitForQuiet(100)) << "the screen settles";
    t.Send("E");
    ASSERT_TRUE(t.WaitForScreenText("The name of the .DST file to create?")) << t.Dump();
    t.Send("NEWS\r");
    ASSERT_TRUE(t.WaitForScreenText("Create NEWS.DST? (y/n)")) << t.Dump();
    t.Send("y");
    ASSERT_TRUE(t.WaitUntil([&] { return g.EditorRuns() == 1; })) << t.Dump();
    EXPECT_TRUE(t.WaitForQuiet(200)) << "the screen settles";
    t.SendKey(e2e::Key::Esc);
    EXPECT_EQ(t.WaitForExit(), 0) << t.Dump();
  }
  ASSERT_TRUE(g.board().Exists(kDst + "NEWS.DST"));
  EXPECT_TRUE(g.Generations().empty());  // nothing was replaced
  const RunResult r = g.Kfaconv({"/UNDO"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_TRUE(Has(Lines(r.out), "Erased " + kDst + "NEWS.DST (made by the change)")) << r.out;
  EXPECT_EQ(g.Board(), before);
}

TEST(Generations, TheOldestGoBeyondTheLimit) {
  GenerationBoard g(2, "2");
  g.board().env()["KFA_EDITOR_TEXT"] = "NG=TRUE";
  // versions[0] is the file before the first edit, versions[i] the file after edit i.
  std::vector<std::string> versions{g.board().Read(kCtl)};
  // Three edits, each in a run of its own so that each version is known.
  for (int i = 0; i < 3; ++i) {
    g.Setup(kGameRow, {"E"});
    versions.push_back(g.board().Read(kCtl));
    ASSERT_NE(versions.back(), versions[versions.size() - 2]);
  }
  // The versions before the second and the third edit stay.
  const auto kept = g.Generations();
  // The three edits replace versions 0, 1 and 2. With a limit of 2, version 0 goes; version 3 is
  // the live control file and no generation.
  ASSERT_EQ(kept.size(), 2u);
  std::vector<std::string> bytes;
  for (const auto& [name, b] : kept) bytes.push_back(b);
  // Both sides are sorted because the test does not fix which generation name holds which version.
  std::sort(bytes.begin(), bytes.end());
  std::vector<std::string> want{versions[1], versions[2]};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(bytes, want);
  EXPECT_EQ(g.Changes(), 2);
}

// The delete itself still goes through, but not even the BACKUP directory is made, and /UNDO ends
// with exit code 1.
TEST(Generations, BackupsZeroKeepsNothing) {
  GenerationBoard g(1, "0");
  g.Setup(kUtilRow, {"D"});
  EXPECT_FALSE(g.board().Exists(kDst + "UTIL.DST"));
  EXPECT_FALSE(g.board().Exists(kBackup));
  const RunResult r = g.Kfaconv({"/UNDO"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(Has(Lines(r.out), "Nothing to undo: no generations are kept in " + kBackup)) << r.out;
}

TEST(Generations, ToOldKeepsTheControlFileAndLeavesItsUndoToToNew) {
  GenerationBoard g(2);
  const std::string ctl = g.board().Read(kCtl);
  ASSERT_EQ(g.Kfaconv({"/TO_OLD"}).exitCode, 0);
  EXPECT_FALSE(g.board().Exists(kCtl));
  // The outer parentheses keep the comma between the template arguments from splitting the macro's
  // arguments.
  EXPECT_EQ(g.Generations(), (std::map<std::string, std::string>{{"VUDEDOR.C00", ctl}}));
  EXPECT_EQ(g.Changes(), 1);
  // Taken after the conversion, not before it: the refused /UNDO has to leave the converted board
  // as it is.
  const auto before = g.Board();
  const std::string manifest = g.board().Read(kManifest);
  const RunResult r = g.Kfaconv({"/UNDO"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(Has(Lines(r.out),
                  "Cannot undo KFACONV /TO_OLD: a conversion is undone by the other one (KFACONV /TO_NEW)"))
      << r.out;
  EXPECT_EQ(g.Board(), before);
  EXPECT_EQ(g.board().Read(kManifest), manifest);
}

struct LaterChange {
  const char* name;
  int layout;
  const char* action;
  // Runs between the action and /UNDO. An ASSERT inside it leaves just this function, not the
  // test.
  std::function<void(GenerationBoard&)> later;
  std::string named;  // the file the refusal names
};

class UndoAfterALaterChange : public ::testing::TestWithParam<LaterChange> {};

TEST_P(UndoAfterALaterChange, IsRefusedNamingTheFileAndChangesNothing) {
  const LaterChange& c = GetParam();
  GenerationBoard g(c.layout);
  g.board().env()["KFA_EDITOR_TEXT"] = "DF=TRUE";
  g.Setup(kUtilRow, {c.action});
  c.later(g);
  // The snapshots include the later change, so the refusal must preserve that as well as the
  // generations and the manifest.
  const auto before = g.Board();
  const auto kept = g.Generations();
  const std::string manifest = g.board().Read(kManifest);
  const RunResult r = g.Kfaconv({"/UNDO"});
  EXPECT_EQ(r.exitCode, 1);
  const auto lines = Lines(r.out);
  EXPECT_TRUE(Has(lines, std::string("Cannot undo KFASETUP ") + c.action + " UTIL: " + c.named + " has changed since"))
      << r.out;
  EXPECT_TRUE(Has(lines, "Nothing was changed.")) << r.out;
  EXPECT_EQ(g.Board(), before);
  EXPECT_EQ(g.Generations(), kept);
  EXPECT_EQ(g.board().Read(kManifest), manifest);
}

void PrintTo(const LaterChange& c, std::ostream* os) { *os << c.name; }

INSTANTIATE_TEST_SUITE_P(
    Table, UndoAfterALaterChange,
    ::testing::Values(
        LaterChange{"AHandEditOfTheDstFile", 1, "E",
                    [](GenerationBoard& g) { g.board().Write(kDst + "UTIL.DST", "MT=Edited by hand\r\n"); },
                    kDst + "UTIL.DST"},
        LaterChange{"AConversionAfterADelete", 1, "D",
                    [](GenerationBoard& g) { ASSERT_EQ(g.Kfaconv({"/TO_NEW"}).exitCode, 0); }, kCtl},
        LaterChange{"AnEditWithoutGenerationsAfterAnEdit", 2, "E",
                    [](GenerationBoard& g) {
                      // With BACKUPS=0 the next edit records nothing, so the UTIL edit is still
                      // the one /UNDO takes up.
                      g.board().Write(kSuite + "KOLVA.INI",
                                      g.board().Read(kSuite + "KOLVA.INI") + "BACKUPS=0\r\n");
                      // This edits GAME, not UTIL, but both echoes live in one control file.
                      // Putting the old file back would lose the GAME edit, hence the refusal.
                      g.Setup(kGameRow, {"E"});
                    },
                    kCtl}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- undo after undo

// Three edits of one echo, each in a session of its own, then three /UNDOs:
// each takes back the newest change that is left, and the last gives the
// original bytes of every file, in both layouts. /HISTORY lists the three
// newest first.
class UndoAfterUndo : public ::testing::TestWithParam<int> {};

TEST_P(UndoAfterUndo, ThreeEditsAndThreeUndosGiveTheOriginalBytes) {
  GenerationBoard g(GetParam());
  g.board().env()["KFA_EDITOR_TEXT"] = "DF=TRUE";
  std::vector<std::map<std::string, std::string>> states{g.Board()};
  for (int i = 0; i < 3; ++i) {
    g.Setup(kUtilRow, {"E"});
    states.push_back(g.Board());
    ASSERT_NE(states.back(), states[states.size() - 2]) << "edit " << i + 1 << " changed nothing";
  }
  ASSERT_EQ(g.Changes(), 3);

  RunResult r = g.Kfaconv({"/HISTORY"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  std::vector<int> listed;
  static const testsupport::Pattern change(R"(^(\d+)  \d{4}-\d\d-\d\d \d\d:\d\d:\d\d  KFASETUP E UTIL$)");
  std::vector<std::string> m;
  for (const std::string& l : Lines(r.out))
    if (change.Matches(l, &m)) listed.push_back(std::stoi(m[1]));
  EXPECT_EQ(listed, (std::vector<int>{3, 2, 1})) << r.out;
  // Each change with the file it changed and where its version before is.
  const std::string changed = "    " + (GetParam() == 1 ? kDst + "UTIL.DST" : kCtl) + " changed, kept as " + kBackup + "\\";
  int files = 0;
  for (const std::string& l : Lines(r.out)) files += l.starts_with(changed) ? 1 : 0;
  EXPECT_EQ(files, 3) << r.out;

  for (int i = 3; i >= 1; --i) {
    r = g.Kfaconv({"/UNDO"});
    ASSERT_EQ(r.exitCode, 0) << "undo " << 4 - i << ":\n" << r.out;
    EXPECT_TRUE(Has(Lines(r.out), "Undone: KFASETUP E UTIL")) << r.out;
    EXPECT_EQ(g.Board(), states[i - 1]) << "after undo " << 4 - i;
  }
  EXPECT_TRUE(g.Generations().empty());
  r = g.Kfaconv({"/UNDO"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(Has(Lines(r.out), "Nothing to undo: no generations are kept in " + kBackup)) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Layouts, UndoAfterUndo, ::testing::Values(1, 2),
                         [](const auto& info) { return info.param == 1 ? "DstFiles" : "ControlFile"; });

// A hand edit between two undos: the second is refused, names the file and
// where its version before is kept, and changes nothing.
TEST(Generations, AHandEditBetweenTwoUndosIsRefusedNamingTheKeptCopy) {
  GenerationBoard g(1);
  g.board().env()["KFA_EDITOR_TEXT"] = "DF=TRUE";
  g.Setup(kUtilRow, {"E"});
  g.Setup(kUtilRow, {"E"});
  ASSERT_EQ(g.Kfaconv({"/UNDO"}).exitCode, 0);
  g.board().Write(kDst + "UTIL.DST", "MT=Edited by hand\r\n");
  const auto before = g.Board();
  const auto kept = g.Generations();
  ASSERT_EQ(kept, (std::map<std::string, std::string>{{"UTIL.D00", kUtilDst}}));
  const RunResult r = g.Kfaconv({"/UNDO"});
  EXPECT_EQ(r.exitCode, 1);
  const auto lines = Lines(r.out);
  EXPECT_TRUE(Has(lines, "Cannot undo KFASETUP E UTIL: " + kDst + "UTIL.DST has changed since")) << r.out;
  EXPECT_TRUE(Has(lines, "The version before is kept as " + kBackup + "\\UTIL.D00")) << r.out;
  EXPECT_TRUE(Has(lines, "Nothing was changed.")) << r.out;
  EXPECT_EQ(g.Board(), before);
  EXPECT_EQ(g.Generations(), kept);
}

// A board copied with cp -a (every file a new inode) can still be undone:
// the bytes count, not the identity.
TEST(Generations, ACopiedBoardCanStillUndo) {
  GenerationBoard g(2);
  g.board().env()["KFA_EDITOR_TEXT"] = "NG=TRUE";
  const auto before = g.Board();
  g.Setup(kUtilRow, {"E"});
  for (const char* drive : {"c", "d"}) {
    const std::string from = g.board().root() + "/" + drive, copy = from + ".copy";
    ASSERT_EQ(std::system(("cp -a '" + from + "' '" + copy + "' && rm -rf '" + from + "' && mv '" + copy + "' '" +
                           from + "'")
                              .c_str()),
              0);
  }
  const RunResult r = g.Kfaconv({"/UNDO"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(g.Board(), before);
}

// ---------------------------------------------------------------- what an undo may write

// The new echoes' template is a file the suite writes too (/CHECK /FIX
// mends it): its repair is undone like any other.
TEST(Generations, ARepairOfTheTemplateIsUndone) {
  GenerationBoard g(2);
  const std::string tmpl = kSuite + "NEWECHO.DST";
  g.board().Write(tmpl, "MT=%DESC%\nDF=FALSE\n");
  const auto before = g.Board();
  RunResult r = g.Kfaconv({"/CHECK", "/FIX"});
  ASSERT_EQ(g.board().Read(tmpl), "MT=%DESC%\r\nDF=FALSE\r\n") << r.out;
  r = g.Kfaconv({"/UNDO"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  auto after = g.Board();
  for (const char* dir : {"/c/FILES", "/c/FILES/UTIL"}) after.erase(dir);  // FD='s directory, made and left
  EXPECT_EQ(after, before);
}

// BACKUP.LST is a text file anyone can edit: an undo writes only the
// suite's own files, in their own directories, from the kept copies of
// those files; anything else is refused before any change.
struct Tampering {
  const char* name;
  std::function<std::string(const std::string&)> edit;  // the manifest's text -> the tampered text
  std::string why;  // after "Cannot undo KFASETUP D UTIL: "
};

void PrintTo(const Tampering& c, std::ostream* os) { *os << c.name; }

std::string ReplaceAll(std::string s, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size()) s.replace(at, from.size(), to);
  return s;
}

class TamperedManifest : public ::testing::TestWithParam<Tampering> {};

TEST_P(TamperedManifest, IsRefusedAndNothingChanges) {
  const Tampering& c = GetParam();
  GenerationBoard g(1);
  g.Setup(kUtilRow, {"D"});
  ASSERT_EQ(g.Changes(), 1);
  g.board().Write(kBackup + "\\GT.C00", "planted\r\n");
  g.board().Write(kManifest, c.edit(g.board().Read(kManifest)));
  const auto before = g.Board();
  const auto kept = g.Generations();
  const std::string manifest = g.board().Read(kManifest);
  const std::string cnf = g.board().Read("C:\\GT\\GT.CNF");
  const RunResult r = g.Kfaconv({"/UNDO"});
  EXPECT_EQ(r.exitCode, 1) << r.out;
  const auto lines = Lines(r.out);
  EXPECT_TRUE(Has(lines, "Cannot undo KFASETUP D UTIL: " + c.why)) << r.out;
  EXPECT_TRUE(Has(lines, "Nothing was changed.")) << r.out;
  EXPECT_EQ(g.Board(), before);
  EXPECT_EQ(g.Generations(), kept);
  EXPECT_EQ(g.board().Read(kManifest), manifest);
  EXPECT_EQ(g.board().Read("C:\\GT\\GT.CNF"), cnf);
}

INSTANTIATE_TEST_SUITE_P(
    Table, TamperedManifest,
    ::testing::Values(
        Tampering{"AKeptGtPowerFile",
                  [](const std::string& m) {
                    return ReplaceAll(ReplaceAll(m, "UTIL.D00", "GT.C00"), kDst + "UTIL.DST", "C:\\GT\\GT.CNF");
                  },
                  "C:\\GT\\GT.CNF is not a file the suite writes"},
        Tampering{"AMadeGtPowerFile",
                  [](const std::string& m) {
                    const std::string change = m.substr(m.find("CHANGE ") + 7, 1);
                    return m + "MADE " + change + " - 1:2:3:4.000000005 C:\\GT\\GT.CNF\r\n";
                  },
                  "C:\\GT\\GT.CNF is not a file the suite writes"},
        Tampering{"ASuiteFileOutsideItsDirectory",
                  [](const std::string& m) { return ReplaceAll(m, kDst + "UTIL.DST", "C:\\GT\\UTIL.DST"); },
                  "C:\\GT\\UTIL.DST is not a file the suite writes"},
        Tampering{"ADotDotOnTheWay",
                  [](const std::string& m) { return ReplaceAll(m, kDst + "UTIL.DST", kDst + "..\\UTIL.DST"); },
                  kDst + "..\\UTIL.DST is not a file the suite writes"},
        Tampering{"AKeptCopyOutsideBackup",
                  [](const std::string& m) { return ReplaceAll(m, "UTIL.D00", "..\\..\\..\\GT\\GT.CNF"); },
                  "\"..\\..\\..\\GT\\GT.CNF\" is not a kept copy of " + kDst + "UTIL.DST"},
        Tampering{"AnotherFilesKeptCopy",
                  [](const std::string& m) { return ReplaceAll(m, "UTIL.D00", "GT.C00"); },
                  "\"GT.C00\" is not a kept copy of " + kDst + "UTIL.DST"}),
    [](const auto& info) { return std::string(info.param.name); });

// A kept copy that is no plain file of BACKUP (a link to a file outside, a
// FIFO, a directory, a file of a BACKUP that is itself a link) is never
// read: the undo is refused at once, naming it.
TEST(Generations, AKeptCopyThatIsNoPlainFileIsRefused) {
  const struct {
    const char* name;
    std::function<void(GenerationBoard&, const std::string&)> plant;
  } cases[] = {
      {"a link to a file outside",
       [](GenerationBoard& g, const std::string& host) {
         fs::remove(host);
         g.board().Write("C:\\OUTSIDE.TXT", "private\r\n");
         ::chmod(g.board().Host("C:\\OUTSIDE.TXT").c_str(), 0600);
         ASSERT_EQ(::symlink(g.board().Host("C:\\OUTSIDE.TXT").c_str(), host.c_str()), 0);
       }},
      {"a FIFO",
       [](GenerationBoard&, const std::string& host) {
         fs::remove(host);
         ASSERT_EQ(::mkfifo(host.c_str(), 0600), 0);
       }},
      {"a directory",
       [](GenerationBoard&, const std::string& host) {
         fs::remove(host);
         fs::create_directory(host);
       }},
      {"in a BACKUP that is a link to another directory",
       [](GenerationBoard& g, const std::string&) {
         const std::string backup = g.board().Host(kBackup), elsewhere = g.board().Host("C:\\") + "/ELSEWHRE";
         fs::rename(backup, elsewhere);
         fs::create_directory_symlink(elsewhere, backup);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GenerationBoard g(1);
    g.Setup(kUtilRow, {"D"});
    c.plant(g, g.board().Host(kBackup + "\\UTIL.D00"));
    const auto before = g.Board();
    const RunResult r = g.Kfaconv({"/UNDO"});
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_TRUE(Has(Lines(r.out), "Cannot undo KFASETUP D UTIL: the kept copy " + kBackup + "\\UTIL.D00 of " + kDst +
                                      "UTIL.DST is not a plain file"))
        << r.out;
    EXPECT_EQ(g.Board(), before);
    EXPECT_FALSE(g.board().Exists(kDst + "UTIL.DST"));
  }
}

// ---------------------------------------------------------------- linked places

// Makes BACKUP a link to C:\ELSEWHRE (BACKUP's files moved there when it
// exists, else an empty directory).
void LinkBackupElsewhere(GenerationBoard& g) {
  const std::string backup = g.board().Host(kBackup), elsewhere = g.board().Host("C:\\ELSEWHRE");
  if (fs::exists(backup))
    fs::rename(backup, elsewhere);
  else
    fs::create_directory(elsewhere);
  fs::create_directory_symlink(elsewhere, backup);
}

// kfasetup on the board, `keys` sent once the list is shown: its exit code
// and what it wrote.
RunResult SetupRun(GenerationBoard& g, const std::function<void(e2e::PtyTerminal&)>& keys) {
  e2e::PtyOptions opt;
  opt.Env(g.board().env());
  e2e::PtyTerminal t(testsupport::BinPath("kfasetup"), {}, opt);
  RunResult r;
  if (!t.WaitForScreenText("FA/UTIL") || !t.WaitForQuiet(150)) {
    ADD_FAILURE() << t.Dump();
    return r;
  }
  keys(t);
  const std::optional<int> code = t.WaitForExit();
  r.exitCode = code.value_or(-1);
  r.out = t.RawOutput();
  std::string wrong;
  EXPECT_TRUE(t.TerminalGivenBack(&wrong)) << wrong;
  return r;
}

void Answer(e2e::PtyTerminal& t, const std::string& question, const std::string& answer) {
  ASSERT_TRUE(t.WaitForScreenText(question)) << t.Dump();
  t.Send(answer);
}

const std::string kFileboneList = "Area NEWTOOLS  0     !      New tools\r\n";

// A BACKUP that is a link to another directory takes no generation and no
// manifest: every change of either program that would keep one is refused
// before it begins (exit code 1, naming the change and BACKUP), the board
// stays as it was, the editor is not started, and the directory the link
// points at gets nothing.
TEST(Generations, ABackupThatIsALinkIsRefusedBeforeAnyChange) {
  using Keys = std::function<void(e2e::PtyTerminal&)>;
  const Keys deleteUtil = [](e2e::PtyTerminal& t) {
    t.SendKey(e2e::Key::Down);
    t.Send("D");
    Answer(t, "? (y/n)", "y");
  };
  const Keys editUtil = [](e2e::PtyTerminal& t) {
    t.SendKey(e2e::Key::Down);
    t.Send("E");
  };
  const Keys addNews = [](e2e::PtyTerminal& t) {
    t.SendKey(e2e::Key::End);
    t.Send("E");
    Answer(t, "The name of the .DST file to create?", "NEWS\r");
  };
  // Both rows tagged, then the key on a tagged row.
  const auto onTagged = [](std::string key) -> Keys {
    return [key](e2e::PtyTerminal& t) {
      t.Send("  ");
      ASSERT_TRUE(t.WaitForScreenText(" 2 tagged ")) << t.Dump();
      t.SendKey(e2e::Key::Up);
      t.Send(key);
      if (key == "D") Answer(t, "? (y/n)", "y");
    };
  };
  const std::vector<std::string> import{"/IMPORT=C:\\FILEBONE.NA", "/APPLY"};
  const struct {
    const char* name;
    int layout;
    std::string what;               // the change refused
    Keys keys;                      // kfasetup's, or
    std::vector<std::string> args;  // kfaconv's
    std::string utilDst = {};       // UTIL.DST's bytes before, when not the board's own
  } cases[] = {
      {"D, old layout", 1, "KFASETUP D UTIL", deleteUtil, {}},
      {"D, new layout", 2, "KFASETUP D UTIL", deleteUtil, {}},
      {"E, old layout", 1, "KFASETUP E UTIL", editUtil, {}},
      {"E, new layout", 2, "KFASETUP E UTIL", editUtil, {}},
      {"E on the add row (a change that only makes files)", 1, "KFASETUP E NEWS", addNews, {}},
      {"D on tagged rows", 2, "KFASETUP D 2 ECHOES", onTagged("D"), {}},
      {"E on tagged rows", 1, "KFASETUP E 2 ECHOES", onTagged("E"), {}},
      {"/TO_OLD", 2, "KFACONV /TO_OLD", {}, {"/TO_OLD"}},
      {"/IMPORT /APPLY, old layout", 1, "KFACONV /IMPORT FILEBONE.NA", {}, import},
      {"/IMPORT /APPLY, new layout", 2, "KFACONV /IMPORT FILEBONE.NA", {}, import},
      {"/CHECK /FIX of Linux line ends", 1, "KFACONV /CHECK /FIX", {}, {"/CHECK", "/FIX"},
       "MT=Utilities\nFD=C:\\FILES\\UTIL\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GenerationBoard g(c.layout);
    g.board().Write("C:\\FILEBONE.NA", kFileboneList);
    if (!c.utilDst.empty()) g.board().Write(kDst + "UTIL.DST", c.utilDst);
    LinkBackupElsewhere(g);
    const auto before = g.Board();
    const RunResult r = c.keys ? SetupRun(g, c.keys) : g.Kfaconv(c.args);
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_NE(r.out.find("Cannot keep the generations of " + c.what + ": " + kBackup + " is not a plain directory"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("Nothing was changed."), std::string::npos) << r.out;
    EXPECT_EQ(g.Board(), before);
    EXPECT_EQ(g.EditorRuns(), 0);
    EXPECT_TRUE(fs::is_empty(g.board().Host("C:\\ELSEWHRE")));
  }
}

// An undo writes the manifest anew after the files are back: with BACKUP
// made a link since, an undo of a change that kept no copy to read (an
// import into the old layout only makes files) is refused before it erases
// any of them.
TEST(Generations, AnUndoThroughABackupThatIsALinkIsRefusedBeforeAnyChange) {
  GenerationBoard g(1);
  g.board().Write("C:\\FILEBONE.NA", kFileboneList);
  ASSERT_EQ(g.Kfaconv({"/IMPORT=C:\\FILEBONE.NA", "/APPLY"}).exitCode, 0);
  ASSERT_TRUE(g.board().Exists(kDst + "NEWTOOLS.DST"));
  LinkBackupElsewhere(g);
  const auto before = g.Board();  // the manifest, now in C:\ELSEWHRE, included
  const RunResult r = g.Kfaconv({"/UNDO"});
  EXPECT_EQ(r.exitCode, 1) << r.out;
  EXPECT_TRUE(Has(Lines(r.out), "Cannot undo KFACONV /IMPORT FILEBONE.NA: " + kBackup + " is not a plain directory"))
      << r.out;
  EXPECT_TRUE(Has(Lines(r.out), "Nothing was changed.")) << r.out;
  EXPECT_EQ(g.Board(), before);
}

// A settings file that is a link (a symbolic link to a file elsewhere, or
// a second name of a file) is kept as a copy of what it holds, never as the
// link: the change goes on as before (the link goes or is replaced, what it
// points at is never written), and /UNDO puts the bytes back as a plain
// file, even after the shared file changed.
TEST(Generations, ALinkedSettingsFileIsKeptAsACopyAndUndoPutsItsBytesBack) {
  const struct {
    const char* name;
    int layout;
    const char* action;
    std::string file;  // made a link to C:\SHARED\FILE
    bool symbolic;
  } cases[] = {
      {"D on a DST file that is a symbolic link", 1, "D", kDst + "UTIL.DST", true},
      {"D of tagged rows, a DST file among them a symbolic link", 1, "tagged D", kDst + "UTIL.DST", true},
      {"D on a DST file with a second name", 1, "D", kDst + "UTIL.DST", false},
      {"D on a message file that is a symbolic link", 1, "D", kDst + "UTIL.MSG", true},
      {"D on a control file that is a symbolic link", 2, "D", kCtl, true},
      {"E on a control file that is a symbolic link", 2, "E", kCtl, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GenerationBoard g(c.layout);
    g.board().env()["KFA_EDITOR_TEXT"] = "DF=TRUE";
    const std::string shared = g.board().Host("C:\\SHARED\\FILE"), host = g.board().Host(c.file);
    const std::string bytes = g.board().Read(c.file);
    fs::create_directory(g.board().Host("C:\\SHARED"));
    fs::rename(host, shared);
    if (c.symbolic)
      fs::create_symlink(shared, host);
    else
      fs::create_hard_link(shared, host);
    if (c.action == std::string("tagged D")) {
      const RunResult done = SetupRun(g, [](e2e::PtyTerminal& t) {
        t.Send("  ");
        ASSERT_TRUE(t.WaitForScreenText(" 2 tagged ")) << t.Dump();
        t.Send("D");
        Answer(t, "? (y/n)", "y");
        // The tags are used up once the delete is done.
        ASSERT_TRUE(t.WaitUntil([&] { return t.ScreenText().find(" 2 tagged ") == std::string::npos; })) << t.Dump();
        EXPECT_TRUE(t.WaitForQuiet(200)) << "the screen settles";
        t.SendKey(e2e::Key::Esc);
      });
      EXPECT_EQ(done.exitCode, 0);
    } else {
      g.Setup(kUtilRow, {c.action});
    }
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(host))) << "the link went, or a plain file replaced it";
    EXPECT_EQ(testsupport::ReadText(shared), bytes) << "what the link points at is never written";
    EXPECT_EQ(g.Changes(), 1);
    // The generation of the file: its own bytes, a plain file of one name.
    std::string generation;
    for (const std::string& l : Lines(g.board().Read(kManifest))) {
      std::istringstream words(l);
      std::string kind, change, name, after, path;
      if (words >> kind >> change >> name >> after && std::getline(words >> std::ws, path) && kind == "KEPT" &&
          path == c.file)
        generation = name;
    }
    ASSERT_FALSE(generation.empty()) << g.board().Read(kManifest);
    const std::string kept = g.board().Host(kBackup + "\\" + generation);
    struct stat st {};
    ASSERT_EQ(::lstat(kept.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_nlink, 1u);
    EXPECT_EQ(testsupport::ReadText(kept), bytes);

    // The shared file changes in place: the kept copy does not.
    {
      std::ofstream out(shared, std::ios::binary | std::ios::app);
      out << "EXTRA=1\r\n";
    }
    const RunResult r = g.Kfaconv({"/UNDO"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(Has(Lines(r.out), "Put back " + c.file)) << r.out;
    ASSERT_EQ(::lstat(host.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(g.board().Read(c.file), bytes);
  }
}

// ---------------------------------------------------------------- no generation orphaned

// Generations that no manifest line names (a run stopped between keeping
// them and writing the manifest) never take a name for good: with all 100
// names of the control file's generations taken by such files, the next
// change still keeps its own, and the unnamed ones go. One that a journal
// of the suite directory names (a stopped run's, still to be recorded)
// stays, and so do files that are no generations.
TEST(Generations, UnnamedGenerationsGoWhenTheNextChangeBegins) {
  GenerationBoard g(2);
  const std::string ctl = g.board().Read(kCtl);
  for (int n = 0; n < 100; ++n) {
    char name[16];
    std::snprintf(name, sizeof name, "VUDEDOR.C%02d", n);
    g.board().Write(kBackup + "\\" + name, "left by a stopped run\r\n");
  }
  g.board().Write(kBackup + "\\NOTES.TXT", "the sysop's own\r\n");
  g.board().Write(kSuite + "KFAWORK.JNL", "KFAWORK 1\r\nCTL 801:2a - vudedor.c42 17 5f\r\n");
  const RunResult r = g.Kfaconv({"/TO_OLD"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  auto kept = g.Generations();
  EXPECT_EQ(kept.erase("NOTES.TXT"), 1u);
  EXPECT_EQ(kept.erase("VUDEDOR.C42"), 1u);
  EXPECT_EQ(kept, (std::map<std::string, std::string>{{"VUDEDOR.C00", ctl}}));
  EXPECT_EQ(g.Changes(), 1);
}

void ExpectEveryGenerationNamed(GenerationBoard& g) {
  std::set<std::string> named;
  for (const std::string& l : Lines(g.board().Read(kManifest))) {
    std::istringstream words(l);
    std::string kind, change, generation;
    if (words >> kind >> change >> generation && kind == "KEPT") named.insert(generation);
  }
  for (const auto& [name, bytes] : g.Generations()) EXPECT_TRUE(named.count(name)) << name << " is named by no line";
}

// kfaconv /UNDO killed just before each of its file operations in turn
// (the fault build's seam raises SIGKILL there), then run again while the
// manifest still names the change: the board and the manifest are as after
// an undo that was never stopped. Then 100 more changes (each /TO_OLD keeps the
// control file) find their names free and leave only named generations.
TEST(Generations, AnUndoKilledAtEveryStepIsCompletedByARerun) {
  if (!testsupport::kFaultBuild) GTEST_SKIP() << "needs a build with KOLVA_FAULT_INJECTION";
  // In memory: a kill is no power loss, and on a disk the runs' syncs were
  // a fifth of the walk's time.
  const testsupport::BoardPlace memory(/*inMemory=*/true);
  GenerationBoard g(2);
  g.board().env()["KFA_EDITOR_TEXT"] = "NG=TRUE";
  g.Setup(kUtilRow, {"E", "E"});
  ASSERT_EQ(g.Changes(), 2);
  const std::string root = g.board().root();
  const std::string saved = root + ".saved";
  // The two drives' trees, copied whole (BACKUP and its hard links too).
  auto copyDrives = [](const std::string& from, const std::string& to) {
    return std::system(("mkdir -p '" + to + "' && rm -rf '" + to + "/c' '" + to + "/d' && cp -a '" + from + "/c' '" +
                        from + "/d' '" + to + "/'")
                           .c_str()) == 0;
  };
  ASSERT_TRUE(copyDrives(root, saved));

  // The clean undo, and how many counted file operations it makes.
  auto env = g.board().env();
  const std::string countFile = root + "/fault-count";
  env["KOLVA_FAULT_COUNT"] = countFile;
  ASSERT_EQ(RunBinary("kfaconv", {"/UNDO"}, env, "").exitCode, 0);
  long calls = 0;
  {
    std::ifstream f(countFile);
    f >> calls;
  }
  ASSERT_GT(calls, 0);
  const auto cleanBoard = g.Board();
  const std::string cleanManifest = g.board().Read(kManifest);
  const auto cleanKept = g.Generations();
  env.erase("KOLVA_FAULT_COUNT");

  for (long n = 1; n <= calls; ++n) {
    SCOPED_TRACE("killed at operation " + std::to_string(n) + " of " + std::to_string(calls));
    ASSERT_TRUE(copyDrives(saved, root));
    auto killEnv = env;
    killEnv["KOLVA_FAULT_AT"] = std::to_string(n);
    killEnv["KOLVA_FAULT_SIGNAL"] = "9";
    (void)RunBinary("kfaconv", {"/UNDO"}, killEnv, "");
    // Killed once the manifest no longer names the change, the undo is done.
    if (g.Changes() == 2) {
      const RunResult rerun = g.Kfaconv({"/UNDO"});
      ASSERT_EQ(rerun.exitCode, 0) << rerun.out;
    }
    auto board = g.Board();
    board.erase("/c/BBS/KOLVA/KOLVA.LCK");  // a killed run leaves its lock file (unlocked)
    EXPECT_EQ(board, cleanBoard);
    EXPECT_EQ(g.board().Read(kManifest), cleanManifest);
    // What the stopped run left unnamed goes when the next change begins.
    ASSERT_EQ(g.Kfaconv({"/TO_OLD"}).exitCode, 0);
    ExpectEveryGenerationNamed(g);
  }

  // 100 more changes on the board of the last kill.
  for (int i = 0; i < 100; ++i) {
    ASSERT_EQ(g.Kfaconv({"/TO_NEW"}).exitCode, 0) << "change " << i;
    ASSERT_EQ(g.Kfaconv({"/TO_OLD"}).exitCode, 0) << "change " << i;
  }
  ExpectEveryGenerationNamed(g);
  EXPECT_EQ(g.Generations().size(), 9u);  // BACKUPS= default
  std::system(("rm -rf '" + saved + "'").c_str());
}

}  // namespace
