// The screen kit: the 80x25 cell array and everything drawn on it, the
// window stack, the save slots, the cursor, the clock, the text helpers and
// GetKey. The terminal backend (platform/terminal) shows the array.
#include "setup/screen_kit.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <ctime>
#include <optional>
#include <vector>

#include "platform/dos/ascii.h"
#include "platform/terminal/terminal.h"

namespace {

constexpr int kMaxWindows = 10;
constexpr int kSlotCount = 10;
// GetKey polls the terminal this often (milliseconds) and calls the idle
// procedure between polls: the clock stays within a tenth of a second.
constexpr int kPollMs = 100;
// The clock text is 12 or 13 characters; it is written padded to 13 so that
// a shorter text does not leave the last character of a longer one behind.
constexpr int kClockWidth = 13;
// ShowProgress shows the screen at most this often.
constexpr std::chrono::milliseconds kProgressEvery{50};

using CellArray = std::array<ScreenCell, kScreenCols * kScreenRows>;
static_assert(kScreenCols == term::kCols && kScreenRows == term::kRows,
              "the backend shows the kit's array as it stands");

// An open window: the cells it covers as they were, and the cursor.
struct Window {
  int x1, y1, x2, y2;  // clipped to the screen
  std::vector<ScreenCell> under;
  CursorInfo cursor;
};

// A save slot: the whole display and the cursor.
struct Slot {
  bool used = false;
  CellArray cells;
  CursorInfo cursor;
};

// Everything the kit holds, in one place.
struct Kit {
  CellArray cells;                        // the text screen
  CursorInfo cursor;                      // position and scan lines
  bool colour = true;                     // colour display (else monochrome)
  std::vector<Window> windows;            // open windows, newest last
  std::array<Slot, kSlotCount + 1> slots; // 1..10 (0 unused)
  IdleProc idle = nullptr;                // GetKey's idle procedure
  int clockCol = 66, clockRow = 1;        // where ClockHook writes
  std::uint8_t clockAttr = 7;
  std::uint8_t textAttr = 7;              // WriteText's and ClearScreen's colour
  bool suspended = false;                 // the terminal is handed to a child
  // When ShowProgress began counting since the last showing (none: not yet).
  std::optional<std::chrono::steady_clock::time_point> progressSince;
};

Kit kit;

// Frame glyphs (code page 437) of the frame styles 1-4.
struct FrameGlyphs {
  std::uint8_t topLeft, top, topRight, side, bottomLeft, bottom, bottomRight;
};
constexpr FrameGlyphs kFrames[5] = {
    {' ', ' ', ' ', ' ', ' ', ' ', ' '},      // 0 blank
    {0xDA, 0xC4, 0xBF, 0xB3, 0xC0, 0xC4, 0xD9},  // 1 single    ┌─┐│└─┘
    {0xC9, 0xCD, 0xBB, 0xBA, 0xC8, 0xCD, 0xBC},  // 2 double    ╔═╗║╚═╝
    {0xD6, 0xC4, 0xB7, 0xBA, 0xD3, 0xC4, 0xBD},  // 3 double sides, single top/bottom ╓─╖║╙─╜
    {0xD5, 0xCD, 0xB8, 0xB3, 0xD4, 0xCD, 0xBE},  // 4 single sides, double top/bottom ╒═╕│╘═╛
};
constexpr std::uint8_t kSingleVertical = 0xB3;  // │
constexpr std::uint8_t kDoubleVertical = 0xBA;  // ║

bool OnScreen(int col, int row) {
  return col >= 1 && col <= kScreenCols && row >= 1 && row <= kScreenRows;
}

ScreenCell& Cell(int col, int row) { return kit.cells[(row - 1) * kScreenCols + (col - 1)]; }

void Put(int col, int row, std::uint8_t ch, std::uint8_t attr) {
  if (OnScreen(col, row)) Cell(col, row) = ScreenCell{ch, attr};
}

void SpacesIn(int x1, int y1, int x2, int y2, std::uint8_t attr) {
  for (int row = std::max(y1, 1); row <= std::min(y2, kScreenRows); ++row) {
    for (int col = std::max(x1, 1); col <= std::min(x2, kScreenCols); ++col) {
      Cell(col, row) = ScreenCell{' ', attr};
    }
  }
}

// One line of scrolling, as DOS console output scrolls at the bottom.
void ScrollUp() {
  std::copy(kit.cells.begin() + kScreenCols, kit.cells.end(), kit.cells.begin());
  std::fill(kit.cells.end() - kScreenCols, kit.cells.end(), ScreenCell{' ', kit.textAttr});
}

term::CursorShape ShapeOf(const CursorInfo& c) {
  // 0,0 hides; so does a start line past the character cell (bit 5, the
  // BIOS way of hiding the cursor).
  if ((c.top == 0 && c.bottom == 0) || c.top >= 32 || c.top > c.bottom) {
    return term::CursorShape::kHidden;
  }
  return c.bottom - c.top + 1 <= 2 ? term::CursorShape::kUnderline : term::CursorShape::kBlock;
}

}  // namespace

// ------------------------------------------------------------------ start-up
void InitScreenKit() {
  const bool wasSuspended = kit.suspended;
  kit = Kit{};
  kit.suspended = wasSuspended;
  kit.colour = term::TerminalHasColour();
  term::SetMonochrome(!kit.colour);
  CursorOn();
}

bool ColourDisplay() { return kit.colour; }

void SetRowsUsed(int rows) { term::SetRowsNeeded(rows); }

// ------------------------------------------------------------------ drawing
std::uint8_t MakeAttr(int fg, int bg) { return static_cast<std::uint8_t>(bg * 16 + fg); }

void FastWrite(int col, int row, std::uint8_t attr, std::string_view text) {
  if (row < 1 || row > kScreenRows) return;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const long c = col + static_cast<long>(i);
    if (c > kScreenCols) break;
    if (c >= 1) Cell(static_cast<int>(c), row) = ScreenCell{static_cast<std::uint8_t>(text[i]), attr};
  }
}

void DrawBox(int x1, int y1, int x2, int y2, int fg, int bg, int style) {
  if (x2 < x1 || y2 < y1) return;
  const std::uint8_t attr = MakeAttr(fg, bg);
  FrameGlyphs g;
  if (style >= 0 && style <= 4) {
    g = kFrames[style];
  } else {
    const auto ch = static_cast<std::uint8_t>(style);
    g = {ch, ch, ch, ch, ch, ch, ch};
  }
  for (int col = x1 + 1; col < x2; ++col) {
    Put(col, y1, g.top, attr);
    Put(col, y2, g.bottom, attr);
  }
  for (int row = y1 + 1; row < y2; ++row) {
    Put(x1, row, g.side, attr);
    Put(x2, row, g.side, attr);
  }
  Put(x1, y2, g.bottomLeft, attr);
  Put(x2, y2, g.bottomRight, attr);
  Put(x1, y1, g.topLeft, attr);
  Put(x2, y1, g.topRight, attr);
}

void FillBox(int x1, int y1, int x2, int y2, int fg, int bg, int style) {
  if (x2 < x1 || y2 < y1) return;
  DrawBox(x1, y1, x2, y2, fg, bg, style);
  SpacesIn(x1 + 1, y1 + 1, x2 - 1, y2 - 1, MakeAttr(fg, bg));
}

void ClearArea(int x1, int y1, int /*x2*/, int y2, int fg, int bg) {
  SpacesIn(x1, y1, kScreenCols, y2, MakeAttr(fg, bg));
}

void DrawVLine(int col, int row1, int row2, int fg, int bg, int style) {
  if (row2 < row1) std::swap(row1, row2);
  std::uint8_t ch;
  switch (style) {
    case 0: ch = ' '; break;
    case 1: case 4: case 6: case 8: ch = kSingleVertical; break;
    case 2: case 3: case 7: case 9: ch = kDoubleVertical; break;
    default: ch = static_cast<std::uint8_t>(style); break;  // 5, 10 and above
  }
  const std::uint8_t attr = MakeAttr(fg, bg);
  for (int row = row1; row <= row2; ++row) Put(col, row, ch, attr);
}

void ClearScreen() {
  kit.cells.fill(ScreenCell{' ', kit.textAttr});
  kit.cursor.col = 1;
  kit.cursor.row = 1;
}

void SetTextColour(int fg, int bg) { kit.textAttr = MakeAttr(fg, bg); }

std::uint8_t TextAttr() { return kit.textAttr; }

void WriteText(std::string_view text) {
  for (char c : text) {
    if (c == '\r') {
      kit.cursor.col = 1;
      continue;
    }
    if (c == '\n') {
      if (++kit.cursor.row > kScreenRows) {
        ScrollUp();
        kit.cursor.row = kScreenRows;
      }
      continue;
    }
    Cell(kit.cursor.col, kit.cursor.row) = ScreenCell{static_cast<std::uint8_t>(c), kit.textAttr};
    if (++kit.cursor.col > kScreenCols) {
      kit.cursor.col = 1;
      if (++kit.cursor.row > kScreenRows) {
        ScrollUp();
        kit.cursor.row = kScreenRows;
      }
    }
  }
}

// ------------------------------------------------------------------ windows, slots
void OpenWindow(int x1, int y1, int x2, int y2, int fg, int bg, int style) {
  if (static_cast<int>(kit.windows.size()) >= kMaxWindows) return;
  Window w;
  w.x1 = std::max(x1, 1);
  w.y1 = std::max(y1, 1);
  w.x2 = std::min(x2, kScreenCols);
  w.y2 = std::min(y2, kScreenRows);
  w.cursor = kit.cursor;
  for (int row = w.y1; row <= w.y2; ++row) {
    for (int col = w.x1; col <= w.x2; ++col) w.under.push_back(Cell(col, row));
  }
  kit.windows.push_back(std::move(w));
  FillBox(x1, y1, x2, y2, fg, bg, style);
}

void CloseWindow() {
  if (kit.windows.empty()) return;
  const Window& w = kit.windows.back();
  std::size_t i = 0;
  for (int row = w.y1; row <= w.y2; ++row) {
    for (int col = w.x1; col <= w.x2; ++col) Cell(col, row) = w.under[i++];
  }
  kit.cursor = w.cursor;
  kit.windows.pop_back();
}

void SaveScreen(int slot) {
  if (slot < 1 || slot > kSlotCount) return;
  Slot& s = kit.slots[slot];
  s.used = true;
  s.cells = kit.cells;
  s.cursor = kit.cursor;
}

void RestoreScreen(int slot) {
  if (slot < 1 || slot > kSlotCount || !kit.slots[slot].used) return;
  kit.cells = kit.slots[slot].cells;
  kit.cursor = kit.slots[slot].cursor;
}

void DisposeScreen(int slot) {
  if (slot < 1 || slot > kSlotCount) return;
  kit.slots[slot].used = false;
}

// ------------------------------------------------------------------ cursor
void PlaceCursor(int col, int row) {
  kit.cursor.col = std::clamp(col, 1, kScreenCols);
  kit.cursor.row = std::clamp(row, 1, kScreenRows);
}

CursorInfo GetCursor() { return kit.cursor; }

void SetCursorShape(int top, int bottom) {
  kit.cursor.top = top;
  kit.cursor.bottom = bottom;
}

void CursorOn() { kit.colour ? SetCursorShape(6, 7) : SetCursorShape(12, 13); }

void CursorHalf() { kit.colour ? SetCursorShape(4, 7) : SetCursorShape(8, 13); }

void CursorOff() { SetCursorShape(0, 0); }

// ------------------------------------------------------------------ keyboard
std::uint8_t GetKey() {
  for (;;) {
    if (term::Active()) {  // typed ahead: no wait, no idle call
      const int code = term::ReadKey(0);
      if (code >= 0) return static_cast<std::uint8_t>(code);
    }
    if (kit.idle != nullptr) kit.idle();
    FlushScreen();
    const int code = term::ReadKey(kPollMs);
    if (code >= 0) return static_cast<std::uint8_t>(code);
  }
}

bool KeyWaiting() { return term::KeyWaiting(); }

void SetIdleHook(IdleProc proc) { kit.idle = proc; }

void Beep() { term::Bell(); }

// ------------------------------------------------------------------ clock
void SetClock(int col, int row, int fg, int bg) {
  kit.clockCol = col;
  kit.clockRow = row;
  kit.clockAttr = MakeAttr(fg, bg);
}

void ClockHook() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const std::string text = ClockText(local.tm_hour, local.tm_min, local.tm_sec);
  FastWrite(kit.clockCol, kit.clockRow, kit.clockAttr, PadText(text, kClockWidth, ' '));
}

std::string ClockText(int hour, int minute, int second) {
  auto two = [](int n) {
    return std::string{static_cast<char>('0' + n / 10 % 10), static_cast<char>('0' + n % 10)};
  };
  std::string h;
  std::string suffix;
  if (hour >= 13) {
    h = std::to_string(hour - 12);
    if (h.size() < 2) h.insert(0, 1, ' ');
    suffix = " p.m.";
  } else if (hour == 12) {
    h = "12";
    suffix = " p.m.";
  } else {
    h = std::to_string(hour);
    suffix = " a.m.";
  }
  return h + ":" + two(minute) + ":" + two(second) + suffix;
}

// ------------------------------------------------------------------ text helpers
std::string RepeatChar(int n, char ch) { return std::string(std::clamp(n, 0, 80), ch); }

std::string PadText(std::string_view text, int n, char fill) {
  n = std::clamp(n, 0, 255);
  return dos::PadRight(text.substr(0, static_cast<std::size_t>(n)), n, fill);
}

int HotKeyPos(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] >= 'A' && text[i] <= 'Z') return static_cast<int>(i) + 1;
  }
  return 0;
}

char HotKeyChar(std::string_view text) {
  const int pos = HotKeyPos(text);
  return pos == 0 ? '\0' : text[static_cast<std::size_t>(pos) - 1];
}

// ------------------------------------------------------------------ terminal
void FlushScreen() {
  kit.progressSince.reset();
  term::Cursor cursor;
  cursor.col = kit.cursor.col;
  cursor.row = kit.cursor.row;
  cursor.shape = ShapeOf(kit.cursor);
  term::Present(kit.cells.data(), cursor);
}

void ShowProgress() {
  const auto now = std::chrono::steady_clock::now();
  if (!kit.progressSince) {
    kit.progressSince = now;
    return;
  }
  if (now - *kit.progressSince < kProgressEvery) return;
  FlushScreen();
  kit.progressSince = now;
}

void SuspendScreen() {
  if (!term::Active()) return;
  // Present what is pending first, so that the child starts on the screen
  // the program last drew; leaving the screen mode shows the normal cursor,
  // whatever shape the program gave it.
  FlushScreen();
  term::Suspend();
  kit.suspended = true;
}

void ResumeScreen() {
  if (!kit.suspended) return;
  kit.suspended = false;
  term::Resume();
  FlushScreen();
  // Keys typed while the screen came back are kept for GetKey.
  term::KeyWaiting();
}

void ShutdownScreen() { term::Shutdown(); }

// ------------------------------------------------------------------ inspection
const ScreenCell& CellAt(int col, int row) {
  static const ScreenCell kOutside{};
  return OnScreen(col, row) ? Cell(col, row) : kOutside;
}

std::string RowText(int row) {
  if (row < 1 || row > kScreenRows) return {};
  std::string out;
  for (int col = 1; col <= kScreenCols; ++col) out += static_cast<char>(Cell(col, row).ch);
  return out;
}
