// End-to-end tests of the echo actions: D (delete) and E / Enter (add and
// edit through the sysop's editor), in both layouts, with kfasetup running in
// a pseudo-terminal and a scripted editor (build/bin/test_editor) found in
// PATH as "q" for EDITOR=Q.EXE.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "harness/pty_terminal.h"
#include "tests/support/block_cases.h"
#include "tests/support/board.h"
#include "tests/support/faults.h"
#include "tests/support/text.h"

namespace fs = std::filesystem;

using testsupport::Crlf;
using testsupport::Pad;

namespace {

constexpr const char* kVudedorDir = "D:\\MAILIN\\FILEIN\\VUDEDOR\\";
constexpr const char* kSuiteDir = "C:\\BBS\\KOLVA\\";
constexpr const char* kControlFile = "C:\\BBS\\KOLVA\\VUDEDOR.CTL";

// One line of ECHOLIST.BBS: tag in 1-7, description in 10-37, sponsor name
// in 39-54, node in 57-63.
std::string EchoListLine(const std::string& tag, const std::string& desc, const std::string& sponsor,
                         const std::string& node) {
  return Pad(tag, 7) + "  " + Pad(desc, 28) + " " + Pad(sponsor, 16) + "  " + Pad(node, 7) + "\r\n";
}

// The 34 help lines around the MT line of a new settings file, as
// echodata/new_echo_help.txt gives them (its empty line is the MT line).
std::vector<std::string> HelpLines(const std::string& mt) {
  std::ifstream in(std::string(KOLVA_SOURCE_DIR) + "/echodata/new_echo_help.txt");
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line.empty() ? mt : line);
  EXPECT_EQ(lines.size(), 34u);
  return lines;
}

// The control file's blocks used by the new-layout tests.
const std::string kGamesBlock = Crlf({"GAME", "    MT=Games for all", "    DF=TRUE", "END"});
const std::string kUtilBlock = Crlf({"UTIL", "    ;  my utilities", "    MT=Old title", "    FD=C:\\FILES\\UTIL", "END"});
const std::string kLocalBlock = Crlf({"LOCAL", "    MT=Our own files", "END"});

// A board with GT Power's files, an echo list of three file echoes (GAME,
// NEWS, UTIL) and one mail echo, KOLVA.INI with MAILDRIVE=D, and the test
// editor on PATH as "q".
class Site {
 public:
  explicit Site(int layout) {
    board_.StandardBoard();
    board_.Write("C:\\GT\\ECHOLIST.BBS",
                 EchoListLine("FA/GAME", "Games and more", "John Smith", "1:2/3") +
                     EchoListLine("FA/NEWS", "Network news", "Mary Jones", "4:5/6") +
                     EchoListLine("FA/UTIL", "Utilities for DOS", "Bob Brown", "7:8/9") +
                     EchoListLine("MAILECH", "A mail echo", "Nobody", "0:0/0"));
    board_.MakeDir(kVudedorDir);
    SetIni("TRUE", "Q.EXE");
    bin_ = board_.root() + "/bin";
    fs::create_directories(bin_);
    fs::create_symlink(testsupport::BinPath("test_editor"), bin_ + "/q");
    log_ = board_.root() + "/editor.log";
    copy_ = board_.root() + "/editor.copy";
    auto& env = board_.env();
    env["PATH"] = bin_ + ":" + env["PATH"];
    env["KFA_EDITOR_LOG"] = log_;
    env["KFA_EDITOR_COPY"] = copy_;
    if (layout == 1) {
      board_.Write(std::string(kVudedorDir) + "GAME.DST", Crlf({"MT=Games for all", "DF=TRUE"}));
      board_.Write(std::string(kVudedorDir) + "GAME.MSG", "games message\r\n");
      board_.Write(std::string(kVudedorDir) + "UTIL.DST",
                   Crlf({";  my utilities", "MT=Old title", "FD=C:\\FILES\\UTIL"}));
      board_.Write(std::string(kVudedorDir) + "UTIL.MSG", "util message\r\n");
      board_.Write(std::string(kVudedorDir) + "UTIL.BAT", "@echo util\r\n");
      board_.Write(std::string(kVudedorDir) + "LOCAL.DST", Crlf({"MT=Our own files"}));
    } else {
      board_.Write(kControlFile, kGamesBlock + kUtilBlock + kLocalBlock);
      board_.Write(std::string(kSuiteDir) + "GAME.MSG", "games message\r\n");
      board_.Write(std::string(kSuiteDir) + "UTIL.MSG", "util message\r\n");
      board_.Write(std::string(kSuiteDir) + "UTIL.BAT", "@echo util\r\n");
    }
  }

  void SetIni(const std::string& help, const std::string& editor) {
    board_.Write(std::string(kSuiteDir) + "KOLVA.INI",
                 Crlf({"[GT]", "MAILDRIVE=D", "[KFASETUP]", "HELP=" + help, "EDITOR=" + editor}));
  }
  void SetEnv(const std::string& name, const std::string& value) { board_.env()[name] = value; }

  // Starts kfasetup and waits for the main menu with its first panel.
  std::unique_ptr<e2e::PtyTerminal> Start(e2e::PtyOptions opt = e2e::PtyOptions()) {
    opt.Env(board_.env());
    auto term = std::make_unique<e2e::PtyTerminal>(testsupport::BinPath("kfasetup"),
                                                   std::vector<std::string>{}, opt);
    EXPECT_TRUE(term->WaitForText(4, "FA/")) << term->Dump();
    EXPECT_TRUE(term->WaitForTextAt(3, 22, "\u2514")) << term->Dump();  // the panel
    EXPECT_TRUE(term->WaitForQuiet(150)) << "the screen settles";
    return term;
  }

  // The editor's recorded runs: for each, its arguments.
  std::vector<std::vector<std::string>> EditorRuns() const {
    std::vector<std::vector<std::string>> runs;
    std::ifstream f(log_);
    std::string line;
    while (std::getline(f, line)) {
      if (line.rfind("RUN ", 0) == 0)
        runs.emplace_back();
      else if (line != "DONE" && !runs.empty())
        runs.back().push_back(line);
    }
    return runs;
  }
  bool EditorDone() const {
    std::ifstream f(log_);
    std::string line;
    while (std::getline(f, line))
      if (line == "DONE") return true;
    return false;
  }
  std::string EditorCopy() const {
    std::ifstream f(copy_, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  // Work files (~TMP????.KFA) left in TEMP.
  int TempFilesLeft() const {
    int n = 0;
    for (auto& e : fs::directory_iterator(board_.Host("C:\\TEMP"))) {
      if (testsupport::Pattern("~TMP[0-9A-F]{4}\\.KFA").Matches(e.path().filename().string())) ++n;
    }
    return n;
  }

  testsupport::TempBoard& board() { return board_; }

 private:
  testsupport::TempBoard board_;
  std::string bin_, log_, copy_;
};

// The same file, whether or not it exists yet.
bool SameFile(const std::string& a, const std::string& b) {
  return fs::weakly_canonical(a) == fs::weakly_canonical(b);
}

// Rows 2-25 (row 1 holds the clock).
std::string ScreenBelowTitle(const e2e::PtyTerminal& t) {
  std::string s;
  for (int r = 2; r <= 25; ++r) s += t.RowText(r) + "\n";
  return s;
}

// Moves the highlight from row 1 down to catalogue row `row`. The catalogue
// is: 1 FA/GAME, 2 FA/LOCAL, 3 FA/NEWS, 4 FA/UTIL, 5 [Add an unlisted file echo].
void GoToRow(e2e::PtyTerminal& t, int row) {
  for (int i = 1; i < row; ++i) t.SendKey(e2e::Key::Down);
  EXPECT_TRUE(t.WaitForQuiet(100)) << "the screen settles";
}
constexpr int kGames = 1, kLocal = 2, kNews = 3, kUtil = 4, kAddRow = 5;

void Quit(e2e::PtyTerminal& t) {
  t.SendKey(e2e::Key::Esc);
  EXPECT_EQ(t.WaitForExit(), 0) << t.Dump();
  std::string wrong;
  EXPECT_TRUE(t.TerminalGivenBack(&wrong)) << wrong;
}

bool WaitForMessage(e2e::PtyTerminal& t, const std::string& text) {
  return t.WaitForTextAt(27, 11, text);
}

// The message box 25,10 - 54,12, single line, white on black, its text in
// yellow on black.
void ExpectMessageBox(e2e::PtyTerminal& t) {
  EXPECT_TRUE(t.WaitForCell(54, 12, [](const e2e::Cell& c) { return c.cp437 == 217; })) << t.Dump();
  EXPECT_EQ(t.CellAt(25, 10).cp437, 218) << t.Dump();
  EXPECT_EQ(t.CellAt(25, 10).fg, 15);
  EXPECT_EQ(t.CellAt(25, 10).bg, 0);
  EXPECT_EQ(t.CellAt(27, 11).fg, 14);  // the text in yellow on black
  EXPECT_EQ(t.CellAt(27, 11).bg, 0);
}

const std::string kNotCarried = "This file echo is not carried on this system";

// ------------------------------------------------------------------ delete

class DeleteEcho : public ::testing::TestWithParam<int> {};

TEST_P(DeleteEcho, YesErasesTheSettingsAndTheMessageFileAndRedrawsThePanel) {
  const int layout = GetParam();
  Site site(layout);
  auto t = site.Start();
  GoToRow(*t, kUtil);
  ASSERT_TRUE(t->WaitForText(16, "C:\\FILES\\UTIL")) << t->Dump();
  t->Send("D");
  ASSERT_TRUE(WaitForMessage(*t, "Delete UTIL.DST? (y/n)")) << t->Dump();
  ExpectMessageBox(*t);
  // The cursor after the question, shown.
  EXPECT_TRUE(t->WaitUntil([&] { return t->Cursor().visible && t->Cursor().col == 27 + 22; })) << t->Dump();
  t->Send("y");
  ASSERT_TRUE(t->WaitForText(17, kNotCarried)) << t->Dump();
  EXPECT_TRUE(t->WaitForText(21, "Bob Brown"));
  if (layout == 1) {
    EXPECT_FALSE(site.board().Exists(std::string(kVudedorDir) + "UTIL.DST"));
    EXPECT_FALSE(site.board().Exists(std::string(kVudedorDir) + "UTIL.MSG"));
    EXPECT_TRUE(site.board().Exists(std::string(kVudedorDir) + "UTIL.BAT"));  // the batch file stays
  } else {
    EXPECT_EQ(site.board().Read(kControlFile), kGamesBlock + kLocalBlock);
    EXPECT_FALSE(site.board().Exists(std::string(kSuiteDir) + "UTIL.MSG"));
    EXPECT_TRUE(site.board().Exists(std::string(kSuiteDir) + "UTIL.BAT"));
  }
  // The row stays, the highlight did not move (D finds no row of its letter).
  EXPECT_TRUE(t->WaitForText(7, "FA/UTIL"));
  EXPECT_EQ(t->CellAt(4, 7).cp437, 16) << t->Dump();
  Quit(*t);
}

TEST_P(DeleteEcho, AnythingButYesChangesNothingAndTypedAheadKeysNeverAnswer) {
  const int layout = GetParam();
  Site site(layout);
  const std::string before = layout == 1 ? site.board().Read(std::string(kVudedorDir) + "GAME.DST")
                                         : site.board().Read(kControlFile);
  auto t = site.Start();
  const std::string screen = ScreenBelowTitle(*t);
  // "y" typed ahead with the D is dropped; the question waits.
  for (const char* answer : {"n", "\r", "\x1b", "x"}) {
    SCOPED_TRACE(answer);
    t->Send(std::string("Dy"));
    ASSERT_TRUE(WaitForMessage(*t, "Delete GAME.DST? (y/n)")) << t->Dump();
    EXPECT_TRUE(t->WaitForQuiet(150)) << "the screen settles";
    ASSERT_TRUE(WaitForMessage(*t, "Delete GAME.DST? (y/n)")) << t->Dump();
    t->Send(answer);
    ASSERT_TRUE(t->WaitUntil([&] { return ScreenBelowTitle(*t) == screen; })) << t->Dump();
  }
  if (layout == 1)
    EXPECT_EQ(site.board().Read(std::string(kVudedorDir) + "GAME.DST"), before);
  else
    EXPECT_EQ(site.board().Read(kControlFile), before);
  Quit(*t);
}

TEST_P(DeleteEcho, AnEchoThatIsNotCarriedOrTheAddRowIsReportedAndNothingChanges) {
  const int layout = GetParam();
  Site site(layout);
  auto t = site.Start();
  GoToRow(*t, kNews);
  const std::string newsScreen = ScreenBelowTitle(*t);
  t->Send("d");
  ASSERT_TRUE(WaitForMessage(*t, "You do not carry FA/NEWS!")) << t->Dump();
  ExpectMessageBox(*t);
  t->Send("q");  // any key
  ASSERT_TRUE(t->WaitUntil([&] { return ScreenBelowTitle(*t) == newsScreen; })) << t->Dump();
  // The last row gives the name "d".
  t->SendKey(e2e::Key::End);
  EXPECT_TRUE(t->WaitForQuiet(100)) << "the screen settles";
  t->Send("D");
  ASSERT_TRUE(WaitForMessage(*t, "You do not carry FA/d!")) << t->Dump();
  t->SendKey(e2e::Key::Enter);
  EXPECT_TRUE(t->WaitForQuiet(150)) << "the screen settles";
  EXPECT_FALSE(t->WaitForScreenText("You do not carry", 200));
  if (layout == 2) {
    EXPECT_EQ(site.board().Read(kControlFile), kGamesBlock + kUtilBlock + kLocalBlock);
  }
  Quit(*t);
}

TEST_P(DeleteEcho, AnEchoWhoseMessageFileIsMissingStillLeavesTheTable) {
  const int layout = GetParam();
  Site site(layout);
  auto t = site.Start();
  GoToRow(*t, kLocal);  // LOCAL has no .MSG file; the echo list does not name it
  ASSERT_TRUE(t->WaitForText(18, "Our own files")) << t->Dump();
  t->Send("D");
  ASSERT_TRUE(WaitForMessage(*t, "Delete LOCAL.DST? (y/n)")) << t->Dump();
  t->Send("Y");
  // The list is built again: LOCAL's row goes with the echo, and the
  // highlight stands on the row that took its place.
  ASSERT_TRUE(t->WaitForText(5, "FA/NEWS")) << t->Dump();
  EXPECT_EQ(t->CellAt(4, 5).cp437, 16) << t->Dump();
  EXPECT_TRUE(t->WaitForText(21, "Mary Jones")) << t->Dump();
  EXPECT_FALSE(t->WaitForScreenText("FA/LOCAL", 0)) << t->Dump();
  if (layout == 1)
    EXPECT_FALSE(site.board().Exists(std::string(kVudedorDir) + "LOCAL.DST"));
  else
    EXPECT_EQ(site.board().Read(kControlFile), kGamesBlock + kUtilBlock);
  Quit(*t);
}

// A DstFile that cannot be erased (read-only) would keep the echo carried:
// the sysop is told and nothing else changes.
TEST(DeleteEchoReadOnly, ADstFileThatCannotBeErasedIsReportedAndTheEchoStays) {
  Site site(1);
  const std::string dst = std::string(kVudedorDir) + "UTIL.DST";
  fs::permissions(site.board().Host(dst), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  auto t = site.Start();
  GoToRow(*t, kUtil);
  ASSERT_TRUE(t->WaitForText(16, "C:\\FILES\\UTIL")) << t->Dump();
  const std::string screen = ScreenBelowTitle(*t);
  t->Send("D");
  ASSERT_TRUE(WaitForMessage(*t, "Delete UTIL.DST? (y/n)")) << t->Dump();
  t->Send("y");
  ASSERT_TRUE(WaitForMessage(*t, "Cannot erase UTIL.DST")) << t->Dump();
  t->Send(" ");
  ASSERT_TRUE(t->WaitUntil([&] { return ScreenBelowTitle(*t) == screen; })) << t->Dump();
  EXPECT_TRUE(site.board().Exists(dst));
  EXPECT_TRUE(site.board().Exists(std::string(kVudedorDir) + "UTIL.MSG"));
  Quit(*t);
}

INSTANTIATE_TEST_SUITE_P(Layouts, DeleteEcho, ::testing::Values(1, 2),
                         [](const auto& info) { return info.param == 1 ? "DstFiles" : "ControlFile"; });

// An echo whose tag cannot be a file's name (a tag line "..\X" in the control
// file) is treated as not carried: nothing is erased outside the suite.
// A carried block whose tag names no DOS file: D and E say so and touch no
// file.
TEST(DeleteEchoUnsafeTag, DAndESayTheTagNamesNoFileAndTouchNothing) {
  Site site(2);
  site.board().Write(kControlFile, kGamesBlock + Crlf({"..\\X", "    MT=Escaping", "END"}));
  site.board().Write("C:\\BBS\\X.MSG", "must stay\r\n");
  const std::string ctl = site.board().Read(kControlFile);
  auto t = site.Start();
  ASSERT_TRUE(t->WaitForText(4, "FA/..\\X")) << t->Dump();  // '.' sorts before the letters
  for (const char* key : {"D", "E"}) {
    SCOPED_TRACE(key);
    t->Send(key);
    ASSERT_TRUE(t->WaitForScreenText("FA/..\\X cannot name a DOS file: correct its tag line in VUDEDOR.CTL"))
        << t->Dump();
    t->Send("y");
    ASSERT_TRUE(t->WaitUntil([&] { return !t->WaitForScreenText("cannot name", 0); })) << t->Dump();
  }
  EXPECT_TRUE(t->WaitForQuiet(150)) << "the screen settles";
  EXPECT_EQ(site.board().Read("C:\\BBS\\X.MSG"), "must stay\r\n");
  EXPECT_EQ(site.board().Read(kControlFile), ctl);
  EXPECT_TRUE(site.EditorRuns().empty());
  Quit(*t);
}

// ------------------------------------------------------------------ edit an existing echo

class EditEcho : public ::testing::TestWithParam<int> {};

TEST_P(EditEcho, AnExistingEchoOpensWithoutAQuestionOnItsThreeFiles) {
  const int layout = GetParam();
  Site site(layout);
  site.SetEnv("KFA_EDITOR_SCREEN", "1");
  auto t = site.Start();
  GoToRow(*t, kUtil);
  ASSERT_TRUE(t->WaitForText(16, "C:\\FILES\\UTIL")) << t->Dump();
  const std::string screen = ScreenBelowTitle(*t);
  t->SendKey(e2e::Key::Enter);
  ASSERT_TRUE(t->WaitUntil([&] { return site.EditorDone(); })) << t->Dump();
  // Screen given back exactly as it was (the panel redrawn with the same settings).
  ASSERT_TRUE(t->WaitUntil([&] { return ScreenBelowTitle(*t) == screen; })) << t->Dump();
  auto runs = site.EditorRuns();
  ASSERT_EQ(runs.size(), 1u);
  ASSERT_EQ(runs[0].size(), 3u);
  auto& b = site.board();
  if (layout == 1) {
    EXPECT_TRUE(SameFile(runs[0][0], b.Host(std::string(kVudedorDir) + "UTIL.DST"))) << runs[0][0];
    EXPECT_TRUE(SameFile(runs[0][1], b.Host(std::string(kVudedorDir) + "UTIL.MSG"))) << runs[0][1];
    EXPECT_TRUE(SameFile(runs[0][2], b.Host(std::string(kVudedorDir) + "UTIL.BAT"))) << runs[0][2];
    // No MT line or help added.
    EXPECT_EQ(b.Read(std::string(kVudedorDir) + "UTIL.DST"),
              Crlf({";  my utilities", "MT=Old title", "FD=C:\\FILES\\UTIL"}));
  } else {
    const fs::path work(runs[0][0]);
    EXPECT_TRUE(testsupport::Pattern("~TMP[0-9A-F]{4}\\.KFA").Matches(work.filename().string()))
        << work;
    EXPECT_TRUE(SameFile(work.parent_path(), b.Host("C:\\TEMP")));
    EXPECT_TRUE(SameFile(runs[0][1], b.Host(std::string(kSuiteDir) + "UTIL.MSG"))) << runs[0][1];
    EXPECT_TRUE(SameFile(runs[0][2], b.Host(std::string(kSuiteDir) + "UTIL.BAT"))) << runs[0][2];
    // The work file held the block's setting lines, trimmed.
    EXPECT_EQ(site.EditorCopy(), Crlf({";  my utilities", "MT=Old title", "FD=C:\\FILES\\UTIL"}));
    // The block moved to the end; the others keep their order.
    EXPECT_EQ(b.Read(kControlFile), kGamesBlock + kLocalBlock + kUtilBlock);
    EXPECT_EQ(site.TempFilesLeft(), 0);
  }
  Quit(*t);
}

TEST_P(EditEcho, TheEditedSettingsAreStoredAndShown) {
  const int layout = GetParam();
  Site site(layout);
  site.SetEnv("KFA_EDITOR_ACTION", "append");
  site.SetEnv("KFA_EDITOR_TEXT", "UD=c:\\unpack\\util||DF=true");
  auto t = site.Start();
  GoToRow(*t, kUtil);
  t->Send("e");
  ASSERT_TRUE(t->WaitForText(17, "C:\\UNPACK\\UTIL")) << t->Dump();
  EXPECT_TRUE(t->WaitForText(20, "[TRUE]")) << t->Dump();
  EXPECT_TRUE(t->WaitForText(16, "C:\\FILES\\UTIL"));
  if (layout == 1) {
    EXPECT_EQ(site.board().Read(std::string(kVudedorDir) + "UTIL.DST"),
              Crlf({";  my utilities", "MT=Old title", "FD=C:\\FILES\\UTIL", "UD=c:\\unpack\\util", "",
                    "DF=true"}));
  } else {
    // An empty line is stored as a setting line of four spaces.
    EXPECT_EQ(site.board().Read(kControlFile),
              kGamesBlock + kLocalBlock +
                  Crlf({"UTIL", "    ;  my utilities", "    MT=Old title", "    FD=C:\\FILES\\UTIL",
                        "    UD=c:\\unpack\\util", "    ", "    DF=true", "END"}));
    EXPECT_EQ(site.TempFilesLeft(), 0);
  }
  Quit(*t);
}

TEST_P(EditEcho, AnEditorThatCannotBeStartedIsReportedAndTheFlowGoesOn) {
  const int layout = GetParam();
  Site site(layout);
  site.SetIni("TRUE", "NOSUCHED.EXE");
  auto t = site.Start();
  GoToRow(*t, kUtil);
  t->Send("E");
  // The message names the command and where it is set, in a box wide
  // enough for it (66 columns, centred).
  const std::string message = "Cannot run NOSUCHED.EXE: set EDITOR in [KFASETUP] of KOLVA.INI";
  ASSERT_TRUE(t->WaitForTextAt(10, 11, message)) << t->Dump();
  EXPECT_EQ(t->TextAt(8, 10, 1), "\u250c");
  EXPECT_EQ(t->TextAt(73, 12, 1), "\u2518");
  EXPECT_EQ(t->TextAt(73, 11, 1), "\u2502");
  t->Send(" ");
  ASSERT_TRUE(t->WaitUntil([&] { return t->RowText(11).find("Cannot") == std::string::npos; })) << t->Dump();
  EXPECT_TRUE(t->WaitForQuiet(150)) << "the screen settles";
  EXPECT_TRUE(t->WaitForText(16, "C:\\FILES\\UTIL"));
  if (layout == 1) {
    EXPECT_EQ(site.board().Read(std::string(kVudedorDir) + "UTIL.DST"),
              Crlf({";  my utilities", "MT=Old title", "FD=C:\\FILES\\UTIL"}));
  } else {
    EXPECT_EQ(site.board().Read(kControlFile), kGamesBlock + kLocalBlock + kUtilBlock);
  }
  Quit(*t);
}

// EDITOR comes back upper-cased from KOLVA.INI: a host path is still found.
// A program that cannot be found gives way to $VISUAL, then $EDITOR; when
// none runs, the message names every command tried, wrapped to the screen.
TEST(EditEchoEditorCommand, AnUpperCasedHostPathAndTheEnvironmentsEditorsAreFound) {
  Site site(1);
  site.SetIni("TRUE", site.board().root() + "/bin/q");  // stored as written, read back upper-cased
  auto t = site.Start();
  t->Send("E");
  ASSERT_TRUE(t->WaitUntil([&] { return site.EditorDone(); })) << t->Dump();
  Quit(*t);

  Site fallback(1);
  fallback.SetIni("TRUE", "NOSUCHED.EXE");
  fallback.SetEnv("VISUAL", "nosuchvisual --wait");
  fallback.SetEnv("EDITOR", "q");
  auto u = fallback.Start();
  u->Send("E");
  ASSERT_TRUE(u->WaitUntil([&] { return fallback.EditorDone(); })) << u->Dump();
  const auto runs = fallback.EditorRuns();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].size(), 3u);
  u->WaitForQuiet(150);
  EXPECT_FALSE(u->WaitForScreenText("Cannot run", 0)) << u->Dump();
  Quit(*u);

  Site none(1);
  none.SetIni("TRUE", "NOSUCHED.EXE");
  none.SetEnv("VISUAL", "nosuchvisual");
  none.SetEnv("EDITOR", "/usr/bin/nosucheditor-with-a-long-name");
  auto v = none.Start();
  v->Send("E");
  ASSERT_TRUE(v->WaitForScreenText("Cannot run NOSUCHED.EXE, $VISUAL (nosuchvisual), $EDITOR")) << v->Dump();
  EXPECT_TRUE(v->WaitForScreenText("(/usr/bin/nosucheditor-with-a-long-name): set EDITOR in [KFASETUP] of")) << v->Dump();
  EXPECT_TRUE(v->WaitForScreenText("KOLVA.INI")) << v->Dump();
  v->Send(" ");
  ASSERT_TRUE(v->WaitUntil([&] { return !v->WaitForScreenText("Cannot run", 0); })) << v->Dump();
  Quit(*v);
}

// A Linux editor writes LF line ends: what it created or changed comes back
// as DOS text, what it left alone keeps its bytes and its time stamp.
TEST_P(EditEcho, LinuxLineEndsBecomeDosTextAndUntouchedFilesStayAsTheyWere) {
  const int layout = GetParam();
  Site site(layout);
  const std::string dir = layout == 1 ? kVudedorDir : kSuiteDir;
  const std::string bin = site.board().root() + "/lfbin";
  fs::create_directories(bin);
  {
    std::ofstream script(bin + "/lfed");
    script << "#!/bin/sh\nprintf 'MT=Edited on Linux\\nFD=C:\\\\FLIP\\n' > \"$1\"\n"
              "printf 'a message\\nof two lines\\n' > \"$2\"\n";
  }
  fs::permissions(bin + "/lfed", fs::perms::owner_all);
  site.SetEnv("PATH", bin + ":" + site.board().env()["PATH"]);
  site.SetIni("TRUE", "LFED");
  site.board().Touch(dir + "UTIL.BAT", 1000000000);
  const std::string bat = site.board().Read(dir + "UTIL.BAT");
  auto t = site.Start();
  GoToRow(*t, kUtil);
  t->Send("E");
  ASSERT_TRUE(t->WaitForText(18, "Edited on Linux")) << t->Dump();
  if (layout == 1) {
    EXPECT_EQ(site.board().Read(dir + "UTIL.DST"), "MT=Edited on Linux\r\nFD=C:\\FLIP\r\n");
  } else {
    EXPECT_EQ(site.board().Read(kControlFile),
              kGamesBlock + kLocalBlock + Crlf({"UTIL", "    MT=Edited on Linux", "    FD=C:\\FLIP", "END"}));
  }
  EXPECT_EQ(site.board().Read(dir + "UTIL.MSG"), "a message\r\nof two lines\r\n");
  EXPECT_EQ(site.board().Read(dir + "UTIL.BAT"), bat);
  struct stat st {};
  ASSERT_EQ(stat(site.board().Host(dir + "UTIL.BAT").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 1000000000)
      << "the batch file the editor left alone was rewritten";
  Quit(*t);
}

// The control file holds GAME's block, `utilBlock` and LOCAL's block; the
// editor is opened on UTIL, keeps its work file, and the edit is written
// back. Returns the terminal, or nullptr (with the failure reported) when the
// edit does not end.
std::unique_ptr<e2e::PtyTerminal> EditUtilUnchanged(Site& site, const std::string& utilBlock) {
  site.board().Write(kControlFile, kGamesBlock + utilBlock + kLocalBlock);
  auto t = site.Start();
  GoToRow(*t, kUtil);
  t->SendKey(e2e::Key::Enter);
  const bool ended = t->WaitUntil([&] { return site.EditorDone(); }) &&
                     t->WaitUntil([&] { return site.TempFilesLeft() == 0; });
  if (!ended) {
    ADD_FAILURE() << t->Dump();
    return nullptr;
  }
  EXPECT_TRUE(t->WaitForQuiet(150)) << "the screen settles";
  return t;
}

// A setting line longer than 255 characters (a long DE= value) goes to the
// editor and back into the control file whole.
TEST(EditEchoLongLines, AreCarriedWhole) {
  Site site(2);
  const std::string de = "DE=" + std::string(300, 'x');
  auto t = EditUtilUnchanged(site, Crlf({"UTIL", "    MT=Old title", "    " + de, "END"}));
  ASSERT_TRUE(t);
  EXPECT_EQ(site.EditorCopy(), Crlf({"MT=Old title", de}));
  EXPECT_EQ(site.board().Read(kControlFile),
            kGamesBlock + kLocalBlock + Crlf({"UTIL", "    MT=Old title", "    " + de, "END"}));
  Quit(*t);
}

// The same table of blocks as the converter (converter_test.cpp): the editor
// gets the block's settings, and the block written back is the one /TO_NEW
// would write for them, at the end of the control file.
class EditEchoBlocks : public ::testing::TestWithParam<testsupport::BlockCase> {};

TEST_P(EditEchoBlocks, TheWorkFileAndTheWrittenBackBlockAreTheConvertersOwn) {
  const testsupport::BlockCase& c = GetParam();
  Site site(2);
  auto t = EditUtilUnchanged(site, testsupport::CrlfLines(c.block));
  ASSERT_TRUE(t);
  EXPECT_EQ(site.EditorCopy(), testsupport::CrlfLines(c.settings));
  EXPECT_EQ(site.board().Read(kControlFile), kGamesBlock + kLocalBlock + testsupport::CrlfLines(c.normalised));
  Quit(*t);
}

INSTANTIATE_TEST_SUITE_P(Table, EditEchoBlocks, ::testing::ValuesIn(testsupport::BlockCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Work file names that are taken (here: links planted at most of them,
// pointing at a file of the sysop's) are never written through; the edit
// draws further names until it finds free ones.
TEST(EditEchoWorkFiles, TakenNamesAreSkippedAndNeverWrittenThrough) {
  Site site(2);
  site.SetEnv("KFA_EDITOR_ACTION", "replace");
  site.SetEnv("KFA_EDITOR_TEXT", "MT=New title");
  site.board().Write("C:\\VICTIM.TXT", "precious\r\n");
  const std::string victim = site.board().Host("C:\\VICTIM.TXT");
  const std::string temp = site.board().Host("C:\\TEMP");
  // The sum of two draws clusters round the middle: leave 6000-9FFF free so
  // that a free name comes up within a few draws, take every other name.
  char name[16];
  for (unsigned v = 0; v <= 0xFFFF; ++v) {
    if (v >= 0x6000 && v <= 0x9FFF) continue;
    std::snprintf(name, sizeof name, "~TMP%04X.KFA", v);
    fs::create_symlink(victim, temp + "/" + name);
  }
  auto t = site.Start();
  GoToRow(*t, kUtil);
  t->SendKey(e2e::Key::Enter);
  ASSERT_TRUE(t->WaitUntil([&] { return site.EditorDone(); }, 20000)) << t->Dump();
  ASSERT_TRUE(t->WaitForText(18, "New title", 20000)) << t->Dump();
  EXPECT_EQ(site.board().Read("C:\\VICTIM.TXT"), "precious\r\n");
  EXPECT_EQ(site.board().Read(kControlFile),
            kGamesBlock + kLocalBlock + Crlf({"UTIL", "    MT=New title", "END"}));
  const auto runs = site.EditorRuns();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_FALSE(fs::is_symlink(runs[0][0]));
  int plain = 0;
  for (auto& e : fs::directory_iterator(temp)) plain += !e.is_symlink();
  EXPECT_EQ(plain, 0);  // W and B are gone again
  Quit(*t);
}

INSTANTIATE_TEST_SUITE_P(Layouts, EditEcho, ::testing::Values(1, 2),
                         [](const auto& info) { return info.param == 1 ? "DstFiles" : "ControlFile"; });

// ------------------------------------------------------------------ a listed echo that is not carried

struct NewEchoCase {
  const char* help;  // the HELP value in KOLVA.INI
  bool helpLines;    // the 34 help lines are written
};

class CreateListedEcho : public ::testing::TestWithParam<std::tuple<int, NewEchoCase>> {};

TEST_P(CreateListedEcho, YesCreatesTheSettingsWithTheMtLine) {
  const auto [layout, c] = GetParam();
  Site site(layout);
  site.SetIni(c.help, "Q.EXE");
  auto t = site.Start();
  GoToRow(*t, kNews);
  t->SendKey(e2e::Key::Enter);
  ASSERT_TRUE(WaitForMessage(*t, "Create NEWS.DST? (y/n)")) << t->Dump();
  ExpectMessageBox(*t);
  t->Send("Y");
  ASSERT_TRUE(t->WaitUntil([&] { return site.EditorDone(); })) << t->Dump();
  ASSERT_TRUE(t->WaitForText(18, "Network news")) << t->Dump();  // now carried
  const std::string mt = "MT=" + Pad("Network news", 28);
  const std::vector<std::string> lines = c.helpLines ? HelpLines(mt) : std::vector<std::string>{mt};
  if (layout == 1) {
    EXPECT_EQ(site.board().Read(std::string(kVudedorDir) + "NEWS.DST"), Crlf(lines));
  } else {
    EXPECT_EQ(site.EditorCopy(), Crlf(lines));
    std::vector<std::string> block{"NEWS"};
    for (const auto& l : lines) block.push_back("    " + l);
    block.push_back("END");
    EXPECT_EQ(site.board().Read(kControlFile), kGamesBlock + kUtilBlock + kLocalBlock + Crlf(block));
    EXPECT_EQ(site.TempFilesLeft(), 0);
  }
  // The message and batch files are not created by the setup program.
  EXPECT_FALSE(site.board().Exists(std::string(layout == 1 ? kVudedorDir : kSuiteDir) + "NEWS.MSG"));
  EXPECT_FALSE(site.board().Exists(std::string(layout == 1 ? kVudedorDir : kSuiteDir) + "NEWS.BAT"));
  Quit(*t);
}

INSTANTIATE_TEST_SUITE_P(
    Help, CreateListedEcho,
    ::testing::Combine(::testing::Values(1, 2),
                       ::testing::Values(NewEchoCase{"TRUE", true}, NewEchoCase{"true", true},
                                         NewEchoCase{"True", true}, NewEchoCase{"FALSE", false},
                                         NewEchoCase{" TRUE", false}, NewEchoCase{"YES", false})),
    [](const auto& info) {
      std::string name = std::get<0>(info.param) == 1 ? "DstFiles_" : "ControlFile_";
      for (char ch : std::string(std::get<1>(info.param).help))
        name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
      return name;
    });

class DeclineNewEcho : public ::testing::TestWithParam<int> {};

TEST_P(DeclineNewEcho, AnyAnswerButYesCreatesNothingAndStartsNothing) {
  const int layout = GetParam();
  Site site(layout);
  auto t = site.Start();
  GoToRow(*t, kNews);
  const std::string screen = ScreenBelowTitle(*t);
  for (const char* answer : {"n", "\x1b", "\r"}) {
    t->Send("E");
    ASSERT_TRUE(WaitForMessage(*t, "Create NEWS.DST? (y/n)")) << t->Dump();
    t->Send(answer);
    ASSERT_TRUE(t->WaitUntil([&] { return ScreenBelowTitle(*t) == screen; })) << t->Dump();
  }
  EXPECT_TRUE(site.EditorRuns().empty());
  EXPECT_FALSE(site.board().Exists(std::string(kVudedorDir) + "NEWS.DST"));
  if (layout == 2) {
    EXPECT_EQ(site.board().Read(kControlFile), kGamesBlock + kUtilBlock + kLocalBlock);
  }
  EXPECT_EQ(site.TempFilesLeft(), 0);
  Quit(*t);
}

INSTANTIATE_TEST_SUITE_P(Layouts, DeclineNewEcho, ::testing::Values(1, 2),
                         [](const auto& info) { return info.param == 1 ? "DstFiles" : "ControlFile"; });

// ------------------------------------------------------------------ the echo list's check per key

// Each key that draws the panel again checks that the echo list is still
// there; E, whether it opens existing settings, creates them for a listed
// echo or for a name typed on the add row, checks it once, as a move of the
// highlight does. Counted as the program's stats of ECHOLIST.BBS
// (build/bin/stat_counter.so), taking a move as the measure of one check.
class EchoListChecks : public ::testing::TestWithParam<int> {};

TEST_P(EchoListChecks, AnEditChecksTheEchoListAsOftenAsAMove) {
  Site site(GetParam());
  const std::string report = site.board().root() + "/stats";
  auto t = site.Start(e2e::PtyOptions()
                          .Preload(testsupport::BinPath("stat_counter.so"))
                          .Set("KOLVA_TEST_STAT_NAME", "ECHOLIST.BBS")
                          .Set("KOLVA_TEST_STAT_REPORT", report));
  const auto stats = [&] {
    std::error_code ec;
    const auto n = fs::file_size(report, ec);
    return ec ? 0L : static_cast<long>(n);
  };
  ASSERT_GT(stats(), 0) << "the counter is not loaded";
  long before = stats();
  t->SendKey(e2e::Key::Down);  // to FA/LOCAL
  ASSERT_TRUE(t->WaitForText(18, "Our own files")) << t->Dump();
  ASSERT_TRUE(t->WaitForQuiet(150));
  const long perMove = stats() - before;
  ASSERT_GT(perMove, 0);

  struct Case {
    const char* what;
    int row;                           // the catalogue row
    std::vector<std::string> answers;  // after E: each awaited text, then the keys sent
    int panelRow;                      // once the key is done, the panel's row
    const char* panelText;             // ... shows this text (nullptr: nothing to wait for)
  } cases[] = {
      {"a listed echo created", kNews, {"Create NEWS.DST? (y/n)", "Y"}, 18, "Network news"},
      {"existing settings", kUtil, {}, 16, "C:\\FILES\\UTIL"},
      {"a typed name created", kAddRow, {"The name of the .DST", "FRESH\r", "Create FRESH.DST? (y/n)", "y"}, 0, nullptr},
  };
  int row = kLocal;
  std::size_t runs = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    while (row < c.row) {
      t->SendKey(e2e::Key::Down);
      ++row;
    }
    ASSERT_TRUE(t->WaitForQuiet(150));
    before = stats();
    t->Send("E");
    for (std::size_t i = 0; i + 1 < c.answers.size(); i += 2) {
      ASSERT_TRUE(t->WaitForScreenText(c.answers[i])) << t->Dump();
      t->Send(c.answers[i + 1]);
    }
    ++runs;
    ASSERT_TRUE(t->WaitUntil([&] { return site.EditorRuns().size() == runs && site.EditorDone(); })) << t->Dump();
    if (c.panelText != nullptr) {
      ASSERT_TRUE(t->WaitForText(c.panelRow, c.panelText)) << t->Dump();
    }
    t->WaitUntil([&] { return stats() - before >= perMove; });
    ASSERT_TRUE(t->WaitForQuiet(200));
    EXPECT_EQ(stats() - before, perMove) << "stats of the echo list for one E; a move makes " << perMove;
  }
  Quit(*t);
}

// An echo list removed while the program runs ends it at the next check,
// which an edit of an echo without settings makes when it looks up the
// description, before anything is created: nothing is written, no editor
// runs, and the terminal is given back.
TEST_P(EchoListChecks, AnEchoListGoneBeforeAnEditEndsTheProgramBeforeAnythingIsCreated) {
  const int layout = GetParam();
  Site site(layout);
  site.SetIni("FALSE", "Q.EXE");
  const std::string controlBefore = layout == 2 ? site.board().Read(kControlFile) : "";
  auto t = site.Start();
  GoToRow(*t, kNews);
  site.board().Remove("C:\\GT\\ECHOLIST.BBS");
  t->Send("E");
  ASSERT_TRUE(WaitForMessage(*t, "Create NEWS.DST? (y/n)")) << t->Dump();
  t->Send("Y");
  EXPECT_EQ(t->WaitForExit(), 1) << t->Dump();
  EXPECT_TRUE(site.EditorRuns().empty());
  std::string wrong;
  EXPECT_TRUE(t->TerminalGivenBack(&wrong)) << wrong;
  EXPECT_NE(t->RawOutput().find("EchoList not found in please check settings in KOLVA.INI"), std::string::npos);
  if (layout == 1) {
    EXPECT_FALSE(site.board().Exists(std::string(kVudedorDir) + "NEWS.DST"));
  } else {
    EXPECT_EQ(site.board().Read(kControlFile), controlBefore);
    EXPECT_EQ(site.TempFilesLeft(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, EchoListChecks, ::testing::Values(1, 2),
                         [](const auto& info) { return info.param == 1 ? "DstFiles" : "ControlFile"; });

// ------------------------------------------------------------------ tags and bulk delete

// The tag mark of a row (column 5, the blank after the highlight's marker)
// and the message area's text (row 23 from column 3).
bool Marked(const e2e::PtyTerminal& t, int screenRow) { return t.CellAt(5, screenRow).cp437 == 251; }
std::string MessageArea(const e2e::PtyTerminal& t) { return t.TextAt(3, 23, 12); }
const std::string kShades = "\u2592\u2592\u2592\u2592\u2592\u2592\u2592\u2592\u2592\u2592\u2592\u2592";

class TagRows : public ::testing::TestWithParam<int> {};

// Space tags and moves on; D on tagged rows asks once for the carried ones,
// counts the rest, and deletes them as one change that one /UNDO takes back.
TEST_P(TagRows, SpaceTagsAndDDeletesTheTaggedCarriedEchoesAsOneChange) {
  const int layout = GetParam();
  Site site(layout);
  auto& b = site.board();
  const std::string dir = layout == 1 ? kVudedorDir : kSuiteDir;
  const std::string ctlBefore = b.Read(kControlFile);
  const std::string gameMsg = b.Read(dir + "GAME.MSG");
  auto t = site.Start();
  EXPECT_EQ(MessageArea(*t), kShades);
  t->Send(" ");  // GAME tagged, the highlight on LOCAL
  ASSERT_TRUE(t->WaitUntil([&] { return Marked(*t, 4) && t->CellAt(4, 5).cp437 == 16; })) << t->Dump();
  EXPECT_EQ(t->CellAt(5, 4).fg, 14);  // a yellow mark on the colour screen
  ASSERT_TRUE(t->WaitForTextAt(3, 23, " 1 tagged ")) << t->Dump();
  t->Send("  ");    // LOCAL, NEWS (not carried)
  t->Send(" ");     // UTIL
  t->Send(" ");     // the add row takes no tag
  ASSERT_TRUE(t->WaitForTextAt(3, 23, " 4 tagged ")) << t->Dump();
  EXPECT_TRUE(Marked(*t, 5) && Marked(*t, 6) && Marked(*t, 7));
  EXPECT_FALSE(Marked(*t, 8));
  t->SendKey(e2e::Key::Up);
  t->Send(" ");  // Space on a tagged row (UTIL) untags it
  ASSERT_TRUE(t->WaitForTextAt(3, 23, " 3 tagged ")) << t->Dump();
  EXPECT_FALSE(Marked(*t, 7)) << t->Dump();
  t->SendKey(e2e::Key::Up);
  t->Send(" ");  // UTIL again
  ASSERT_TRUE(t->WaitForTextAt(3, 23, " 4 tagged ")) << t->Dump();

  t->Send("D");
  ASSERT_TRUE(t->WaitForScreenText("Delete 3 carried echoes? (y/n)")) << t->Dump();
  EXPECT_TRUE(t->WaitForScreenText("1 tagged row is not carried and left out")) << t->Dump();
  t->Send("n");  // nothing changes, the tags stay
  ASSERT_TRUE(t->WaitUntil([&] { return !t->WaitForScreenText("Delete 3", 0); })) << t->Dump();
  EXPECT_EQ(b.Read(kControlFile), ctlBefore);
  ASSERT_TRUE(t->WaitForTextAt(3, 23, " 4 tagged ")) << t->Dump();
  t->Send("D");
  ASSERT_TRUE(t->WaitForScreenText("Delete 3 carried echoes? (y/n)")) << t->Dump();
  t->Send("y");
  // The list is built again: LOCAL (named by no echo list line) has gone,
  // the tags are used up, and the highlight stays on the add row.
  ASSERT_TRUE(t->WaitForText(5, "FA/NEWS")) << t->Dump();
  ASSERT_TRUE(t->WaitForTextAt(3, 23, kShades)) << t->Dump();
  EXPECT_FALSE(Marked(*t, 4) || Marked(*t, 5) || Marked(*t, 6));
  EXPECT_TRUE(t->WaitUntil([&] { return t->CellAt(4, 7).cp437 == 16; })) << t->Dump();
  t->SendKey(e2e::Key::Home);
  EXPECT_TRUE(t->WaitForText(17, kNotCarried)) << t->Dump();
  for (const char* tag : {"GAME", "UTIL", "LOCAL"}) {
    EXPECT_FALSE(b.Exists(dir + tag + (layout == 1 ? ".DST" : ".MSG"))) << tag;
  }
  if (layout == 2) {
    EXPECT_EQ(b.Read(kControlFile), "");
  }
  EXPECT_TRUE(b.Exists(dir + "UTIL.BAT"));
  Quit(*t);

  const std::string manifest = b.Read("C:\\BBS\\KOLVA\\BACKUP\\BACKUP.LST");
  EXPECT_EQ(testsupport::Pattern("CHANGE [0-9]+ [-0-9]+ [:0-9]+ KFASETUP D 3 ECHOES").Finds(manifest), true) << manifest;
  std::size_t changes = 0;
  for (std::size_t at = manifest.find("CHANGE "); at != std::string::npos; at = manifest.find("CHANGE ", at + 1))
    ++changes;
  EXPECT_EQ(changes, 1u) << manifest;
  const testsupport::RunResult undo = testsupport::RunBinary("kfaconv", {"/UNDO"}, b.env(), "");
  EXPECT_EQ(undo.exitCode, 0) << undo.out << undo.err;
  EXPECT_EQ(b.Read(kControlFile), ctlBefore);
  EXPECT_EQ(b.Read(dir + "GAME.MSG"), gameMsg);
  if (layout == 1) {
    EXPECT_EQ(b.Read(dir + "UTIL.DST"), Crlf({";  my utilities", "MT=Old title", "FD=C:\\FILES\\UTIL"}));
    EXPECT_EQ(b.Read(dir + "LOCAL.DST"), Crlf({"MT=Our own files"}));
  }
}

// '+' tags every row holding the last find text (every row before any
// find), '-' untags all; tags belong to echoes and survive a rebuild.
TEST_P(TagRows, PlusTagsTheRowsOfTheLastFindAndMinusUntagsAll) {
  const int layout = GetParam();
  Site site(layout);
  auto t = site.Start();
  t->Send("+");
  ASSERT_TRUE(t->WaitForTextAt(3, 23, " 4 tagged ")) << t->Dump();
  EXPECT_TRUE(Marked(*t, 4) && Marked(*t, 5) && Marked(*t, 6) && Marked(*t, 7)) << t->Dump();
  t->Send("-");
  ASSERT_TRUE(t->WaitForTextAt(3, 23, kShades)) << t->Dump();
  EXPECT_FALSE(Marked(*t, 4) || Marked(*t, 5) || Marked(*t, 6) || Marked(*t, 7)) << t->Dump();
  t->Send("/");
  t->Send("news\r");  // found on NEWS's row
  ASSERT_TRUE(t->WaitUntil([&] { return t->CellAt(4, 6).cp437 == 16; })) << t->Dump();
  t->Send("+");
  ASSERT_TRUE(t->WaitForTextAt(3, 23, " 1 tagged ")) << t->Dump();
  EXPECT_TRUE(Marked(*t, 6));
  // A rebuild (an add of ZED, whose row comes last) keeps NEWS's tag.
  t->SendKey(e2e::Key::Ins);
  ASSERT_TRUE(t->WaitForTextAt(16, 10, "The name of the .DST file to create? ")) << t->Dump();
  t->Send("ZED\r");
  ASSERT_TRUE(WaitForMessage(*t, "Create ZED.DST? (y/n)")) << t->Dump();
  t->Send("y");
  ASSERT_TRUE(t->WaitForText(8, "FA/ZED")) << t->Dump();
  EXPECT_TRUE(t->WaitUntil([&] { return Marked(*t, 6); })) << t->Dump();
  EXPECT_TRUE(t->WaitForTextAt(3, 23, " 1 tagged ")) << t->Dump();
  Quit(*t);
}

INSTANTIATE_TEST_SUITE_P(Layouts, TagRows, ::testing::Values(1, 2),
                         [](const auto& info) { return info.param == 1 ? "DstFiles" : "ControlFile"; });

// Without colours the mark is the same character, in white on black.
TEST(TagRowsMonochrome, TheMarkIsACharacterOfItsOwn) {
  Site site(1);
  site.SetEnv("NO_COLOR", "1");
  auto t = site.Start();
  t->Send(" ");
  ASSERT_TRUE(t->WaitUntil([&] { return Marked(*t, 4); })) << t->Dump();
  // Monochrome: the mark in the bright form of the row's text, no colour.
  EXPECT_TRUE(t->CellAt(5, 4).bold || t->CellAt(5, 4).fg == 15) << t->Dump();
  EXPECT_TRUE(t->CellAt(5, 4).bgDefault || t->CellAt(5, 4).bg == 0);
  ASSERT_TRUE(t->WaitForTextAt(3, 23, " 1 tagged ")) << t->Dump();
  Quit(*t);
}

// ------------------------------------------------------------------ bulk edit

void WriteHostFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

class BulkEdit : public ::testing::TestWithParam<int> {};

// Ten carried echoes tagged; the editor's first file has a fault, so it
// comes back marked; the second changes three echoes (and leaves the other
// blocks out, which deletes nothing): exactly those three are rewritten,
// as one change that one /UNDO takes back.
TEST_P(BulkEdit, AFaultComesBackMarkedAndACleanFileStoresExactlyTheChangedEchoes) {
  const int layout = GetParam();
  Site site(layout);
  auto& b = site.board();
  const std::string script = b.root() + "/script";
  fs::create_directories(script);
  site.SetEnv("KFA_EDITOR_ACTION", "script");
  site.SetEnv("KFA_EDITOR_SCRIPT", script);
  std::string ctl = b.Read(kControlFile);
  for (int i = 1; i <= 7; ++i) {
    const std::string tag = "E0" + std::to_string(i);
    if (layout == 1)
      b.Write(std::string(kVudedorDir) + tag + ".DST", Crlf({"MT=Echo " + std::to_string(i)}));
    else
      ctl += Crlf({tag, "    MT=Echo " + std::to_string(i), "END"});
  }
  if (layout == 2) b.Write(kControlFile, ctl);
  const auto stamp = [&](const std::string& tag) {
    struct stat st {};
    stat(b.Host(std::string(kVudedorDir) + tag + ".DST").c_str(), &st);
    return std::to_string(st.st_ino) + ":" + std::to_string(st.st_mtim.tv_nsec) + ":" + std::to_string(st.st_mtime);
  };
  std::map<std::string, std::string> before;
  for (const char* tag : {"GAME", "UTIL", "LOCAL", "E01", "E02", "E03", "E04", "E05", "E06", "E07"})
    if (layout == 1) before[tag] = stamp(tag);
  const std::vector<std::string> clean = {"GAME", "    MT=Games renamed", "    DF=FALSE", "END",
                                          "util",  "    MT=New tools", "END",
                                          "E03",  "    MT=Third", "    NG=TRUE", "END"};
  std::vector<std::string> faulty = clean;
  faulty[2] = "    DF=MAYBE";
  WriteHostFile(script + "/1", Crlf(faulty));
  WriteHostFile(script + "/2", Crlf(clean));

  auto t = site.Start();
  t->Send("+");
  ASSERT_TRUE(t->WaitForTextAt(3, 23, " 11 tagged ")) << t->Dump();
  t->Send("E");
  ASSERT_TRUE(t->WaitForTextAt(3, 23, " 3 of 10 echoes changed and stored ")) << t->Dump();

  const std::string first = testsupport::ReadText(script + "/seen1");
  EXPECT_EQ(first.find("; KFASETUP: the settings of 10 tagged echoes"), 0u) << first;
  EXPECT_NE(first.find("; 1 tagged row is not carried and left out."), std::string::npos);
  EXPECT_NE(first.find(Crlf({"E05", "    MT=Echo 5", "END"})), std::string::npos) << first;
  EXPECT_EQ(testsupport::ReadText(script + "/seen2"),
            Crlf({"GAME", "    MT=Games renamed", "; ERROR: DF= value \"MAYBE\" is neither TRUE nor FALSE",
                  "    DF=MAYBE", "END", "util", "    MT=New tools", "END", "E03", "    MT=Third", "    NG=TRUE",
                  "END"}));
  EXPECT_FALSE(fs::exists(script + "/seen3"));  // clean at the second run
  if (layout == 1) {
    EXPECT_EQ(b.Read(std::string(kVudedorDir) + "GAME.DST"), Crlf({"MT=Games renamed", "DF=FALSE"}));
    EXPECT_EQ(b.Read(std::string(kVudedorDir) + "UTIL.DST"), Crlf({"MT=New tools"}));
    EXPECT_EQ(b.Read(std::string(kVudedorDir) + "E03.DST"), Crlf({"MT=Third", "NG=TRUE"}));
    for (const auto& [tag, was] : before) {
      if (tag == "GAME" || tag == "UTIL" || tag == "E03") continue;
      EXPECT_EQ(stamp(tag), was) << tag << " was rewritten";
    }
  } else {
    std::string kept = ctl;
    for (const std::string& block :
         {kGamesBlock, kUtilBlock, Crlf({"E03", "    MT=Echo 3", "END"})}) kept.erase(kept.find(block), block.size());
    EXPECT_EQ(b.Read(kControlFile), kept + Crlf({"GAME", "    MT=Games renamed", "    DF=FALSE", "END", "UTIL",
                                                 "    MT=New tools", "END", "E03", "    MT=Third", "    NG=TRUE",
                                                 "END"}));
  }
  // The panel shows the stored settings, and UTIL's row still stands.
  ASSERT_TRUE(t->WaitForText(4, "FA/E01")) << t->Dump();
  EXPECT_EQ(site.TempFilesLeft(), 0);
  Quit(*t);

  const std::string manifest = b.Read("C:\\BBS\\KOLVA\\BACKUP\\BACKUP.LST");
  EXPECT_TRUE(testsupport::Pattern("CHANGE [0-9]+ [-0-9]+ [:0-9]+ KFASETUP E 3 ECHOES").Finds(manifest)) << manifest;
  const testsupport::RunResult undo = testsupport::RunBinary("kfaconv", {"/UNDO"}, b.env(), "");
  EXPECT_EQ(undo.exitCode, 0) << undo.out << undo.err;
  if (layout == 1) {
    EXPECT_EQ(b.Read(std::string(kVudedorDir) + "GAME.DST"), Crlf({"MT=Games for all", "DF=TRUE"}));
    EXPECT_EQ(b.Read(std::string(kVudedorDir) + "E03.DST"), Crlf({"MT=Echo 3"}));
  } else {
    EXPECT_EQ(b.Read(kControlFile), ctl);
  }
}

// A marked file left as it was gives up: nothing stored, and the message
// area says so.
TEST_P(BulkEdit, AMarkedFileLeftAsItWasGivesUp) {
  const int layout = GetParam();
  Site site(layout);
  auto& b = site.board();
  const std::string script = b.root() + "/script";
  fs::create_directories(script);
  site.SetEnv("KFA_EDITOR_ACTION", "script");
  site.SetEnv("KFA_EDITOR_SCRIPT", script);
  WriteHostFile(script + "/1", Crlf({"GAME", "    XY=1", "    MT=Changed"}));
  const std::string ctl = b.Read(kControlFile);
  const std::string game = b.Read(std::string(kVudedorDir) + "GAME.DST");
  auto t = site.Start();
  t->Send(" ");
  t->Send("E");
  ASSERT_TRUE(t->WaitForTextAt(3, 23, " Nothing stored: the faults were left as they were ")) << t->Dump();
  EXPECT_EQ(testsupport::ReadText(script + "/seen2"),
            Crlf({"; ERROR: block GAME has no END", "GAME", "; ERROR: unknown key XY=", "    XY=1", "    MT=Changed"}));
  EXPECT_EQ(b.Read(kControlFile), ctl);
  EXPECT_EQ(b.Read(std::string(kVudedorDir) + "GAME.DST"), game);
  EXPECT_EQ(site.TempFilesLeft(), 0);
  t->SendKey(e2e::Key::Down);  // the next key takes the message away; the tag stays
  ASSERT_TRUE(t->WaitForTextAt(3, 23, " 1 tagged ")) << t->Dump();
  Quit(*t);
}

INSTANTIATE_TEST_SUITE_P(Layouts, BulkEdit, ::testing::Values(1, 2),
                         [](const auto& info) { return info.param == 1 ? "DstFiles" : "ControlFile"; });

// ------------------------------------------------------------------ the list after a change

class ListAfterChange : public ::testing::TestWithParam<int> {};

// An add gets its row at once, highlighted, and '/' finds it; an edit of an
// echo the echo list does not name shows its new title; the aliases Ins
// and F2 reach the add row's action and E.
TEST_P(ListAfterChange, AnAddedEchoHasItsRowAndAnEditedTitleShowsAtOnce) {
  const int layout = GetParam();
  Site site(layout);
  site.SetIni("FALSE", "Q.EXE");
  site.SetEnv("KFA_EDITOR_ACTION", "replace");
  site.SetEnv("KFA_EDITOR_TEXT", "MT=Brand new");
  auto t = site.Start();
  t->SendKey(e2e::Key::Ins);
  ASSERT_TRUE(t->WaitForTextAt(16, 10, "The name of the .DST file to create? ")) << t->Dump();
  t->Send("ABC\r");
  ASSERT_TRUE(WaitForMessage(*t, "Create ABC.DST? (y/n)")) << t->Dump();
  t->Send("y");
  // 1 FA/ABC, 2 FA/GAME, 3 FA/LOCAL, ...: the highlight on the new row.
  ASSERT_TRUE(t->WaitForText(4, "FA/ABC      Brand new")) << t->Dump();
  ASSERT_TRUE(t->WaitUntil([&] { return t->CellAt(4, 4).cp437 == 16; })) << t->Dump();
  ASSERT_TRUE(t->WaitForText(18, "Brand new")) << t->Dump();
  t->SendKey(e2e::Key::End);
  t->Send("/");
  t->Send("abc\r");
  ASSERT_TRUE(t->WaitUntil([&] { return t->CellAt(4, 4).cp437 == 16; })) << t->Dump();

  // LOCAL, now row 3: F2 edits it (the editor writes the same title), and
  // its row shows the new title with the highlight still on it.
  t->SendKey(e2e::Key::Down);
  t->SendKey(e2e::Key::Down);
  ASSERT_TRUE(t->WaitUntil([&] { return t->CellAt(4, 6).cp437 == 16; })) << t->Dump();
  ASSERT_TRUE(t->WaitForText(6, "FA/LOCAL    Our own files")) << t->Dump();
  t->SendKey(e2e::Key::F2);
  ASSERT_TRUE(t->WaitForText(6, "FA/LOCAL    Brand new")) << t->Dump();
  EXPECT_TRUE(t->WaitUntil([&] { return t->CellAt(4, 6).cp437 == 16; })) << t->Dump();
  if (layout == 1) {
    EXPECT_EQ(site.board().Read(std::string(kVudedorDir) + "LOCAL.DST"), "MT=Brand new\r\n");
  }
  // Del deletes it: its row goes, the highlight on the row after it.
  t->SendKey(e2e::Key::Del);
  ASSERT_TRUE(WaitForMessage(*t, "Delete LOCAL.DST? (y/n)")) << t->Dump();
  t->Send("y");
  ASSERT_TRUE(t->WaitForText(6, "FA/NEWS")) << t->Dump();
  EXPECT_TRUE(t->WaitUntil([&] { return t->CellAt(4, 6).cp437 == 16; })) << t->Dump();
  // F10 leaves, as Esc does.
  t->SendKey(e2e::Key::F10);
  EXPECT_EQ(t->WaitForExit(), 0) << t->Dump();
}

INSTANTIATE_TEST_SUITE_P(Layouts, ListAfterChange, ::testing::Values(1, 2),
                         [](const auto& info) { return info.param == 1 ? "DstFiles" : "ControlFile"; });

// ------------------------------------------------------------------ the add row

TEST(AddRow, TheInputFieldAsksForTheNameAndANewEchoGetsMtAlone) {
  for (int layout : {1, 2}) {
    SCOPED_TRACE(layout);
    Site site(layout);
    site.SetIni("FALSE", "Q.EXE");
    auto t = site.Start();
    GoToRow(*t, kAddRow);
    t->SendKey(e2e::Key::Enter);
    ASSERT_TRUE(t->WaitForTextAt(16, 10, "The name of the .DST file to create? ")) << t->Dump();
    // Frame 14,9 - 62,11; prompt yellow on black; field 53-60 white on black,
    // shown as eight middle dots with the cursor on its first column.
    EXPECT_TRUE(t->WaitForCell(62, 11, [](const e2e::Cell& c) { return c.cp437 == 217; })) << t->Dump();
    EXPECT_TRUE(t->WaitUntil([&] { return t->Cursor().visible && t->Cursor().col == 53; })) << t->Dump();
    EXPECT_EQ(t->CellAt(14, 9).cp437, 218);
    EXPECT_EQ(t->CellAt(16, 10).fg, 14);
    EXPECT_EQ(t->TextAt(53, 10, 8), "\u00b7\u00b7\u00b7\u00b7\u00b7\u00b7\u00b7\u00b7");
    EXPECT_EQ(t->CellAt(53, 10).fg, 15);
    EXPECT_EQ(t->CellAt(53, 10).bg, 0);
    EXPECT_EQ(t->Cursor().col, 53);
    EXPECT_EQ(t->Cursor().row, 10);
    t->Send("MYECHO");
    ASSERT_TRUE(t->WaitForTextAt(53, 10, "MYECHO\u00b7\u00b7")) << t->Dump();
    t->SendKey(e2e::Key::Enter);
    ASSERT_TRUE(WaitForMessage(*t, "Create MYECHO.DST? (y/n)")) << t->Dump();
    EXPECT_FALSE(t->WaitForTextAt(16, 10, "The name", 0));  // the input box is gone
    t->Send("y");
    ASSERT_TRUE(t->WaitUntil([&] { return site.EditorDone(); })) << t->Dump();
    EXPECT_TRUE(t->WaitForQuiet(150)) << "the screen settles";
    // The write-back follows the editor (on a busy machine, after a quiet screen).
    t->WaitUntil([&] { return site.board().Read(kControlFile).find("MYECHO") != std::string::npos; },
                 layout == 1 ? 0 : 5000);
    if (layout == 1) {
      EXPECT_EQ(site.board().Read(std::string(kVudedorDir) + "MYECHO.DST"), "MT=\r\n");
    } else {
      EXPECT_EQ(site.board().Read(kControlFile),
                kGamesBlock + kUtilBlock + kLocalBlock + Crlf({"MYECHO", "    MT=", "END"}));
    }
    Quit(*t);
  }
}

// The field's keys as drawn: editing, a refused key's tone, Ins and its
// cursor, Alt+D, and Esc, which gives back the empty starting text.
TEST(AddRow, TheInputFieldEditsOnTheScreen) {
  Site site(1);
  auto t = site.Start();
  GoToRow(*t, kAddRow);
  t->SendKey(e2e::Key::Enter);
  ASSERT_TRUE(t->WaitForTextAt(16, 10, "The name of the .DST file to create? ")) << t->Dump();
  const std::string dot = "\u00b7";
  t->Send("ABCD");
  t->SendKey(e2e::Key::Left);
  t->SendKey(e2e::Key::Left);
  t->SendKey(e2e::Key::Backspace);
  ASSERT_TRUE(t->WaitForTextAt(53, 10, "ACD" + dot + dot + dot + dot + dot)) << t->Dump();
  EXPECT_TRUE(t->WaitUntil([&] { return t->Cursor().col == 54; })) << t->Dump();
  t->SendKey(e2e::Key::Del);
  ASSERT_TRUE(t->WaitForTextAt(53, 10, "AD" + dot)) << t->Dump();
  const int bells = t->BellCount();
  t->SendKey(e2e::Key::F1);  // refused
  t->SendKey(e2e::Key::Up);  // refused
  EXPECT_TRUE(t->WaitUntil([&] { return t->BellCount() == bells + 2; })) << t->BellCount();
  t->SendKey(e2e::Key::Ins);
  t->Send("x");
  ASSERT_TRUE(t->WaitForTextAt(53, 10, "AxD" + dot)) << t->Dump();
  t->SendAlt('d');
  ASSERT_TRUE(t->WaitForTextAt(53, 10, dot + dot + dot + dot + dot + dot + dot + dot)) << t->Dump();
  t->Send("ZZ");
  ASSERT_TRUE(t->WaitForTextAt(53, 10, "ZZ" + dot)) << t->Dump();
  t->SendKey(e2e::Key::Esc);
  EXPECT_TRUE(t->WaitUntil([&] { return t->TextAt(16, 10, 8) != "The name"; })) << t->Dump();
  EXPECT_TRUE(t->WaitForQuiet(150)) << "the screen settles";
  EXPECT_TRUE(site.EditorRuns().empty());
  Quit(*t);
}

TEST(AddRow, AnEmptyOrUnusableNameOrEscDoesNothing) {
  struct Typed {
    const char* name;
    std::string keys;  // typed into the field, then the ending key
  };
  // A name that cannot be a DOS file's, or END, gets a box saying why,
  // which any key closes; the others go back to the list at once.
  const std::vector<Typed> cases = {
      {"empty", "\r"},           {"a space", "MY ECHO\r"}, {"Esc", "ABC\x1b"},
      {"a path", "..\\X\r"},     {"a drive", "C:X\r"},     {"a wildcard", "a*b\r"},
      {"a dot", "MY.ECHO\r"},    {"a slash", "A/B\r"},     {"END", "End\r"},
  };
  for (int layout : {1, 2}) {
    Site site(layout);
    const std::string ctl = site.board().Read(kControlFile);
    auto t = site.Start();
    GoToRow(*t, kAddRow);
    const std::string screen = ScreenBelowTitle(*t);
    for (const Typed& c : cases) {
      SCOPED_TRACE(std::to_string(layout) + ": " + c.name);
      t->SendKey(e2e::Key::Enter);
      ASSERT_TRUE(t->WaitForTextAt(16, 10, "The name of the .DST file to create? ")) << t->Dump();
      t->Send(c.keys);
      const std::string name = c.keys.substr(0, c.keys.size() - 1);
      if (std::string(c.name) == "END") {
        ASSERT_TRUE(t->WaitForScreenText("END cannot name an echo: it ends every block of VUDEDOR.CTL")) << t->Dump();
        t->Send("x");
      } else if (c.keys.back() == '\r' && !name.empty() && name.find(' ') == std::string::npos) {
        ASSERT_TRUE(t->WaitForScreenText(name + " is not an echo name: 1 to 8 characters of a DOS file name, no dot"))
            << t->Dump();
        t->Send("x");
      }
      ASSERT_TRUE(t->WaitUntil([&] { return ScreenBelowTitle(*t) == screen; })) << t->Dump();
    }
    EXPECT_TRUE(site.EditorRuns().empty());
    EXPECT_EQ(site.board().Read(kControlFile), ctl);
    std::vector<std::string> dst;
    for (auto& e : fs::directory_iterator(site.board().Host(kVudedorDir))) dst.push_back(e.path().filename());
    EXPECT_EQ(dst.size(), layout == 1 ? 6u : 0u);
    Quit(*t);
  }
}

// ------------------------------------------------------------------ kill while writing back

// The editor writes a large work file; kfasetup is killed at many moments of
// the write-back, one case per moment so that ctest runs them side by side.
// Whenever it dies, the control file holds the echo's settings: either the
// old block or the new one, and the other blocks.
class EditEchoKill : public ::testing::TestWithParam<int> {};

TEST_P(EditEchoKill, TheSettingsSurviveAKillAtThisMomentOfTheWriteBack) {
  const int delayMs = GetParam();
  Site site(2);
  site.SetEnv("KFA_EDITOR_ACTION", "big");
  site.SetEnv("KFA_EDITOR_TEXT", "Big title");
  site.SetEnv("KFA_EDITOR_LINES", "20000");
  auto t = site.Start();
  GoToRow(*t, kUtil);
  t->SendKey(e2e::Key::Enter);
  ASSERT_TRUE(t->WaitUntil([&] { return site.EditorDone(); }, 20000)) << t->Dump();
  std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
  t->Signal(SIGKILL);
  t->WaitForExit();
  const std::string ctl = site.board().Read(kControlFile);
  ASSERT_EQ(ctl.find(kGamesBlock), 0u);
  EXPECT_NE(ctl.find(kLocalBlock), std::string::npos);
  const bool old = ctl == kGamesBlock + kUtilBlock + kLocalBlock;
  const bool now = ctl.rfind(kGamesBlock + kLocalBlock + "UTIL\r\n    MT=Big title\r\n", 0) == 0 &&
                   ctl.size() > 20000u * 200u && ctl.substr(ctl.size() - 5) == "END\r\n";
  EXPECT_TRUE(old || now) << ctl.substr(0, 300);
  std::printf("killed after %d ms: %s\n", delayMs, old ? "old block kept" : now ? "new block in place" : "neither");
}

INSTANTIATE_TEST_SUITE_P(Moments, EditEchoKill,
                         ::testing::Values(0, 1, 2, 5, 10, 20, 30, 40, 60, 80, 100, 130, 160, 200, 300, 500),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return "After" + std::to_string(info.param) + "ms";
                         });

// [KFASETUP] FILEBONE= names a network's list: its echoes join the rows
// with their descriptions (one the echo list names keeps the echo list's
// row), the panel says where the echo is listed, and E creates the echo
// with the list's whole description.
TEST(NetworkList, ItsEchoesAreOfferedAndECreatesOneWithTheListsDescription) {
  Site site(1);
  const std::string desc = "Weekly Nodelists (fsxNet, etc.) and the daily diffs";
  site.board().Write("C:\\NETS\\FILEBONE.NA",
                     Crlf({"% FSXNet", "Area FSX_NODE  0  !  " + desc, "Area NEWS  0  !  Not this one"}));
  site.board().Write(std::string(kSuiteDir) + "KOLVA.INI",
                     Crlf({"[GT]", "MAILDRIVE=D", "[KFASETUP]", "HELP=FALSE", "EDITOR=Q.EXE",
                           "FILEBONE=C:\\NETS\\FILEBONE.NA"}));
  auto t = site.Start();
  EXPECT_TRUE(t->WaitForText(4, "FA/FSX_NODE Weekly Nodelists (fsxNet, etc.) and the daily diffs")) << t->Dump();
  EXPECT_TRUE(t->WaitForText(21, "Listed in: [C:\\NETS\\FILEBONE.NA(2)]")) << t->Dump();
  EXPECT_TRUE(t->WaitForText(17, kNotCarried)) << t->Dump();
  EXPECT_FALSE(t->WaitForScreenText("Not this one", 0)) << t->Dump();
  t->SendKey(e2e::Key::Enter);
  ASSERT_TRUE(WaitForMessage(*t, "Create FSX_NODE.DST? (y/n)")) << t->Dump();
  t->Send("Y");
  ASSERT_TRUE(t->WaitUntil([&] { return site.EditorDone(); })) << t->Dump();
  ASSERT_TRUE(t->WaitForText(18, "Weekly Nodelists (fsxNet, etc.)")) << t->Dump();  // now carried
  EXPECT_EQ(site.board().Read(std::string(kVudedorDir) + "FSX_NODE.DST"),
            Crlf({"MT=Weekly Nodelists (fsxNet, etc.)", "DE=" + desc}));
  Quit(*t);
}

// The files a change of many echoes touches, and their bytes: the 400
// echoes K0000-K0399 besides the site's own, in the layout given (1 old, 2
// new), with their message files.
std::map<std::string, std::string> ManyEchoes(Site& site, int layout) {
  auto& b = site.board();
  std::map<std::string, std::string> files;  // DOS path -> bytes
  std::string ctl = layout == 2 ? b.Read(kControlFile) : std::string();
  const std::string dir = layout == 1 ? kVudedorDir : kSuiteDir;
  for (int i = 0; i < 400; ++i) {
    char tag[9];
    std::snprintf(tag, sizeof tag, "K%04d", i);
    if (layout == 1)
      files[dir + tag + ".DST"] = Crlf({std::string("MT=Echo ") + tag});
    else
      ctl += Crlf({tag, std::string("    MT=Echo ") + tag, "END"});
    files[dir + tag + ".MSG"] = std::string("message of ") + tag + "\r\n";
  }
  for (const auto& [path, bytes] : files) b.Write(path, bytes);
  if (layout == 2) {
    b.Write(kControlFile, ctl);
    files[kControlFile] = ctl;
  }
  for (const char* tag : {"GAME", "UTIL", "LOCAL"})
    if (layout == 1) files[dir + tag + ".DST"] = b.Read(dir + tag + ".DST");
  for (const char* tag : {"GAME", "UTIL"}) files[dir + tag + ".MSG"] = b.Read(dir + tag + ".MSG");
  return files;
}

// What a killed change of many files may leave besides the board: no
// journal and no scratch file once kfasetup has started again.
void ExpectNoJournalLeft(testsupport::TempBoard& b) {
  EXPECT_FALSE(b.Exists(std::string(kSuiteDir) + "KFASETUP.JNL"));
  for (const std::string dir : {kSuiteDir, kVudedorDir})
    for (auto& e : fs::directory_iterator(b.Host(dir)))
      EXPECT_FALSE(testsupport::Pattern("~KF.*\\.TMP", /*ignoreCase=*/true).Matches(e.path().filename().string()))
          << e.path() << " left";
}

// The moments spread over keeping the generations, the journal, the
// renames and erases and after (on this machine the old layout's delete
// keeps until about 80 ms and erases until about 120).
const auto kKillMoments = ::testing::Values(0, 20, 50, 70, 80, 90, 100, 110, 120, 140, 200, 300, 400, 500, 600, 700, 800, 1000, 3000);

std::string KillCaseName(const ::testing::TestParamInfo<std::tuple<int, int>>& info) {
  return std::string(std::get<0>(info.param) == 1 ? "Old" : "New") + "LayoutAfter" +
         std::to_string(std::get<1>(info.param)) + "ms";
}

// A delete of 400 tagged echoes, killed `delayMs` after the yes: once
// kfasetup has started again, the board is as before (every file there) or
// as after (every tagged echo's files gone), and then one /UNDO brings
// every file back. With `otherWrites`, another program writes K0000's file
// (its DstFile, or its message file in the new layout) between the kill
// and the start, over the file or in the place of one that went: what it
// wrote stays whatever the moment, and an original that went stays kept:
// /UNDO refuses while the other program's file stands, and once that is
// moved away, puts back every file as it was. With `nothingKept`
// (BACKUPS=0) there is nothing to undo, and what the other program wrote
// stays all the same.
void KillABulkDelete(int layout, int delayMs, bool otherWrites, bool nothingKept = false) {
  Site site(layout);
  auto& b = site.board();
  const std::map<std::string, std::string> files = ManyEchoes(site, layout);
  if (nothingKept) b.Write(std::string(kSuiteDir) + "KOLVA.INI", b.Read(std::string(kSuiteDir) + "KOLVA.INI") + "BACKUPS=0\r\n");
  const std::string other = (layout == 1 ? kVudedorDir : kSuiteDir) + std::string(layout == 1 ? "K0000.DST" : "K0000.MSG");
  const std::string written = "written by another program\r\n";

  auto t = site.Start();
  t->Send("+");
  ASSERT_TRUE(t->WaitForTextAt(3, 23, " 404 tagged ")) << t->Dump();
  t->Send("D");
  ASSERT_TRUE(t->WaitForScreenText("Delete 403 carried echoes? (y/n)")) << t->Dump();
  t->Send("y");
  std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
  t->Signal(SIGKILL);
  t->WaitForExit();
  if (otherWrites) b.Write(other, written);

  // The next start settles what the killed run left.
  auto again = site.Start();
  const std::string firstScreen = again->RowText(23);
  Quit(*again);
  std::size_t there = 0, gone = 0, checked = 0;
  for (const auto& [path, bytes] : files) {
    if (path == kControlFile || (otherWrites && path == other)) continue;  // every block goes: an empty control file is left
    ++checked;
    there += b.Exists(path) && b.Read(path) == bytes ? 1 : 0;
    gone += b.Exists(path) ? 0 : 1;
  }
  const bool before = there == checked && (layout == 1 || b.Read(kControlFile) == files.at(kControlFile));
  const bool after = gone == checked && (layout == 1 || b.Read(kControlFile).empty());
  EXPECT_TRUE(before || after) << there << " of " << checked << " files there, " << gone << " gone";
  if (otherWrites) {
    EXPECT_EQ(b.Read(other), written);
  }
  ExpectNoJournalLeft(b);
  std::printf("killed after %d ms: %s\n", delayMs, before ? "as before" : after ? "as after" : "neither");
  if (nothingKept) {
    EXPECT_FALSE(b.Exists(std::string(kSuiteDir) + "BACKUP\\BACKUP.LST"));
    return;
  }
  bool movedAway = false;
  if (after || otherWrites) {
    testsupport::RunResult undo = testsupport::RunBinary("kfaconv", {"/UNDO"}, b.env(), "");
    if (otherWrites && undo.exitCode != 0 && (after || undo.out.find(other) != std::string::npos)) {
      // As before, with the original kept because the other program took
      // its name: the first screen said so.
      if (!after) {
        EXPECT_NE(firstScreen.find(other.substr(other.rfind('\\') + 1) + " is kept in BACKUP as "), std::string::npos)
            << firstScreen;
      }
      EXPECT_EQ(b.Read(other), written);  // refused: nothing changed
      b.Remove(other);
      movedAway = true;
      undo = testsupport::RunBinary("kfaconv", {"/UNDO"}, b.env(), "");
    }
    if (after || movedAway) {
      EXPECT_EQ(undo.exitCode, 0) << undo.out << undo.err;
    }
  }
  for (const auto& [path, bytes] : files) {
    if (otherWrites && path == other && !movedAway) {
      EXPECT_EQ(b.Read(path), written) << path;  // an original never erased: the other program wrote over it
    } else {
      EXPECT_EQ(b.Read(path), bytes) << path;
    }
  }
}

class BulkDeleteKill : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(BulkDeleteKill, TheBoardIsAsBeforeOrAsAfterAndUndoTakesItBack) {
  KillABulkDelete(std::get<0>(GetParam()), std::get<1>(GetParam()), false);
}

TEST_P(BulkDeleteKill, AFileAnotherProgramWritesBeforeTheNextStartStays) {
  KillABulkDelete(std::get<0>(GetParam()), std::get<1>(GetParam()), true);
}

// A bulk delete moves each file once: on this machine its 800 moves come
// between about 20 and 50 ms after the yes, so the moments are closer there.
const auto kDeleteKillMoments = ::testing::Values(0, 10, 20, 25, 30, 35, 40, 45, 50, 70, 80, 90, 100, 110, 120, 140,
                                                  200, 300, 400, 500, 600, 700, 800, 1000, 3000);

INSTANTIATE_TEST_SUITE_P(Moments, BulkDeleteKill, ::testing::Combine(::testing::Values(1, 2), kDeleteKillMoments),
                         KillCaseName);

// The same with no generations kept: the start after the kill finishes
// the delete, erasing only the files the killed run named.
class BulkDeleteKillNothingKept : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(BulkDeleteKillNothingKept, AFileAnotherProgramWritesBeforeTheNextStartStays) {
  KillABulkDelete(std::get<0>(GetParam()), std::get<1>(GetParam()), true, true);
}

INSTANTIATE_TEST_SUITE_P(Moments, BulkDeleteKillNothingKept,
                         ::testing::Combine(::testing::Values(1, 2), ::testing::Values(0, 20, 30, 40, 50, 100, 3000)),
                         KillCaseName);

// An edit of 400 tagged echoes whose every block the editor changes,
// killed at many moments after the editor is done (while the file is
// checked and the echoes are stored): once kfasetup has started again, every
// echo holds its old settings or every one its new, and in the second case
// one /UNDO brings every file back.
class BulkEditKill : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(BulkEditKill, TheBoardIsAsBeforeOrAsAfterAndUndoTakesItBack) {
  const auto [layout, delayMs] = GetParam();
  Site site(layout);
  auto& b = site.board();
  const std::map<std::string, std::string> files = ManyEchoes(site, layout);
  const std::string script = b.root() + "/script";
  fs::create_directories(script);
  site.SetEnv("KFA_EDITOR_ACTION", "script");
  site.SetEnv("KFA_EDITOR_SCRIPT", script);
  std::vector<std::string> edited;
  for (int i = 0; i < 400; ++i) {
    char tag[9];
    std::snprintf(tag, sizeof tag, "K%04d", i);
    for (const std::string& line : {std::string(tag), std::string("    MT=New ") + tag, std::string("END")})
      edited.push_back(line);
  }
  WriteHostFile(script + "/1", Crlf(edited));

  auto t = site.Start();
  t->Send("+");
  ASSERT_TRUE(t->WaitForTextAt(3, 23, " 404 tagged ")) << t->Dump();
  t->Send("E");
  ASSERT_TRUE(t->WaitUntil([&] { return site.EditorDone(); }, 20000)) << t->Dump();
  std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
  t->Signal(SIGKILL);
  t->WaitForExit();

  auto again = site.Start();
  Quit(*again);
  std::size_t old = 0, now = 0;
  std::size_t count = 0;
  for (int i = 0; i < 400; ++i) {
    char tag[9];
    std::snprintf(tag, sizeof tag, "K%04d", i);
    if (layout == 1) {
      const std::string dst = b.Read(std::string(kVudedorDir) + tag + ".DST");
      old += dst == Crlf({std::string("MT=Echo ") + tag}) ? 1 : 0;
      now += dst == Crlf({std::string("MT=New ") + tag}) ? 1 : 0;
      ++count;
    }
  }
  if (layout == 2) {
    const std::string ctl = b.Read(kControlFile);
    count = 1;
    old = ctl == files.at(kControlFile) ? 1 : 0;
    std::string stored = kGamesBlock + kUtilBlock + kLocalBlock;
    for (std::size_t i = 0; i < edited.size(); ++i) stored += edited[i] + "\r\n";
    now = ctl == stored ? 1 : 0;
  }
  EXPECT_TRUE(old == count || now == count) << old << " old and " << now << " new of " << count;
  ExpectNoJournalLeft(b);
  std::printf("killed after %d ms: %s\n", delayMs, old == count ? "as before" : now == count ? "as after" : "neither");
  if (now == count) {
    const testsupport::RunResult undo = testsupport::RunBinary("kfaconv", {"/UNDO"}, b.env(), "");
    EXPECT_EQ(undo.exitCode, 0) << undo.out << undo.err;
  }
  for (const auto& [path, bytes] : files) EXPECT_EQ(b.Read(path), bytes) << path;
}

INSTANTIATE_TEST_SUITE_P(Moments, BulkEditKill, ::testing::Combine(::testing::Values(1, 2), kKillMoments),
                         KillCaseName);

// The same changes of 20 tagged echoes, killed by the fault build's seam
// just before one of kfasetup's file operations, picked at random from
// those a clean run makes once the rows are tagged (the seed is printed):
// after the next start the board is as before or as after, no journal or
// scratch file is left, and after a change one /UNDO takes it all back.
class BulkKillWalk : public ::testing::TestWithParam<std::tuple<int, char>> {};

TEST_P(BulkKillWalk, EveryKillLeavesBeforeOrAfterAndUndoTakesItBack) {
  if (!testsupport::kFaultBuild) GTEST_SKIP() << "needs a build with KOLVA_FAULT_INJECTION";
  // In memory: a kill is no power loss, and on a disk the runs' syncs were
  // a tenth of the walk's time.
  const testsupport::BoardPlace memory(/*inMemory=*/true);
  const auto [layout, key] = GetParam();
  // One run: start, tag every row (steps >= 1), the action answered y
  // (steps 2), Esc. Returns the number of counted file operations (with
  // `countFile`) after the run.
  const auto run = [&](Site& site, int steps, long killAt, const std::string& countFile) {
    auto env = site.board().env();
    if (killAt > 0) {
      env["KOLVA_FAULT_AT"] = std::to_string(killAt);
      env["KOLVA_FAULT_SIGNAL"] = "9";
    }
    if (!countFile.empty()) env["KOLVA_FAULT_COUNT"] = countFile;
    e2e::PtyOptions opt;
    opt.Env(env).Timeout(10000);
    e2e::PtyTerminal t(testsupport::BinPath("kfasetup"), {}, opt);
    const auto ended = [&] { return !t.Running(); };
    const bool up = t.WaitUntil([&] { return t.RowText(24).find("ESC - Quit") != std::string::npos || ended(); });
    if (up && t.Running() && steps >= 1) {
      t.Send("+");
      t.WaitUntil([&] { return t.TextAt(3, 23, 11) == " 24 tagged " || ended(); });
      if (steps >= 2 && t.Running()) {
        t.Send(std::string(1, key));
        if (key == 'D') {
          t.WaitUntil([&] { return t.ScreenText().find("Delete 23 carried echoes?") != std::string::npos || ended(); });
          t.Send("y");
        } else {
          t.WaitUntil([&] { return t.ScreenText().find("changed and stored") != std::string::npos || ended(); }, 10000);
        }
      }
    }
    for (int i = 0; up && i < 4 && t.Running(); ++i) {
      t.WaitForQuiet(100, 2000);
      t.SendKey(e2e::Key::Esc);
      t.WaitForExit(2000);
    }
    t.WaitForExit(10000);
    long calls = 0;
    if (!countFile.empty()) std::ifstream(countFile) >> calls;
    return calls;
  };
  const auto prepare = [&](Site& site) {
    auto& b = site.board();
    const std::string dir = layout == 1 ? kVudedorDir : kSuiteDir;
    std::string ctl = layout == 2 ? b.Read(kControlFile) : std::string();
    std::string edited;
    for (int i = 0; i < 20; ++i) {
      const std::string tag = "K" + std::to_string(1000 + i);
      if (layout == 1)
        b.Write(dir + tag + ".DST", Crlf({"MT=Echo " + tag}));
      else
        ctl += Crlf({tag, "    MT=Echo " + tag, "END"});
      b.Write(dir + tag + ".MSG", "message of " + tag + "\r\n");
      edited += Crlf({tag, "    MT=New " + tag, "END"});
    }
    if (layout == 2) b.Write(kControlFile, ctl);
    const std::string script = b.root() + "/script";
    fs::create_directories(script);
    WriteHostFile(script + "/1", edited);
    site.SetEnv("KFA_EDITOR_ACTION", "script");
    site.SetEnv("KFA_EDITOR_SCRIPT", script);
  };
  // Every file of the board's two drives but the lock file, BACKUP, the
  // settings file (which each start may bring up to date) and TEMP (where a
  // killed edit leaves its work file, which may hold the only copy of the
  // sysop's edits).
  const auto files = [](Site& site) {
    std::map<std::string, std::string> out;
    const fs::path root = site.board().root();
    for (const char* drive : {"c", "d"})
      for (auto& e : fs::recursive_directory_iterator(root / drive)) {
        const std::string rel = fs::relative(e.path(), root).string();
        if (!e.is_regular_file() || rel.find("BACKUP") != std::string::npos || rel.find("KOLVA.LCK") != std::string::npos ||
            rel.find("KOLVA.INI") != std::string::npos || rel.rfind("c/TEMP/", 0) == 0)
          continue;
        std::ifstream in(e.path(), std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        out[rel] = bytes.str();
      }
    return out;
  };

  std::map<std::string, std::string> before, after;
  long first = 0, calls = 0;
  {
    Site site(layout);
    prepare(site);
    first = run(site, 1, 0, site.board().root() + "/calls");
    before = files(site);
  }
  {
    Site site(layout);
    prepare(site);
    calls = run(site, 2, 0, site.board().root() + "/calls");
    after = files(site);
  }
  ASSERT_NE(before, after);
  ASSERT_GT(calls, first);
  const unsigned seed = std::random_device{}();
  std::printf("%s in layout %d: %ld file operations, %ld once tagged; seed %u\n", key == 'D' ? "D" : "E", layout,
              calls, first, seed);
  std::mt19937 pick(seed);
  std::uniform_int_distribution<long> at(first > 20 ? first - 20 : 1, calls);
  int asBefore = 0, asAfter = 0;
  for (int k = 0; k < 30; ++k) {
    const long n = at(pick);
    SCOPED_TRACE("killed before operation " + std::to_string(n) + " of " + std::to_string(calls) + ", seed " +
                 std::to_string(seed));
    Site site(layout);
    prepare(site);
    run(site, 2, n, "");
    run(site, 0, 0, "");  // the next start settles what the killed run left
    const auto now = files(site);
    const bool wasBefore = now == before, wasAfter = now == after;
    EXPECT_TRUE(wasBefore || wasAfter) << [&] {
      std::string diff;
      for (const auto& [path, bytes] : now)
        if (!before.count(path) || before.at(path) != bytes) diff += path + " ";
      for (const auto& [path, bytes] : before)
        if (!now.count(path)) diff += "-" + path + " ";
      return diff;
    }();
    asBefore += wasBefore;
    asAfter += wasAfter;
    if (wasAfter) {
      const testsupport::RunResult undo = testsupport::RunBinary("kfaconv", {"/UNDO"}, site.board().env(), "");
      EXPECT_EQ(undo.exitCode, 0) << undo.out << undo.err;
      EXPECT_EQ(files(site), before);
    }
  }
  std::printf("%d as before, %d as after\n", asBefore, asAfter);
}

INSTANTIATE_TEST_SUITE_P(Changes, BulkKillWalk,
                         ::testing::Combine(::testing::Values(1, 2), ::testing::Values('D', 'E')),
                         [](const ::testing::TestParamInfo<std::tuple<int, char>>& info) {
                           return std::string(std::get<0>(info.param) == 1 ? "Old" : "New") + "Layout" +
                                  (std::get<1>(info.param) == 'D' ? "Delete" : "Edit");
                         });

}  // namespace
