// The screen kit: the one way the setup program reaches the screen and the
// keyboard.
//
// The kit keeps what the PC kept in its text memory: an 80x25 array of cells
// (a code page 437 character and an attribute byte, background*16 +
// foreground) and a cursor (position and shape). Every operation works on
// that array; windows, frames and save slots are copies of cells. The
// terminal backend shows the array, writing only what changed, each time the
// program waits for a key (GetKey), shows progress (ShowProgress) or hands the
// terminal to a child program.
//
// Columns and rows count from 1. A failing call (slot out of range, slot never
// saved, an eleventh window) does nothing. Writes outside the screen are
// clipped.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/terminal/terminal.h"

// ------------------------------------------------------------------ geometry
constexpr int kScreenCols = 80;
constexpr int kScreenRows = 25;

// A cell as the terminal backend shows it, so that the array is handed over
// as it stands.
using ScreenCell = term::Cell;

// ------------------------------------------------------------------ key codes
// Ordinary keys give their character; extended keys scan code + 128.
enum KeyCode : std::uint8_t {
  kKeyBackspace = 8,
  kKeyTab = 9,
  kKeyEnter = 13,
  kKeyEsc = 27,
  kKeyShiftTab = 143,   // scan 15
  kKeyMouseUp = 128,
  kKeyMouseDown = 129,
  kKeyMouseLeft = 130,
  kKeyMouseRight = 131,
  kKeyMouseRightButton = 132,
  kKeyMouseLeftButton = 133,
  kKeyAltD = 160,       // scan 32
  kKeyF1 = 187,         // F1..F10: 187..196
  kKeyF3 = 189,
  kKeyHome = 199,
  kKeyUp = 200,
  kKeyPgUp = 201,
  kKeyLeft = 203,
  kKeyRight = 205,
  kKeyEnd = 207,
  kKeyDown = 208,
  kKeyPgDn = 209,
  kKeyIns = 210,
  kKeyDel = 211,
};

// ------------------------------------------------------------------ start-up
// Sets up the kit's tables (windows, slots, clock defaults, no idle
// procedure) and decides colour or monochrome. Does not touch the terminal:
// it is taken over at the first GetKey or flush, so start-up messages stay
// plain lines.
void InitScreenKit();
// True for a colour display, false for monochrome (no colours on the
// terminal, or NO_COLOR set).
bool ColourDisplay();
// The rows the program draws on, from row 1 (25 unless told): a terminal
// with that many rows shows the whole screen; a smaller one is asked to
// grow.
void SetRowsUsed(int rows);

// ------------------------------------------------------------------ drawing
// The 16 colours of the PC's text mode, for every fg and bg below (0-7 are
// also the background colours).
enum Colour : int {
  kBlack, kBlue, kGreen, kCyan, kRed, kMagenta, kBrown, kLightGrey,
  kDarkGrey, kLightBlue, kLightGreen, kLightCyan, kLightRed, kLightMagenta, kYellow, kWhite,
};
// The frame styles of DrawBox, FillBox and OpenWindow by name.
enum FrameStyle : int { kBlankFrame, kSingle, kDouble, kDoubleSides, kDoubleTopBottom };

std::uint8_t MakeAttr(int fg, int bg);
void FastWrite(int col, int row, std::uint8_t attr, std::string_view text);
// Frame styles: 0 blank, 1 single, 2 double, 3 double sides with single
// top/bottom, 4 single sides with double top/bottom, any other value: that
// character all round.
void DrawBox(int x1, int y1, int x2, int y2, int fg, int bg, int style);
void FillBox(int x1, int y1, int x2, int y2, int fg, int bg, int style);
// Spaces in fg/bg; x2 is extended to column 80.
void ClearArea(int x1, int y1, int x2, int y2, int fg, int bg);
// Styles: 0 blank, 1/4/6/8 single, 2/3/7/9 double, 5 and above 10 that char.
void DrawVLine(int col, int row1, int row2, int fg, int bg, int style);

// The whole screen in the current text colour.
void ClearScreen();

// Text at the cursor, in the current text colour; the cursor advances
// (wrapping at column 80, as DOS console output does).
void SetTextColour(int fg, int bg);
std::uint8_t TextAttr();
void WriteText(std::string_view text);

// ------------------------------------------------------------------ windows, slots
void OpenWindow(int x1, int y1, int x2, int y2, int fg, int bg, int style);
void CloseWindow();
void SaveScreen(int slot);     // 1..10
void RestoreScreen(int slot);
void DisposeScreen(int slot);

// ------------------------------------------------------------------ cursor
struct CursorInfo {
  int col = 1;
  int row = 1;
  int top = 6;     // scan lines; top 0 and bottom 0 hide the cursor
  int bottom = 7;
};
void PlaceCursor(int col, int row);
CursorInfo GetCursor();
void SetCursorShape(int top, int bottom);
void CursorOn();    // underline: 6-7 colour, 12-13 monochrome
void CursorHalf();  // half block: 4-7 colour, 8-13 monochrome
void CursorOff();

// ------------------------------------------------------------------ keyboard
// Waits for a key and returns its one-byte code, calling the idle procedure
// over and over while it waits.
std::uint8_t GetKey();
// True when a key is waiting (for discarding typed-ahead keys).
bool KeyWaiting();
using IdleProc = void (*)();
void SetIdleHook(IdleProc proc);  // nullptr: none
// The tone of a refused key.
void Beep();

// ------------------------------------------------------------------ clock
// Where ClockHook writes the time of day, and in which colours.
void SetClock(int col, int row, int fg, int bg);
void ClockHook();
// "9:05:07 a.m.", " 2:30:00 p.m.", "12:00:00 p.m.", "0:00:00 a.m."
std::string ClockText(int hour, int minute, int second);

// ------------------------------------------------------------------ text helpers
std::string RepeatChar(int n, char ch);               // n clamped to 0..80
std::string PadText(std::string_view text, int n, char fill);
int HotKeyPos(std::string_view text);                 // first capital A-Z, 0 if none
char HotKeyChar(std::string_view text);               // that character, 0 if none

// ------------------------------------------------------------------ terminal
// Shows the cell array on the terminal now (normally done by GetKey).
void FlushScreen();
// For a long operation that draws its progress: shows the cell array when
// at least 50 ms have passed since the last showing, counted from the first
// call after it; so an operation quicker than that shows nothing extra,
// and a slow one shows its progress every 50 ms.
void ShowProgress();
// Hands the terminal to a child program (the user's screen comes back) and
// takes it again afterwards, redrawing the screen exactly as it was.
void SuspendScreen();
void ResumeScreen();
// Gives the user's terminal back for good (idempotent; also registered as
// an exit procedure the first time the terminal is taken).
void ShutdownScreen();

// ------------------------------------------------------------------ inspection
// The cell array and cursor as they are now (tests, and the backend).
const ScreenCell& CellAt(int col, int row);
std::string RowText(int row);  // the 80 characters of a row
