// The screen kit end to end: kit_demo (tests/e2e/programs/kit_demo.cpp, whose
// header describes its picture and keys) in a pseudo-terminal, read back
// through a terminal emulator.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <ctime>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "harness/cp437.h"
#include "harness/pty_terminal.h"
#include "harness/screen_picture.h"
#include "tests/support/board.h"
#include "tests/support/text.h"

namespace {

using e2e::Key;
using e2e::Look;
using e2e::PtyOptions;
using e2e::PtyTerminal;

// The options are taken by value, so setting TZ here leaves the caller's copy as it was. UTC0 puts
// the demo's clock in UTC, which is what lets the clock test compare it with gmtime_r whatever
// zone the machine is in. The caller owns the terminal returned, so each call gives a fresh demo
// process with its key count at zero.
std::unique_ptr<PtyTerminal> StartDemo(std::vector<std::string> args = {}, PtyOptions options = {}) {
  options.Set("TZ", "UTC0");
  return std::make_unique<PtyTerminal>(testsupport::BinPath("kit_demo"), std::move(args), options);
}

// Row 24 as the demo shows it after its `count`th key, `code`.
std::string KeyRow(int code, int count, const std::string& extra = "") {
  std::string text = "Key " + std::to_string(code) + " #" + std::to_string(count) + extra;
  // Padding to 40 columns makes the match exact to the right as well: leftovers of a longer
  // earlier text make it fail. "Key 200 #2  child 0" has 19 characters and gets 21 spaces. The
  // text must not exceed 40 characters, or the unsigned subtraction wraps and the string
  // constructor throws.
  return text + std::string(40 - text.size(), ' ');
}

// Since the count is part of the text, this waits for one particular key and not merely for some
// key with that code. Pressing the same key twice therefore cannot satisfy the second wait with
// the first result. A caller may also send several keys and wait only for the last count.
bool WaitForKeyRow(PtyTerminal& t, int code, int count, const std::string& extra = "") {
  return t.WaitForTextAt(3, 24, KeyRow(code, count, extra));
}

// The glyphs of bytes first .. first+63.
std::string GlyphRow(int first) {
  // The string holds raw code page 437 bytes, including the zero byte of the first row, until the
  // conversion turns each into its UTF-8 glyph. With 2 filler columns before and 14 after, the 64
  // glyphs make a row of 80.
  std::string bytes;
  for (int i = 0; i < 64; ++i) bytes += static_cast<char>(first + i);
  return "▒▒" + e2e::Cp437ToUtf8(bytes) + "▒▒▒▒▒▒▒▒▒▒▒▒▒▒";
}

// An attribute byte holds the background in its high four bits and the foreground in the low four:
// 0x4F is foreground 15 on background 4, white on red. The entries in braces give foreground
// first, then background. Each letter may stand for one look only, because a map drops a repeated
// key silently.
const std::map<char, Look> kLegend = {
    {'R', Look::Attr(0x4F)}, {'S', Look::Attr(0x17)}, {'W', Look::Attr(0x1F)}, {'D', Look::Attr(0x4E)},
    {'G', Look::Attr(0x70)}, {'L', Look::Attr(0x0A)}, {'*', Look::Attr(0x1C)}, {'H', Look::Attr(0x0F)},
    {'g', Look::Attr(0x20)}, {'Y', Look::Attr(0x1E)}, {'y', Look::Attr(0x0E)}, {'C', Look::Attr(0x3F)},
    // Row 9: digit i in fg i on bg 7 - i mod 8.
    // ('6' for digit 6, as 'g' names row 16's black on green.)
    {'a', {0, 7}},  {'b', {1, 6}},  {'c', {2, 5}},  {'d', {3, 4}},  {'e', {4, 3}},  {'f', {5, 2}},
    {'6', {6, 1}},  {'h', {7, 0}},  {'i', {8, 7}},  {'j', {9, 6}},  {'k', {10, 5}}, {'l', {11, 4}}, {'m', {12, 3}},
    {'n', {13, 2}}, {'o', {14, 1}}, {'p', {15, 0}},
};

// kit_demo's whole screen.
e2e::Picture DemoPicture(const std::string& display = "colour") {
  e2e::Picture pic;
  // The row is filled up by counting decoded characters, not bytes: each shade glyph takes three
  // bytes in UTF-8, so a test on the byte length would stop far short of 80 columns.
  std::string displayRow = "▒▒Display: " + display;
  while (e2e::DecodeUtf8(displayRow).size() < 80) displayRow += "▒";
  pic.text = {
      "  KIT DEMO                                                                      ",
      "▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒",
      "▒▒┌──────────┐▒▒╔══════════╗▒▒╓──────────╖▒▒╒══════════╕▒▒************▒▒│▒║▒♣▒▒▒",
      "▒▒│          │▒▒║          ║▒▒║          ║▒▒│          │▒▒*▒▒▒▒▒▒▒▒▒▒*▒▒│▒║▒♣▒▒▒",
      "▒▒│ Single   │▒▒║ Double   ║▒▒║ Sides    ║▒▒│ TopBot   │▒▒*▒▒▒▒▒▒▒▒▒▒*▒▒│▒║▒♣▒▒▒",
      "▒▒│          │▒▒║          ║▒▒║          ║▒▒│          │▒▒*▒▒▒▒▒▒▒▒▒▒*▒▒│▒║▒♣▒▒▒",
      "▒▒└──────────┘▒▒╚══════════╝▒▒╙──────────╜▒▒╘══════════╛▒▒************▒▒│▒║▒♣▒▒▒",
      "▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒",
      "▒▒0123456789ABCDEF▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒",
      "▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒",
      GlyphRow(0),
      GlyphRow(64),
      GlyphRow(128),
      GlyphRow(192),
      "▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒",
      "▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒                     ",
      "▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒",
      "▒▒Yellow on blue▒▒▒White on red▒▒▒Black on grey▒▒▒▒Yellow on black▒▒▒▒▒▒▒▒▒▒▒▒▒▒",
      "▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒",
      "▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒CLIPPE",
      "▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒",
      "▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒",
      displayRow,
      "  Key - #0                                                                      ",
      " w/c window  s/r/d slot  u/o cursor  b beep  x child  e error  k kill  q quit   ",
  };
  // The 9 is the length of "Display: ". For "colour" that gives 2 S, 15 W and then 63 S; for
  // "mono", 13 W and 65 S. The display name must be plain ASCII, since its bytes are counted as
  // columns here.
  std::string displayLooks = "SS" + std::string(9 + display.size(), 'W');
  displayLooks += std::string(80 - displayLooks.size(), 'S');
  pic.looks = {
      "RRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRR",
      "SSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSS",
      "SSWWWWWWWWWWWWSSDDDDDDDDDDDDSSGGGGGGGGGGGGSSLLLLLLLLLLLLSS************SSWSWSWSSS",
      "SSWWWWWWWWWWWWSSDDDDDDDDDDDDSSGGGGGGGGGGGGSSLLLLLLLLLLLLSS*SSSSSSSSSS*SSWSWSWSSS",
      "SSWWWWWWWWWWWWSSDDDDDDDDDDDDSSGGGGGGGGGGGGSSLLLLLLLLLLLLSS*SSSSSSSSSS*SSWSWSWSSS",
      "SSWWWWWWWWWWWWSSDDDDDDDDDDDDSSGGGGGGGGGGGGSSLLLLLLLLLLLLSS*SSSSSSSSSS*SSWSWSWSSS",
      "SSWWWWWWWWWWWWSSDDDDDDDDDDDDSSGGGGGGGGGGGGSSLLLLLLLLLLLLSS************SSWSWSWSSS",
      "SSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSS",
      "SSabcdef6hijklmnopSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSS",
      "SSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSS",
      "SSHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHSSSSSSSSSSSSSS",
      "SSHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHSSSSSSSSSSSSSS",
      "SSHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHSSSSSSSSSSSSSS",
      "SSHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHSSSSSSSSSSSSSS",
      "SSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSS",
      "SSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSggggggggggggggggggggg",
      "SSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSS",
      "SSYYYYYYYYYYYYYYSSSRRRRRRRRRRRRSSSGGGGGGGGGGGGGSSSSyyyyyyyyyyyyyyySSSSSSSSSSSSSS",
      "SSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSS",
      "SSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSWWWWWW",
      "SSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSS",
      "SSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSS",
      displayLooks,
      "YYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYYY",
      "GGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGG",
  };
  pic.legend = kLegend;
  return pic;
}

// Every cell's glyph and look, for "the screen came back exactly".
struct Snapshot {
  // Row by row from the top left, so the cell at column c, row r (both from 1) has index (r - 1) *
  // cols + (c - 1). Take fills it in that order and Differences relies on it.
  std::vector<e2e::Cell> cells;
  int cols = 0, rows = 0;
};

// Reads the screen as it stands, without waiting. The caller has to wait first for something that
// shows the demo has finished drawing, or a half-painted screen becomes the reference. The cursor
// is not recorded, so tests that care about it check it separately.
Snapshot Take(const PtyTerminal& t) {
  Snapshot s{{}, t.cols(), t.rows()};
  for (int r = 1; r <= t.rows(); ++r)
    for (int c = 1; c <= t.cols(); ++c) s.cells.push_back(t.CellAt(c, r));
  return s;
}

// Rows that differ from the snapshot, skipping `skipRow` (0: none).
std::string Differences(const PtyTerminal& t, const Snapshot& s, int skipRow) {
  // The loops run over the size of the snapshot, not that of the terminal now. An 80x25 snapshot
  // can thus be compared with the top left of a terminal since grown to 100x30.
  std::string out;
  for (int r = 1; r <= s.rows; ++r) {
    if (r == skipRow) continue;
    for (int c = 1; c <= s.cols; ++c) {
      // At 80 columns, column 3 of row 24 is cell 23 * 80 + 2 = 1842.
      const e2e::Cell& a = s.cells[(r - 1) * s.cols + (c - 1)];
      e2e::Cell b = t.CellAt(c, r);
      // The foreground of a blank cell cannot be seen, so a change in it does not count as a
      // difference. Background, reverse and bold are compared for blank cells too.
      bool same = a.ch == b.ch && a.bg == b.bg && (a.Blank() || a.fg == b.fg) && a.reverse == b.reverse &&
                  a.bold == b.bold;
      if (!same) {
        out += "row " + std::to_string(r) + " col " + std::to_string(c) + ": was '" + e2e::EncodeUtf8(a.ch) +
               "' " + std::to_string(a.Attr()) + ", now '" + e2e::EncodeUtf8(b.ch) + "' " +
               std::to_string(b.Attr()) + "\n";
        break;  // one report a row
      }
    }
  }
  return out;
}

// Passes as soon as no row but the skipped one differs. Tests pass 24 when keys were pressed after
// the snapshot, as the key row then shows a higher count, and 0 when that row must match too.
bool WaitForSnapshot(PtyTerminal& t, const Snapshot& s, int skipRow) {
  return t.WaitUntil([&] { return Differences(t, s, skipRow).empty(); });
}

TEST(KitScreen, DrawsThePictureWithItsColours) {
  auto t = StartDemo();
  // Waiting for the whole picture comes first, so that the cursor and the alternate screen are
  // looked at once the demo has drawn itself and not during its start-up.
  EXPECT_TRUE(e2e::WaitForPicture(*t, 1, 1, DemoPicture()));
  EXPECT_FALSE(t->Cursor().visible);
  EXPECT_TRUE(t->AltScreen());
}

TEST(KitScreen, LargerTerminalShowsTheScreenAtTheTopLeft) {
  auto t = StartDemo({}, PtyOptions().Size(100, 30));
  EXPECT_TRUE(e2e::WaitForPicture(*t, 1, 1, DemoPicture()));
  // Columns 81 to 100 must be blank in all 30 rows; the loop after this one covers the full width
  // of rows 26 to 30, below the picture.
  for (int r = 1; r <= 30; ++r)
    EXPECT_EQ(t->TextAt(81, r, 20), std::string(20, ' ')) << "row " << r << "\n" << t->Dump();
  for (int r = 26; r <= 30; ++r) EXPECT_EQ(t->RowText(r), std::string(100, ' ')) << "row " << r;
}

TEST(KitScreen, KeysArriveAsTheirCodes) {
  struct Case {
    std::string bytes;
    int code;
  } cases[] = {
      // Extended keys: scan code + 128, in both cursor-key modes.
      {std::string(e2e::xterm::kUp), 200},      {std::string(e2e::xterm::kUpApp), 200},
      {std::string(e2e::xterm::kDown), 208},    {std::string(e2e::xterm::kDownApp), 208},
      {std::string(e2e::xterm::kLeft), 203},    {std::string(e2e::xterm::kLeftApp), 203},
      {std::string(e2e::xterm::kRight), 205},   {std::string(e2e::xterm::kRightApp), 205},
      {std::string(e2e::xterm::kHome), 199},    {std::string(e2e::xterm::kHomeApp), 199},
      {std::string(e2e::xterm::kEnd), 207},     {std::string(e2e::xterm::kEndApp), 207},
      {std::string(e2e::xterm::kPgUp), 201},    {std::string(e2e::xterm::kPgDn), 209},
      {std::string(e2e::xterm::kIns), 210},     {std::string(e2e::xterm::kDel), 211},
      {std::string(e2e::xterm::kF1), 187},      {std::string(e2e::xterm::kF2), 188},
      {std::string(e2e::xterm::kF3), 189},      {std::string(e2e::xterm::kF4), 190},
      {std::string(e2e::xterm::kF5), 191},      {std::string(e2e::xterm::kF6), 192},
      {std::string(e2e::xterm::kF7), 193},      {std::string(e2e::xterm::kF8), 194},
      {std::string(e2e::xterm::kF9), 195},      {std::string(e2e::xterm::kF10), 196},
      {std::string(e2e::xterm::kShiftTab), 143},
      {"\x1b" "d", 160},  {"\x1b" "q", 144},  {"\x1b" "a", 158},  {"\x1b" "z", 172},  // Alt+letters
      // Control keys as their ASCII codes; ordinary keys as their characters.
      {std::string(e2e::xterm::kEnter), 13},    {std::string(e2e::xterm::kTab), 9},
      {std::string(e2e::xterm::kBackspace), 8}, {std::string(e2e::xterm::kEsc), 27},
      // The terminal's signal keys are keys here, as they were to a DOS program.
      {"\x03", 3},  {"\x1c", 28},  {"\x1a", 26},
      {"\x01", 1},  {"a", 97},  {"Z", 90},  {"7", 55},  {" ", 32},
      {"é", 130},   // a typed UTF-8 character: its code page 437 byte
  };
  auto t = StartDemo();
  ASSERT_TRUE(t->WaitForTextAt(3, 24, "Key - #0")) << t->Dump();
  int count = 0;
  for (const auto& c : cases) {
    t->Send(c.bytes);
    EXPECT_TRUE(WaitForKeyRow(*t, c.code, count + 1))
        << "sent " << ::testing::PrintToString(c.bytes) << ", expected code " << c.code << ", row 24 shows '"
        << t->TextAt(3, 24, 40) << "'";
    // Go on from the count the row shows, so that one wrong key does not
    // fail the rest.
    std::vector<std::string> m;
    std::string row = t->TextAt(3, 24, 40);
    if (testsupport::Pattern("#([0-9]+)").Finds(row, &m)) count = std::stoi(m[1]);
  }
  // SendKey honours the mode the kit set: the same codes once more.
  struct Named {
    Key key;
    int code;
  } named[] = {{Key::Up, 200}, {Key::Down, 208}, {Key::Home, 199}, {Key::End, 207}, {Key::F1, 187},
               {Key::F10, 196}, {Key::Del, 211}, {Key::ShiftTab, 143}};
  for (const auto& n : named) {
    t->SendKey(n.key);
    ++count;
    EXPECT_TRUE(WaitForKeyRow(*t, n.code, count)) << "key " << static_cast<int>(n.key) << ": '"
                                                  << t->TextAt(3, 24, 40) << "'";
  }
}

TEST(KitScreen, MouseButtonsArriveAsTheirCodes) {
  auto t = StartDemo();
  ASSERT_TRUE(t->WaitForTextAt(3, 24, "Key - #0")) << t->Dump();
  // A terminal sends mouse reports only once the program has asked for them, so the clicks below
  // must not start before this mode is on.
  EXPECT_TRUE(t->WaitUntil([&] { return t->MouseMode() != 0; }))
      << "the kit did not ask the terminal for mouse reports";
  struct Case {
    e2e::MouseButton button;
    int code;
  } cases[] = {{e2e::MouseButton::Left, 133},
               {e2e::MouseButton::Right, 132},
               {e2e::MouseButton::WheelUp, 128},
               {e2e::MouseButton::WheelDown, 129}};
  // The four clicks land on columns 10 to 13 of row 5 and must raise the count to 4.
  int count = 0;
  for (const auto& c : cases) {
    t->Click(c.button, 10 + count, 5);  // a press (and release): one code
    ++count;
    EXPECT_TRUE(WaitForKeyRow(*t, c.code, count))
        << "button " << static_cast<int>(c.button) << ": '" << t->TextAt(3, 24, 40) << "'";
  }
  // A key after the clicks: no stray code from the releases.
  t->Send("a");
  // With four clicks before it, this key must be number 5. Had a release come through as a key of
  // its own, the count would be higher and the row would not match.
  EXPECT_TRUE(WaitForKeyRow(*t, 97, count + 1)) << t->TextAt(3, 24, 40);
}

TEST(KitScreen, MonochromeWithoutColours) {
  struct Case {
    const char* name;
    PtyOptions options;
  } cases[] = {
      {"NO_COLOR", PtyOptions().Set("NO_COLOR", "1")},
      {"xterm-mono", PtyOptions().Set("TERM", "xterm-mono")},
  };
  for (const auto& c : cases) {
    auto t = StartDemo({}, c.options);
    // Only the display row's text differs from the colour picture.
    e2e::Picture pic = DemoPicture("mono");
    pic.looks.clear();  // the text; attributes below
    ASSERT_TRUE(e2e::WaitForPicture(*t, 1, 1, pic)) << c.name;
    int coloured = 0;
    for (int r = 1; r <= 25; ++r)
      for (int col = 1; col <= 80; ++col) {
        e2e::Cell cell = t->CellAt(col, r);
        // A cell counts as coloured if its background is not the terminal's default, or if it
        // shows a glyph in a foreground that is not. The foreground of a blank cell is left out,
        // since nothing is drawn with it.
        if (!cell.bgDefault || (!cell.Blank() && !cell.fgDefault)) ++coloured;
      }
    EXPECT_EQ(coloured, 0) << c.name << ": cells with a colour\n" << t->Dump();
    // Black on light grey is the PC's reverse video; light grey on black
    // is normal.
    EXPECT_TRUE(t->CellAt(3, 25).reverse) << c.name << "\n" << t->Dump();
    // Column 5 of row 11 holds the glyph of byte 2 in look H, 0x0F, whose background is black, so
    // it must not be reversed. The cell tested before it lies in the bottom row, which has look G,
    // 0x70.
    EXPECT_FALSE(t->CellAt(5, 11).reverse) << c.name;
  }
}

TEST(KitScreen, TooSmallWaitsToGrowAndEveryResizeRedraws) {
  auto t = StartDemo({}, PtyOptions().Size(60, 20));
  // Some message, and not the picture.
  ASSERT_TRUE(t->WaitUntil([&] {
    // Only the two numbers of the size needed are looked for, so the wording of the message may
    // change without breaking the test.
    std::string s = t->ScreenText();
    return s.find("80") != std::string::npos && s.find("25") != std::string::npos;
  })) << t->Dump();
  EXPECT_EQ(t->ScreenText().find("KIT DEMO"), std::string::npos) << t->Dump();
  std::string message = t->RowText(1);
  // Cuts the trailing blanks. If the row is all blank, find_last_not_of returns npos, npos + 1
  // wraps to 0 and the whole string is erased, which leaves an empty message and no error.
  message.erase(message.find_last_not_of(' ') + 1);
  std::cout << "too-small message: " << message << std::endl;

  t->Resize(80, 25);
  EXPECT_TRUE(e2e::WaitForPicture(*t, 1, 1, DemoPicture()));

  // Shrinking while running, then growing again, brings back the same screen.
  t->Send("a");
  ASSERT_TRUE(WaitForKeyRow(*t, 97, 1));
  // Taken after the key was counted, so the comparisons below, which skip no row, also show that
  // "Key 97 #1" survives the resizes: the demo has carried on and not started again.
  Snapshot before = Take(*t);
  t->Resize(79, 25);
  // The title has to be gone before the terminal grows again. Without this wait the comparison
  // after the next resize could pass on a screen that had not changed yet.
  EXPECT_TRUE(t->WaitUntil([&] { return t->ScreenText().find("KIT DEMO") == std::string::npos; })) << t->Dump();
  t->Resize(80, 25);
  EXPECT_TRUE(WaitForSnapshot(*t, before, 0)) << Differences(*t, before, 0);

  // Growing past 80x25 keeps the screen at the top left, blank beyond.
  t->Resize(100, 30);
  EXPECT_TRUE(WaitForSnapshot(*t, before, 0)) << Differences(*t, before, 0);
  EXPECT_TRUE(t->WaitUntil([&] {
    // Beside the picture, in rows 1 to 25, the 20 columns from 81 must be blank; below it, in rows
    // 26 to 30, all 100 columns from 1.
    for (int r = 1; r <= 30; ++r)
      if (t->TextAt(r <= 25 ? 81 : 1, r, r <= 25 ? 20 : 100) != std::string(r <= 25 ? 20 : 100, ' ')) return false;
    return true;
  })) << t->Dump();
}

// The child clears the screen, prints a line and then asks stty about its own terminal. stty lists
// "-icanon" when line input is off, which prints RAW; otherwise the script prints COOKED. That
// word is later looked for in the raw output, as the demo's picture has replaced the child's
// screen by then.
TEST(KitScreen, ChildProgramGetsTheTerminalAndTheScreenComesBack) {
  auto t = StartDemo({"--child", "/bin/sh", "-c",
                      "printf '\\033[2J\\033[H child output\\n'; "
                      "case $(stty -a) in *-icanon*) echo RAW;; *) echo COOKED;; esac; sleep 0.2"});
  ASSERT_TRUE(e2e::WaitForPicture(*t, 1, 1, DemoPicture()));
  Snapshot before = Take(*t);
  // From here on the raw output covers only what follows the key x, so the demo's own switch to
  // the alternate screen at start-up is not mistaken for the return from the child.
  auto mark = t->Mark();
  t->Send("x");
  ASSERT_TRUE(WaitForKeyRow(*t, 'x', 1, "  child 0")) << t->Dump();
  EXPECT_TRUE(WaitForSnapshot(*t, before, 24)) << Differences(*t, before, 24);

  // The child wrote on the user's screen, with the terminal in normal mode.
  std::string raw = t->RawSince(mark);
  auto childAt = raw.find("child output");
  ASSERT_NE(childAt, std::string::npos);
  EXPECT_NE(raw.find("COOKED"), std::string::npos) << "the child got a raw terminal";
  // Searching backwards from the child's text finds the last switch off the alternate screen
  // before it, and searching forwards finds the first switch back after it. That both are found
  // therefore proves the order: leave, child output, return.
  auto left = raw.rfind("\x1b[?1049l", childAt);
  auto back = raw.find("\x1b[?1049h", childAt);
  EXPECT_NE(left, std::string::npos) << "the alternate screen was not left for the child";
  EXPECT_NE(back, std::string::npos) << "the alternate screen was not taken again";

  // Keys typed at once after the child are still decoded.
  t->SendKey(Key::Up);
  EXPECT_TRUE(WaitForKeyRow(*t, 200, 2, "  child 0")) << t->TextAt(3, 24, 40);
  t->SendKey(Key::PgDn);
  EXPECT_TRUE(WaitForKeyRow(*t, 209, 3, "  child 0")) << t->TextAt(3, 24, 40);
}

TEST(KitScreen, WindowsSlotsAndCursor) {
  auto t = StartDemo();
  ASSERT_TRUE(e2e::WaitForPicture(*t, 1, 1, DemoPicture()));
  t->Send("u");
  ASSERT_TRUE(WaitForKeyRow(*t, 'u', 1));
  EXPECT_TRUE(t->WaitUntil([&] { return t->Cursor().visible && t->Cursor().col == 40 && t->Cursor().row == 20; }))
      << t->Dump();
  // The demo now shows its cursor at column 40, row 20. The window tests below come back to these
  // cells and to that cursor position.
  Snapshot plain = Take(*t);

  e2e::Picture window;
  window.text = {"╔═══════════════════════════════════════╗"};
  // With the top and bottom borders this makes 7 rows of 41 columns. Placed at column 20, row 12,
  // the window covers columns 20 to 60 and rows 12 to 18, so it leaves the key row 24 free.
  for (int i = 0; i < 5; ++i) window.text.push_back("║                                       ║");
  window.text[1] = "║ Window 1                              ║";
  window.text.push_back("╚═══════════════════════════════════════╝");
  window.looks.assign(7, std::string(41, 'C'));
  window.legend = kLegend;
  t->Send("w");
  ASSERT_TRUE(WaitForKeyRow(*t, 'w', 2));
  EXPECT_TRUE(e2e::WaitForPicture(*t, 20, 12, window));
  // Opening the window moves the cursor into it: column 22 is where the title text begins, and row
  // 14 is the line below the title.
  EXPECT_TRUE(t->WaitUntil([&] { return t->Cursor().col == 22 && t->Cursor().row == 14 && t->Cursor().visible; }))
      << t->Dump();

  // Closing gives back the cells beneath and the cursor.
  t->Send("c");
  ASSERT_TRUE(WaitForKeyRow(*t, 'c', 3));
  // Row 24 is skipped because the snapshot has count 1 there and the screen now has 3.
  EXPECT_TRUE(WaitForSnapshot(*t, plain, 24)) << Differences(*t, plain, 24);
  EXPECT_TRUE(t->WaitUntil([&] { return t->Cursor().col == 40 && t->Cursor().row == 20 && t->Cursor().visible; }))
      << t->Dump();

  // A slot: saved, a window over it, restored.
  t->Send("s");
  ASSERT_TRUE(WaitForKeyRow(*t, 's', 4));
  t->Send("w");
  // The demo goes on numbering its windows after one is closed, and restoring a slot does not set
  // the number back either: the next one below is Window 3.
  window.text[1] = "║ Window 2                              ║";
  ASSERT_TRUE(e2e::WaitForPicture(*t, 20, 12, window));
  t->Send("r");
  ASSERT_TRUE(WaitForKeyRow(*t, 'r', 6));
  EXPECT_TRUE(WaitForSnapshot(*t, plain, 24)) << Differences(*t, plain, 24);
  // Disposed: restoring it does nothing, the window stays.
  t->Send("w");
  window.text[1] = "║ Window 3                              ║";
  ASSERT_TRUE(e2e::WaitForPicture(*t, 20, 12, window));
  t->Send("d");
  t->Send("r");
  // The d was key 8 and this r is key 9. The window is on the screen already, so without waiting
  // for the count the picture check after this could pass before either key had been read.
  ASSERT_TRUE(WaitForKeyRow(*t, 'r', 9));
  EXPECT_TRUE(e2e::WaitForPicture(*t, 20, 12, window));

  t->Send("o");
  ASSERT_TRUE(WaitForKeyRow(*t, 'o', 10));
  EXPECT_TRUE(t->WaitUntil([&] { return !t->Cursor().visible; })) << t->Dump();

  // Compared with the count before the key, so an earlier bell does no harm, while two bells for
  // one key would step past the expected number.
  int bells = t->BellCount();
  t->Send("b");
  EXPECT_TRUE(t->WaitUntil([&] { return t->BellCount() == bells + 1; })) << "no bell";
}

// The clock text for a time of day, as the setup program shows it.
std::string Clock(int h, int m, int s) {
  // The two branches differ in padding: hours from 13 on are reduced by 12 and padded to two
  // places, while the others are printed as they are. So 14:30:00 gives " 2:30:00 p.m.", 9:05:07
  // gives "9:05:07 a.m.", 12:00:00 gives "12:00:00 p.m." and midnight gives "0:00:00 a.m.".
  char buf[32];
  if (h >= 13)
    snprintf(buf, sizeof buf, "%2d:%02d:%02d p.m.", h - 12, m, s);
  else
    snprintf(buf, sizeof buf, "%d:%02d:%02d %s", h, m, s, h == 12 ? "p.m." : "a.m.");
  return buf;
}

TEST(KitScreen, ClockShowsTheTimeOfDay) {
  auto t = StartDemo({"--clock"});
  ASSERT_TRUE(t->WaitForTextAt(3, 1, "KIT DEMO")) << t->Dump();
  const testsupport::Pattern shape(R"((( [1-9])|([0-9]|1[0-2])):[0-5][0-9]:[0-5][0-9] [ap]\.m\.)");
  std::string text;
  time_t t0 = time(nullptr);
  ASSERT_TRUE(t->WaitUntil([&] {
    text = t->TextAt(66, 1, 13);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return shape.Matches(text);
  })) << "clock shows '" << t->TextAt(66, 1, 15) << "'\n"
      << t->Dump();
  time_t t1 = time(nullptr);
  bool matches = false;
  for (time_t when = t0 - 1; when <= t1 && !matches; ++when) {
    struct tm tm {};
    gmtime_r(&when, &tm);
    matches = text == Clock(tm.tm_hour, tm.tm_min, tm.tm_sec);
  }
  EXPECT_TRUE(matches) << "clock shows '" << text << "' (the program runs in UTC)";
  for (int c = 66; c < 66 + static_cast<int>(text.size()); ++c) {
    EXPECT_EQ(t->CellAt(c, 1).bg, 4) << "col " << c;
    if (!t->CellAt(c, 1).Blank()) {
      EXPECT_EQ(t->CellAt(c, 1).fg, 15) << "col " << c;
    }
  }
  // It keeps running while the program waits for a key.
  EXPECT_TRUE(t->WaitUntil([&] { return t->TextAt(66, 1, 13).rfind(text, 0) != 0; }, 3000))
      << "the clock stood still at '" << text << "'";
  EXPECT_EQ(Clock(9, 5, 7), "9:05:07 a.m.");
  EXPECT_EQ(Clock(14, 30, 0), " 2:30:00 p.m.");
}

TEST(KitScreen, TheUsersTerminalIsGivenBackOnEveryWayOut) {
  struct Case {
    const char* name;
    std::string keys;  // typed; empty: SIGTERM from outside
    // A death by signal counts as 128 plus the signal's number, as a shell reports it: SIGTERM is
    // 15, which makes 143.
    int exitCode;
    const char* lastLine;  // on the user's screen after the end ("" none)
  } cases[] = {
      {"q", "q", 0, "kit_demo done"},
      {"Esc Esc", "\x1b", 0, "kit_demo done"},
      {"run-time error", "e", 101, "Runtime error 101 at write C:\\KIT\\DEMO.DAT."},
      {"SIGTERM from itself", "k", 128 + SIGTERM, ""},
      {"SIGTERM from outside", "", 128 + SIGTERM, ""},
  };
  for (const auto& c : cases) {
    auto t = StartDemo();
    ASSERT_TRUE(t->WaitForTextAt(3, 24, "Key - #0")) << c.name << "\n" << t->Dump();
    // The kit switches mouse reporting on just after its first screen.
    ASSERT_TRUE(t->WaitUntil([&] { return t->MouseMode() != 0; })) << c.name;
    if (c.keys.empty()) {
      t->Signal(SIGTERM);
    } else if (c.keys == "\x1b") {
      t->SendKey(Key::Esc);
      // Esc is also the first byte of longer key sequences, so two sent together could be taken
      // for one. The first has to be shown as a key before the second goes out.
      ASSERT_TRUE(WaitForKeyRow(*t, 27, 1)) << c.name;
      t->SendKey(Key::Esc);
    } else {
      t->Send(c.keys);
    }
    EXPECT_EQ(t->WaitForExit(), c.exitCode) << c.name << "\n" << t->Dump();
    std::string why;
    EXPECT_TRUE(t->TerminalGivenBack(&why)) << c.name << ": " << why;
    // The user's screen: the line written before the kit took over, then
    // the final message, written after the terminal was given back.
    EXPECT_EQ(t->TextAt(1, 1, 17), "kit_demo starting") << c.name << "\n" << t->Dump();
    const std::string& raw = t->RawOutput();
    if (*c.lastLine) {
      EXPECT_TRUE(t->WaitForScreenText(c.lastLine, 0)) << c.name << "\n" << t->Dump();
      auto at = raw.find(c.lastLine);
      auto left = raw.rfind("\x1b[?1049l");
      // The message must stand after the last switch away from the alternate screen, or it would
      // vanish with that screen. Both searches are tested for npos because npos is the largest
      // value: a missing message would otherwise satisfy left < at.
      EXPECT_TRUE(at != std::string::npos && left != std::string::npos && left < at)
          << c.name << ": the message came before the terminal was restored";
    }
  }
}

// SIGTERM at many moments of the start-up, while the kit takes the terminal
// and paints its first screen: the signal can interrupt curses or the memory
// allocator half-way, and the terminal must come back all the same. One case
// per moment (0-19 ms into the take-over), so that ctest runs them side by
// side.
class SignalsAtEveryMoment : public ::testing::TestWithParam<int> {};

TEST_P(SignalsAtEveryMoment, OfTheStartGiveTheTerminalBack) {
  // With the 20 delays this makes 300 interrupted starts in all.
  const int kRuns = 15;
  const int delayMs = GetParam();
  int kept = 0;
  std::string example;
  for (int i = 0; i < kRuns; ++i) {
    auto t = StartDemo();
    // The delay is counted from the first byte the demo writes, so the time the process needs to
    // start does not shift the moment of the signal.
    ASSERT_TRUE(t->WaitUntil([&] { return t->BytesWritten() > 0; })) << t->Dump();
    // The condition is false each time, so this lasts the full delayMs and serves as a pause; its
    // result says nothing and is dropped.
    t->WaitUntil([] { return false; }, delayMs);
    t->Signal(SIGTERM);
    ASSERT_TRUE(t->WaitForExit().has_value());
    std::string why;
    if (!t->TerminalGivenBack(&why)) {
      // Failures are counted and the loop goes on, so the report can say how many of the 15 runs
      // went wrong. Only a demo that does not exit at all stops the test early.
      ++kept;
      example = why;
    }
  }
  EXPECT_EQ(kept, 0) << kept << " of " << kRuns << " runs after " << delayMs << " ms kept the terminal; e.g. "
                     << example;
}

INSTANTIATE_TEST_SUITE_P(KitScreen, SignalsAtEveryMoment, ::testing::Range(0, 20),
                         [](const ::testing::TestParamInfo<int>& info) {
                           // The range leaves out its end, so the names run from After0ms to
                           // After19ms. GoogleTest requires them to be unique and free of
                           // punctuation.
                           return "After" + std::to_string(info.param) + "ms";
                         });

TEST(KitScreen, EndsWhenItsTerminalIsGone) {
  auto t = StartDemo();
  ASSERT_TRUE(t->WaitForTextAt(3, 24, "Key - #0")) << t->Dump();
  t->Hangup();
  // Ends, rather than waiting for keys that cannot come.
  auto code = t->WaitForExit();
  // The result is empty if the demo had not ended when the wait ran out. The exit code itself is
  // only printed, so a change in it does not fail this test.
  ASSERT_TRUE(code.has_value()) << "kit_demo still runs after its terminal was closed";
  std::cout << "kit_demo after a hangup: exit code " << *code << std::endl;
}

TEST(KitScreen, BytesWrittenForAKeyThatChangesOneRow) {
  auto t = StartDemo();
  ASSERT_TRUE(e2e::WaitForPicture(*t, 1, 1, DemoPicture()));
  // The picture can be complete while output is still arriving. Waiting for silence puts those
  // last bytes in the start-up figure and not in that of the first key.
  ASSERT_TRUE(t->WaitForQuiet(100));
  std::size_t fullScreen = t->BytesWritten();
  const int kKeys = 20;
  std::size_t total = 0, most = 0;
  for (int i = 1; i <= kKeys; ++i) {
    auto mark = t->Mark();
    // i runs from 1 to 20, which gives the letters B to U, codes 66 to 85.
    char key = static_cast<char>('A' + i % 26);  // upper case: no command
    t->Send(std::string(1, key));
    ASSERT_TRUE(WaitForKeyRow(*t, key, i)) << t->Dump();
    // Bytes that follow the key row's text must be counted for this key and must not slip past the
    // next mark.
    ASSERT_TRUE(t->WaitForQuiet(50));
    total += t->BytesSince(mark);
    most = std::max(most, t->BytesSince(mark));
  }
  // How long a lone Esc takes to arrive (a figure, not a limit).
  auto sent = std::chrono::steady_clock::now();
  t->SendKey(Key::Esc);
  ASSERT_TRUE(WaitForKeyRow(*t, 27, kKeys + 1));
  auto escMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent);
  std::cout << "kit_demo: first screen " << fullScreen << " bytes; a key that changes one row: "
            << total / kKeys << " bytes on average, " << most << " at most; a lone Esc shown after "
            << escMs.count() << " ms" << std::endl;
  // Only the largest figure is checked, as an average could hide a single full repaint. Sending
  // each of the 80 * 25 = 2000 cells would take at least 2000 bytes, twice this limit.
  EXPECT_LT(most, 1000u);
}

}  // namespace
