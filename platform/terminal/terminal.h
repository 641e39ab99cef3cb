// The terminal backend of the screen kit: shows an 80x25 array of PC text
// cells on the user's terminal, with the control strings its terminfo
// description gives (written by the backend itself, one write per frame),
// and reads and decodes keys from it.
//
// Guarantees:
//  - The terminal is taken over only by the first Present, so that whatever
//    the program wrote before stays plain lines; it uses the alternate screen
//    so that leaving gives the user's screen back.
//  - Once taken, the terminal is given back on every way out: Shutdown runs
//    as an exit procedure (dos::AddExitProc) and at exit(), and a fatal
//    signal restores it before the process dies of that signal, with only
//    write() and tcsetattr() on bytes and modes prepared when the terminal
//    was taken (dos::AddSignalExitProc in platform/dos/signals.h), because
//    the signal may have interrupted the frame being built or the memory
//    allocator.
//  - Present writes only the cells that changed since the last one, and
//    writes each frame in one write().
//  - A terminal with fewer than 80 columns or fewer rows than needed
//    (SetRowsNeeded, 25 unless told) shows a message with the size needed
//    and waits to grow: Esc or Ctrl-C typed meanwhile ends the program
//    (dos::Stop, exit code 0), other keys are dropped. A terminal with the
//    rows needed but fewer than 25 shows rows 1 to its last; a larger one
//    shows the cells at its top left; a resize redraws everything.
//  - Standard output that is not a terminal, or a terminal type that cannot
//    place the cursor (TERM=dumb), ends the program with one line and exit
//    code 1 at the first Present, before any screen code is written.
//  - Glyphs are written as the locale's terminal reads them: UTF-8 in a
//    UTF-8 locale, Latin-1 bytes in a Latin-1 locale, else the terminal's
//    line-drawing set or ASCII stand-ins.
#pragma once

#include <cstdint>

namespace term {

constexpr int kCols = 80;
constexpr int kRows = 25;

// A PC text cell: code page 437 character and attribute (background * 16 +
// foreground, DOS colour numbers).
struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t attr = 7;
};
inline bool operator==(const Cell& a, const Cell& b) { return a.ch == b.ch && a.attr == b.attr; }

enum class CursorShape { kHidden, kUnderline, kBlock };

struct Cursor {
  int col = 1;  // 1..80
  int row = 1;  // 1..25
  CursorShape shape = CursorShape::kUnderline;
};

// Whether the terminal can show colours, decided without taking it: false
// when NO_COLOR is set (non-empty) or the terminal type has no colours or is
// unknown.
bool TerminalHasColour();
// Shows attributes as normal, bold, underline and reverse instead of colours.
void SetMonochrome(bool mono);
// How many rows (from row 1) the program can draw on; a terminal needs at
// least that many (1..25).
void SetRowsNeeded(int rows);

// Shows kCols * kRows cells (row by row) and the cursor; takes the terminal
// at the first call. Ends the program (dos::Stop, exit code 1) when the
// output is not a terminal or the terminal type cannot be used.
void Present(const Cell* cells, const Cursor& cursor);

// Waits at most `timeoutMs` for a key and returns its code (see
// key_decoder.h), or -1 when none came. A resize meanwhile redraws the
// screen. When the keyboard input has ended (the terminal is gone) the
// program ends (dos::Stop, exit code 1).
int ReadKey(int timeoutMs);
// True when a complete key has been typed and not read yet.
bool KeyWaiting();

// Leaves screen mode for a child program, and comes back: the next Present
// redraws every cell; what was typed just after the child ended is kept.
void Suspend();
void Resume();

// Gives the terminal back to the user (idempotent).
void Shutdown();

// The terminal bell.
void Bell();

// True while the terminal is taken (and not suspended or shut down).
bool Active();

}  // namespace term
