// The screen kit's backend on ncursesw. The only file that includes curses.
//
// Output goes through curses (stdscr, wide cells, colour pairs). Input does
// not: keys are read as raw bytes from standard input with poll() and turned
// into codes by the pure decoder (key_decoder.h). That keeps one table for
// every terminal, makes a lone Esc immediate (our own delay, ESCDELAY or
// 25 ms), and needs no keypad mode (which curses re-arms lazily after a child
// program, so that an arrow typed at once arrived as raw ESC [ A). Resizes
// are seen through our own SIGWINCH flag; poll() wakes up at least every
// 200 ms, so a resize that lands just before a wait is not missed.
#include "platform/terminal/terminal.h"

#include <curses.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/dos/errors.h"
#include "platform/terminal/cp437.h"
#include "platform/terminal/key_decoder.h"
#include "platform/terminal/terminfo_probe.h"

namespace term {
namespace {

// Curses colour numbers of the DOS colours 0-7 (DOS: black, blue, green,
// cyan, red, magenta, brown, light grey); 8-15 are their bright versions.
constexpr short kCursesColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN, COLOR_CYAN,
                                    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

enum class ColourMode {
  kMono,     // normal / bold / underline / reverse
  kEight,    // 8 colours; bright foregrounds as bold, bright backgrounds dimmed
  kSixteen,  // all 16 foreground and background colours
};

constexpr int kMaxWaitMs = 200;  // poll() wakes up at least this often
constexpr char kMouseOn[] = "\x1b[?1000h\x1b[?1006h";  // button presses, SGR reports
constexpr char kMouseOff[] = "\x1b[?1006l\x1b[?1000l";

// Everything the backend holds, in one place.
struct Backend {
  bool monoWanted = false;        // the kit shows a monochrome display
  SCREEN* screen = nullptr;       // curses' screen, once taken
  bool active = false;            // curses mode on (taken, not suspended/shut down)
  bool exitProcSet = false;       // Shutdown registered as exit procedure
  bool utf8 = true;               // a UTF-8 locale is in force
  bool mouse = false;             // the terminal reports mouse buttons
  ColourMode colour = ColourMode::kMono;
  std::bitset<256> pairReady;     // colour pairs initialised
  bool suspended = false;         // a child program has the terminal
  bool mouseOn = false;           // mouse reporting switched on
  std::array<Cell, kCols * kRows> frame{};  // the cells last presented
  std::array<Cell, kCols * kRows> shown{};  // what the terminal shows now
  bool shownValid = false;        // false: the next paint redraws every cell
  Cursor cursor;                  // the cursor last presented
  int cursorShown = -1;           // curs_set value in force, -1 unknown
  int lines = 0, cols = 0;        // terminal size curses works with
  bool tooSmall = false;          // the size message is shown instead
  KeyDecoder keys;
  int escDelayMs = 25;
  // The way back for a fatal signal, prepared while the terminal is taken:
  // the terminal's modes before, and the bytes that leave the alternate
  // screen, show the cursor, reset the attributes and stop mouse reports.
  struct termios shellModes {};
  bool haveShellModes = false;
  char restoreBytes[256] = {};
  std::size_t restoreLength = 0;
};
Backend b;

volatile std::sig_atomic_t resized = 0;

void OnWinch(int) { resized = 1; }

// Gives the terminal back from inside a signal handler, which may have
// interrupted curses or the memory allocator half-way: only write() and
// tcsetattr() on what TakeTerminal prepared. A CAN first cancels any escape
// sequence the interrupted output left open.
void RestoreFromSignal() {
  if (!b.active) return;
  b.active = false;
  const char* p = b.restoreBytes;
  std::size_t left = b.restoreLength;
  while (left > 0) {
    const ssize_t n = ::write(STDOUT_FILENO, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  if (b.haveShellModes) tcsetattr(STDOUT_FILENO, TCSANOW, &b.shellModes);
}

// A fatal signal when nothing else handles it: give the terminal (and
// whatever else registered a safe way out) back, then die of the signal.
void OnFatalSignal(int sig) {
  dos::RunSignalExitProcs();
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

void WriteRaw(const char* text) {
  std::size_t left = std::strlen(text);
  while (left > 0) {
    ssize_t n = ::write(STDOUT_FILENO, text, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the terminal is gone: nothing to give back
    text += n;
    left -= static_cast<std::size_t>(n);
  }
}

// The terminal type to use and its colour count, from one look at the
// descriptions: the one in TERM (type nullptr) when its description is
// installed. A type set but unknown here (a newer terminal emulator whose
// description this machine lacks) is taken as xterm-256color, which nearly
// every terminal emulator understands; without TERM there is no terminal
// (colours -1).
struct TerminalProbe {
  const char* type = nullptr;
  int colours = -1;
};

TerminalProbe ProbeTerminal() {
  constexpr const char* kFallback = "xterm-256color";
  const char* named = std::getenv("TERM");
  if (named == nullptr || *named == '\0') return {};
  if (const int colours = terminfo::ProbeTerminalColours(nullptr); colours >= 0) return {nullptr, colours};
  if (const int colours = terminfo::ProbeTerminalColours(kFallback); colours >= 0) return {kFallback, colours};
  return {};
}

// Installs our handlers before curses starts, so that curses keeps its own
// off SIGINT, SIGTERM and SIGWINCH. Handlers someone else installed (the
// program's run-time already restores the terminal through its exit
// procedures) stay as they are.
void InstallSignalHandlers() {
  for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGSEGV, SIGABRT, SIGBUS, SIGFPE}) {
    struct sigaction old {};
    if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) continue;
    struct sigaction sa {};
    sa.sa_handler = OnFatalSignal;
    sigfillset(&sa.sa_mask);  // a second signal waits until this one is done
    sa.sa_flags = SA_RESETHAND;
    sigaction(sig, &sa, nullptr);
  }
  struct sigaction sa {};
  sa.sa_handler = OnWinch;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // let poll() see EINTR
  sigaction(SIGWINCH, &sa, nullptr);
}

// Box and shade glyphs need a UTF-8 locale; keep the user's when it is one.
void ChooseLocale() {
  std::setlocale(LC_CTYPE, "");
  const char* set = nl_langinfo(CODESET);
  if (set != nullptr && std::strcmp(set, "UTF-8") == 0) return;
  for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
    if (std::setlocale(LC_CTYPE, name) != nullptr) return;
  }
  b.utf8 = false;
}

int EscDelayFromEnvironment() {
  const char* text = std::getenv("ESCDELAY");
  if (text == nullptr || *text == '\0') return 25;
  char* end = nullptr;
  long ms = std::strtol(text, &end, 10);
  if (*end != '\0' || ms < 0 || ms > 10000) return 25;
  return static_cast<int>(ms);
}

bool HasString(const char* capability) {
  const char* s = tigetstr(const_cast<char*>(capability));
  return s != nullptr && s != reinterpret_cast<const char*>(-1) && *s != '\0';
}

// Adds a text to the bytes a fatal signal writes (dropped when it does not fit).
void AddRestoreBytes(const char* text) {
  const std::size_t n = std::strlen(text);
  if (b.restoreLength + n > sizeof b.restoreBytes) return;
  std::memcpy(b.restoreBytes + b.restoreLength, text, n);
  b.restoreLength += n;
}

void PrepareRestoreFromSignal() {
  b.restoreLength = 0;
  AddRestoreBytes("\x18");
  for (const char* capability : {"sgr0", "cnorm", "rmcup"}) {
    if (HasString(capability)) AddRestoreBytes(tigetstr(const_cast<char*>(capability)));
  }
  if (b.mouse) AddRestoreBytes(kMouseOff);
}

void ChooseColours() {
  b.colour = ColourMode::kMono;
  if (b.monoWanted || !has_colors() || start_color() != OK) return;
  // Pair 0 is light grey on black, the PC's normal attribute 7.
  assume_default_colors(COLOR_WHITE, COLOR_BLACK);
  if (COLORS >= 16 && COLOR_PAIRS >= 256) {
    b.colour = ColourMode::kSixteen;
  } else if (COLORS >= 8 && COLOR_PAIRS >= 2) {
    b.colour = ColourMode::kEight;
  }
  b.pairReady.reset();
  b.pairReady.set(0);
}

// Holds off the signals that end the program while the terminal changes
// hands: a SIGTERM between newterm() and the terminal being marked as taken
// would leave it raw, because the restore would not know it had been taken.
// A signal that came meanwhile is delivered when the guard goes.
class FatalSignalsHeld {
 public:
  FatalSignalsHeld() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) sigaddset(&set, sig);
    sigprocmask(SIG_BLOCK, &set, &old_);
  }
  ~FatalSignalsHeld() { sigprocmask(SIG_SETMASK, &old_, nullptr); }
  FatalSignalsHeld(const FatalSignalsHeld&) = delete;
  FatalSignalsHeld& operator=(const FatalSignalsHeld&) = delete;

 private:
  sigset_t old_;
};

void TakeTerminal() {
  FatalSignalsHeld held;
  const char* type = ProbeTerminal().type;
  ChooseLocale();
  InstallSignalHandlers();
  b.escDelayMs = EscDelayFromEnvironment();
  std::fflush(stdout);  // start-up messages before the alternate screen
  std::fflush(stderr);
  b.haveShellModes = tcgetattr(STDOUT_FILENO, &b.shellModes) == 0;
  b.screen = newterm(type, stdout, stdin);
  if (b.screen == nullptr) {
    const char* named = std::getenv("TERM");
    if (named == nullptr || *named == '\0') {
      dos::Stop(1, {"The screen cannot be used: TERM does not name a terminal type."});
    }
    dos::Stop(1, {"The screen cannot be used: terminal type \"" + std::string(named) +
                  "\" is not known."});
  }
  set_term(b.screen);
  raw();          // Ctrl-C, Ctrl-\ and Ctrl-Z arrive as keys 3, 28 and 26
  noecho();
  nonl();         // Enter arrives as CR; output newlines are not translated
  keypad(stdscr, FALSE);  // the decoder reads the escape sequences itself
  intrflush(stdscr, FALSE);
  ChooseColours();
  b.mouse = HasString("kmous");
  PrepareRestoreFromSignal();
  b.lines = LINES;
  b.cols = COLS;
  b.cursorShown = -1;
  b.shownValid = false;
  b.active = true;
  if (!b.exitProcSet) {
    b.exitProcSet = true;
    dos::AddExitProc([] { Shutdown(); });
    dos::AddSignalExitProc(RestoreFromSignal);
    std::atexit([] { Shutdown(); });
  }
}

// Curses attributes and pair of a PC attribute byte.
void AttrFor(std::uint8_t attr, attr_t& attrs, int& pair) {
  const int fg = attr & 0x0F;
  const int bg = (attr >> 4) & 0x0F;
  attrs = A_NORMAL;
  pair = 0;
  if (b.colour == ColourMode::kSixteen) {
    pair = attr ^ 0x07;  // attribute 7 is pair 0
    if (!b.pairReady.test(pair)) {
      init_extended_pair(pair, kCursesColour[fg & 7] + (fg & 8), kCursesColour[bg & 7] + (bg & 8));
      b.pairReady.set(pair);
    }
    return;
  }
  if (b.colour == ColourMode::kEight) {
    const int reduced = ((bg & 7) << 3 | (fg & 7)) ^ 0x07;
    if (fg & 8) attrs |= A_BOLD;
    if (reduced < COLOR_PAIRS) {
      pair = reduced;
      if (!b.pairReady.test(pair)) {
        init_extended_pair(pair, kCursesColour[fg & 7], kCursesColour[bg & 7]);
        b.pairReady.set(pair);
      }
      return;
    }
    attrs = A_NORMAL;  // no pair left: fall through to monochrome
  }
  // Monochrome, as the PC's monochrome adapter showed its attributes.
  if (bg & 7) {
    attrs |= A_REVERSE;
  } else if ((fg & 7) == 1) {
    attrs |= A_UNDERLINE;
  }
  if (fg & 8) attrs |= A_BOLD;
}

// Stand-ins for the glyphs when no UTF-8 locale exists at all.
wchar_t AsciiFallback(char32_t glyph) {
  if (glyph < 0x7F) return static_cast<wchar_t>(glyph);
  if (glyph == U'─' || glyph == U'═') return glyph == U'─' ? L'-' : L'=';
  if (glyph == U'│' || glyph == U'║') return L'|';
  if (glyph >= 0x2500 && glyph <= 0x257F) return L'+';
  if (glyph >= 0x2580 && glyph <= 0x259F) return L'#';
  if (glyph == 0xA0) return L' ';
  return L'?';
}

void DrawCell(int row, int col, const Cell& cell) {
  char32_t glyph = Cp437ToUnicode(cell.ch);
  if (glyph == 0xA0) glyph = U' ';
  wchar_t text[2] = {b.utf8 ? static_cast<wchar_t>(glyph) : AsciiFallback(glyph), L'\0'};
  attr_t attrs;
  int pair;
  AttrFor(cell.attr, attrs, pair);
  cchar_t cc;
  setcchar(&cc, text, attrs, 0, &pair);
  // The bottom right cell of an exactly 80x25 terminal reports ERR (the
  // cursor cannot move on), but the cell is stored and shown.
  mvwadd_wch(stdscr, row, col, &cc);
}

void ShowCursor() {
  int want = 1;
  if (b.cursor.shape == CursorShape::kHidden) want = 0;
  if (b.cursor.shape == CursorShape::kBlock) want = 2;
  if (want != b.cursorShown) {
    if (curs_set(want) == ERR && want == 2) curs_set(1);
    b.cursorShown = want;
  }
  leaveok(stdscr, want == 0 ? TRUE : FALSE);
  if (want != 0) wmove(stdscr, b.cursor.row - 1, b.cursor.col - 1);
}

void ShowTooSmall() {
  werase(stdscr);
  const std::string text = "Terminal too small: kfasetup needs 80x25, this one is " +
                           std::to_string(b.cols) + "x" + std::to_string(b.lines);
  mvwaddstr(stdscr, 0, 0, text.c_str());  // wraps on a very narrow terminal
  leaveok(stdscr, TRUE);
  curs_set(0);
  b.cursorShown = 0;
}

// Brings curses' idea of the terminal size up to date after a SIGWINCH (or,
// with `force`, always: after a child program). Any change of state makes
// the next paint redraw every cell.
void CheckSize(bool force) {
  if (!resized && !force) return;
  resized = 0;
  struct winsize ws {};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0 &&
      (ws.ws_row != LINES || ws.ws_col != COLS)) {
    resize_term(ws.ws_row, ws.ws_col);
  }
  b.lines = LINES;
  b.cols = COLS;
  b.shownValid = false;
}

// Shows b.frame: only the cells that differ from what the terminal shows,
// or all of them after a resize, a child program or the size message.
void Paint() {
  const bool small = b.lines < kRows || b.cols < kCols;
  if (small) {
    if (!b.tooSmall || !b.shownValid) ShowTooSmall();
    b.tooSmall = true;
    b.shownValid = true;
  } else {
    if (b.tooSmall || !b.shownValid) {
      werase(stdscr);  // a larger terminal: blank outside the 80x25 area
      clearok(curscr, TRUE);
      b.tooSmall = false;
      for (int i = 0; i < kCols * kRows; ++i) DrawCell(i / kCols, i % kCols, b.frame[i]);
    } else {
      for (int i = 0; i < kCols * kRows; ++i) {
        if (!(b.frame[i] == b.shown[i])) DrawCell(i / kCols, i % kCols, b.frame[i]);
      }
    }
    b.shown = b.frame;
    b.shownValid = true;
    ShowCursor();
  }
  // Mouse reporting is a mode of the whole terminal (not of one screen), so
  // it may go ahead of what curses still holds; switched on before the
  // first picture, it is on by the time anyone sees the screen.
  if (b.mouse && !b.mouseOn) {
    b.mouseOn = true;  // first, so that a signal during the write still switches it off
    WriteRaw(kMouseOn);
  }
  wnoutrefresh(stdscr);
  doupdate();
}

// Reads what standard input holds (waiting at most `waitMs`) into the
// decoder. False when nothing came within the wait.
bool ReadInput(int waitMs) {
  struct pollfd p {};
  p.fd = STDIN_FILENO;
  p.events = POLLIN;
  const int r = ::poll(&p, 1, waitMs);
  if (r == 0) return false;
  if (r < 0) return errno == EINTR;  // a signal (a resize): look again
  char buf[256];
  const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
  if (n > 0) {
    FeedKeyBytes(b.keys, std::string_view(buf, static_cast<std::size_t>(n)));
    return true;
  }
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  // End of input or a hung-up terminal: no key will ever come.
  dos::Stop(1, {"No key to read: standard input has ended."});
}

// Out of curses mode, with mouse reporting off: the terminal as the user
// had it.
void LeaveCursesMode() {
  endwin();
  if (b.mouseOn) WriteRaw(kMouseOff);
  b.mouseOn = false;
  b.active = false;
}

}  // namespace

bool TerminalHasColour() {
  const char* noColour = std::getenv("NO_COLOR");
  if (noColour != nullptr && *noColour != '\0') return false;
  return ProbeTerminal().colours >= 8;
}

void SetMonochrome(bool mono) { b.monoWanted = mono; }

void Present(const Cell* cells, const Cursor& cursor) {
  if (b.screen == nullptr) {
    TakeTerminal();
  } else if (!b.active) {  // back from a child program or after Shutdown
    b.active = true;
    b.suspended = false;
    b.cursorShown = -1;
    b.mouseOn = false;
    CheckSize(true);
  }
  std::copy(cells, cells + kCols * kRows, b.frame.begin());
  b.cursor = cursor;
  b.cursor.col = std::clamp(b.cursor.col, 1, kCols);
  b.cursor.row = std::clamp(b.cursor.row, 1, kRows);
  CheckSize(false);
  Paint();
}

int ReadKey(int timeoutMs) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
  for (;;) {
    if (b.active) {
      CheckSize(false);
      if (!b.shownValid) Paint();
    }
    std::uint8_t code;
    if (TakeKey(b.keys, code)) {
      if (b.tooSmall) continue;  // nothing to act on is shown
      return code;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    const bool partial = !b.keys.pending.empty();
    if (!partial && left.count() <= 0) return -1;
    int wait = partial ? b.escDelayMs : static_cast<int>(left.count());
    wait = std::min(wait, kMaxWaitMs);
    if (!ReadInput(wait) && partial) ExpireKeyBytes(b.keys);
  }
}

bool KeyWaiting() {
  if (!b.active) return false;
  while (ReadInput(0)) {
  }
  // The start of a sequence, or a lone Esc typed ahead: settle which.
  if (b.keys.keys.empty() && !b.keys.pending.empty() && !ReadInput(b.escDelayMs)) {
    ExpireKeyBytes(b.keys);
  }
  if (b.tooSmall) b.keys.keys.clear();  // ReadKey would drop them too
  return !b.keys.keys.empty();
}

void Suspend() {
  if (!b.active) return;
  LeaveCursesMode();
  b.suspended = true;
}

void Resume() {
  // The next Present takes curses mode back and redraws every cell.
  if (b.suspended) b.shownValid = false;
}

void Shutdown() {
  if (!b.active) return;  // never taken, already given back, or a child has it
  LeaveCursesMode();
}

void Bell() {
  if (b.active) {
    beep();
  } else {
    WriteRaw("\a");
  }
}

bool Active() { return b.active; }

}  // namespace term
