// The screen kit's backend. The only code that talks to the terminal.
//
// Output is built by our own painter from the terminal's description
// (terminfo, through terminfo_probe.h): each frame - the cells that changed,
// the cursor, a bell, mouse reporting - goes into one buffer and reaches the
// terminal in one write(), so that a key's repaint is one packet over ssh
// and a terminal never shows half a frame. Glyphs are written as UTF-8 when
// the locale is UTF-8 (the terminal decodes what its locale says), as
// Latin-1 bytes in a Latin-1 locale, and otherwise through the terminal's
// line-drawing set or ASCII stand-ins: never as bytes the terminal would
// misread.
//
// Input: keys are read as raw bytes from standard input with poll() and
// turned into codes by the pure decoder (key_decoder.h). That keeps one table
// for every terminal and makes a lone Esc immediate (our own delay, ESCDELAY
// or 25 ms). Resizes are seen through our own SIGWINCH flag; poll() wakes up
// at least every 200 ms, so a resize that lands just before a wait is not
// missed.
#include "platform/terminal/terminal.h"

#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cctype>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/dos/errors.h"
#include "platform/dos/signals.h"
#include "platform/dos/cp437.h"
#include "platform/terminal/key_decoder.h"
#include "platform/terminal/terminfo_probe.h"

namespace term {
namespace {

// ANSI colour numbers (as setaf/setab take them) of the DOS colours 0-7
// (DOS: black, blue, green, cyan, red, magenta, brown, light grey); 8-15 are
// their bright versions.
constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

enum class ColourMode {
  kMono,     // normal / bold / underline / reverse
  kEight,    // 8 colours; bright foregrounds as bold, bright backgrounds dimmed
  kSixteen,  // all 16 foreground and background colours
};

// How a glyph outside ASCII reaches the terminal.
enum class GlyphMode {
  kUtf8,    // the locale (and so the terminal) is UTF-8
  kLatin1,  // an ISO-8859-1 locale: glyphs of Latin-1 as their byte
  kAscii,   // anything else: the line-drawing set, else ASCII stand-ins
};

constexpr int kMaxWaitMs = 200;  // poll() wakes up at least this often
constexpr char kMouseOn[] = "\x1b[?1000h\x1b[?1006h";  // button presses, SGR reports
constexpr char kMouseOff[] = "\x1b[?1006l\x1b[?1000l";

// Everything the backend holds, in one place.
struct Backend {
  bool monoWanted = false;        // the kit shows a monochrome display
  int rowsNeeded = kRows;         // rows that must be on the terminal (SetRowsNeeded)
  bool taken = false;             // the terminal was set up (TakeTerminal ran)
  bool active = false;            // screen mode on (taken, not suspended/shut down)
  bool written = false;           // screen codes of this screen mode have gone out
  bool exitProcSet = false;       // Shutdown registered as exit procedure
  GlyphMode glyphs = GlyphMode::kUtf8;
  bool mouse = false;             // the terminal reports mouse buttons
  ColourMode colour = ColourMode::kMono;
  terminfo::Capabilities caps;
  std::array<char, 128> lineDrawing{};  // VT100 line-drawing character -> the terminal's
  bool suspended = false;         // a child program has the terminal
  std::array<Cell, kCols * kRows> frame{};  // the cells last presented
  std::array<Cell, kCols * kRows> shown{};  // what the terminal shows now
  bool shownValid = false;        // false: the next paint redraws every cell
  Cursor cursor;                  // the cursor last presented
  int cursorShown = -1;           // 0 hidden, 1 normal, 2 block, -1 unknown
  // Where the terminal's cursor stands after the last frame (-1 unknown):
  // a frame that draws nothing and keeps the cursor where it is sends
  // nothing at all.
  int cursorRow = -1, cursorCol = -1;
  int lines = 0, cols = 0;        // terminal size
  bool tooSmall = false;          // the size message is shown instead
  std::string out;                // the frame being built; written at once
  std::array<std::string, 256> sgr;  // attribute byte -> its control string ("" not made yet)
  KeyDecoder keys;
  int escDelayMs = 25;
  struct termios screenModes {};  // the raw modes the screen runs in
  // The way back for a fatal signal, prepared while the terminal is taken:
  // the terminal's modes before, and the bytes that leave the alternate
  // screen, show the cursor, reset the attributes and stop mouse reports.
  struct termios shellModes {};
  bool haveShellModes = false;
  char restoreBytes[256] = {};
  std::size_t restoreLength = 0;
};
// The one terminal this process drives, and everything known about it.
Backend terminalState;

volatile std::sig_atomic_t resized = 0;

void OnWinch(int) { resized = 1; }

// Writes all of `n` bytes (async-signal-safe). False when the terminal is
// gone.
bool WriteAll(const char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(STDOUT_FILENO, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

// Gives the terminal back from inside a signal handler, which may have
// interrupted the painter or the memory allocator half-way: only write() and
// tcsetattr() on what TakeTerminal prepared. A CAN first cancels any escape
// sequence the interrupted output left open.
void RestoreFromSignal() {
  if (!terminalState.active) return;
  terminalState.active = false;
  if (terminalState.written) WriteAll(terminalState.restoreBytes, terminalState.restoreLength);
  if (terminalState.haveShellModes) tcsetattr(STDOUT_FILENO, TCSANOW, &terminalState.shellModes);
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

// The fatal signals are handled by the platform (signals.h), which runs
// RestoreFromSignal; the terminal adds its own flag for resizes.
void InstallSignalHandlers() {
  dos::InstallFatalSignalHandlers();
  struct sigaction sa {};
  sa.sa_handler = OnWinch;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // let poll() see EINTR
  sigaction(SIGWINCH, &sa, nullptr);
}

// A character set's name without case, dashes and underscores ("UTF8",
// "ISO88591").
std::string PlainCodeset(std::string_view name) {
  std::string plain;
  for (char c : name) {
    if (c == '-' || c == '_') continue;
    plain += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return plain;
}

// The character set the user's locale names (LC_ALL, else LC_CTYPE, else
// LANG): "en_GB.UTF-8" names UTF-8, "C" or nothing names none.
std::string CodesetOfLocaleName() {
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value == nullptr || *value == '\0') continue;
    std::string_view name(value);
    const std::size_t dot = name.find('.');
    if (dot == std::string_view::npos) return {};
    name.remove_prefix(dot + 1);
    return PlainCodeset(name.substr(0, name.find('@')));
  }
  return {};
}

// The terminal decodes bytes as its locale says, so the locale decides how
// glyphs are written. (Picking a UTF-8 locale of our own would make the
// program write UTF-8 to a terminal that does not read it.) A locale that
// is named but not installed here (as an ssh login from a desktop often
// brings) still tells what the terminal reads.
void ChooseGlyphs() {
  std::string codeset;
  if (std::setlocale(LC_CTYPE, "") != nullptr) {
    const char* set = nl_langinfo(CODESET);
    codeset = PlainCodeset(set != nullptr ? set : "");
  } else {
    codeset = CodesetOfLocaleName();
  }
  if (codeset == "UTF8") {
    terminalState.glyphs = GlyphMode::kUtf8;
  } else if (codeset == "ISO88591") {
    terminalState.glyphs = GlyphMode::kLatin1;
  } else {
    terminalState.glyphs = GlyphMode::kAscii;
  }
  terminalState.lineDrawing.fill('\0');
  if (terminalState.caps.lineDrawingOn.empty() || terminalState.caps.lineDrawingOff.empty()) return;
  const std::string& map = terminalState.caps.lineDrawingMap;
  for (std::size_t i = 0; i + 1 < map.size(); i += 2) {
    const auto from = static_cast<unsigned char>(map[i]);
    if (from < terminalState.lineDrawing.size()) terminalState.lineDrawing[from] = map[i + 1];
  }
}

int EscDelayFromEnvironment() {
  const char* text = std::getenv("ESCDELAY");
  if (text == nullptr || *text == '\0') return 25;
  char* end = nullptr;
  long ms = std::strtol(text, &end, 10);
  if (*end != '\0' || ms < 0 || ms > 10000) return 25;
  return static_cast<int>(ms);
}

// Adds a text to the bytes a fatal signal writes (dropped when it does not fit).
void AddRestoreBytes(const std::string& text) {
  if (terminalState.restoreLength + text.size() > sizeof terminalState.restoreBytes) return;
  std::memcpy(terminalState.restoreBytes + terminalState.restoreLength, text.data(), text.size());
  terminalState.restoreLength += text.size();
}

// The bytes that give the user's screen back: attributes off, cursor shown,
// the alternate screen left, mouse reports off. A terminal without an
// alternate screen (linux, vt100) still shows the program's screen: it is
// cleared, so that the shell's prompt does not land inside the title row.
std::string LeaveBytes() {
  const auto& caps = terminalState.caps;
  std::string bytes = caps.attrsOff + caps.cursorNormal + caps.leaveScreen;
  if (caps.leaveScreen.empty()) {
    if (!caps.clear.empty())
      bytes += caps.clear;
    else if (!caps.cursorTo.empty())
      bytes += terminfo::WithParameters(caps.cursorTo, std::max(terminalState.lines, 1) - 1, 0) + "\r\n";
  }
  if (terminalState.mouse) bytes += kMouseOff;
  return bytes;
}

void ChooseColours() {
  terminalState.colour = ColourMode::kMono;
  terminalState.sgr.fill({});
  if (terminalState.monoWanted || terminalState.caps.foreground.empty() || terminalState.caps.background.empty()) return;
  if (terminalState.caps.colours >= 16) {
    terminalState.colour = ColourMode::kSixteen;
  } else if (terminalState.caps.colours >= 8) {
    terminalState.colour = ColourMode::kEight;
  }
}

// The size of the terminal now (the description's as a fallback).
void ReadSize() {
  struct winsize ws {};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    terminalState.lines = ws.ws_row;
    terminalState.cols = ws.ws_col;
  } else {
    terminalState.lines = terminalState.caps.rowCount > 0 ? terminalState.caps.rowCount : 24;
    terminalState.cols = terminalState.caps.colCount > 0 ? terminalState.caps.colCount : 80;
  }
}

// The modes of screen work: every key as it is typed, without echo and
// without the line discipline's signals (Ctrl-C, Ctrl-\ and Ctrl-Z arrive as
// keys 3, 28 and 26), Enter as CR, no flow control. Output processing stays.
void MakeScreenModes() {
  terminalState.screenModes = terminalState.shellModes;
  terminalState.screenModes.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ECHONL | ISIG | IEXTEN));
  terminalState.screenModes.c_iflag &= static_cast<tcflag_t>(~(ICRNL | INLCR | IGNCR | IXON | ISTRIP | BRKINT));
  terminalState.screenModes.c_cc[VMIN] = 1;
  terminalState.screenModes.c_cc[VTIME] = 0;
}

// Screen mode on: raw modes, the alternate screen, mouse reports; the next
// paint redraws everything.
void EnterScreenMode() {
  if (terminalState.haveShellModes) tcsetattr(STDOUT_FILENO, TCSADRAIN, &terminalState.screenModes);
  terminalState.out += terminalState.caps.enterScreen;
  if (terminalState.mouse) terminalState.out += kMouseOn;
  terminalState.cursorShown = -1;
  terminalState.cursorRow = terminalState.cursorCol = -1;
  terminalState.shownValid = false;
  terminalState.active = true;
}

// Checks that this terminal can be driven, before anything is written to it.
void CheckTerminal(const char* type) {
  if (!::isatty(STDOUT_FILENO)) {
    // The line goes where the user sees it, not into the file that took
    // the output.
    const char* line = "The screen cannot be used: standard output is not a terminal.\n";
    if (::write(STDERR_FILENO, line, std::strlen(line)) < 0) {
      // nothing more to tell
    }
    dos::Stop(1);
  }
  const char* named = std::getenv("TERM");
  if (named == nullptr || *named == '\0') {
    dos::Stop(1, {"The screen cannot be used: TERM does not name a terminal type."});
  }
  if (!terminfo::LoadCapabilities(type, terminalState.caps)) {
    dos::Stop(1, {"The screen cannot be used: terminal type \"" + std::string(named) + "\" is not known."});
  }
  if (terminalState.caps.cursorTo.empty()) {
    dos::Stop(1, {"The screen cannot be used: terminal type \"" + std::string(named) +
                  "\" cannot place the cursor."});
  }
}

// The signals that end the program are held off while the terminal changes
// hands: a SIGTERM between the first screen codes and the terminal being
// marked as taken would leave it raw, because the restore would not know it
// had been taken.
void TakeTerminal() {
  dos::FatalSignalsHeld held;
  CheckTerminal(ProbeTerminal().type);
  ChooseGlyphs();
  ChooseColours();
  InstallSignalHandlers();
  terminalState.escDelayMs = EscDelayFromEnvironment();
  std::fflush(stdout);  // start-up messages before the alternate screen
  std::fflush(stderr);
  terminalState.haveShellModes = tcgetattr(STDOUT_FILENO, &terminalState.shellModes) == 0;
  MakeScreenModes();
  terminalState.mouse = terminalState.caps.mouseKeys;
  terminalState.restoreLength = 0;
  AddRestoreBytes("\x18");
  AddRestoreBytes(LeaveBytes());
  ReadSize();
  terminalState.taken = true;
  EnterScreenMode();
  if (!terminalState.exitProcSet) {
    terminalState.exitProcSet = true;
    dos::AddExitProc([] { Shutdown(); });
    dos::AddSignalExitProc(RestoreFromSignal);
    std::atexit([] { Shutdown(); });
  }
}

// The control string that sets a PC attribute byte, from attributes off.
std::string MakeSgr(std::uint8_t attr) {
  const int fg = attr & 0x0F;
  const int bg = (attr >> 4) & 0x0F;
  std::string s = terminalState.caps.attrsOff;
  if (terminalState.colour == ColourMode::kSixteen) {
    s += terminfo::WithParameters(terminalState.caps.foreground, kAnsiColour[fg & 7] + (fg & 8));
    s += terminfo::WithParameters(terminalState.caps.background, kAnsiColour[bg & 7] + (bg & 8));
    return s;
  }
  if (terminalState.colour == ColourMode::kEight) {
    if (fg & 8) s += terminalState.caps.bold;
    s += terminfo::WithParameters(terminalState.caps.foreground, kAnsiColour[fg & 7]);
    s += terminfo::WithParameters(terminalState.caps.background, kAnsiColour[bg & 7]);
    return s;
  }
  // Monochrome, as the PC's monochrome adapter showed its attributes.
  if (bg & 7) {
    s += terminalState.caps.reverse;
  } else if ((fg & 7) == 1) {
    s += terminalState.caps.underline;
  }
  if (fg & 8) s += terminalState.caps.bold;
  return s;
}

// The VT100 line-drawing character that stands for a glyph, and the ASCII
// character to use where the terminal has no line-drawing set.
struct LineGlyph {
  char vt100;
  char ascii;
};

LineGlyph LineDrawingFor(char32_t g) {
  switch (g) {
    case U'─': case U'═': return {'q', '-'};
    case U'│': case U'║': return {'x', '|'};
    case U'┌': case U'╔': case U'╓': case U'╒': return {'l', '+'};
    case U'┐': case U'╗': case U'╖': case U'╕': return {'k', '+'};
    case U'└': case U'╚': case U'╙': case U'╘': return {'m', '+'};
    case U'┘': case U'╝': case U'╜': case U'╛': return {'j', '+'};
    case U'├': case U'╠': case U'╟': case U'╞': return {'t', '+'};
    case U'┤': case U'╣': case U'╢': case U'╡': return {'u', '+'};
    case U'┬': case U'╦': case U'╥': case U'╤': return {'w', '+'};
    case U'┴': case U'╩': case U'╨': case U'╧': return {'v', '+'};
    case U'┼': case U'╬': case U'╫': case U'╪': return {'n', '+'};
    case U'░': case U'▒': case U'▓': return {'a', '#'};
    case U'█': case U'▄': case U'▀': case U'▌': case U'▐': case U'■': return {'0', '#'};
    case U'↑': case U'▲': return {'-', '^'};
    case U'↓': case U'▼': return {'.', 'v'};
    case U'→': case U'►': return {'+', '>'};
    case U'←': case U'◄': return {',', '<'};
    case U'·': case U'∙': case U'•': return {'~', '.'};
    case U'°': return {'f', 'o'};
    case U'±': return {'g', '+'};
    case U'≤': return {'y', '<'};
    case U'≥': return {'z', '>'};
    case U'π': return {'{', 'n'};
    case U'£': return {'}', 'L'};
    default: break;
  }
  if (g >= 0x2500 && g <= 0x257F) return {0, '+'};
  if (g >= 0x2580 && g <= 0x259F) return {0, '#'};
  return {0, '?'};
}

// The painter's idea of the terminal while a frame is built.
struct PaintState {
  int row = -1, col = -1;  // where the terminal's cursor is (-1 unknown)
  int attr = -1;           // the attribute byte in force (-1 unknown)
  bool lineDrawing = false;  // the line-drawing set is selected
};

void SetLineDrawing(PaintState& p, bool on) {
  if (p.lineDrawing == on) return;
  terminalState.out += on ? terminalState.caps.lineDrawingOn : terminalState.caps.lineDrawingOff;
  p.lineDrawing = on;
}

void MoveTo(PaintState& p, int row, int col) {
  if (p.row == row && p.col == col) return;
  terminalState.out += terminfo::WithParameters(terminalState.caps.cursorTo, row, col);
  p.row = row;
  p.col = col;
}

// Draws one cell (row and col from 0) into the frame.
void DrawCell(PaintState& p, int row, int col, const Cell& cell) {
  // A terminal that scrolls when its last cell is written keeps that cell
  // blank.
  if (row == terminalState.lines - 1 && col == terminalState.cols - 1 && terminalState.caps.autoMargin && !terminalState.caps.eatNewline) return;
  MoveTo(p, row, col);
  if (p.attr != cell.attr) {
    SetLineDrawing(p, false);  // attributes off may end the line-drawing set
    if (terminalState.colour == ColourMode::kSixteen && p.attr >= 0) {
      // Colours only, and nothing else set: just the colour that changed.
      const int fg = cell.attr & 0x0F, bg = cell.attr >> 4;
      if (fg != (p.attr & 0x0F)) terminalState.out += terminfo::WithParameters(terminalState.caps.foreground, kAnsiColour[fg & 7] + (fg & 8));
      if (bg != (p.attr >> 4)) terminalState.out += terminfo::WithParameters(terminalState.caps.background, kAnsiColour[bg & 7] + (bg & 8));
    } else {
      if (terminalState.sgr[cell.attr].empty()) terminalState.sgr[cell.attr] = MakeSgr(cell.attr);
      terminalState.out += terminalState.sgr[cell.attr];
    }
    p.attr = cell.attr;
  }
  char32_t glyph = Cp437ToUnicode(cell.ch);
  if (glyph == 0xA0) glyph = U' ';
  if (glyph < 0x7F) {
    SetLineDrawing(p, false);
    terminalState.out += static_cast<char>(glyph);
  } else if (terminalState.glyphs == GlyphMode::kUtf8) {
    AppendUtf8(terminalState.out, glyph);
  } else if (terminalState.glyphs == GlyphMode::kLatin1 && glyph >= 0xA0 && glyph <= 0xFF) {
    SetLineDrawing(p, false);
    terminalState.out += static_cast<char>(glyph);
  } else {
    const LineGlyph line = LineDrawingFor(glyph);
    const char mapped = line.vt100 != 0 ? terminalState.lineDrawing[static_cast<unsigned char>(line.vt100)] : '\0';
    if (mapped != '\0') {
      SetLineDrawing(p, true);
      terminalState.out += mapped;
    } else {
      SetLineDrawing(p, false);
      terminalState.out += line.ascii;
    }
  }
  if (++p.col >= terminalState.cols) p.row = p.col = -1;  // the wrap is the terminal's business
}

void ShowCursor(PaintState& p) {
  int want = 1;
  if (terminalState.cursor.shape == CursorShape::kHidden) want = 0;
  if (terminalState.cursor.shape == CursorShape::kBlock && !terminalState.caps.cursorBlock.empty()) want = 2;
  if (want != 0) {
    MoveTo(p, terminalState.cursor.row - 1, terminalState.cursor.col - 1);
  }
  if (want != terminalState.cursorShown) {
    terminalState.out += want == 0 ? terminalState.caps.cursorHidden : want == 2 ? terminalState.caps.cursorBlock : terminalState.caps.cursorNormal;
    terminalState.cursorShown = want;
  }
}

// Starts a frame on a cleared screen.
void ClearFrame(PaintState& p) {
  SetLineDrawing(p, false);
  terminalState.out += terminalState.caps.attrsOff;
  if (!terminalState.caps.clear.empty()) {
    terminalState.out += terminalState.caps.clear;
    p.row = p.col = 0;
  }
  p.attr = -1;
}

void ShowTooSmall(PaintState& p) {
  if (terminalState.cursorShown != 0) {
    terminalState.out += terminalState.caps.cursorHidden;
    terminalState.cursorShown = 0;
  }
  ClearFrame(p);
  MoveTo(p, 0, 0);
  // The lines wrap on a very narrow terminal.
  terminalState.out += "Terminal too small: kfasetup needs " + std::to_string(kCols) + "x" + std::to_string(terminalState.rowsNeeded) +
           ", this one is " + std::to_string(terminalState.cols) + "x" + std::to_string(terminalState.lines) + ".";
  p.row = p.col = -1;
  if (terminalState.lines >= 2) {
    MoveTo(p, 1, 0);
    terminalState.out += "Make the window larger, or press Esc to leave.";
    p.row = p.col = -1;
  }
}

// Brings the terminal size up to date after a SIGWINCH (or, with `force`,
// always: after a child program). Any change of state makes the next paint
// redraw every cell.
void CheckSize(bool force) {
  if (!resized && !force) return;
  resized = 0;
  ReadSize();
  terminalState.shownValid = false;
}

// Writes out the frame built so far, in one write().
void WriteFrame() {
  if (terminalState.out.empty()) return;
  if (terminalState.written) {
    WriteAll(terminalState.out.data(), terminalState.out.size());  // a terminal gone shows up at the next read
  } else {
    // The first screen codes of a screen mode go out whole before a fatal
    // signal may give the screen back: else the way back could come first,
    // leaving an alternate screen that was never entered.
    dos::FatalSignalsHeld held;
    terminalState.written = true;
    WriteAll(terminalState.out.data(), terminalState.out.size());
  }
  terminalState.out.clear();
}

// Shows terminalState.frame: only the cells that differ from what the terminal shows,
// or all of them after a resize, a child program or the size message.
void Paint() {
  PaintState p;
  // A screen drawn whole starts from a cursor position not known; else the
  // cursor is where the last frame left it.
  if (terminalState.shownValid && !terminalState.tooSmall) {
    p.row = terminalState.cursorRow;
    p.col = terminalState.cursorCol;
  }
  const bool small = terminalState.lines < terminalState.rowsNeeded || terminalState.cols < kCols;
  if (small) {
    if (!terminalState.tooSmall || !terminalState.shownValid) ShowTooSmall(p);
    terminalState.tooSmall = true;
    terminalState.shownValid = true;
  } else {
    const int rows = std::min(kRows, terminalState.lines);
    if (terminalState.tooSmall || !terminalState.shownValid) {
      ClearFrame(p);  // a larger terminal: blank outside the 80x25 area
      terminalState.tooSmall = false;
      for (int i = 0; i < kCols * rows; ++i) DrawCell(p, i / kCols, i % kCols, terminalState.frame[i]);
    } else {
      for (int i = 0; i < kCols * rows; ++i) {
        if (!(terminalState.frame[i] == terminalState.shown[i])) DrawCell(p, i / kCols, i % kCols, terminalState.frame[i]);
      }
    }
    SetLineDrawing(p, false);
    terminalState.shown = terminalState.frame;
    terminalState.shownValid = true;
    ShowCursor(p);
  }
  terminalState.cursorRow = p.row;
  terminalState.cursorCol = p.col;
  WriteFrame();
}

// Esc or Ctrl-C typed while the size message is shown: the program ends, as
// Esc ends it from the main menu (exit code 0, the terminal given back).
// Every other key is dropped: nothing to act on is shown.
void TakeKeysWhileTooSmall() {
  if (!terminalState.tooSmall) return;
  std::uint8_t code;
  while (TakeKey(terminalState.keys, code)) {
    if (code == 27 || code == 3) dos::Stop(0);
  }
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
    FeedKeyBytes(terminalState.keys, std::string_view(buf, static_cast<std::size_t>(n)));
    return true;
  }
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  // End of input or a hung-up terminal: no key will ever come.
  dos::Stop(1, {"No key to read: standard input has ended."});
}

// Out of screen mode: the terminal as the user had it.
void LeaveScreenMode() {
  if (terminalState.written) {
    terminalState.out += LeaveBytes();
    WriteFrame();
  }
  terminalState.out.clear();  // a screen never shown is not left either
  terminalState.written = false;
  terminalState.cursorShown = -1;
  terminalState.cursorRow = terminalState.cursorCol = -1;
  if (terminalState.haveShellModes) tcsetattr(STDOUT_FILENO, TCSADRAIN, &terminalState.shellModes);
  terminalState.active = false;
}

}  // namespace

bool TerminalHasColour() {
  const char* noColour = std::getenv("NO_COLOR");
  if (noColour != nullptr && *noColour != '\0') return false;
  return ProbeTerminal().colours >= 8;
}

void SetMonochrome(bool mono) { terminalState.monoWanted = mono; }

void SetRowsNeeded(int rows) { terminalState.rowsNeeded = std::clamp(rows, 1, kRows); }

void Present(const Cell* cells, const Cursor& cursor) {
  if (!terminalState.taken) {
    TakeTerminal();
  } else if (!terminalState.active) {  // back from a child program or after Shutdown
    terminalState.suspended = false;
    EnterScreenMode();
    CheckSize(true);
  }
  std::copy(cells, cells + kCols * kRows, terminalState.frame.begin());
  terminalState.cursor = cursor;
  terminalState.cursor.col = std::clamp(terminalState.cursor.col, 1, kCols);
  terminalState.cursor.row = std::clamp(terminalState.cursor.row, 1, kRows);
  CheckSize(false);
  Paint();
}

int ReadKey(int timeoutMs) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
  for (;;) {
    if (terminalState.active) {
      CheckSize(false);
      if (!terminalState.shownValid) Paint();
    }
    TakeKeysWhileTooSmall();
    std::uint8_t code;
    if (TakeKey(terminalState.keys, code)) return code;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    const bool partial = !terminalState.keys.pending.empty();
    if (!partial && left.count() <= 0) return -1;
    int wait = partial ? terminalState.escDelayMs : static_cast<int>(left.count());
    wait = std::min(wait, kMaxWaitMs);
    if (!ReadInput(wait) && partial) ExpireKeyBytes(terminalState.keys);
  }
}

bool KeyWaiting() {
  if (!terminalState.active) return false;
  while (ReadInput(0)) {
  }
  // The start of a sequence, or a lone Esc typed ahead: settle which.
  if (terminalState.keys.keys.empty() && !terminalState.keys.pending.empty() && !ReadInput(terminalState.escDelayMs)) {
    ExpireKeyBytes(terminalState.keys);
  }
  TakeKeysWhileTooSmall();
  return !terminalState.keys.keys.empty();
}

void Suspend() {
  if (!terminalState.active) return;
  LeaveScreenMode();
  terminalState.suspended = true;
}

void Resume() {
  // The next Present takes screen mode back and redraws every cell.
  if (terminalState.suspended) terminalState.shownValid = false;
}

void Shutdown() {
  if (!terminalState.active) return;  // never taken, already given back, or a child has it
  LeaveScreenMode();
}

void Bell() {
  if (terminalState.active) {
    // With the next frame, which GetKey writes before it waits.
    terminalState.out += terminalState.caps.bellSound.empty() ? std::string("\a") : terminalState.caps.bellSound;
  } else {
    WriteAll("\a", 1);
  }
}

bool Active() { return terminalState.active; }

}  // namespace term
