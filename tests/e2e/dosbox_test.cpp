// The board's own emulator in the loop: Debian's DOSBox, headless
// (SDL_VIDEODRIVER=dummy, no sound), reads and writes the boards the suite
// works on, through the kolva-dosbox wrapper with its scratch configuration.
//  - What the suite wrote (both conversions, kfasetup's add, edit and delete
//    in both layouts) is what DOS lists and TYPEs, name for name and byte for
//    byte, and nothing removed is still listed.
//  - What DOS wrote (a batch file's DST and .MSG) is read by kfaconv and
//    kfasetup as their own.
//  - kfasetup's E runs a DOS editor (a batch file) inside DOSBox.
// DOSBox never sees the developer's home: each run gets a scratch HOME,
// which must stay empty. Without a dosbox program the group is skipped.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "harness/pty_terminal.h"
#include "tests/support/board.h"
#include "tests/support/text.h"

namespace fs = std::filesystem;
using testsupport::Crlf;
using testsupport::Lines;
using testsupport::Pad;
using testsupport::RunBinary;
using testsupport::RunResult;
using testsupport::TempBoard;

namespace {

constexpr const char* kVudedor = "D:\\MAILIN\\FILEIN\\VUDEDOR";
constexpr const char* kSuite = "C:\\BBS\\KOLVA";
constexpr int kDosboxSeconds = 30;

bool HaveDosbox() {
  for (const char* dir : {"/usr/bin", "/usr/games", "/usr/local/bin"})
    if (access((std::string(dir) + "/dosbox").c_str(), X_OK) == 0) return true;
  return false;
}

#define REQUIRE_DOSBOX()                                                                                  \
  if (!HaveDosbox())                                                                                      \
  GTEST_SKIP() << "no dosbox on this machine, and no package of it could be installed "                   \
                  "(scripts/install-deps.sh installs Debian's dosbox where the package sources offer it)"

std::string EchoListLine(const std::string& tag, const std::string& desc) {
  return Pad(tag, 7) + "  " + Pad(desc, 28) + " " + Pad("Bob Brown", 16) + "  " + Pad("1:2/3", 7) + "\r\n";
}

// A board in the old layout with two carried echoes (GAME, UTIL) of an echo
// list of three, drive E: for the DOS side's batch files and what they
// write, and the scripted test editor as "q".
class DosBoard {
 public:
  DosBoard() {
    board_.StandardBoard();
    board_.AddDrive('e');
    board_.Write("C:\\GT\\ECHOLIST.BBS", EchoListLine("FA/GAME", "Games and more") +
                                             EchoListLine("FA/NEWS", "Network news") +
                                             EchoListLine("FA/UTIL", "Utilities for DOS"));
    board_.Write(std::string(kSuite) + "\\KOLVA.INI",
                 Crlf({"[GT]", "MAILDRIVE=D", "[KFASETUP]", "HELP=FALSE", "EDITOR=Q.EXE"}));
    board_.Write(std::string(kVudedor) + "\\GAME.DST", Crlf({"MT=Games and more", "DF=TRUE"}));
    board_.Write(std::string(kVudedor) + "\\GAME.MSG", "games message\r\n");
    board_.Write(std::string(kVudedor) + "\\UTIL.DST", Crlf({"MT=Utilities"}));
    board_.Write(std::string(kVudedor) + "\\UTIL.MSG", "util message\r\n");
    board_.Write(std::string(kVudedor) + "\\UTIL.BAT", "@echo util\r\n");
    board_.Write(std::string(kVudedor) + "\\VUDEDOR.LOG", "a log line\r\n");
    fs::create_directories(board_.root() + "/bin");
    fs::create_symlink(testsupport::BinPath("test_editor"), board_.root() + "/bin/q");
    home_ = board_.root() + "/home";
    fs::create_directories(home_);
    auto& env = board_.env();
    env["PATH"] = board_.root() + "/bin:" + env["PATH"] + ":/usr/games";
    env["HOME"] = home_;
    env["SDL_VIDEODRIVER"] = "dummy";
    env["SDL_AUDIODRIVER"] = "dummy";
    env["KOLVA_DOSBOX_TIMEOUT"] = std::to_string(kDosboxSeconds);
  }
  ~DosBoard() {
    // DOSBox writes its configuration under HOME on a first start without
    // -conf: the scratch home must have stayed empty.
    EXPECT_TRUE(fs::is_empty(home_)) << "DOSBox wrote into HOME: " << fs::directory_iterator(home_)->path();
  }

  TempBoard& board() { return board_; }

  // Runs the lines as E:\RUN.BAT in DOSBox through kolva-dosbox.
  void RunInDos(const std::vector<std::string>& lines) {
    board_.Write("E:\\RUN.BAT", Crlf(lines));
    const RunResult r = RunBinary("kolva-dosbox", {"/C", "E:\\RUN.BAT"}, board_.env(), "", kDosboxSeconds + 15);
    ASSERT_EQ(r.exitCode, 0) << "DOSBox did not run the batch file:\n" << r.out << r.err;
  }

  RunResult Kfaconv(const std::string& param) {
    const RunResult r = RunBinary("kfaconv", {param}, board_.env());
    EXPECT_EQ(r.exitCode, 0) << r.out;
    return r;
  }

  std::unique_ptr<e2e::PtyTerminal> StartSetup() {
    auto t = std::make_unique<e2e::PtyTerminal>(testsupport::BinPath("kfasetup"), std::vector<std::string>{},
                                                e2e::PtyOptions().Env(board_.env()).Timeout(10000));
    EXPECT_TRUE(t->WaitForText(4, "FA/")) << t->Dump();
    EXPECT_TRUE(t->WaitForTextAt(3, 22, "\u2514")) << t->Dump();  // the panel
    t->WaitForQuiet(150);
    return t;
  }

  // Every entry of each directory as DOS lists it (DIR /B) must be the host
  // directory's, and every file's bytes as DOS TYPEs them the host file's.
  void ExpectDosSeesWhatIsThere(const std::vector<std::string>& dosDirs) {
    std::vector<std::string> batch = {"@ECHO OFF"};
    std::vector<std::vector<std::string>> hostNames(dosDirs.size());
    for (std::size_t i = 0; i < dosDirs.size(); ++i) {
      for (const auto& e : fs::directory_iterator(board_.Host(dosDirs[i]))) hostNames[i].push_back(e.path().filename());
      std::sort(hostNames[i].begin(), hostNames[i].end());
      batch.push_back("DIR " + dosDirs[i] + " /B > E:\\L" + std::to_string(i) + ".TXT");
      for (std::size_t j = 0; j < hostNames[i].size(); ++j) {
        if (fs::is_directory(board_.Host(dosDirs[i] + "\\" + hostNames[i][j]))) continue;
        batch.push_back("TYPE " + dosDirs[i] + "\\" + hostNames[i][j] + " > E:\\" + TypeFile(i, j));
      }
    }
    RunInDos(batch);
    for (std::size_t i = 0; i < dosDirs.size(); ++i) {
      SCOPED_TRACE(dosDirs[i]);
      std::vector<std::string> listed;
      for (const std::string& l : Lines(board_.Read("E:\\L" + std::to_string(i) + ".TXT")))
        if (!l.empty()) listed.push_back(l);
      std::sort(listed.begin(), listed.end());
      EXPECT_EQ(listed, hostNames[i]);
      for (std::size_t j = 0; j < hostNames[i].size(); ++j) {
        const std::string dos = dosDirs[i] + "\\" + hostNames[i][j];
        if (fs::is_directory(board_.Host(dos))) continue;
        EXPECT_EQ(board_.Read("E:\\" + TypeFile(i, j)), board_.Read(dos)) << "TYPE " << dos;
      }
    }
  }

 private:
  // "T0007.TXT": directory 0, file 7 (an 8.3 name for up to 10 x 1000).
  static std::string TypeFile(std::size_t dir, std::size_t file) {
    std::string n = std::to_string(file);
    return "T" + std::to_string(dir) + std::string(n.size() < 3 ? 3 - n.size() : 0, '0') + n + ".TXT";
  }

  TempBoard board_;
  std::string home_;
};

// Moves the highlight to the row of `tag` with the find (/).
void FindRow(e2e::PtyTerminal& t, const std::string& tag) {
  t.Send("/");
  ASSERT_TRUE(t.WaitForScreenText("Find:")) << t.Dump();
  t.Send(tag + "\r");
  t.WaitForQuiet(150);
}

bool WaitForMessage(e2e::PtyTerminal& t, const std::string& text) { return t.WaitForTextAt(27, 11, text); }

void Quit(e2e::PtyTerminal& t) {
  t.SendKey(e2e::Key::Esc);
  EXPECT_EQ(t.WaitForExit(), 0) << t.Dump();
}

// kfasetup adds `add` (a listed echo not carried), edits `edit` (the test
// editor appends a line) and deletes `drop`.
void AddEditDelete(DosBoard& site, const std::string& add, const std::string& edit, const std::string& drop) {
  site.board().env()["KFA_EDITOR_ACTION"] = "append";
  site.board().env()["KFA_EDITOR_TEXT"] = "UD=C:\\UNPACK\\" + edit;
  auto t = site.StartSetup();
  FindRow(*t, "FA/" + add);
  t->Send("E");
  ASSERT_TRUE(WaitForMessage(*t, "Create " + add + ".DST? (y/n)")) << t->Dump();
  t->Send("y");
  t->WaitForQuiet(300);
  FindRow(*t, "FA/" + edit);
  t->Send("E");
  ASSERT_TRUE(t->WaitForText(17, "C:\\UNPACK\\" + edit)) << t->Dump();
  FindRow(*t, "FA/" + drop);
  t->Send("D");
  ASSERT_TRUE(WaitForMessage(*t, "Delete " + drop + ".DST? (y/n)")) << t->Dump();
  t->Send("y");
  ASSERT_TRUE(t->WaitForText(17, "This file echo is not carried on this system")) << t->Dump();
  Quit(*t);
}

TEST(Dosbox, SeesWhatTheSuiteWroteInBothLayouts) {
  REQUIRE_DOSBOX();
  DosBoard site;
  TempBoard& b = site.board();
  site.Kfaconv("/TO_NEW");
  ASSERT_TRUE(b.Exists(std::string(kSuite) + "\\VUDEDOR.CTL"));
  AddEditDelete(site, "NEWS", "UTIL", "GAME");
  site.ExpectDosSeesWhatIsThere({kSuite, std::string(kSuite) + "\\BACKUP", kVudedor, "C:\\TEMP"});

  site.Kfaconv("/TO_OLD");
  ASSERT_FALSE(b.Exists(std::string(kSuite) + "\\VUDEDOR.CTL"));
  AddEditDelete(site, "GAME", "NEWS", "UTIL");
  site.ExpectDosSeesWhatIsThere({kSuite, std::string(kSuite) + "\\BACKUP", kVudedor, "C:\\TEMP"});
  // What the suite removed is listed nowhere (the listings above hold
  // exactly the host's entries).
  EXPECT_FALSE(b.Exists(std::string(kVudedor) + "\\UTIL.DST"));
  EXPECT_TRUE(b.Exists(std::string(kVudedor) + "\\GAME.DST"));
  EXPECT_NE(b.Read(std::string(kVudedor) + "\\NEWS.DST").find("UD=C:\\UNPACK\\NEWS\r\n"), std::string::npos);
}

TEST(Dosbox, WhatDosWroteIsReadAsTheSuitesOwn) {
  REQUIRE_DOSBOX();
  DosBoard site;
  TempBoard& b = site.board();
  b.Remove(std::string(kVudedor) + "\\GAME.DST");
  b.Remove(std::string(kVudedor) + "\\GAME.MSG");
  // DOS upper-cases the names and ends the lines with CR LF.
  site.RunInDos({"@ECHO OFF", "ECHO MT=Games from DOS>d:\\mailin\\filein\\vudedor\\game.dst",
                 "ECHO FD=C:\\FILES\\DOS>>d:\\mailin\\filein\\vudedor\\game.dst",
                 "ECHO A message from DOS>d:\\mailin\\filein\\vudedor\\game.msg"});
  const std::string host = b.Host(kVudedor);
  ASSERT_TRUE(fs::exists(host + "/GAME.DST")) << "DOS made no GAME.DST";
  EXPECT_EQ(b.Read(std::string(kVudedor) + "\\GAME.DST"), "MT=Games from DOS\r\nFD=C:\\FILES\\DOS\r\n");

  auto t = site.StartSetup();
  EXPECT_TRUE(t->WaitForText(16, "C:\\FILES\\DOS")) << t->Dump();  // GAME is the first row
  EXPECT_TRUE(t->WaitForText(18, "Games from DOS")) << t->Dump();
  Quit(*t);

  site.Kfaconv("/TO_NEW");
  EXPECT_EQ(b.Read(std::string(kSuite) + "\\VUDEDOR.CTL"),
            Crlf({"GAME", "    MT=Games from DOS", "    FD=C:\\FILES\\DOS", "END", "UTIL", "    MT=Utilities", "END"}));
  EXPECT_EQ(b.Read(std::string(kSuite) + "\\GAME.MSG"), "A message from DOS\r\n");
  EXPECT_FALSE(b.Exists(std::string(kVudedor) + "\\GAME.DST"));
}

// E with COMSPEC=kolva-dosbox and a DOS batch file as the editor.
class DosboxEditor : public testing::TestWithParam<int> {};

TEST_P(DosboxEditor, EditsTheStoredSettingsInsideDosbox) {
  REQUIRE_DOSBOX();
  const bool newLayout = GetParam() == 2;
  DosBoard site;
  TempBoard& b = site.board();
  if (newLayout) site.Kfaconv("/TO_NEW");
  b.Write("C:\\BIN\\ADDFD.BAT", "ECHO FD=C:\\FILES\\NEW>>%1\r\n");
  b.Write(std::string(kSuite) + "\\KOLVA.INI",
          Crlf({"[GT]", "MAILDRIVE=D", "[KFASETUP]", "HELP=FALSE", "EDITOR=C:\\BIN\\ADDFD.BAT"}));
  b.env()["COMSPEC"] = testsupport::BinPath("kolva-dosbox");
  auto t = site.StartSetup();
  FindRow(*t, "FA/UTIL");
  t->Send("E");
  ASSERT_TRUE(t->WaitForText(16, "C:\\FILES\\NEW", (kDosboxSeconds + 10) * 1000)) << t->Dump();
  Quit(*t);
  if (newLayout)
    EXPECT_EQ(b.Read(std::string(kSuite) + "\\VUDEDOR.CTL"),
              Crlf({"GAME", "    MT=Games and more", "    DF=TRUE", "END", "UTIL", "    MT=Utilities",
                    "    FD=C:\\FILES\\NEW", "END"}));
  else
    EXPECT_EQ(b.Read(std::string(kVudedor) + "\\UTIL.DST"), Crlf({"MT=Utilities", "FD=C:\\FILES\\NEW"}));
}

INSTANTIATE_TEST_SUITE_P(Layouts, DosboxEditor, testing::Values(1, 2),
                         [](const auto& info) { return info.param == 1 ? "DstFiles" : "ControlFile"; });

// A DOSBox that cannot start is said so, with a failing exit code, and the
// wrapper's scratch configuration goes.
TEST(DosboxWrapper, SaysSoWhenDosboxCannotStart) {
  REQUIRE_DOSBOX();
  DosBoard site;
  std::map<std::string, std::string> env = site.board().env();
  env["TMPDIR"] = site.board().root() + "/tmp";
  fs::create_directories(env["TMPDIR"]);
  env["KOLVA_DOSBOX"] = site.board().root() + "/no/dosbox";
  RunResult r = RunBinary("kolva-dosbox", {"/C", "DIR"}, env);
  EXPECT_EQ(r.exitCode, 127);
  EXPECT_NE(r.err.find("kolva-dosbox: DOSBox (" + env["KOLVA_DOSBOX"] + ") cannot be started"), std::string::npos)
      << r.err;
  // No display and no dummy video: DOSBox ends at once (with exit code 0).
  env.erase("KOLVA_DOSBOX");
  env["SDL_VIDEODRIVER"] = "x11";
  env.erase("DISPLAY");
  r = RunBinary("kolva-dosbox", {"/C", "DIR"}, env, "", kDosboxSeconds + 15);
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  EXPECT_NE(r.err.find("kolva-dosbox: DOSBox could not start"), std::string::npos) << r.err;
  EXPECT_TRUE(fs::is_empty(env["TMPDIR"]));
  // A command of two lines is not run at all.
  r = RunBinary("kolva-dosbox", {"/C", "DIR\r\nDEL C:\\X"}, env);
  EXPECT_EQ(r.exitCode, 2);
}

// A sysop's own DOSBox configuration, with an [autoexec] of its own, is
// neither read (its autoexec does not run) nor changed by the wrapper.
TEST(DosboxWrapper, NeverReadsNorChangesTheSysopsOwnConfiguration) {
  REQUIRE_DOSBOX();
  DosBoard site;
  std::map<std::string, std::string> env = site.board().env();
  const std::string home = site.board().root() + "/sysop";
  const std::string own = home + "/.dosbox/dosbox-0.74-3.conf";
  fs::create_directories(home + "/.dosbox");
  const std::string text = "[sdl]\nfullscreen=true\n[autoexec]\nECHO read>E:\\OWNCONF.TXT\n";
  { std::ofstream(own, std::ios::binary) << text; }
  const auto stamp = fs::last_write_time(own);
  env["HOME"] = home;
  const RunResult r = RunBinary("kolva-dosbox", {"/C", "ECHO ran>E:\\RAN.TXT"}, env, "", kDosboxSeconds + 15);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(site.board().Read("E:\\RAN.TXT"), "ran\r\n");
  EXPECT_FALSE(site.board().Exists("E:\\OWNCONF.TXT"));
  EXPECT_EQ(testsupport::ReadText(own), text);
  EXPECT_EQ(fs::last_write_time(own), stamp);
  std::vector<std::string> entries;
  for (const auto& e : fs::recursive_directory_iterator(home)) entries.push_back(e.path().string());
  EXPECT_EQ(entries, (std::vector<std::string>{home + "/.dosbox", own}));
}

}  // namespace
