// A terminal for screen tests: runs a program in a pseudo-terminal and reads
// its screen back through libvterm, a real terminal emulator.
//
//   e2e::PtyTerminal term(testsupport::BinPath("kfasetup"), {},
//                         e2e::PtyOptions().Env(board.env()).Set("NO_COLOR", "1"));
//   ASSERT_TRUE(term.WaitForText(1, "KFASETUP")) << term.Dump();
//   term.SendKey(e2e::Key::Down);
//   ASSERT_TRUE(term.WaitForTextAt(3, 5, "ECHO2"));
//   term.SendKey(e2e::Key::Esc);
//   EXPECT_EQ(term.WaitForExit(), 0);
//   EXPECT_TRUE(term.TerminalGivenBack());
//
// What it guarantees:
//  - Every wait is bounded (the default timeout is options.timeoutMs, 5 s);
//    nothing blocks a test run for longer. A wait returns false on timeout,
//    never throws for it.
//  - The screen is read as it is now: output is taken from the program only
//    while the harness pumps (any Wait*, Pump, Send*, Resize). A terminal
//    program's one refresh arrives as many writes, so never trust one
//    snapshot: wait until the expected text or picture is there.
//  - The program runs in its own session with the pty as its controlling
//    terminal, with exactly the environment given (defaults below, plus
//    ASAN/UBSAN/LSAN options of the test process) and default signal
//    handling. The destructor kills its whole process group (SIGKILL) and
//    reaps it.
//  - A sanitizer report in the program's output (AddressSanitizer, leaks,
//    UndefinedBehaviorSanitizer) fails the running test when the terminal
//    is destroyed, with the report; SanitizerReport() gives it earlier.
//  - Everything the program wrote is kept (RawOutput) and counted
//    (BytesWritten, Mark/BytesSince), so tests can check what the terminal
//    was told and measure bytes per key.
//
// Habits that keep screen tests steady (learnt on this harness):
//  - Wait for the state a key should bring (WaitForTextAt, WaitForPicture,
//    WaitUntil) before judging it; one snapshot may catch half a refresh.
//  - Wait for what the program does just after its first screen (mouse
//    reporting comes on after the first refresh: WaitUntil MouseMode() != 0)
//    before sending signals, or the test races the program.
//  - A lone Esc followed at once by other bytes may read as Alt+key, as on
//    a real terminal: wait for the Esc's effect before the next key.
//  - To measure output per key: Mark(), send, wait for the effect, then
//    WaitForQuiet(), then BytesSince(mark).
//
// Coordinates count from 1, as the screen kit's do: column 1..cols(),
// row 1..rows(). Out-of-range cells read as blank light grey on black.
//
// Colours come back as DOS colour numbers 0-15 (0 black, 1 blue, 2 green,
// 3 cyan, 4 red, 5 magenta, 6 brown, 7 light grey, 8-15 their bright forms):
// indexed colours 0-15 are mapped from ANSI order, other indexed and RGB
// colours to the nearest of the 16; the terminal's default colours read as
// light grey (7) on black (0). Reverse video is NOT applied to fg/bg; see
// Cell::reverse. Foregrounds are meaningful only on non-blank cells (a
// terminal clears cells with a background only).
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace e2e {

struct PtyOptions {
  int cols = 80;
  int rows = 25;
  // Added to the defaults TERM=xterm-256color, LANG=C.UTF-8,
  // PATH=/usr/local/bin:/usr/bin:/bin (a key given here replaces a default).
  std::map<std::string, std::string> env;
  // Names removed from the environment after merging (e.g. "LANG").
  std::vector<std::string> unset;
  // Working directory of the program; empty: the test's own.
  std::string cwd;
  // When the tests run as root, run the program as nobody (uid/gid 65534),
  // from a copy that user can reach, as testsupport::RunBinary does; no
  // effect otherwise.
  bool unprivileged = false;
  // Default bound of every wait, in milliseconds.
  int timeoutMs = 5000;
  // The write counter library (build/bin/write_counter.so) to preload into
  // the program, so that Writes() tells how many write() calls its output
  // took; empty: not counted.
  std::string writeCounter;
  // Further libraries to preload into the program (build/bin/stat_counter.so),
  // after the write counter; empty: none.
  std::vector<std::string> preload;

  // Chainable setters (designated initializers draw -Wmissing-field-initializers).
  PtyOptions& Size(int c, int r) { cols = c; rows = r; return *this; }
  PtyOptions& Env(const std::map<std::string, std::string>& e) {
    for (const auto& [k, v] : e) env[k] = v;
    return *this;
  }
  PtyOptions& Set(const std::string& name, const std::string& value) { env[name] = value; return *this; }
  PtyOptions& Unset(const std::string& name) { unset.push_back(name); return *this; }
  PtyOptions& Cwd(const std::string& dir) { cwd = dir; return *this; }
  PtyOptions& Unprivileged(bool on = true) { unprivileged = on; return *this; }
  PtyOptions& Timeout(int ms) { timeoutMs = ms; return *this; }
  PtyOptions& CountWrites(const std::string& library) { writeCounter = library; return *this; }
  PtyOptions& Preload(const std::string& library) { preload.push_back(library); return *this; }
};

struct Cell {
  char32_t ch = U' ';        // Unicode code point; an empty cell reads as ' '
  std::uint8_t cp437 = ' ';  // the code page 437 byte of that glyph ('?' if none)
  int fg = 7;                // DOS colour 0-15
  int bg = 0;
  bool fgDefault = true;     // the terminal's default colour (read as 7 / 0)
  bool bgDefault = true;
  bool bold = false;
  bool reverse = false;
  bool underline = false;
  bool blink = false;
  // True for a blank (space, NUL, no-break space): its fg means nothing.
  bool Blank() const { return ch == U' ' || ch == 0 || ch == U'\u00A0'; }
  // The DOS attribute byte bg*16+fg (reverse not applied).
  std::uint8_t Attr() const { return static_cast<std::uint8_t>(bg * 16 + fg); }
};

struct CursorState {
  int col = 1;
  int row = 1;
  bool visible = true;
};

// Keys that the harness sends as xterm does, honouring the cursor-key mode
// the program has set (ESC [ A in normal mode, ESC O A in application mode).
enum class Key {
  Up, Down, Left, Right, Home, End, PgUp, PgDn, Ins, Del,
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10,
  Enter,      // CR
  Tab,        // HT
  ShiftTab,   // ESC [ Z
  Backspace,  // DEL (0x7f)
  Esc,        // ESC (a lone ESC byte)
};

// The raw sequences of an xterm in normal cursor-key mode (for tables of
// sequences; Send() writes them as they are).
namespace xterm {
inline constexpr std::string_view kUp = "\x1b[A", kDown = "\x1b[B", kRight = "\x1b[C",
                                  kLeft = "\x1b[D", kHome = "\x1b[H", kEnd = "\x1b[F";
// Application cursor-key mode (after ESC [ ? 1 h, which ncurses' keypad sends).
inline constexpr std::string_view kUpApp = "\x1bOA", kDownApp = "\x1bOB", kRightApp = "\x1bOC",
                                  kLeftApp = "\x1bOD", kHomeApp = "\x1bOH", kEndApp = "\x1bOF";
inline constexpr std::string_view kIns = "\x1b[2~", kDel = "\x1b[3~", kPgUp = "\x1b[5~",
                                  kPgDn = "\x1b[6~";
inline constexpr std::string_view kF1 = "\x1bOP", kF2 = "\x1bOQ", kF3 = "\x1bOR", kF4 = "\x1bOS",
                                  kF5 = "\x1b[15~", kF6 = "\x1b[17~", kF7 = "\x1b[18~",
                                  kF8 = "\x1b[19~", kF9 = "\x1b[20~", kF10 = "\x1b[21~";
inline constexpr std::string_view kShiftTab = "\x1b[Z", kEnter = "\r", kBackspace = "\x7f",
                                  kTab = "\t", kEsc = "\x1b";
}  // namespace xterm

// Mouse buttons of an xterm SGR report (the number sent before any modifier).
enum class MouseButton { Left = 0, Middle = 1, Right = 2, WheelUp = 64, WheelDown = 65 };

class PtyTerminal {
 public:
  // Starts `program` (a path; not searched in PATH) with `args`. Throws
  // std::runtime_error when the pty cannot be made or the program cannot be
  // started (the exec error is reported, not an exit code 127).
  PtyTerminal(std::string program, std::vector<std::string> args = {}, PtyOptions options = {});
  ~PtyTerminal();
  PtyTerminal(const PtyTerminal&) = delete;
  PtyTerminal& operator=(const PtyTerminal&) = delete;

  // ---------------------------------------------------------------- screen
  int cols() const { return cols_; }
  int rows() const { return rows_; }
  Cell CellAt(int col, int row) const;
  // The row's cells as UTF-8 text (all cols() glyphs, trailing blanks kept).
  std::string RowText(int row) const;
  // The row's cells as code page 437 bytes.
  std::string RowBytes(int row) const;
  // RowText of cells col .. col+len-1.
  std::string TextAt(int col, int row, int len) const;
  // All rows, each followed by '\n'.
  std::string ScreenText() const;
  CursorState Cursor() const;
  bool AltScreen() const { return altScreen_; }
  // Mouse reporting the program has asked for (libvterm's VTERM_PROP_MOUSE
  // value: 0 none, 1 click, 2 drag, 3 move).
  int MouseMode() const { return mouseMode_; }
  int BellCount() const { return bells_; }
  // The screen as text with a ruler, then each row's attributes in hex
  // (fg/bg) for failure messages.
  std::string Dump() const;

  // ---------------------------------------------------------------- input
  // Writes bytes to the program as typed. False when not all of them could
  // be written (the program ended, or did not read for the default timeout).
  bool Send(std::string_view bytes);
  void SendKey(Key key);
  // Alt+character as xterm sends it with metaSendsEscape: ESC, character.
  void SendAlt(char ch);
  // Ctrl+letter: the control code (Ctrl+A = 1).
  void SendCtrl(char letter);
  // One SGR mouse report: ESC [ < b ; col ; row M (press) or m (release).
  void SendMouse(MouseButton button, int col, int row, bool press = true);
  // Press then release (wheel buttons: the press only, as xterm sends them).
  void Click(MouseButton button, int col, int row);

  // ---------------------------------------------------------------- waiting
  // Takes whatever output is there, waiting up to timeoutMs for the first
  // bytes (0: do not wait). Returns true when any byte came.
  bool Pump(int timeoutMs = 0);
  // Pumps until pred() holds (checked after every read and at the start);
  // false when timeoutMs (negative: the default) passes first or the
  // program's output ended with pred() still false.
  bool WaitUntil(const std::function<bool()>& pred, int timeoutMs = -1);
  // `text` (UTF-8) somewhere in the row / exactly at col, row.
  bool WaitForText(int row, std::string_view text, int timeoutMs = -1);
  bool WaitForTextAt(int col, int row, std::string_view text, int timeoutMs = -1);
  // Anywhere on the screen.
  bool WaitForScreenText(std::string_view text, int timeoutMs = -1);
  bool WaitForCell(int col, int row, const std::function<bool(const Cell&)>& pred, int timeoutMs = -1);
  // Until the program has written nothing for quietMs (bounded by timeoutMs).
  bool WaitForQuiet(int quietMs = 100, int timeoutMs = -1);
  // Waits for the program to end, pumping its output; then its exit code
  // (exit status, or 128 + signal number), or nullopt on timeout.
  std::optional<int> WaitForExit(int timeoutMs = -1);
  bool Running();
  // Exit code once ended (WaitForExit or Running saw it), else nullopt.
  std::optional<int> ExitCode() const { return exitCode_; }
  // The signal that ended the program, 0 if it exited or runs.
  int TermSignal() const { return termSignal_; }
  pid_t pid() const { return pid_; }
  // Sends a signal to the program (not its group).
  void Signal(int sig);
  // Closes the terminal, as a dropped connection or a closed window does:
  // the program's session gets SIGHUP and its reads end. Output taken so far
  // stays readable; nothing more can be sent, and TerminalGivenBack no
  // longer looks at the line settings.
  void Hangup();

  // ---------------------------------------------------------------- resize
  // Pumps, resizes the emulator, then the pty (the kernel sends SIGWINCH).
  void Resize(int cols, int rows);

  // ---------------------------------------------------------------- output
  std::size_t BytesWritten() const { return raw_.size(); }
  std::size_t Mark() const { return raw_.size(); }
  std::size_t BytesSince(std::size_t mark) const { return raw_.size() - mark; }
  const std::string& RawOutput() const { return raw_; }
  std::string RawSince(std::size_t mark) const { return raw_.substr(mark); }
  // With PtyOptions::CountWrites: the program's write() calls to its
  // standard output so far, each as the bytes it wrote, in order (taken as
  // the output is pumped). Writes().size() at one point, then again after
  // a wait, counts the writes in between.
  const std::vector<std::string>& Writes() const { return writes_; }
  // Success when the program gave the terminal back: the alternate screen
  // left (if it was entered), cursor visible, mouse reporting off, and the
  // pty's line settings (canonical input, echo, signals, output processing)
  // as they were at the start. The failure message lists what is wrong.
  // Meant for after the program ended.
  bool TerminalGivenBack(std::string* whatIsWrong = nullptr) const;
  // The first sanitizer report in the output so far ("" when none).
  std::string SanitizerReport() const;

 private:
  struct Callbacks;  // libvterm's callbacks (pty_terminal.cpp)
  friend struct Callbacks;
  void FlushToChild();
  void Reap(bool block);
  void Drain();
  int Timeout(int timeoutMs) const { return timeoutMs < 0 ? options_.timeoutMs : timeoutMs; }

  PtyOptions options_;
  int cols_;
  int rows_;
  int master_ = -1;
  pid_t pid_ = -1;
  bool outputEnded_ = false;       // the master read EOF/EIO: no writer left
  std::optional<int> exitCode_;
  int termSignal_ = 0;
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  std::string raw_;                // everything the program wrote
  int reportFd_ = -1;              // the write counter's reports (read end)
  std::string reports_;            // report bytes not yet a whole record
  std::vector<std::string> writes_;
  void TakeReports();
  std::string toChild_;            // terminal replies waiting to be written
  bool altScreen_ = false;
  bool cursorVisible_ = true;
  int mouseMode_ = 0;
  int bells_ = 0;
  struct termios initialTermios_ {};
  long long lastOutputMs_ = 0;     // steady clock of the last byte read
};

}  // namespace e2e
