// The screen-test harness checked against plain shell programs, so that a
// fault in the harness is not mistaken for one in the programs under test.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "harness/cp437.h"
#include "harness/pty_terminal.h"
#include "harness/screen_picture.h"

namespace {

using e2e::Cell;
using e2e::Key;
using e2e::PtyTerminal;

// A shell script in the pty.
std::unique_ptr<PtyTerminal> Sh(const std::string& script, e2e::PtyOptions options = {}) {
  // The shell is given by its full path, as PtyTerminal does not search PATH.
  return std::make_unique<PtyTerminal>("/bin/sh", std::vector<std::string>{"-c", script}, options);
}

// Prints in hex the bytes it receives, once `count` have come (raw mode, so
// nothing is translated on the way in).
std::string EchoBytes(int count) {
  // READY is printed only after stty has switched the mode, so a test that waits for it cannot
  // type too early. dd ends after exactly count bytes, od and tr turn them into one unbroken hex
  // string, and END shows that all of them came; with too few bytes END never appears. The last
  // sleep keeps the program alive while the screen is read.
  return "stty raw -echo; printf READY; dd bs=1 count=" + std::to_string(count) +
         " 2>/dev/null | od -An -tx1 | tr -d ' \\n'; printf ' END'; sleep 5";
}

// The state letter of /proc/<pid>/stat ("" when there is no such process).
std::string ProcessState(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(f, line)) return "";
  // The program name stands in parentheses and may itself hold spaces or a ')', so the search is
  // for the last one. In "12 (sleep) S 1" the state is two characters after it.
  auto close = line.rfind(')');
  return close == std::string::npos || close + 2 >= line.size() ? "" : line.substr(close + 2, 1);
}

// Byte 0 is left out of the loop because it reads as a space, which goes back to 0x20 and not to
// 0; it is checked by itself below.
TEST(Cp437, EveryByteRoundTripsThroughItsGlyph) {
  for (int b = 1; b < 256; ++b) {
    char32_t glyph = e2e::Cp437ToUnicode(static_cast<std::uint8_t>(b));
    EXPECT_EQ(e2e::UnicodeToCp437(glyph), b) << "byte " << b;
  }
  EXPECT_EQ(e2e::Cp437ToUnicode(0), U' ');
  EXPECT_EQ(e2e::UnicodeToCp437(U'\u2592'), 0xB1);  // medium shade
  EXPECT_EQ(e2e::UnicodeToCp437(U'\u2554'), 0xC9);  // double top left
  EXPECT_EQ(e2e::UnicodeToCp437(U'\u00B7'), 0xFA);  // middle dot
  EXPECT_EQ(e2e::UnicodeToCp437(U'\u20AC'), '?');   // not on the code page
  EXPECT_EQ(e2e::Cp437ToUtf8("\xC9\xCD\xBB"), "╔═╗");
  // The byte 0xFF can never occur in UTF-8. It must come out as one replacement character, without
  // losing what stood before it.
  EXPECT_EQ(e2e::DecodeUtf8("a╔\xff"), (std::u32string{U'a', U'\u2554', U'\uFFFD'}));
}

// All cases are drawn by one printf on one row. Each X is followed by a reset and a space, so case
// i stands in column 2*i+1 and no colour runs into the next case.
TEST(PtyTerminal, ColoursComeBackAsDosNumbers) {
  // SGR sequence -> expected fg, bg of the 'X' it colours.
  struct Case {
    const char* sgr;
    int fg, bg;
  } cases[] = {
      {"0", 7, 0},            // the default colours read as light grey on black
      {"31;44", 4, 1},        // ANSI red on blue -> DOS red (4) on blue (1)
      {"33;46", 6, 3},        // yellow/brown on cyan
      {"32;45", 2, 5},
      {"97;41", 15, 4},       // bright white on red
      {"93;40", 14, 0},       // yellow
      {"94;100", 9, 8},       // light blue on dark grey
      {"38;5;11;48;5;4", 14, 1},   // 256-colour indexes below 16
      {"38;5;231;48;5;16", 15, 0}, // cube colours: nearest of the 16
      {"38;2;255;255;85;48;2;170;0;0", 14, 4},  // RGB: nearest
  };
  std::string script = "printf '";
  // The doubled backslash leaves \033 in the script, which the shell's printf turns into ESC.
  for (const auto& c : cases) script += std::string("\\033[") + c.sgr + "mX\\033[0m ";
  script += "'; sleep 5";
  auto t = Sh(script);
  // The X's are drawn from left to right, so once the last one is there (ten cases: column 19) the
  // others are too.
  ASSERT_TRUE(t->WaitUntil([&] { return t->CellAt(2 * std::size(cases) - 1, 1).ch == U'X'; })) << t->Dump();
  for (size_t i = 0; i < std::size(cases); ++i) {
    Cell c = t->CellAt(static_cast<int>(2 * i + 1), 1);
    EXPECT_EQ(c.fg, cases[i].fg) << "SGR " << cases[i].sgr;
    EXPECT_EQ(c.bg, cases[i].bg) << "SGR " << cases[i].sgr;
    // For light blue on dark grey this is 8*16+9 = 137.
    EXPECT_EQ(c.Attr(), cases[i].bg * 16 + cases[i].fg) << "SGR " << cases[i].sgr;
  }
  // The first X was drawn after SGR 0, so its 7 on 0 must come from the terminal's defaults and
  // not from colours that were set.
  Cell plain = t->CellAt(1, 1);
  EXPECT_TRUE(plain.fgDefault && plain.bgDefault);
}

TEST(PtyTerminal, GlyphsRowsAndFlags) {
  // The octal bytes 342 226 222 are the UTF-8 form of the medium shade. The A is placed last, at
  // row 3, column 5, so waiting for it means that row 1 is complete.
  auto t = Sh("printf '\\033[1;7m╔═╗\\033[0m\\342\\226\\222 \\033[3;5HA'; sleep 5", e2e::PtyOptions().Size(40, 10));
  ASSERT_TRUE(t->WaitForTextAt(5, 3, "A")) << t->Dump();
  EXPECT_EQ(t->TextAt(1, 1, 5), "╔═╗▒ ");
  EXPECT_EQ(t->RowBytes(1).substr(0, 5), "\xC9\xCD\xBB\xB1 ");
  EXPECT_EQ(t->RowText(1).size(), 4 * 3 + 36u);  // four 3-byte glyphs, 36 blanks
  EXPECT_TRUE(t->CellAt(1, 1).bold);
  EXPECT_TRUE(t->CellAt(1, 1).reverse);
  EXPECT_FALSE(t->CellAt(4, 1).reverse);
  EXPECT_EQ(t->CellAt(99, 99).ch, U' ');  // outside: blank
  auto cur = t->Cursor();
  // Writing the A in column 5 moved the cursor one column on.
  EXPECT_EQ(cur.col, 6);
  EXPECT_EQ(cur.row, 3);
}

TEST(PtyTerminal, KeysAreSentAsXtermSendsThem) {
  // SendKey follows the cursor-key mode the program sets, as xterm does.
  struct Case {
    const char* mode;   // printed before reading
    Key key;
    const char* hex;
  } cases[] = {
      {"", Key::Up, "1b5b41"},          {"\\033[?1h", Key::Up, "1b4f41"},
      {"", Key::Home, "1b5b48"},        {"\\033[?1h", Key::End, "1b4f46"},
      {"", Key::PgDn, "1b5b367e"},      {"", Key::Del, "1b5b337e"},
      {"", Key::Ins, "1b5b327e"},       {"", Key::F1, "1b4f50"},
      {"", Key::F10, "1b5b32317e"},     {"", Key::ShiftTab, "1b5b5a"},
      {"", Key::Backspace, "7f"},       {"", Key::Enter, "0d"},
  };
  // Each case gets a fresh shell and terminal, so a cursor-key mode set for one key cannot carry
  // over to the next.
  for (const auto& c : cases) {
    std::string hex = c.hex;
    // Two hex digits make one byte: "1b5b41" has dd wait for 3. The mode sequence is printed
    // before READY, so the emulator has taken it in by the time the key is sent. Raw mode also
    // keeps Enter as 0d, where a cooked terminal would turn it into a line feed.
    auto t = Sh(std::string("printf '") + c.mode + "'; " + EchoBytes(static_cast<int>(hex.size() / 2)));
    ASSERT_TRUE(t->WaitForText(1, "READY")) << t->Dump();
    t->SendKey(c.key);
    EXPECT_TRUE(t->WaitForScreenText(" END", 3000)) << t->Dump();
    // END has to follow the hex directly, so the last byte received must also be the last one
    // expected.
    EXPECT_NE(t->ScreenText().find(hex + " END"), std::string::npos) << "key " << static_cast<int>(c.key)
                                                                     << " mode '" << c.mode << "'\n"
                                                                     << t->Dump();
  }
}

TEST(PtyTerminal, AltCtrlAndMouseReports) {
  // The sum follows the order of sending: ESC d, one control byte, then press, release and wheel
  // reports of 10 bytes each, 33 in all.
  auto t = Sh(EchoBytes(2 + 1 + 10 + 10 + 10));
  ASSERT_TRUE(t->WaitForText(1, "READY"));
  t->SendAlt('d');
  t->SendCtrl('c');  // raw mode: a byte, not a signal
  t->Click(e2e::MouseButton::Left, 12, 5);  // press and release
  t->SendMouse(e2e::MouseButton::WheelUp, 1, 2);
  ASSERT_TRUE(t->WaitForScreenText(" END", 3000)) << t->Dump();
  // READY, the 66 hex digits and END take 75 columns. They fit on one row of 80, so the line ends
  // that ScreenText adds do not split the string searched for.
  std::string expect = "1b64"  "03"
                       "1b5b3c303b31323b354d" "1b5b3c303b31323b356d"  // ESC[<0;12;5M ESC[<0;12;5m
                       "1b5b3c36343b313b324d";                        // ESC[<64;1;2M
  EXPECT_NE(t->ScreenText().find(expect + " END"), std::string::npos) << t->Dump();
}

TEST(PtyTerminal, ExitCodesAndSignals) {
  auto ok = Sh("exit 3");
  EXPECT_EQ(ok->WaitForExit(), 3);
  EXPECT_EQ(ok->TermSignal(), 0);
  // $$ is the shell itself, so it ends by the signal before it reaches the sleep. SIGTERM is 15,
  // which gives the code 143.
  auto killed = Sh("kill -TERM $$; sleep 5");
  EXPECT_EQ(killed->WaitForExit(), 128 + SIGTERM);
  EXPECT_EQ(killed->TermSignal(), SIGTERM);
  auto hungUp = Sh("printf up; sleep 5");
  // Shows that the script is running before the line is dropped.
  ASSERT_TRUE(hungUp->WaitForText(1, "up"));
  hungUp->Hangup();
  EXPECT_EQ(hungUp->WaitForExit(), 128 + SIGHUP);
  EXPECT_FALSE(hungUp->Send("x"));
  // A failed exec has to surface as an exception from the constructor, not as a program that
  // started and ended with a code.
  EXPECT_THROW(PtyTerminal("/nonexistent/program"), std::runtime_error);
}

TEST(PtyTerminal, OutputBeforeExitIsKeptAndCounted) {
  auto t = Sh("printf 'abc\\n'; printf 'last'");
  // The script ends at once, so its output may still be waiting in the pty; WaitForExit has to
  // collect it as well as the exit code.
  ASSERT_EQ(t->WaitForExit(), 0);
  EXPECT_EQ(t->RawOutput(), "abc\r\nlast");  // the pty turns LF into CR LF
  // "abc" with CR and LF makes 5 bytes, "last" another 4.
  EXPECT_EQ(t->BytesWritten(), 9u);
  EXPECT_EQ(t->RowText(2).substr(0, 4), "last");
}

// The terminal lives in an inner block so that its destructor runs before the checks on the two
// processes. A script without job control keeps its background sleep in the shell's own process
// group, which is what the destructor kills.
TEST(PtyTerminal, WaitsAreBoundedAndTheGroupIsKilled) {
  pid_t pid, background = 0;
  {
    auto t = Sh("sleep 30 & echo \"bg $!\"; sleep 30");
    // Copied now, as the terminal object is gone when the pid is checked.
    pid = t->pid();
    ASSERT_TRUE(t->WaitForText(1, "bg "));
    // Skips "bg "; stoi then stops at the blanks that fill the rest of the row.
    background = std::stoi(t->RowText(1).substr(3));
    // The script would sleep for 30 seconds, so these two waits can end only by their own short
    // limits.
    EXPECT_FALSE(t->WaitForText(1, "never", 200));
    EXPECT_FALSE(t->WaitForExit(100).has_value());
    EXPECT_TRUE(t->Running());
  }
  // Signal 0 delivers nothing and only asks whether the process exists. A zombie would still be
  // found, so a failure here shows that the program was reaped too.
  EXPECT_NE(kill(pid, 0), 0);  // killed and reaped
  // The background sleep was killed too: soon gone, or a zombie waiting for
  // init (a kill is delivered asynchronously, so look for a while).
  std::string state = ProcessState(background);
  // At most 200 rounds of 10 ms, about 2 seconds.
  for (int i = 0; i < 200 && !(state.empty() || state == "Z"); ++i) {
    usleep(10000);
    state = ProcessState(background);
  }
  EXPECT_TRUE(state.empty() || state == "Z") << "background sleep is " << state;
}

TEST(PtyTerminal, MarkAndQuietMeasureOneBurst) {
  // Echo is off, so the newline sent below does not come back and only the loop's reply is
  // counted.
  auto t = Sh("stty raw -echo; printf R; while read -r x; do printf '0123456789'; done", e2e::PtyOptions().Timeout(3000));
  ASSERT_TRUE(t->WaitForText(1, "R"));
  // Taken after R has arrived, so that R is not part of the burst.
  auto mark = t->Mark();
  t->Send("\n");
  ASSERT_TRUE(t->WaitForText(1, "0123456789"));
  // Seeing the text does not prove that the program has finished writing; the quiet spell does,
  // before the bytes are counted.
  EXPECT_TRUE(t->WaitForQuiet(50));
  EXPECT_EQ(t->BytesSince(mark), 10u);
  EXPECT_EQ(t->RawSince(mark), "0123456789");
}

TEST(PtyTerminal, ResizeReachesTheProgramAndTheScreen) {
  // The shell runs a trap only once its foreground command has ended, so the loop sleeps in steps
  // of 0.05 s to answer the signal soon.
  auto t = Sh("trap 'stty size' WINCH; printf 'go\\n'; while :; do sleep 0.05; done", e2e::PtyOptions().Size(60, 20));
  ASSERT_TRUE(t->WaitForText(1, "go"));
  t->Resize(100, 30);
  EXPECT_EQ(t->cols(), 100);
  EXPECT_EQ(t->rows(), 30);
  // stty prints rows before columns, the reverse of Resize's arguments.
  EXPECT_TRUE(t->WaitForScreenText("30 100")) << t->Dump();
  // Row 1 holds only ASCII, so its byte length equals the new width.
  EXPECT_EQ(t->RowText(1).size(), 100u);
}

TEST(PtyTerminal, TellsWhetherTheTerminalWasGivenBack) {
  // The failing scripts each leave one kind of thing undone, so the message can be checked for
  // naming it. The last case saves the settings with stty -g and puts them back, which must count
  // as given back although they changed in between.
  struct Case {
    const char* script;
    bool givenBack;
    const char* complaint;
  } cases[] = {
      {"printf '\\033[?1049h\\033[?25lX\\033[?25h\\033[?1049l'", true, ""},
      {"printf '\\033[?1049h'", false, "alternate screen"},
      {"printf '\\033[?25l'", false, "cursor hidden"},
      {"printf '\\033[?1000h\\033[?1006h'", false, "mouse"},
      {"stty raw -echo", false, "canonical input"},
      {"s=$(stty -g); stty raw -echo; stty \"$s\"", true, ""},
  };
  for (const auto& c : cases) {
    auto t = Sh(c.script);
    // The terminal is judged only after the script has ended, when nothing can change it any more.
    ASSERT_EQ(t->WaitForExit(), 0) << c.script;
    std::string why;
    EXPECT_EQ(t->TerminalGivenBack(&why), c.givenBack) << c.script << ": " << why;
    EXPECT_NE(why.find(c.complaint), std::string::npos) << c.script << ": " << why;
  }
}

TEST(PtyTerminal, EnvironmentDirectoryAndUser) {
  auto t = Sh("echo \"[$TERM|$LANG|$FOO|${NO_COLOR-unset}]\"; pwd; id -u; stty size; sleep 5",
              e2e::PtyOptions().Set("FOO", "bar").Set("LANG", "C").Unset("LANG").Cwd("/tmp").Unprivileged());
  ASSERT_TRUE(t->WaitForText(4, "25 80")) << t->Dump();
  EXPECT_EQ(t->TextAt(1, 1, 31), "[xterm-256color||bar|unset]    ");
  EXPECT_EQ(t->TextAt(1, 2, 5), "/tmp ");
  // The uid and the blank after it, whatever its number of digits (1000 is
  // the first user of a Debian system).
  const std::string uid = geteuid() == 0 ? "65534" : std::to_string(getuid());
  EXPECT_EQ(t->TextAt(1, 3, static_cast<int>(uid.size()) + 1), uid + " ");
}

// Prints `line`, ends, and checks that the harness found a report in it.
void PrintAndEnd(const char* line) {
  // The line is passed as an argument for %s, so printf does not interpret any characters in it.
  // "before" puts ordinary output ahead of the report.
  auto t = Sh(std::string("printf 'before\\n%s\\n' '") + line + "'");
  ASSERT_EQ(t->WaitForExit(), 0);
  // rfind with position 0 is a prefix test: the report must begin with the line itself, not with
  // the output before it.
  EXPECT_EQ(t->SanitizerReport().rfind(line, 0), 0u) << t->SanitizerReport();
}

TEST(PtyTerminal, ASanitizerReportFailsTheTest) {
  // The failure is raised by the terminal's destructor as PrintAndEnd returns, which is why the
  // terminal is local to that function. The macro wants exactly one failure, so a failed check
  // inside PrintAndEnd would show up here as well.
  EXPECT_NONFATAL_FAILURE(PrintAndEnd("==123==ERROR: AddressSanitizer: heap-use-after-free"), "sanitizer report");
  EXPECT_NONFATAL_FAILURE(PrintAndEnd("==123==ERROR: LeakSanitizer: detected memory leaks"), "sanitizer report");
  EXPECT_NONFATAL_FAILURE(PrintAndEnd("setup/x.cpp:10:5: runtime error: signed integer overflow"),
                          "sanitizer report");
  // The programs' own report is no sanitizer's.
  auto t = Sh("printf 'Runtime error 101 at write C:\\\\KIT\\\\DEMO.DAT.\\n'");
  ASSERT_EQ(t->WaitForExit(), 0);
  // Four backslashes in the source are two in the script, and printf prints them as one. No
  // waiting is needed, as WaitForExit has already taken the output.
  EXPECT_TRUE(t->WaitForText(1, "Runtime error 101 at write C:\\KIT\\DEMO.DAT.", 0)) << t->Dump();
  EXPECT_EQ(t->SanitizerReport(), "");
}

TEST(PtyTerminal, PrimaryScreenComesBackAfterTheAlternateOne) {
  auto t = Sh("printf 'user screen'; printf '\\033[?1049h\\033[2J\\033[Hfull screen'; sleep 0.1; "
              "printf '\\033[?1049l'; sleep 5");
  // Waits on the raw bytes because "user screen" is also visible before the switch: a wait for
  // that text could succeed before the alternate screen was ever entered.
  ASSERT_TRUE(t->WaitUntil([&] { return t->RawOutput().find("\x1b[?1049l") != std::string::npos; }));
  EXPECT_TRUE(t->WaitForText(1, "user screen")) << t->Dump();
  EXPECT_FALSE(t->AltScreen());
  EXPECT_EQ(t->ScreenText().find("full screen"), std::string::npos) << t->Dump();
}

TEST(ScreenPicture, ComparesTextAndLooksAndShowsTheDifference) {
  // Draws a white-on-blue box around a yellow A, and below it three spaces written in red on blue
  // for the rule about blanks.
  auto t = Sh("printf '\\033[97;44m┌─┐\\033[0m\\n\\033[97;44m│\\033[93mA\\033[97m│\\033[0m\\n"
              "\\033[97;44m└─┘\\033[0m\\n\\033[31;44m   \\033[0m'; sleep 5",
              e2e::PtyOptions().Size(20, 6));
  e2e::Picture pic;
  pic.text = {"┌─┐", "│A│", "└─┘", "   "};
  pic.looks = {"WWW", "WYW", "WWW", "WWW"};  // blanks: their fg is not compared
  pic.legend = {{'W', e2e::Look::Attr(0x1F)}, {'Y', e2e::Look::Colours(14, 1)}};
  EXPECT_TRUE(e2e::WaitForPicture(*t, 1, 1, pic));

  // Two separate mistakes: B for A in row 2, and in row 1 a yellow look where the cell is white.
  // Each spoils one cell, hence the 2 in the message.
  e2e::Picture wrong = pic;
  wrong.text[1] = "│B│";
  wrong.looks[0] = "WYW";
  auto r = e2e::MatchesPicture(*t, 1, 1, wrong);
  ASSERT_FALSE(r);
  std::string msg = r.message();
  EXPECT_NE(msg.find("2 cell(s) differ"), std::string::npos) << msg;
  EXPECT_NE(msg.find("row 1"), std::string::npos) << msg;
  EXPECT_NE(msg.find("expected 'B'"), std::string::npos) << msg;
  EXPECT_NE(msg.find(" ^"), std::string::npos) << msg;

  wrong = pic;
  wrong.text[1] = "│¤│";
  // The sign takes two bytes in UTF-8 but is one glyph, so the row still has three glyphs for its
  // three looks.
  wrong.anyChar = U'¤';
  EXPECT_TRUE(e2e::MatchesPicture(*t, 1, 1, wrong));
  // An unknown letter is reported as a mistake in the picture before any cell is compared.
  wrong.looks[1] = "WZW";
  EXPECT_NE(std::string(e2e::MatchesPicture(*t, 1, 1, wrong).message()).find("legend has no 'Z'"),
            std::string::npos);

  // Read back with the same legend, the top two rows must give the text and letters they were
  // compared with.
  auto back = e2e::PictureOf(*t, 1, 1, 3, 2, pic.legend);
  EXPECT_EQ(back.text, (std::vector<std::string>{"┌─┐", "│A│"}));
  EXPECT_EQ(back.looks, (std::vector<std::string>{"WWW", "WYW"}));
}

}  // namespace
