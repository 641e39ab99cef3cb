// kfasetup and the terminals it meets: the default 80x24, a terminal too
// small, resizes, terminals it cannot drive (TERM=dumb, output into a file),
// options it does not know, a locale that is not UTF-8, progress during a
// slow load, and how many writes a screen takes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "harness/pty_terminal.h"
#include "tests/support/board.h"

namespace {

using e2e::Key;
using e2e::PtyOptions;
using e2e::PtyTerminal;
using testsupport::TempBoard;

constexpr const char* kIni = "C:\\BBS\\KOLVA\\KOLVA.INI";
constexpr const char* kUtilDst = "D:\\MAILIN\\FILEIN\\VUDEDOR\\UTIL.DST";
const std::string kHelpText = "ESC - Quit,   \"D\" - Delete Carried File Echo,   \"E\"/<CR> - Add/Edit File Echo";

// GT Power, the mail drive D: in KOLVA.INI, two listed file echoes of which
// UTIL is carried. The catalogue: 1 FA/GAME, 2 FA/UTIL, 3 [Add ...].
void Prepare(TempBoard& b) {
  b.StandardBoard();
  b.AddDrive('D');
  b.Write("C:\\GT\\ECHOLIST.BBS",
          "FA/UTIL  Utilities                    John Smith        1:234/5\r\n"
          "FA/GAME  Games                        Ann Other         2:50/10\r\n");
  b.Write(kIni, "[GT]\r\nMAILDRIVE=D\r\n");
  b.Write(kUtilDst, "MT=Utilities for all\r\nFD=d:\\flip\\util\r\n");
  // Stamps of GT Power's files that two boards share (the import copies them).
  for (const char* file : {"C:\\GT\\GT.CNF", "C:\\GT\\GTMDIR.BBS", "C:\\GT\\SCHEDULE.BBS"}) b.Touch(file, 1500000000);
}

// The board's environment, then what the test sets.
std::unique_ptr<PtyTerminal> Start(TempBoard& b, PtyOptions options = {}, std::vector<std::string> args = {}) {
  std::map<std::string, std::string> env = b.env();
  for (const auto& [name, value] : options.env) env[name] = value;
  options.env = env;
  return std::make_unique<PtyTerminal>(testsupport::BinPath("kfasetup"), std::move(args), options);
}

// The main screen is complete: title, list, panel and help row.
bool WaitForMainScreen(PtyTerminal& t) {
  return t.WaitUntil([&] {
    return t.RowText(24).find(kHelpText) != std::string::npos && t.RowText(1).find("KFASETUP v" KOLVA_KFASETUP_VERSION) != std::string::npos &&
           t.TextAt(3, 22, 1) == "\u2514" && t.TextAt(4, 4, 1) != " ";
  }) && t.WaitForQuiet(60);
}

// Every cell but the clock's (row 1 from column 66), as text.
std::string ScreenWithoutClock(const PtyTerminal& t) {
  std::string s = t.TextAt(1, 1, 65) + "\n";
  for (int r = 2; r <= t.rows(); ++r) s += t.RowText(r) + "\n";
  return s;
}

void ExpectGivenBack(PtyTerminal& t, const std::string& what) {
  std::string wrong;
  EXPECT_TRUE(t.TerminalGivenBack(&wrong)) << what << ": " << wrong;
}

// ------------------------------------------------------------------ sizes

TEST(SetupTerminal, TheDefault80x24ShowsTheWholeMainScreenAndWorks) {
  TempBoard b;
  Prepare(b);
  auto t = Start(b, PtyOptions().Size(80, 24));
  ASSERT_TRUE(WaitForMainScreen(*t)) << t->Dump();
  EXPECT_TRUE(t->WaitForText(17, "not carried")) << t->Dump();
  t->SendKey(Key::Down);
  EXPECT_TRUE(t->WaitForTextAt(4, 5, "\u25ba  FA/UTIL")) << t->Dump();
  EXPECT_TRUE(t->WaitForText(16, "D:\\FLIP\\UTIL")) << t->Dump();
  t->SendKey(Key::Esc);
  EXPECT_EQ(t->WaitForExit(), 0) << t->Dump();
  ExpectGivenBack(*t, "80x24");
}

TEST(SetupTerminal, TooSmallSaysTheSizeNeededAndEscOrCtrlCLeaves) {
  for (const char* key : {"\x1b", "\x03"}) {
    SCOPED_TRACE(key[0] == 3 ? "Ctrl-C" : "Esc");
    TempBoard b;
    Prepare(b);
    auto t = Start(b, PtyOptions().Size(70, 20));
    ASSERT_TRUE(t->WaitForScreenText("kfasetup needs 80x24, this one is 70x20")) << t->Dump();
    EXPECT_TRUE(t->WaitForScreenText("press Esc to leave")) << t->Dump();
    EXPECT_TRUE(t->WaitForQuiet(60)) << "the screen settles";
    t->Send(key);
    EXPECT_EQ(t->WaitForExit(), 0) << t->Dump();
    ExpectGivenBack(*t, "too small");
  }
}

TEST(SetupTerminal, ASmallerTerminalAndBackShowsWhatAFreshStartShows) {
  TempBoard b;
  Prepare(b);
  auto fresh = Start(b);
  ASSERT_TRUE(WaitForMainScreen(*fresh)) << fresh->Dump();
  const std::string expected = ScreenWithoutClock(*fresh);
  fresh->SendKey(Key::Esc);
  ASSERT_EQ(fresh->WaitForExit(), 0);

  auto t = Start(b);
  ASSERT_TRUE(WaitForMainScreen(*t)) << t->Dump();
  for (auto [cols, rows] : {std::pair{70, 20}, std::pair{79, 25}, std::pair{80, 23}}) {
    SCOPED_TRACE(std::to_string(cols) + "x" + std::to_string(rows));
    t->Resize(cols, rows);
    ASSERT_TRUE(t->WaitForScreenText("Terminal too small")) << t->Dump();
    t->Resize(80, 25);
    EXPECT_TRUE(t->WaitUntil([&] { return ScreenWithoutClock(*t) == expected; })) << t->Dump();
    // The clock is written again, not left as it was when the terminal shrank.
    EXPECT_TRUE(t->WaitUntil([&] { return t->TextAt(66, 1, 12).find(":") != std::string::npos; })) << t->Dump();
  }
  t->SendKey(Key::Esc);
  EXPECT_EQ(t->WaitForExit(), 0);
}

// ------------------------------------------------------------------ refusals

TEST(SetupTerminal, WhatItCannotDriveIsRefusedWithOneLineAndNoScreenCodes) {
  // The start-up's own changes, from a run that ends normally.
  TempBoard twin;
  Prepare(twin);
  {
    auto t = Start(twin);
    ASSERT_TRUE(WaitForMainScreen(*t)) << t->Dump();
    t->SendKey(Key::Esc);
    ASSERT_EQ(t->WaitForExit(), 0);
  }
  const std::string iniAfterStartUp = twin.Read(kIni);

  {
    TempBoard b;
    Prepare(b);
    auto t = Start(b, PtyOptions().Set("TERM", "dumb"));
    EXPECT_EQ(t->WaitForExit(), 1) << t->Dump();
    EXPECT_NE(t->RawOutput().find("The screen cannot be used: terminal type \"dumb\" cannot place the cursor."),
              std::string::npos)
        << t->RawOutput();
    EXPECT_EQ(t->RawOutput().find('\x1b'), std::string::npos) << t->RawOutput();
    EXPECT_EQ(b.Read(kIni), iniAfterStartUp);
    EXPECT_EQ(b.Read(kUtilDst), "MT=Utilities for all\r\nFD=d:\\flip\\util\r\n");
  }
  {
    TempBoard b;
    Prepare(b);
    auto r = testsupport::RunBinary("kfasetup", {}, b.env());  // output into a pipe
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_EQ(r.err, "The screen cannot be used: standard output is not a terminal.\n");
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
    EXPECT_EQ(b.Read(kIni), iniAfterStartUp);
  }
  for (const char* option : {"-x", "--colour", "-"}) {
    TempBoard b;
    Prepare(b);
    auto r = testsupport::RunBinary("kfasetup", {option}, b.env());
    EXPECT_EQ(r.exitCode, 2) << option;
    auto lines = testsupport::Lines(r.out);
    ASSERT_GE(lines.size(), 2u) << option;
    EXPECT_EQ(lines[0], std::string("kfasetup: unknown option ") + option);
    EXPECT_EQ(lines[1], "Usage: kfasetup");
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << option;
    EXPECT_EQ(b.Read(kIni), "[GT]\r\nMAILDRIVE=D\r\n") << option << ": the start-up ran";
  }
}

// ------------------------------------------------------------------ locale

TEST(SetupTerminal, WithoutAUtf8LocaleFramesAndShadesUseTheLineDrawingSet) {
  TempBoard b;
  Prepare(b);
  auto t = Start(b, PtyOptions().Set("LANG", "C").Set("LC_ALL", "C"));
  ASSERT_TRUE(WaitForMainScreen(*t)) << t->Dump();
  for (unsigned char c : t->RawOutput()) {
    ASSERT_LT(c, 0x80) << "a byte of a UTF-8 sequence went to a terminal that is not UTF-8";
  }
  EXPECT_EQ(t->TextAt(1, 2, 1), "\u2592");  // the shade
  EXPECT_EQ(t->TextAt(3, 15, 1), "\u250c");  // the panel's frame
  EXPECT_EQ(t->TextAt(4, 4, 1), ">");        // the highlight marker: xterm's set has no arrows
  t->SendKey(Key::Esc);
  EXPECT_EQ(t->WaitForExit(), 0);
}

// A UTF-8 locale that is named but not installed here (an ssh login from a
// desktop): the terminal reads UTF-8 all the same.
TEST(SetupTerminal, AUtf8LocaleNotInstalledHereStillGetsUtf8) {
  TempBoard b;
  Prepare(b);
  auto t = Start(b, PtyOptions().Set("LANG", "xx_YY.UTF-8"));
  ASSERT_TRUE(WaitForMainScreen(*t)) << t->Dump();
  EXPECT_EQ(t->TextAt(4, 4, 1), "\u25ba") << t->Dump();
  t->SendKey(Key::Esc);
  EXPECT_EQ(t->WaitForExit(), 0);
}

// A terminal of the old kind: no colours, and padding in its description
// ("$<2>"), which is a delay for tputs, not bytes for the terminal.
TEST(SetupTerminal, AVt100GetsTheScreenWithoutPaddingOrColours) {
  TempBoard b;
  Prepare(b);
  auto t = Start(b, PtyOptions().Set("TERM", "vt100"));
  ASSERT_TRUE(WaitForMainScreen(*t)) << t->Dump();
  EXPECT_EQ(t->RawOutput().find("$<"), std::string::npos);
  EXPECT_TRUE(t->CellAt(3, 1).reverse) << t->Dump();  // white on red shows as reverse video
  t->SendKey(Key::Esc);
  EXPECT_EQ(t->WaitForExit(), 0);
}

// Without an alternate screen, leaving clears the screen: the shell's
// prompt starts on a blank screen, not inside the title row.
TEST(SetupTerminal, LeavingATerminalWithoutAnAlternateScreenClearsIt) {
  for (const char* type : {"vt100", "linux"}) {
    SCOPED_TRACE(type);
    TempBoard b;
    Prepare(b);
    auto t = Start(b, PtyOptions().Set("TERM", type));
    ASSERT_TRUE(WaitForMainScreen(*t)) << t->Dump();
    t->SendKey(Key::Esc);
    EXPECT_EQ(t->WaitForExit(), 0);
    for (int row = 1; row <= 25; ++row) EXPECT_EQ(t->RowText(row), std::string(80, ' ')) << row << t->Dump();
    EXPECT_EQ(t->Cursor().row, 1);
    std::string wrong;
    EXPECT_TRUE(t->TerminalGivenBack(&wrong)) << wrong;
  }
}

// ------------------------------------------------------------------ writes, progress

TEST(SetupTerminal, TheFirstScreenAndEachKeyReachTheTerminalInOneWrite) {
  TempBoard b;
  Prepare(b);
  auto t = Start(b, PtyOptions().CountWrites(testsupport::BinPath("write_counter.so")));
  ASSERT_TRUE(WaitForMainScreen(*t)) << t->Dump();
  ASSERT_FALSE(t->Writes().empty());
  EXPECT_NE(t->Writes()[0].find(kHelpText), std::string::npos) << "the first write is not the whole first screen";
  // A clock tick is a frame of its own: the time, at row 1.
  auto clockOnly = [](const std::string& w) { return w.rfind("\x1b[1;", 0) == 0 && w.size() < 64; };
  for (int key = 0; key < 6; ++key) {
    const std::size_t before = t->Writes().size();
    t->SendKey(key % 2 == 0 ? Key::Down : Key::Up);
    ASSERT_TRUE(t->WaitForTextAt(4, key % 2 == 0 ? 5 : 4, "\u25ba")) << t->Dump();
    ASSERT_TRUE(t->WaitForQuiet(100));
    int frames = 0;
    for (std::size_t i = before; i < t->Writes().size(); ++i) frames += clockOnly(t->Writes()[i]) ? 0 : 1;
    EXPECT_EQ(frames, 1) << "key " << key << ": " << t->Writes().size() - before << " writes";
  }
  std::cout << "kfasetup: first screen in one write of " << t->Writes()[0].size() << " bytes" << std::endl;
  t->SendKey(Key::Esc);
  EXPECT_EQ(t->WaitForExit(), 0);
}

// While a question or the find field waits, the terminal gets nothing but
// the clock's ticks: no frame re-sends the cursor when nothing was drawn.
TEST(SetupTerminal, AWaitingQuestionOrFindFieldSendsNothingButTheClock) {
  TempBoard b;
  Prepare(b);
  auto t = Start(b, PtyOptions().CountWrites(testsupport::BinPath("write_counter.so")));
  ASSERT_TRUE(WaitForMainScreen(*t)) << t->Dump();
  auto clockOnly = [](const std::string& w) { return w.rfind("\x1b[1;", 0) == 0 && w.size() < 64; };
  auto idleWrites = [&] {
    EXPECT_TRUE(t->WaitForQuiet(100));
    const std::size_t before = t->Writes().size();
    t->WaitUntil([] { return false; }, 1500);
    int others = 0;
    for (std::size_t i = before; i < t->Writes().size(); ++i) others += clockOnly(t->Writes()[i]) ? 0 : 1;
    return others;
  };
  t->Send("/");
  EXPECT_TRUE(t->WaitForQuiet(200));
  EXPECT_EQ(idleWrites(), 0) << "while the find field waits";
  t->SendKey(Key::Esc);
  ASSERT_TRUE(WaitForMainScreen(*t)) << t->Dump();
  t->SendKey(Key::Down);
  ASSERT_TRUE(t->WaitForText(16, "D:\\FLIP\\UTIL")) << t->Dump();
  t->Send("D");
  ASSERT_TRUE(t->WaitForTextAt(27, 11, "Delete UTIL.DST? (y/n)")) << t->Dump();
  EXPECT_EQ(idleWrites(), 0) << "while the question waits";
  t->Send("n");
  EXPECT_TRUE(t->WaitForQuiet(200));
  t->SendKey(Key::Esc);
  EXPECT_EQ(t->WaitForExit(5000), 0);
}

TEST(SetupTerminal, TheLoadWindowShowsItsProgressOnTheTerminal) {
  TempBoard b;
  Prepare(b);
  // A control file long enough that its load lasts many of the 50 ms
  // between progress showings (a FIFO, which could hold the load, is no
  // file the programs read).
  std::string blocks;
  char tag[16];
  for (int i = 0; i < 300000; ++i) {
    std::snprintf(tag, sizeof tag, "T%06d", i);
    blocks += std::string(tag) + "\r\n    MT=Echo\r\nEND\r\n";
  }
  b.Write(testsupport::kCtl, blocks);
  // The load of 300,000 blocks lasts seconds under the sanitizers on a busy
  // machine: each wait may take up to a minute.
  PtyOptions options;
  options.timeoutMs = 60000;
  auto t = Start(b, options);
  // Shown while the load goes on, in the load window's frame.
  EXPECT_TRUE(t->WaitForTextAt(24, 11, "Reading .DST file for T")) << t->Dump();
  EXPECT_EQ(t->TextAt(22, 10, 1), "\u250c");
  ASSERT_TRUE(WaitForMainScreen(*t)) << t->Dump();
  t->SendKey(Key::Esc);
  EXPECT_EQ(t->WaitForExit(), 0);
}

// The delete message is on the terminal before the files go, so that a slow
// drive shows what is being done.
TEST(SetupTerminal, TheDeleteMessageReachesTheTerminalBeforeTheErase) {
  TempBoard b;
  Prepare(b);
  auto t = Start(b);
  ASSERT_TRUE(WaitForMainScreen(*t)) << t->Dump();
  t->SendKey(Key::Down);
  ASSERT_TRUE(t->WaitForText(16, "D:\\FLIP\\UTIL")) << t->Dump();
  t->Send("D");
  ASSERT_TRUE(t->WaitForTextAt(27, 11, "Delete UTIL.DST? (y/n)")) << t->Dump();
  const std::size_t mark = t->Mark();
  t->Send("y");
  ASSERT_TRUE(t->WaitForText(17, "not carried")) << t->Dump();
  EXPECT_NE(t->RawSince(mark).find("Erasing DST and MSG file"), std::string::npos);
  EXPECT_FALSE(b.Exists(kUtilDst));
  t->SendKey(Key::Esc);
  EXPECT_EQ(t->WaitForExit(), 0);
}

}  // namespace
