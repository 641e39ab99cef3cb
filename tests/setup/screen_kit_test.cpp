// The screen kit on its cell array: frames, fills, lines, windows, save
// slots, the cursor, console-style text, the clock text and the text
// helpers. No terminal is taken here (nothing calls GetKey or FlushScreen).
#include "setup/screen_kit.h"
#include "tests/support/text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

// Sets an environment variable for one test and puts it back afterwards.
class EnvVar {
 public:
  // A null value removes the variable instead of setting it. The old value is copied into a string
  // before the change, because the pointer from getenv may not survive setenv.
  EnvVar(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  // Objects for the same variable may be nested. They are destroyed in reverse order, so the inner
  // one puts back the outer one's value before the outer one restores the original.
  ~EnvVar() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  // Only the pointer is kept, so the name must outlive the object; string literals do.
  const char* name_;
  // Empty optional means the variable was not set at all, which differs from being set to an empty
  // string.
  std::optional<std::string> old_;
};

struct Snapshot {
  std::vector<ScreenCell> cells;
  CursorInfo cursor;
};

Snapshot Take() {
  Snapshot s;
  // Cells are stored row by row from the top left. Diff depends on this order to turn an index
  // back into a position.
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int col = 1; col <= kScreenCols; ++col) s.cells.push_back(CellAt(col, row));
  }
  s.cursor = GetCursor();
  return s;
}

// The first cell that differs, as "col,row", or "" when the screens and
// cursors are equal.
std::string Diff(const Snapshot& a, const Snapshot& b) {
  for (std::size_t i = 0; i < a.cells.size(); ++i) {
    if (a.cells[i].ch != b.cells[i].ch || a.cells[i].attr != b.cells[i].attr) {
      // The index counts from 0 and the screen from 1: with 80 columns, index 85 is column 6 of
      // row 2.
      return std::to_string(i % kScreenCols + 1) + "," + std::to_string(i / kScreenCols + 1);
    }
  }
  // The cursor is compared only when all cells match, so a differing cell is reported first.
  if (a.cursor.col != b.cursor.col || a.cursor.row != b.cursor.row || a.cursor.top != b.cursor.top ||
      a.cursor.bottom != b.cursor.bottom) {
    return "cursor";
  }
  return "";
}

// Every cell differs from its neighbours, so a cell put back in the wrong
// place shows.
void FillPattern() {
  for (int row = 1; row <= kScreenRows; ++row) {
    std::string text;
    // The sum runs from '!' over 90 printable characters, so the pattern never holds a blank.
    // Neighbours in a row differ by 1 and those in a column by 7. Tests that clear part of the
    // screen rely on no cell being blank beforehand.
    for (int col = 1; col <= kScreenCols; ++col) text += static_cast<char>('!' + (row * 7 + col) % 90);
    FastWrite(1, row, MakeAttr(row % 16, row % 8), text);
  }
}

// The column counts from 1 and substr from 0. The row must be on the screen: RowText gives an
// empty string for others, and substr then throws for any column after the first.
std::string Cols(int row, int from, int count) { return RowText(row).substr(from - 1, count); }

class ScreenKitTest : public ::testing::Test {
 protected:
  // The screen is global, so each test starts by resetting it. The NO_COLOR member is built before
  // SetUp runs, which means the kit already finds it set here.
  void SetUp() override { InitScreenKit(); }
  // Monochrome, so that cursor shapes are the same on every machine.
  EnvVar noColour_{"NO_COLOR", "1"};
};

TEST_F(ScreenKitTest, StartsBlankInLightGreyWithNothingOpen) {
  for (int row = 1; row <= kScreenRows; ++row) EXPECT_EQ(RowText(row), std::string(80, ' '));
  EXPECT_EQ(CellAt(80, 25).attr, 7);
  EXPECT_EQ(TextAttr(), 7);
  CloseWindow();  // none open: nothing happens
  EXPECT_EQ(RowText(1), std::string(80, ' '));
}

TEST_F(ScreenKitTest, MakeAttrIsBackgroundTimesSixteenPlusForeground) {
  EXPECT_EQ(MakeAttr(15, 4), 0x4F);
  EXPECT_EQ(MakeAttr(7, 0), 0x07);
  EXPECT_EQ(MakeAttr(0, 7), 0x70);
  EXPECT_EQ(MakeAttr(14, 1), 0x1E);
}

TEST_F(ScreenKitTest, FastWriteIsClippedAndLeavesTheCursor) {
  PlaceCursor(5, 5);
  FastWrite(78, 2, 0x1E, "ABCDE");
  // The text starts two columns left of the screen, so x and y fall on columns -1 and 0 and only Z
  // lands, on column 1. The blanks checked after it show that clipped text is not shifted into
  // view.
  FastWrite(-1, 3, 0x1E, "xyZ");
  FastWrite(1, 26, 0x1E, "never");
  FastWrite(1, 0, 0x1E, "never");
  EXPECT_EQ(Cols(2, 78, 3), "ABC");
  EXPECT_EQ(RowText(3)[0], 'Z');
  EXPECT_EQ(Cols(3, 2, 2), "  ");
  EXPECT_EQ(RowText(1), std::string(80, ' '));
  EXPECT_EQ(CellAt(80, 2).attr, 0x1E);
  EXPECT_EQ(GetCursor().col, 5);
  EXPECT_EQ(GetCursor().row, 5);
}

TEST_F(ScreenKitTest, FramesOfEveryStyle) {
  struct Case {
    int style;
    std::string top, middle, bottom;  // code page 437 bytes of a 5x3 frame
  };
  // Styles 0 to 4 are fixed sets, 0 being blanks. The two larger values are used as the character
  // itself for the whole frame.
  const Case cases[] = {
      {0, "     ", "     ", "     "},
      {1, "\xDA\xC4\xC4\xC4\xBF", "\xB3...\xB3", "\xC0\xC4\xC4\xC4\xD9"},
      {2, "\xC9\xCD\xCD\xCD\xBB", "\xBA...\xBA", "\xC8\xCD\xCD\xCD\xBC"},
      {3, "\xD6\xC4\xC4\xC4\xB7", "\xBA...\xBA", "\xD3\xC4\xC4\xC4\xBD"},
      {4, "\xD5\xCD\xCD\xCD\xB8", "\xB3...\xB3", "\xD4\xCD\xCD\xCD\xBE"},
      {'*', "*****", "*...*", "*****"},
      {0xB1, "\xB1\xB1\xB1\xB1\xB1", "\xB1...\xB1", "\xB1\xB1\xB1\xB1\xB1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("style " + std::to_string(c.style));
    InitScreenKit();
    for (int row = 10; row <= 12; ++row) FastWrite(20, row, 0x07, ".....");
    DrawBox(20, 10, 24, 12, 14, 1, c.style);
    EXPECT_EQ(Cols(10, 20, 5), c.top);
    // The dots are spelt out because DrawBox leaves the inside alone in every style, while the
    // blank row for style 0 has no dots in its middle.
    EXPECT_EQ(Cols(11, 20, 5), c.middle.substr(0, 1) + "..." + c.middle.substr(4, 1));
    EXPECT_EQ(Cols(12, 20, 5), c.bottom);
    EXPECT_EQ(CellAt(20, 10).attr, 0x1E);
    EXPECT_EQ(CellAt(22, 11).attr, 0x07);  // inside untouched
    EXPECT_EQ(Cols(10, 19, 1) + Cols(10, 25, 1), "  ");

    // Drawn over the same place: the frame stays as it was, but the inside is now blanked and
    // takes the box colour, 14 + 1 * 16 = 0x1E.
    FillBox(20, 10, 24, 12, 14, 1, c.style);
    EXPECT_EQ(Cols(10, 20, 5), c.top);
    EXPECT_EQ(Cols(11, 21, 3), "   ");
    EXPECT_EQ(CellAt(22, 11).attr, 0x1E);
  }
}

TEST_F(ScreenKitTest, FramesPartlyOffTheScreenAreClipped) {
  DrawBox(77, 24, 84, 30, 15, 0, 2);
  EXPECT_EQ(Cols(24, 77, 4), "\xC9\xCD\xCD\xCD");
  EXPECT_EQ(Cols(25, 77, 1), "\xBA");
  FillBox(-3, -3, 3, 2, 15, 0, 1);
  // Only the lower right part of this box is on the screen: two cells of the bottom line, then the
  // corner in column 3. The missing part is cut off, not moved in.
  EXPECT_EQ(Cols(2, 1, 4), "\xC4\xC4\xD9 ");
  EXPECT_EQ(Cols(1, 1, 4), "  \xB3 ");
  DrawBox(10, 10, 5, 5, 15, 0, 1);  // corners the wrong way round: nothing
  EXPECT_EQ(RowText(5), std::string(80, ' '));
}

TEST_F(ScreenKitTest, ClearAreaReachesColumn80) {
  FillPattern();
  const std::string row1 = RowText(1);
  const std::string row4 = RowText(4);
  // The area is cleared from column 10 to the end of the row although 20 is passed as the right
  // edge. Columns 10 to 80 are the 71 blanks checked below, and column 9 keeps its pattern.
  ClearArea(10, 2, 20, 3, 0, 7);
  for (int row = 2; row <= 3; ++row) {
    EXPECT_EQ(RowText(row).substr(9), std::string(71, ' '));
    EXPECT_EQ(CellAt(80, row).attr, 0x70);
    EXPECT_NE(CellAt(9, row).ch, ' ');
    EXPECT_NE(CellAt(9, row).attr, 0x70);
  }
  EXPECT_EQ(RowText(1), row1);
  EXPECT_EQ(RowText(4), row4);
}

TEST_F(ScreenKitTest, VerticalLinesOfEveryStyle) {
  const struct {
    int style;
    unsigned char ch;
  } cases[] = {{0, ' '},  {1, 0xB3}, {4, 0xB3}, {6, 0xB3},   {8, 0xB3},  {2, 0xBA},  {3, 0xBA},
               {7, 0xBA}, {9, 0xBA}, {5, 5},    {10, 10},    {0xB1, 0xB1}, {'#', '#'}};
  for (const auto& c : cases) {
    SCOPED_TRACE("style " + std::to_string(c.style));
    InitScreenKit();
    // Marks just above and below the line show that it covers rows 3 to 5 and nothing more.
    FastWrite(40, 2, 0x07, "x");
    FastWrite(40, 6, 0x07, "x");
    DrawVLine(40, 3, 5, 15, 1, c.style);
    for (int row = 3; row <= 5; ++row) {
      EXPECT_EQ(CellAt(40, row).ch, c.ch);
      EXPECT_EQ(CellAt(40, row).attr, 0x1F);
    }
    EXPECT_EQ(CellAt(40, 2).ch, 'x');
    EXPECT_EQ(CellAt(40, 6).ch, 'x');
  }
  DrawVLine(1, 24, 30, 15, 1, 1);  // clipped at the bottom
  EXPECT_EQ(CellAt(1, 25).ch, 0xB3);
}

TEST_F(ScreenKitTest, WindowsClosedInOrderGiveBackEveryCellAndTheCursor) {
  FillPattern();
  PlaceCursor(7, 8);
  CursorOn();
  std::vector<Snapshot> before;
  // The second window overlaps the first, the third covers the whole screen and the fourth runs
  // off the lower right corner, so each saved area holds parts of earlier windows or is clipped.
  const int boxes[][4] = {{5, 3, 40, 12}, {20, 8, 70, 20}, {1, 1, 80, 25}, {60, 20, 90, 30}};
  int n = 0;
  for (const auto& box : boxes) {
    before.push_back(Take());
    OpenWindow(box[0], box[1], box[2], box[3], 15, n, 1 + n % 4);
    // The cursor's place and shape are changed inside every window, so closing has to bring both
    // back; Diff compares them too.
    PlaceCursor(box[0] + 1, box[1] + 1);
    if (n % 2 == 0) CursorHalf(); else CursorOff();
    FastWrite(box[0] + 1, box[1] + 1, 0x4F, "inside");
    ++n;
  }
  EXPECT_EQ(Cols(20, 60, 1), "\xD5");  // the last window's frame, clipped
  // Windows close last opened first, so the newest snapshot is the one to expect each time.
  while (!before.empty()) {
    CloseWindow();
    EXPECT_EQ(Diff(Take(), before.back()), "") << "after closing window " << before.size();
    before.pop_back();
  }
}

TEST_F(ScreenKitTest, AnEleventhWindowIsIgnored) {
  FillPattern();
  const Snapshot original = Take();
  for (int i = 0; i < 10; ++i) OpenWindow(1 + i, 1 + i, 30 + i, 10 + i, 15, 1, 1);
  const Snapshot ten = Take();
  // The ignored window must not be counted either: ten closes afterwards have to lead back to the
  // original screen.
  OpenWindow(50, 15, 79, 24, 14, 4, 2);
  EXPECT_EQ(Diff(Take(), ten), "");
  for (int i = 0; i < 10; ++i) CloseWindow();
  EXPECT_EQ(Diff(Take(), original), "");
  CloseWindow();  // more closes than windows: nothing
  EXPECT_EQ(Diff(Take(), original), "");
}

TEST_F(ScreenKitTest, SaveSlotsKeepTheDisplayAndTheCursor) {
  FillPattern();
  PlaceCursor(12, 13);
  CursorHalf();
  SaveScreen(1);
  const Snapshot saved = Take();
  // The same display goes into the highest slot, to show later that freeing slot 1 leaves slot 10
  // intact.
  SaveScreen(10);

  ClearScreen();
  CursorOff();
  RestoreScreen(1);
  EXPECT_EQ(Diff(Take(), saved), "");
  ClearScreen();
  RestoreScreen(1);  // the slot is kept
  EXPECT_EQ(Diff(Take(), saved), "");

  ClearScreen();
  const Snapshot blank = Take();
  DisposeScreen(1);
  RestoreScreen(1);  // freed: nothing
  EXPECT_EQ(Diff(Take(), blank), "");
  RestoreScreen(10);
  EXPECT_EQ(Diff(Take(), saved), "");
}

TEST_F(ScreenKitTest, FailingSlotCallsDoNothing) {
  FillPattern();
  const Snapshot now = Take();
  // Valid slots run from 1 to 10; 0 and 11 are the nearest values outside on either side.
  for (int slot : {0, 11, -1, 255}) {
    SaveScreen(slot);
    RestoreScreen(slot);
    DisposeScreen(slot);
  }
  RestoreScreen(5);  // never saved
  EXPECT_EQ(Diff(Take(), now), "");
  ClearScreen();
  // Tried again on a blank screen, because above the display was unchanged since the saves and a
  // restore that worked by mistake would not have shown.
  RestoreScreen(0);
  RestoreScreen(11);
  EXPECT_EQ(RowText(1), std::string(80, ' '));
}

TEST_F(ScreenKitTest, CursorShapesFollowTheDisplay) {
  CursorOn();
  EXPECT_EQ(GetCursor().top, 12);  // monochrome
  EXPECT_EQ(GetCursor().bottom, 13);
  CursorHalf();
  EXPECT_EQ(GetCursor().top, 8);
  EXPECT_EQ(GetCursor().bottom, 13);
  CursorOff();
  EXPECT_EQ(GetCursor().top, 0);
  EXPECT_EQ(GetCursor().bottom, 0);
  SetCursorShape(3, 9);
  EXPECT_EQ(GetCursor().top, 3);
  EXPECT_EQ(GetCursor().bottom, 9);

  // This replaces the fixture's NO_COLOR only until the end of the test. InitScreenKit is then run
  // again so that the kind of display is worked out from the new values.
  EnvVar colour("NO_COLOR", nullptr);
  EnvVar type("TERM", "xterm-256color");
  InitScreenKit();
  EXPECT_TRUE(ColourDisplay());
  EXPECT_EQ(GetCursor().top, 6);  // InitScreenKit leaves the normal cursor
  EXPECT_EQ(GetCursor().bottom, 7);
  CursorHalf();
  EXPECT_EQ(GetCursor().top, 4);
  EXPECT_EQ(GetCursor().bottom, 7);
}

TEST_F(ScreenKitTest, ColourDisplayFollowsTheTerminalType) {
  EXPECT_FALSE(ColourDisplay());  // NO_COLOR=1
  EnvVar colour("NO_COLOR", nullptr);
  {
    // Each block puts TERM back when it ends, before the next one sets its own.
    EnvVar type("TERM", "vt100");  // a terminal without colours
    InitScreenKit();
    EXPECT_FALSE(ColourDisplay());
  }
  {
    EnvVar type("TERM", nullptr);  // no terminal at all
    InitScreenKit();
    EXPECT_FALSE(ColourDisplay());
  }
  {
    // A terminal whose description is not installed is taken as
    // xterm-256color.
    EnvVar type("TERM", "no-such-terminal-type");
    InitScreenKit();
    EXPECT_TRUE(ColourDisplay());
  }
}

TEST_F(ScreenKitTest, PlaceCursorStaysOnTheScreen) {
  PlaceCursor(81, 26);
  EXPECT_EQ(GetCursor().col, 80);
  EXPECT_EQ(GetCursor().row, 25);
  PlaceCursor(0, -4);
  EXPECT_EQ(GetCursor().col, 1);
  EXPECT_EQ(GetCursor().row, 1);
}

TEST_F(ScreenKitTest, WriteTextRunsOnAtTheCursorAndScrollsAtTheBottom) {
  SetTextColour(7, 1);
  ClearScreen();
  EXPECT_EQ(CellAt(40, 12).attr, 0x17);
  EXPECT_EQ(GetCursor().col, 1);
  // 24 rows of shade written without line ends, as the main screen is.
  WriteText(std::string(24 * 80, '\xB1'));
  // 24 * 80 characters fill 24 rows exactly. Filling column 80 moves the cursor on at once, so it
  // already waits at the start of row 25.
  EXPECT_EQ(RowText(24), std::string(80, '\xB1'));
  EXPECT_EQ(RowText(25), std::string(80, ' '));
  EXPECT_EQ(GetCursor().col, 1);
  EXPECT_EQ(GetCursor().row, 25);

  WriteText("last row");
  FastWrite(1, 1, 0x07, "top");
  // "last row" has 8 characters, and 8 + 72 = 80 completes the bottom row. The scroll comes at
  // once, without waiting for another character: the full row moves up to 24, "top" leaves the
  // screen, and the new row takes the current text colour 0x17.
  WriteText(std::string(72, '.'));  // fills row 25: the screen scrolls
  EXPECT_EQ(RowText(24), "last row" + std::string(72, '.'));
  EXPECT_EQ(RowText(25), std::string(80, ' '));
  EXPECT_EQ(CellAt(1, 25).attr, 0x17);
  EXPECT_EQ(RowText(1), std::string(80, '\xB1'));
  EXPECT_EQ(GetCursor().row, 25);

  PlaceCursor(5, 3);
  // The line end goes back to column 1, not to column 5 where the text began.
  WriteText("ab\r\ncd");
  EXPECT_EQ(Cols(3, 5, 2), "ab");
  EXPECT_EQ(Cols(4, 1, 2), "cd");
}

TEST_F(ScreenKitTest, ClockTextForTheFourKindsOfHour) {
  const struct {
    int h, m, s;
    const char* text;
  } cases[] = {
      {9, 5, 7, "9:05:07 a.m."},    {14, 30, 0, " 2:30:00 p.m."}, {12, 0, 0, "12:00:00 p.m."},
      {0, 0, 0, "0:00:00 a.m."},    {23, 59, 59, "11:59:59 p.m."}, {11, 59, 59, "11:59:59 a.m."},
      {13, 0, 9, " 1:00:09 p.m."},  {22, 10, 0, "10:10:00 p.m."},
  };
  // Afternoon hours of one digit get a leading blank and morning ones do not, so 9:05:07 a.m. has
  // 12 characters and 2:30:00 p.m. has 13. Midnight is hour 0, noon is 12 p.m.
  for (const auto& c : cases) EXPECT_EQ(ClockText(c.h, c.m, c.s), c.text) << c.h << ":" << c.m;
  EXPECT_EQ(ClockText(9, 5, 7).size(), 12u);
  EXPECT_EQ(ClockText(14, 30, 0).size(), 13u);
}

TEST_F(ScreenKitTest, ClockHookWritesTheTimeWhereSet) {
  FastWrite(66, 1, 0x07, "0123456789abcde");
  SetClock(66, 1, 15, 4);
  ClockHook();
  const std::string shown = Cols(1, 66, 13);
  EXPECT_TRUE(testsupport::Pattern("( ?[0-9]|[0-9]{2}):[0-5][0-9]:[0-5][0-9] [ap]\\.m\\. ?").Matches(shown))
      << shown;
  EXPECT_EQ(CellAt(66, 1).attr, 0x4F);
  EXPECT_EQ(CellAt(78, 1).attr, 0x4F);  // a short text leaves no stale character behind
  EXPECT_EQ(Cols(1, 79, 2), "de");
}

TEST_F(ScreenKitTest, TextHelpers) {
  EXPECT_EQ(RepeatChar(3, '-'), "---");
  EXPECT_EQ(RepeatChar(0, '-'), "");
  EXPECT_EQ(RepeatChar(-2, '-'), "");
  // Repeat counts are held between 0 and 80, the width of a row.
  EXPECT_EQ(RepeatChar(81, '-'), std::string(80, '-'));

  EXPECT_EQ(PadText("abc", 6, '.'), "abc...");
  // Padding also cuts: the result has exactly the width asked for, or is empty when that is 0 or
  // less.
  EXPECT_EQ(PadText("abcdef", 3, '.'), "abc");
  EXPECT_EQ(PadText("abc", 3, '.'), "abc");
  EXPECT_EQ(PadText("", 2, ' '), "  ");
  EXPECT_EQ(PadText("abc", 0, ' '), "");
  EXPECT_EQ(PadText("abc", -1, ' '), "");

  // The hot key is the first capital from A to Z. Positions count from 1, so 0 is free to mean
  // that there is none, paired with a zero character.
  const struct {
    const char* text;
    int pos;
    char ch;
  } hot[] = {{"eXit", 2, 'X'}, {"Delete", 1, 'D'}, {"no capitals 123", 0, '\0'}, {"", 0, '\0'},
             {"\x8E\x80 Ok", 4, 'O'}};  // code page 437 capitals are not hot keys
  for (const auto& h : hot) {
    EXPECT_EQ(HotKeyPos(h.text), h.pos) << h.text;
    EXPECT_EQ(HotKeyChar(h.text), h.ch) << h.text;
  }
}

TEST_F(ScreenKitTest, InspectionOutsideTheScreenIsHarmless) {
  EXPECT_EQ(RowText(0), "");
  EXPECT_EQ(RowText(26), "");
  // A cell off the screen reads as a blank, so callers get a usable value without checking the
  // range.
  EXPECT_EQ(CellAt(0, 1).ch, ' ');
  EXPECT_EQ(CellAt(81, 25).ch, ' ');
  // Terminal calls before the terminal was ever taken do nothing.
  SuspendScreen();
  ResumeScreen();
  ShutdownScreen();
  EXPECT_FALSE(KeyWaiting());
}

}  // namespace
