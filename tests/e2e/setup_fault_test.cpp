// Failure walks through kfasetup's echo actions: D on a carried echo (both
// layouts), E on a carried echo in the new layout with the editor changing
// the work file (the write-back into the control file), and E creating a new
// echo in the old layout. A clean run counts the file operations; then each
// of them in turn is made to fail (no space, I/O error, access denied). Every
// time, kfasetup must end through its own report (the run-time error report
// after the terminal is given back, with its number as exit code, or a named
// stop) or carry on as the action allows; the terminal must be restored;
// every settings file must hold exactly its bytes from before or after the
// action; no TEMP.CTL may be left.
//
// Needs a build with KOLVA_FAULT_INJECTION (the sanitizer build of the test
// command); elsewhere the tests skip.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "harness/pty_terminal.h"
#include "tests/support/board.h"
#include "tests/support/faults.h"
#include "tests/support/text.h"

namespace fs = std::filesystem;
using testsupport::Lines;
using testsupport::TempBoard;
using testsupport::EchoListLine;
using testsupport::EchoedKeysOnly;
using testsupport::Pad;
using testsupport::kErrnos;
using testsupport::kFaultBuild;

namespace {

constexpr const char* kIni = "C:\\BBS\\KOLVA\\KOLVA.INI";
constexpr const char* kCtl = "C:\\BBS\\KOLVA\\VUDEDOR.CTL";
constexpr const char* kDstDir = "D:\\MAILIN\\FILEIN\\VUDEDOR\\";

// The files an action may change; each must end as it was before the action
// or as the clean run left it.
const std::vector<std::string> kWatched = {
    kIni,
    kCtl,
    std::string(kDstDir) + "UTIL.DST",
    std::string(kDstDir) + "UTIL.MSG",
    std::string(kDstDir) + "NEWS.DST",
    "C:\\BBS\\KOLVA\\UTIL.MSG",
};

using Snapshot = std::map<std::string, std::optional<std::string>>;

Snapshot Take(const TempBoard& b) {
  Snapshot s;
  for (const std::string& p : kWatched)
    s[p] = b.Exists(p) ? std::optional<std::string>(b.Read(p)) : std::nullopt;
  return s;
}

// KOLVA.INI of a board whose GT Power files carry the fixed stamps below:
// imported once by kfaconv, then the setup program's settings.
const std::string& PreparedIni() {
  static const std::string ini = [] {
    TempBoard b;
    b.StandardBoard();
    for (const char* f : {"C:\\GT\\GT.CNF", "C:\\GT\\GTMDIR.BBS", "C:\\GT\\SCHEDULE.BBS"}) b.Touch(f, 800000000);
    testsupport::RunResult r = testsupport::RunBinary("kfaconv", {}, b.env(), "D\n");
    EXPECT_EQ(r.exitCode, 0) << r.out;
    return b.Read(kIni) + "[KFASETUP]\r\nHELP=TRUE\r\nEDITOR=Q.EXE\r\nECHOLIST=C:\\GT\\ECHOLIST.BBS\r\nLOCALECHOS=\r\n";
  }();
  return ini;
}

// A small board: three listed file echoes (GAME, NEWS, UTIL), UTIL carried in
// the given layout, GAME carried too in the new one; the test editor on PATH
// as "q", replacing the settings it is given by two lines.
class Site {
 public:
  explicit Site(int layout) {
    b_.StandardBoard();
    for (const char* f : {"C:\\GT\\GT.CNF", "C:\\GT\\GTMDIR.BBS", "C:\\GT\\SCHEDULE.BBS"}) b_.Touch(f, 800000000);
    b_.Write("C:\\GT\\ECHOLIST.BBS", EchoListLine("FA/GAME", "Games and more") +
                                         EchoListLine("FA/NEWS", "Network news") +
                                         EchoListLine("FA/UTIL", "Utilities for DOS"));
    b_.Write(kIni, PreparedIni());
    b_.MakeDir(kDstDir);
    if (layout == 1) {
      b_.Write(std::string(kDstDir) + "UTIL.DST", ";  mine\r\nMT=Old title\r\nFD=C:\\FILES\\UTIL\r\n");
      b_.Write(std::string(kDstDir) + "UTIL.MSG", "util message\r\n");
    } else {
      b_.Write(kCtl, "GAME\r\n    MT=Games\r\nEND\r\nUTIL\r\n    ;  mine\r\n    MT=Old title\r\n"
                     "    FD=C:\\FILES\\UTIL\r\nEND\r\n");
      b_.Write("C:\\BBS\\KOLVA\\UTIL.MSG", "util message\r\n");
    }
    const std::string bin = b_.root() + "/bin";
    fs::create_directories(bin);
    fs::create_symlink(testsupport::BinPath("test_editor"), bin + "/q");
    log_ = b_.root() + "/editor.log";
    auto& env = b_.env();
    env["PATH"] = bin + ":" + env["PATH"];
    env["KFA_EDITOR_LOG"] = log_;
    env["KFA_EDITOR_ACTION"] = "replace";
    env["KFA_EDITOR_TEXT"] = "MT=Edited title|FD=C:\\FILES\\EDITED";
  }
  TempBoard& board() { return b_; }
  bool EditorDone() const {
    std::ifstream f(log_);
    std::string line;
    while (std::getline(f, line))
      if (line == "DONE") return true;
    return false;
  }

 private:
  TempBoard b_;
  std::string log_;
};

// The list's row r (1-based) is screen row 3 + r; the highlighted one carries
// the marker.
bool WaitForHighlight(e2e::PtyTerminal& t, int row) {
  return t.WaitUntil([&] { return t.RowText(3 + row).find("\u25ba") != std::string::npos || !t.Running(); });
}

struct Operation {
  int layout;
  int row;                     // catalogue row of the echo
  std::string key;             // "D" or "E"
  std::string question;        // the y/n question answered with y ("" none)
  bool editor = false;         // waits for the editor to finish
};

struct WalkResult {
  int exitCode = -1;
  std::vector<std::string> lines;  // the screen after the program ended
  std::string raw;
  std::string notGivenBack;
};

WalkResult RunOperation(Site& site, const Operation& op, long failAt, int err, const std::string& countFile = "",
                        bool editorKeeps = false) {
  auto env = site.board().env();
  if (editorKeeps) env["KFA_EDITOR_ACTION"] = "keep";
  env["KOLVA_FAULT_AT"] = std::to_string(failAt);
  env["KOLVA_FAULT_ERRNO"] = std::to_string(err);
  if (!countFile.empty()) env["KOLVA_FAULT_COUNT"] = countFile;
  e2e::PtyOptions opt;
  opt.Env(env).Timeout(10000);
  e2e::PtyTerminal t(testsupport::BinPath("kfasetup"), {}, opt);
  if (t.WaitUntil([&] { return t.RowText(24).find("ESC - Quit") != std::string::npos || !t.Running(); }) &&
      t.Running()) {
    for (int i = 1; i < op.row; ++i) t.SendKey(e2e::Key::Down);
    WaitForHighlight(t, op.row);
    EXPECT_TRUE(t.WaitForQuiet(50)) << "the screen settles";
    t.Send(op.key);
    if (!op.question.empty()) {
      // A control file that could not be read at start-up leaves the table
      // empty: then the echo is "not carried", and that message takes the
      // place of the question.
      t.WaitUntil([&] {
        return t.TextAt(27, 11, static_cast<int>(op.question.size())) == op.question ||
               t.RowText(11).find("You do not carry") != std::string::npos || !t.Running();
      });
      t.Send("y");
    }
    if (op.editor) t.WaitUntil([&] { return site.EditorDone() || !t.Running(); });
    // Back in the list (or at a message that waits for a key): Esc until it
    // ends; an Esc typed while the action still runs may be dropped.
    for (int i = 0; i < 4 && t.Running(); ++i) {
      EXPECT_TRUE(t.WaitForQuiet(100, 2000)) << "the screen settles";
      t.SendKey(e2e::Key::Esc);
      t.WaitForExit(2000);
    }
  }
  WalkResult r;
  std::optional<int> code = t.WaitForExit(10000);
  r.exitCode = code ? *code : -1;
  t.TerminalGivenBack(&r.notGivenBack);
  for (std::string line : Lines(t.ScreenText())) {
    line.erase(line.find_last_not_of(' ') + 1);
    if (!line.empty()) r.lines.push_back(line);
  }
  if (!t.AltScreen())
    while (!r.lines.empty() && EchoedKeysOnly(r.lines.back())) r.lines.pop_back();
  r.raw = t.RawOutput();
  return r;
}

const std::set<std::string> kNamedStops = {
    "Sorry!, I cannot open C:\\BBS\\KOLVA\\KOLVA.INI",
    "Hey! I need to open GT.CNF and can't",
    "I need some information from GT.CNF, but can't find it!",
    "Hey! I need to be able to open GTMDIR.BBS and can't",
    "Hey! I need to be able to open SCHEDULE.BBS and can't",
    "EchoList not found in please check settings in KOLVA.INI",
    "You do not appear to have a copy of VUDEDOR.CTL",
};

void ExpectCleanEnding(const WalkResult& r, const std::string& what) {
  ASSERT_GE(r.exitCode, 0) << what << ": did not end";
  EXPECT_EQ(r.notGivenBack, "") << what;
  EXPECT_EQ(r.raw.find("Sanitizer"), std::string::npos) << what;
  const std::string last = r.lines.empty() ? std::string() : r.lines.back();
  static const testsupport::Pattern report(R"(Runtime error (\d+) at .+\.$)");
  std::vector<std::string> m;
  // The report may be followed by a line that says what to do (wrapped at
  // 80 columns).
  std::string line = last;
  for (std::size_t k = 0; k < r.lines.size() && k < 6; ++k) {
    line = r.lines[r.lines.size() - 1 - k];
    if (report.Finds(line, &m)) break;
  }
  if (report.Finds(line, &m)) {
    EXPECT_EQ(std::stoi(m[1]), r.exitCode) << what << ": " << last;
    // The report comes after the terminal is given back: after the last
    // leaving of the alternate screen, with the cursor shown again.
    const std::size_t left = r.raw.rfind("\x1b[?1049l");
    const std::size_t at = r.raw.rfind("Runtime error");
    if (left != std::string::npos) {
      EXPECT_LT(left, at) << what;
    }
    EXPECT_LT(r.raw.rfind("\x1b[?25l") == std::string::npos ? 0 : r.raw.rfind("\x1b[?25l"), r.raw.rfind("\x1b[?25h"))
        << what << ": cursor left hidden";
    return;
  }
  if (r.exitCode == 0) return;  // the action went on (a failed erase of D is ignored) and Esc ended it
  // A named stop, perhaps followed by its second line (wrapped on the
  // screen) that names the file.
  bool named = false;
  for (std::size_t back = 1; back <= 3 && back <= r.lines.size(); ++back)
    named = named || kNamedStops.count(r.lines[r.lines.size() - back]) > 0;
  EXPECT_TRUE(named) << what << ": exit " << r.exitCode << ", last line '" << last << "' of\n" << [&] {
    std::string all;
    for (const auto& l : r.lines) all += l + "\n";
    return all;
  }();
}

void Walk(const Operation& op) {
  // In memory: a failure made by the seam is no power loss, and on a disk
  // the runs' syncs were a seventh of the walk's time.
  const testsupport::BoardPlace memory(/*inMemory=*/true);
  Snapshot before, after, prepared;
  long calls = 0;
  {
    // The third state an edit may end in: the editor did not run (it could
    // not be started), and the settings stay as prepared for it.
    Site clean(op.layout);
    WalkResult r = RunOperation(clean, op, 0, 0, "", true);
    ASSERT_EQ(r.exitCode, 0) << "clean run with an editor that changes nothing";
    prepared = Take(clean.board());
  }
  {
    Site clean(op.layout);
    before = Take(clean.board());
    const std::string countFile = clean.board().root() + "/calls";
    WalkResult r = RunOperation(clean, op, 0, 0, countFile);
    ASSERT_EQ(r.exitCode, 0) << "clean run\n" << r.raw.substr(r.raw.size() > 2000 ? r.raw.size() - 2000 : 0);
    std::ifstream(countFile) >> calls;
    after = Take(clean.board());
    ASSERT_NE(before, after) << "the clean run changed nothing";
  }
  ASSERT_GT(calls, 5);
  std::map<std::string, int> endings;
  int workFilesLeft = 0;
  for (long n = 1; n <= calls; ++n) {
    Site site(op.layout);
    const int err = kErrnos[n % 3];
    const std::string what = op.key + " in layout " + std::to_string(op.layout) + ", failing call " +
                             std::to_string(n) + "/" + std::to_string(calls) + " errno " + std::to_string(err);
    WalkResult r = RunOperation(site, op, n, err);
    ExpectCleanEnding(r, what);
    const std::string last = r.lines.empty() ? std::string() : r.lines.back();
    ++endings[last.rfind("Runtime error ", 0) == 0 ? (r.raw.find("\x1b[?1049h") != std::string::npos
                                                          ? "run-time error report after the screen"
                                                          : "run-time error report before the screen")
              : r.exitCode == 0                     ? "the action went on, Esc ended the program"
                                                    : "named stop"];
    const Snapshot now = Take(site.board());
    for (const std::string& p : kWatched) {
      EXPECT_TRUE(now.at(p) == before.at(p) || now.at(p) == after.at(p) || now.at(p) == prepared.at(p))
          << what << ": " << p << " is neither as before nor as after the action (nor as prepared for the editor): "
          << (now.at(p) ? now.at(p)->substr(0, 300) : std::string("(missing)"));
    }
    EXPECT_FALSE(site.board().Exists("C:\\BBS\\KOLVA\\TEMP.CTL")) << what;
    EXPECT_FALSE(site.board().Exists("C:\\BBS\\KOLVA\\TEMP.INI")) << what;
    EXPECT_FALSE(site.board().Exists(std::string(kDstDir) + "~KFANEW.TMP")) << what;
    // Work files of an edit may stay behind a failure (they are no settings
    // file); counted for the figures.
    std::string screen;
    for (const std::string& l : r.lines) screen += l;
    for (const auto& e : fs::directory_iterator(site.board().Host("C:\\TEMP")))
      if (e.path().extension() == ".KFA") {
        ++workFilesLeft;
        // A work file left after the editor ran may hold the only copy of
        // the edits: the report names it.
        if (r.exitCode != 0 && op.editor && op.layout == 2 && site.EditorDone()) {
          EXPECT_NE(screen.find(e.path().filename().string()), std::string::npos)
              << what << ": the report does not name " << e.path().filename() << "\n" << screen;
        }
      }
  }
  std::printf("%s in layout %d: %ld failure points walked:", op.key.c_str(), op.layout, calls);
  for (const auto& [kind, count] : endings) std::printf(" %d %s;", count, kind.c_str());
  std::printf(" %d work files left in TEMP\n", workFilesLeft);
}

}  // namespace

TEST(SetupFaultWalk, DeleteInTheOldLayout) {
  if (!kFaultBuild) GTEST_SKIP() << "needs a build with KOLVA_FAULT_INJECTION";
  Walk({1, 3, "D", "Delete UTIL.DST? (y/n)"});
}

TEST(SetupFaultWalk, DeleteInTheNewLayout) {
  if (!kFaultBuild) GTEST_SKIP() << "needs a build with KOLVA_FAULT_INJECTION";
  Walk({2, 3, "D", "Delete UTIL.DST? (y/n)"});
}

TEST(SetupFaultWalk, EditWritesTheBlockBackInTheNewLayout) {
  if (!kFaultBuild) GTEST_SKIP() << "needs a build with KOLVA_FAULT_INJECTION";
  Walk({2, 3, "E", "", true});
}

TEST(SetupFaultWalk, EditCreatesANewEchoInTheOldLayout) {
  if (!kFaultBuild) GTEST_SKIP() << "needs a build with KOLVA_FAULT_INJECTION";
  Walk({1, 2, "E", "Create NEWS.DST? (y/n)", true});
}
