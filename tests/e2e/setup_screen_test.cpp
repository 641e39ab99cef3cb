// kfasetup's main screen, main menu and detail panel, run in a pseudo-
// terminal and read back through a terminal emulator: what the sysop sees,
// cell by cell with its colours, and what the keys do to it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <map>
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
using e2e::PtyTerminal;
using testsupport::TempBoard;

std::string Rep(int n, char c) { return std::string(static_cast<std::size_t>(n), c); }
std::string Pad(std::string text, int n) {
  text.resize(static_cast<std::size_t>(n), ' ');
  return text;
}

// One ECHOLIST.BBS line in GT Power's columns.
std::string ListLine(const std::string& tag, const std::string& desc, const std::string& sponsor,
                     const std::string& node) {
  return Pad(tag, 7) + "  " + Pad(desc, 28) + " " + Pad(sponsor, 16) + "  " + node + "\r\n";
}

const char kShade = '\xB1';

// The panel's sponsor row from column 4 (label from column 5).
std::string SponsorRow(const std::string& name, const std::string& node) {
  return "                   Sponsor: [" + Pad(name, 16) + " at " + node + "]";
}
const std::string kHelpRow =
    " ESC - Quit,   \"D\" - Delete Carried File Echo,   \"E\"/<CR> - Add/Edit File Echo  ";

// A board with GT Power, the mail drive D: set in KOLVA.INI, an echo list and
// some DST files.
struct SetupBoard {
  TempBoard board;

  explicit SetupBoard(const std::string& echoList) {
    board.StandardBoard();
    board.AddDrive('D');
    board.Write("C:\\GT\\ECHOLIST.BBS", echoList);
    board.Write("C:\\BBS\\KOLVA\\KOLVA.INI", "[GT]\r\nMAILDRIVE=D\r\n");
    board.MakeDir("D:\\MAILIN\\FILEIN\\VUDEDOR");
  }
  void Dst(const std::string& tag, const std::string& lines) {
    board.Write("D:\\MAILIN\\FILEIN\\VUDEDOR\\" + tag + ".DST", lines);
  }
};

// The small board of most tests: three file echoes and a mail echo in the
// list, UTIL carried and listed, MINE carried only. Its catalogue:
//   1 FA/GAME  2 FA/MINE  3 FA/NEWS  4 FA/UTIL  5 [Add an unlisted file echo]
std::string SmallList() {
  return ListLine("FA/UTIL", "Utilities", "John Smith", "1:234/5") +
         ListLine("FA/GAME", "Games", "Ann Other", "2:50/10") +
         ListLine("MAILECH", "A mail echo", "Nobody", "1:1/1") +
         ListLine("FA/NEWS", "News", "Bob Brown", "3:3/3");
}
void SmallBoard(SetupBoard& b) {
  b.Dst("UTIL", "MT=Utilities for all\r\nFD=d:\\flip\\util\r\nDF=true\r\n");
  b.Dst("MINE", "MT=Local files\r\n");
}

// A board of `echoes` listed file echoes FA/E001.. (none carried).
std::string ManyList(int echoes) {
  std::string list;
  for (int i = 1; i <= echoes; ++i) {
    std::string number = std::to_string(i);
    const std::string tag = "FA/E" + std::string(3 - std::min<std::size_t>(3, number.size()), '0') + number;
    list += ListLine(tag, "Echo " + std::to_string(i), "Sponsor", "1:1/" + std::to_string(i));
  }
  return list;
}

std::unique_ptr<PtyTerminal> Start(SetupBoard& b, const std::string& program = "",
                                   std::map<std::string, std::string> extraEnv = {}) {
  e2e::PtyOptions options;
  options.env = b.board.env();
  for (auto& [k, v] : extraEnv) options.env[k] = v;
  return std::make_unique<PtyTerminal>(program.empty() ? testsupport::BinPath("kfasetup") : program,
                                       std::vector<std::string>{}, options);
}

// Waits for the complete main screen: help row, list box and panel frame.
bool WaitForMainScreen(PtyTerminal& t) {
  return t.WaitUntil([&] {
    return t.RowBytes(24) == kHelpRow && t.RowBytes(22).substr(2, 1) == "\xC0" &&
           t.RowBytes(4).substr(3, 1) == "\x10";
  }) && t.WaitForQuiet(60);
}

// The list item highlighted now: the text after the left marker, or "" when
// no row of the box shows one.
std::string Highlighted(PtyTerminal& t) {
  for (int row = 4; row <= 12; ++row) {
    const std::string bytes = t.RowBytes(row);
    if (bytes[3] == '\x10') {
      const std::size_t end = bytes.find('\x11', 4);
      std::string item = bytes.substr(6, end - 6);
      item.erase(item.find_last_not_of(' ') + 1);
      return item;
    }
  }
  return "";
}
// Waits for the highlight on `item`, then for the rest of that key's
// refresh (one refresh comes as many writes, row after row).
bool WaitForHighlight(PtyTerminal& t, const std::string& item) {
  return t.WaitUntil([&] { return Highlighted(t) == item; }) && t.WaitForQuiet(60);
}

// Every cell of the area has this background, and this foreground when it
// is not blank.
::testing::AssertionResult Colours(PtyTerminal& t, int c1, int r1, int c2, int r2, int fg, int bg) {
  for (int row = r1; row <= r2; ++row) {
    for (int col = c1; col <= c2; ++col) {
      const e2e::Cell cell = t.CellAt(col, row);
      if (cell.bg != bg || (!cell.Blank() && cell.fg != fg)) {
        return ::testing::AssertionFailure()
               << "cell " << col << "," << row << " is " << cell.fg << " on " << cell.bg
               << ", expected " << fg << " on " << bg << "\n"
               << t.Dump();
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// The clock's text. Compiled where it is used: a regex compiled at static
// initialisation cost every start of the test program 3 ms under the
// sanitizers, and one test uses it.
bool IsClock(const std::string& text) {
  static const testsupport::Pattern clock(R"(^( ?\d|\d\d):\d\d:\d\d [ap]\.m\.)");
  return clock.Finds(text);
}

// ------------------------------------------------------------------ the picture

TEST(SetupScreen, MainScreenPictureWithColours) {
  SetupBoard b(SmallList());
  SmallBoard(b);
  auto t = Start(b);
  ASSERT_TRUE(WaitForMainScreen(*t)) << t->Dump();
  ASSERT_TRUE(t->WaitUntil([&] { return IsClock(t->TextAt(66, 1, 15)); }))
      << t->Dump();

  // Echo list rows keep the description's 28 columns: 40 characters, so the
  // item column is 41 wide and the box ends in column 49.
  const std::string shade = Rep(80, kShade);
  auto boxRow = [&](const std::string& inner) {
    return Rep(2, kShade) + "\xB3" + inner + "\xB3" + Rep(80 - 49, kShade);
  };
  auto item = [](const std::string& text) { return "   " + Pad(text, 41) + " "; };
  auto panelRow = [&](const std::string& fromCol4) {
    return Rep(2, kShade) + "\xB3" + Pad(fromCol4, 74) + "\xB3" + Rep(2, kShade);
  };
  const std::vector<std::string> expected = {
      "",  // title row, checked below with the clock masked
      shade,
      Rep(2, kShade) + "\xDA" + Rep(45, '\xC4') + "\xBF" + Rep(31, kShade),
      boxRow("\x10  " + Pad("FA/GAME     Games", 41) + "\x11"),
      boxRow(item("FA/MINE     Local files")),
      boxRow(item("FA/NEWS     News")),
      boxRow(item("FA/UTIL     Utilities")),
      boxRow(item("[Add an unlisted file echo]")),
      Rep(2, kShade) + "\xC0" + Rep(45, '\xC4') + "\xD9" + Rep(31, kShade),
      shade, shade, shade, shade, shade,
      Rep(2, kShade) + "\xDA" + Rep(74, '\xC4') + "\xBF" + Rep(2, kShade),
      panelRow(""),
      panelRow(Rep(14, ' ') + "This file echo is not carried on this system"),
      panelRow(""), panelRow(""), panelRow(""),
      panelRow(SponsorRow("Ann Other", "2:50/10")),
      Rep(2, kShade) + "\xC0" + Rep(74, '\xC4') + "\xD9" + Rep(2, kShade),
      shade,
      kHelpRow,
      Rep(80, ' '),
  };
  for (int row = 2; row <= 25; ++row) {
    EXPECT_EQ(e2e::Cp437ToUtf8(t->RowBytes(row)), e2e::Cp437ToUtf8(expected[row - 1]))
        << "row " << row;
  }
  EXPECT_EQ(t->TextAt(1, 1, 65), Pad("  KFASETUP v" KOLVA_KFASETUP_VERSION, 65));

  // Colours: title and help rows white on red, shade light grey on black,
  // list frame yellow on blue, rows light grey on blue, highlight white on
  // red, panel frame white, panel texts as the panel gives them.
  EXPECT_TRUE(Colours(*t, 1, 1, 80, 1, 15, 4));
  EXPECT_TRUE(Colours(*t, 1, 24, 80, 24, 15, 4));
  EXPECT_TRUE(Colours(*t, 1, 2, 80, 2, 7, 0));
  EXPECT_TRUE(Colours(*t, 50, 3, 80, 14, 7, 0));
  EXPECT_TRUE(Colours(*t, 3, 3, 49, 3, 14, 1));
  EXPECT_TRUE(Colours(*t, 3, 4, 3, 8, 14, 1));
  EXPECT_TRUE(Colours(*t, 49, 4, 49, 8, 14, 1));
  EXPECT_TRUE(Colours(*t, 4, 4, 48, 4, 15, 4));
  EXPECT_TRUE(Colours(*t, 4, 5, 48, 8, 7, 1));
  EXPECT_TRUE(Colours(*t, 3, 15, 78, 15, 15, 0));
  EXPECT_TRUE(Colours(*t, 3, 22, 78, 22, 15, 0));
  EXPECT_TRUE(Colours(*t, 3, 16, 3, 21, 15, 0));
  EXPECT_TRUE(Colours(*t, 78, 16, 78, 21, 15, 0));
  EXPECT_TRUE(Colours(*t, 4, 17, 75, 17, 15, 0));
  EXPECT_TRUE(Colours(*t, 5, 21, 32, 21, 14, 0));
  EXPECT_TRUE(Colours(*t, 33, 21, 59, 21, 15, 0));
  EXPECT_TRUE(Colours(*t, 60, 21, 60, 21, 14, 0));
  EXPECT_FALSE(t->Cursor().visible);

  t->SendKey(Key::Esc);
  EXPECT_EQ(t->WaitForExit(), 0);
  std::string wrong;
  EXPECT_TRUE(t->TerminalGivenBack(&wrong)) << wrong;
}

TEST(SetupScreen, TitleRowNamesTheProgramItRunsAs) {
  SetupBoard b(SmallList());
  const std::string link = b.board.root() + "/setup";
  ASSERT_EQ(symlink(testsupport::BinPath("kfasetup").c_str(), link.c_str()), 0);
  auto t = Start(b, link);
  ASSERT_TRUE(WaitForMainScreen(*t)) << t->Dump();
  EXPECT_EQ(t->TextAt(1, 1, 32), "  (SETUP.EXE) - KFASETUP v" KOLVA_KFASETUP_VERSION "  ");
  EXPECT_TRUE(Colours(*t, 1, 1, 65, 1, 15, 4));
  t->SendKey(Key::Esc);
  EXPECT_EQ(t->WaitForExit(), 0);
}

TEST(SetupScreen, MonochromeDefaults) {
  // Without colours the list is drawn on black throughout; the bright frame
  // and highlight show as bold, the other rows as plain light grey.
  SetupBoard b(SmallList());
  auto t = Start(b, "", {{"NO_COLOR", "1"}});
  ASSERT_TRUE(WaitForMainScreen(*t)) << t->Dump();
  EXPECT_TRUE(Colours(*t, 3, 3, 49, 8, 7, 0));
  for (int col = 3; col <= 49; ++col) {
    EXPECT_TRUE(t->CellAt(col, 3).bold) << col;
    if (col > 3 && col < 49) {
      EXPECT_TRUE(t->CellAt(col, 4).bold || t->CellAt(col, 4).Blank()) << col;
      EXPECT_FALSE(t->CellAt(col, 5).bold) << col;
    }
  }
  t->SendKey(Key::Esc);
  EXPECT_EQ(t->WaitForExit(), 0);
}

// ------------------------------------------------------------------ the panel

// Waits until the panel's rows 16-21 read, from column 4, as given.
bool WaitForPanel(PtyTerminal& t, const std::vector<std::string>& rows) {
  return t.WaitUntil([&] {
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (t.TextAt(4, 16 + static_cast<int>(i), 74) != Pad(rows[i], 74)) return false;
    }
    return true;
  });
}

TEST(SetupScreen, PanelFollowsTheHighlight) {
  SetupBoard b(SmallList());
  SmallBoard(b);
  auto t = Start(b);
  ASSERT_TRUE(WaitForMainScreen(*t)) << t->Dump();

  // Carried, not in the echo list: settings without a sponsor line.
  t->SendKey(Key::Down);
  ASSERT_TRUE(WaitForHighlight(*t, "FA/MINE     Local files")) << t->Dump();
  ASSERT_TRUE(WaitForPanel(*t, {"   Flip Dir: [" + Pad("VudedOR default", 58) + "]",
                                " Unpack Dir: [" + Pad("none", 58) + "]",
                                " Msg Header: [" + Pad("Local files", 31) + "]",
                                "     Hide from .GL reports: [FALSE]",
                                " Delete old received files: [FALSE]", ""}))
      << t->Dump();
  EXPECT_TRUE(Colours(*t, 5, 16, 17, 20, 14, 0));
  EXPECT_TRUE(Colours(*t, 18, 16, 75, 17, 15, 0));
  EXPECT_TRUE(Colours(*t, 76, 16, 76, 17, 14, 0));

  // Carried and listed: settings and the sponsor line.
  t->SendKey(Key::Down);
  t->SendKey(Key::Down);
  ASSERT_TRUE(WaitForHighlight(*t, "FA/UTIL     Utilities")) << t->Dump();
  ASSERT_TRUE(WaitForPanel(*t, {"   Flip Dir: [" + Pad("D:\\FLIP\\UTIL", 58) + "]",
                                " Unpack Dir: [" + Pad("none", 58) + "]",
                                " Msg Header: [" + Pad("Utilities for all", 31) + "]",
                                "     Hide from .GL reports: [FALSE]",
                                " Delete old received files: [TRUE]",
                                SponsorRow("John Smith", "1:234/5")}))
      << t->Dump();

  // Listed, not carried: the sponsor and the not-carried line only.
  t->SendKey(Key::Up);
  ASSERT_TRUE(WaitForHighlight(*t, "FA/NEWS     News")) << t->Dump();
  ASSERT_TRUE(WaitForPanel(*t, {"", Rep(14, ' ') + "This file echo is not carried on this system",
                                "", "", "", SponsorRow("Bob Brown", "3:3/3")}))
      << t->Dump();

  // The last row: the empty frame.
  t->SendKey(Key::End);
  ASSERT_TRUE(WaitForHighlight(*t, "[Add an unlisted file echo]")) << t->Dump();
  ASSERT_TRUE(WaitForPanel(*t, {"", "", "", "", "", ""})) << t->Dump();

  t->SendKey(Key::Esc);
  EXPECT_EQ(t->WaitForExit(), 0);
}

// The panel is drawn again after a key only for a row other than the one
// last shown; after the first panel nothing is recorded, so the first key
// draws row 1's panel again. A panel drawing looks the echo up in the echo
// list, which ends the program once the list file is gone: that makes each
// redraw visible.
TEST(SetupScreen, FirstKeyRedrawsRowOnesPanel) {
  {
    SetupBoard b(SmallList());
    auto t = Start(b);
    ASSERT_TRUE(WaitForMainScreen(*t)) << t->Dump();
    b.board.Remove("C:\\GT\\ECHOLIST.BBS");
    t->SendKey(Key::Left);  // does nothing to the list
    EXPECT_EQ(t->WaitForExit(), 1);
    EXPECT_TRUE(t->TerminalGivenBack());
    EXPECT_NE(t->RawOutput().find("EchoList not found in please check settings in KOLVA.INI"),
              std::string::npos);
  }
  {
    SetupBoard b(SmallList());
    auto t = Start(b);
    ASSERT_TRUE(WaitForMainScreen(*t)) << t->Dump();
    t->SendKey(Key::Left);
    ASSERT_TRUE(t->WaitForQuiet(150));
    b.board.Remove("C:\\GT\\ECHOLIST.BBS");
    t->SendKey(Key::Left);  // same row as last shown: no look-up
    t->SendKey(Key::Up);    // no scrolling here: wraps, but to another row
    EXPECT_EQ(t->WaitForExit(), 1);
  }
  {
    SetupBoard b(SmallList());
    auto t = Start(b);
    ASSERT_TRUE(WaitForMainScreen(*t)) << t->Dump();
    t->SendKey(Key::Left);
    ASSERT_TRUE(t->WaitForQuiet(150));
    b.board.Remove("C:\\GT\\ECHOLIST.BBS");
    t->SendKey(Key::Left);
    t->SendKey(Key::Right);
    ASSERT_TRUE(t->WaitForQuiet(300));
    EXPECT_TRUE(t->Running());
    t->SendKey(Key::Esc);
    EXPECT_EQ(t->WaitForExit(), 0);
  }
}

// ------------------------------------------------------------------ the keys

TEST(SetupScreen, NineRowsOrFewerWrapWithoutMarks) {
  SetupBoard b(ManyList(8));  // 8 echoes + the last row = 9 rows
  auto t = Start(b);
  ASSERT_TRUE(WaitForMainScreen(*t)) << t->Dump();
  // The box is exactly as high as its rows: frame rows 3 and 13.
  EXPECT_EQ(t->RowBytes(13).substr(2, 1), "\xC0");
  EXPECT_EQ(t->RowBytes(4).substr(48, 1), "\xB3");
  EXPECT_EQ(t->RowBytes(12).substr(48, 1), "\xB3");

  t->SendKey(Key::Up);
  ASSERT_TRUE(WaitForHighlight(*t, "[Add an unlisted file echo]")) << t->Dump();
  t->SendKey(Key::Down);
  ASSERT_TRUE(WaitForHighlight(*t, "FA/E001     Echo 1")) << t->Dump();
  // The mouse wheel never wraps.
  t->Click(e2e::MouseButton::WheelUp, 10, 5);
  t->SendKey(Key::Down);
  ASSERT_TRUE(WaitForHighlight(*t, "FA/E002     Echo 2")) << t->Dump();
  t->SendKey(Key::End);
  ASSERT_TRUE(WaitForHighlight(*t, "[Add an unlisted file echo]")) << t->Dump();
  t->Click(e2e::MouseButton::WheelDown, 10, 5);
  t->SendKey(Key::Up);
  ASSERT_TRUE(WaitForHighlight(*t, "FA/E008     Echo 8")) << t->Dump();
  ASSERT_TRUE(t->WaitForQuiet(100));
  EXPECT_EQ(t->RowBytes(4).substr(48, 1), "\xB3");
  EXPECT_EQ(t->RowBytes(12).substr(48, 1), "\xB3");
  t->SendKey(Key::Esc);
  EXPECT_EQ(t->WaitForExit(), 0);
}

TEST(SetupScreen, MoreRowsScrollWithMarks) {
  SetupBoard b(ManyList(30));  // 31 rows
  auto t = Start(b);
  ASSERT_TRUE(WaitForMainScreen(*t)) << t->Dump();
  // The list shows `first` on its first row, the highlight on `item`, and
  // the frame cells of the scroll marks (column 49, rows 4 and 12) as given.
  auto shows = [&](const std::string& item, const std::string& first, const char* up,
                   const char* down) {
    return WaitForHighlight(*t, item) && t->WaitUntil([&] {
      return t->TextAt(7, 4, 7) == first && t->RowBytes(4).substr(48, 1) == up &&
             t->RowBytes(12).substr(48, 1) == down;
    });
  };
  const char* line = "\xB3";
  ASSERT_TRUE(shows("FA/E001     Echo 1", "FA/E001", line, "\x19")) << t->Dump();
  EXPECT_TRUE(Colours(*t, 49, 12, 49, 12, 14, 1));

  t->SendKey(Key::Up);  // stops at the top
  t->SendKey(Key::PgDn);
  ASSERT_TRUE(shows("FA/E010     Echo 10", "FA/E010", "\x18", "\x19")) << t->Dump();
  EXPECT_TRUE(Colours(*t, 49, 4, 49, 4, 14, 1));

  t->SendKey(Key::End);
  ASSERT_TRUE(shows("[Add an unlisted file echo]", "FA/E023", "\x18", line)) << t->Dump();
  t->SendKey(Key::Down);  // stops at the end
  t->SendKey(Key::PgUp);
  ASSERT_TRUE(shows("FA/E022     Echo 22", "FA/E014", "\x18", "\x19")) << t->Dump();

  t->SendKey(Key::Home);
  ASSERT_TRUE(shows("FA/E001     Echo 1", "FA/E001", line, "\x19")) << t->Dump();
  for (int i = 0; i < 9; ++i) t->SendKey(Key::Down);
  ASSERT_TRUE(shows("FA/E010     Echo 10", "FA/E002", "\x18", "\x19")) << t->Dump();

  // Letter jump: A to the last row, F from there wraps to row 1.
  t->Send("a");
  ASSERT_TRUE(shows("[Add an unlisted file echo]", "FA/E023", "\x18", line)) << t->Dump();
  t->Send("F");
  ASSERT_TRUE(shows("FA/E001     Echo 1", "FA/E001", line, "\x19")) << t->Dump();
  t->Send("f");
  ASSERT_TRUE(WaitForHighlight(*t, "FA/E002     Echo 2")) << t->Dump();
  t->Send("Z");
  t->SendKey(Key::PgUp);  // from row 2: to row 1
  ASSERT_TRUE(WaitForHighlight(*t, "FA/E001     Echo 1")) << t->Dump();

  t->SendKey(Key::Esc);
  EXPECT_EQ(t->WaitForExit(), 0);
  EXPECT_TRUE(t->TerminalGivenBack());
}

TEST(SetupScreen, MouseButtonsEndTheList) {
  for (auto button : {e2e::MouseButton::Left, e2e::MouseButton::Right}) {
    SetupBoard b(SmallList());
    auto t = Start(b);
    ASSERT_TRUE(WaitForMainScreen(*t)) << t->Dump();
    t->Click(button, 10, 5);
    EXPECT_EQ(t->WaitForExit(), 0);
    EXPECT_TRUE(t->TerminalGivenBack());
  }
}

TEST(SetupScreen, DownWithinTheRowsWritesLittle) {
  SetupBoard b(SmallList());
  SmallBoard(b);
  auto t = Start(b);
  ASSERT_TRUE(WaitForMainScreen(*t)) << t->Dump();
  t->SendKey(Key::Left);  // the first key's panel redraw, which changes nothing
  ASSERT_TRUE(t->WaitForQuiet(150));
  const std::size_t wholeScreen = t->BytesWritten();
  const std::size_t mark = t->Mark();
  t->SendKey(Key::Down);
  ASSERT_TRUE(WaitForHighlight(*t, "FA/MINE     Local files")) << t->Dump();
  ASSERT_TRUE(t->WaitForTextAt(5, 18, "Msg Header: [Local files")) << t->Dump();
  ASSERT_TRUE(t->WaitForQuiet(150));
  // Two rows and the panel's changed cells, far less than the screen.
  EXPECT_LT(t->BytesSince(mark), wholeScreen / 2);
  t->SendKey(Key::Esc);
  EXPECT_EQ(t->WaitForExit(), 0);
}

// ------------------------------------------------------------------ find and help

// What rows 2-25 show, cell by cell with the attribute (blanks by their
// background only), and the title row left of the clock.
std::string ScreenBelowClock(PtyTerminal& t) {
  std::string cells = t.TextAt(1, 1, 65) + "\n";
  for (int row = 2; row <= 25; ++row) {
    for (int col = 1; col <= 80; ++col) {
      const e2e::Cell c = t.CellAt(col, row);
      cells += static_cast<char>(c.cp437);
      cells += static_cast<char>(c.Blank() ? c.bg * 16 : c.Attr());
    }
    cells += '\n';
  }
  return cells;
}

// Waits for the find field's box over rows 13-15, showing `text` so far.
bool WaitForFindField(PtyTerminal& t, const std::string& text) {
  const std::string field = Pad(text, 30);
  std::string shown;
  for (char c : field) shown += c == ' ' ? '\xFA' : c;
  return t.WaitUntil([&] {
    return t.RowBytes(13).substr(20, 40) == "\xDA" + Rep(38, '\xC4') + "\xBF" &&
           t.RowBytes(14).substr(20, 40) == "\xB3 Find: " + shown + " \xB3" &&
           t.RowBytes(15).substr(20, 40) == "\xC0" + Rep(38, '\xC4') + "\xD9";
  });
}

TEST(SetupFind, FindsOnwardsWrappingAndF3Repeats) {
  // Rows: 1 FA/GAME Games, 2 FA/MINE Local files, 3 FA/NEWS News,
  // 4 FA/UTIL Utilities, 5 the add row. "eS" is in Games, files, Utilities.
  SetupBoard b(SmallList());
  SmallBoard(b);
  auto t = Start(b);
  ASSERT_TRUE(WaitForMainScreen(*t)) << t->Dump();
  t->SendKey(Key::Left);  // the first key's panel redraw
  ASSERT_TRUE(t->WaitForQuiet(150));
  const std::string before = ScreenBelowClock(*t);

  t->Send("/");
  ASSERT_TRUE(WaitForFindField(*t, "")) << t->Dump();
  // White frame and field, yellow prompt, on black.
  EXPECT_TRUE(Colours(*t, 21, 13, 60, 13, 15, 0));
  EXPECT_TRUE(Colours(*t, 21, 15, 60, 15, 15, 0));
  EXPECT_TRUE(Colours(*t, 23, 14, 28, 14, 14, 0));
  EXPECT_TRUE(Colours(*t, 29, 14, 60, 14, 15, 0));
  EXPECT_TRUE(t->Cursor().visible);
  EXPECT_EQ(t->Cursor().col, 29);
  EXPECT_EQ(t->Cursor().row, 14);
  t->Send("eS");
  ASSERT_TRUE(WaitForFindField(*t, "eS")) << t->Dump();
  t->SendKey(Key::Enter);
  ASSERT_TRUE(WaitForHighlight(*t, "FA/MINE     Local files")) << t->Dump();
  // The box is gone, the panel follows, the cursor is hidden again.
  ASSERT_TRUE(t->WaitForTextAt(5, 18, "Msg Header: [Local files")) << t->Dump();
  EXPECT_EQ(t->RowBytes(14), Rep(80, kShade));
  EXPECT_FALSE(t->Cursor().visible);

  t->SendKey(Key::F3);
  ASSERT_TRUE(WaitForHighlight(*t, "FA/UTIL     Utilities")) << t->Dump();
  t->SendKey(Key::F3);  // past the add row, round to row 1
  ASSERT_TRUE(WaitForHighlight(*t, "FA/GAME     Games")) << t->Dump();
  ASSERT_TRUE(WaitForPanel(*t, {"", Rep(14, ' ') + "This file echo is not carried on this system",
                                "", "", "", SponsorRow("Ann Other", "2:50/10")}))
      << t->Dump();
  ASSERT_TRUE(t->WaitForQuiet(100));
  EXPECT_EQ(ScreenBelowClock(*t), before);

  // '/' offers the last text again; a character typed first replaces it,
  // and a tag matches as well as a description.
  t->Send("/");
  ASSERT_TRUE(WaitForFindField(*t, "eS")) << t->Dump();
  t->Send("fa/n");
  ASSERT_TRUE(WaitForFindField(*t, "fa/n")) << t->Dump();
  t->SendKey(Key::Enter);
  ASSERT_TRUE(WaitForHighlight(*t, "FA/NEWS     News")) << t->Dump();
  EXPECT_EQ(t->BellCount(), 0);

  t->SendKey(Key::Esc);
  EXPECT_EQ(t->WaitForExit(), 0);
  EXPECT_TRUE(t->TerminalGivenBack());
}

TEST(SetupFind, NoMatchSoundsTheToneAndNothingMoves) {
  SetupBoard b(SmallList());
  SmallBoard(b);
  auto t = Start(b);
  ASSERT_TRUE(WaitForMainScreen(*t)) << t->Dump();
  t->SendKey(Key::Down);
  ASSERT_TRUE(WaitForHighlight(*t, "FA/MINE     Local files")) << t->Dump();
  ASSERT_TRUE(t->WaitForTextAt(5, 18, "Msg Header: [Local files")) << t->Dump();
  ASSERT_TRUE(t->WaitForQuiet(100));
  const std::string before = ScreenBelowClock(*t);

  t->Send("/");
  ASSERT_TRUE(WaitForFindField(*t, "")) << t->Dump();
  t->Send("Mail");  // the mail echo's description is not in the catalogue
  ASSERT_TRUE(WaitForFindField(*t, "Mail")) << t->Dump();
  t->SendKey(Key::Enter);
  ASSERT_TRUE(t->WaitUntil([&] { return t->BellCount() == 1; })) << t->Dump();
  // The message area says what was not found, in yellow on black; the
  // rest of the screen is as it was.
  ASSERT_TRUE(t->WaitForTextAt(3, 23, " Not found: Mail ")) << t->Dump();
  EXPECT_EQ(t->CellAt(4, 23).fg, 14);
  EXPECT_EQ(t->CellAt(4, 23).bg, 0);
  const auto withoutMessageRow = [&](const std::string& cells) {
    const std::size_t row = cells.find('\n') + 1 + 21 * 161;  // rows 2-22 before it
    return cells.substr(0, row) + cells.substr(row + 161);
  };
  EXPECT_EQ(withoutMessageRow(ScreenBelowClock(*t)), withoutMessageRow(before));
  t->SendKey(Key::F3);
  ASSERT_TRUE(t->WaitUntil([&] { return t->BellCount() == 2; })) << t->Dump();
  ASSERT_TRUE(t->WaitForTextAt(3, 23, " Not found: Mail ")) << t->Dump();

  // A text only the highlighted row holds: found where it is, no tone.
  t->Send("/");
  ASSERT_TRUE(WaitForFindField(*t, "Mail")) << t->Dump();
  t->Send("LOCAL");
  t->SendKey(Key::Enter);
  ASSERT_TRUE(t->WaitUntil([&] { return ScreenBelowClock(*t) == before; })) << t->Dump();
  ASSERT_TRUE(t->WaitForQuiet(100));
  EXPECT_EQ(t->BellCount(), 2);
  EXPECT_EQ(ScreenBelowClock(*t), before);

  t->SendKey(Key::Esc);
  EXPECT_EQ(t->WaitForExit(), 0);
}

TEST(SetupFind, EscCancelsAndF3WithoutALastFindAsks) {
  SetupBoard b(SmallList());
  SmallBoard(b);
  auto t = Start(b);
  ASSERT_TRUE(WaitForMainScreen(*t)) << t->Dump();
  t->SendKey(Key::Left);
  ASSERT_TRUE(t->WaitForQuiet(150));
  const std::string before = ScreenBelowClock(*t);

  t->SendKey(Key::F3);
  ASSERT_TRUE(WaitForFindField(*t, "")) << t->Dump();
  t->Send("news");
  ASSERT_TRUE(WaitForFindField(*t, "news")) << t->Dump();
  t->SendKey(Key::Esc);
  ASSERT_TRUE(t->WaitUntil([&] { return ScreenBelowClock(*t) == before; })) << t->Dump();
  ASSERT_TRUE(t->Running());

  // Nothing was found, so F3 asks again.
  t->SendKey(Key::F3);
  ASSERT_TRUE(WaitForFindField(*t, "")) << t->Dump();
  t->Send("NeWs");
  t->SendKey(Key::Enter);
  ASSERT_TRUE(WaitForHighlight(*t, "FA/NEWS     News")) << t->Dump();
  EXPECT_EQ(t->BellCount(), 0);

  t->SendKey(Key::Esc);
  EXPECT_EQ(t->WaitForExit(), 0);
}

const std::vector<std::string> kHelpWindow = {
    "┌─────────────────────────────── Help (F1) ────────────────────────────────┐",
    "│ Keys of the main menu                                                    │",
    "│ Up, Down, mouse wheel   one row up or down; Up, Down wrap a short list   │",
    "│ PgUp, PgDn, Home, End   a page up or down; the first row, the last row   │",
    "│ A to Z                  the next row whose first capital is the letter   │",
    "│ Space                   tag or untag the highlighted row, then the next  │",
    "│ +, -                    tag rows holding the find text (all); untag all  │",
    "│ D, Del                  delete the highlighted or tagged carried echoes  │",
    "│ E, Enter, F2            edit the highlighted echo, or the tagged ones    │",
    "│ Ins                     add an unlisted file echo (as the last row does) │",
    "│ /, Ctrl-F               find a text in the tags and descriptions         │",
    "│ F3, Ctrl-G              find the next row with the last text             │",
    "│ Esc, F10, mouse buttons leave the program                                │",
    "│ Settings of an echo (E opens them in the editor)                         │",
    "│ MT=  the message title and the default FILES.BBS entry                   │",
    "│ DE=  a long FILES.BBS entry (31-250 characters), as one line             │",
    "│ FD=  an alternative flip directory, where VudedOR puts the incoming file │",
    "│ UD=  where incoming archives are unpacked (only ARJ and ZIP files)       │",
    "│ DF=  the delete flag: TRUE deletes old files in the flip directory       │",
    "│ NG=  TRUE or FALSE: TRUE keeps the echo out of KolvaGL reports           │",
    "│ PS=  any value: a Sysop message, and the file moves to \\MAILIN\\PROBLEMS  │",
    "└─────────────────────── Any key closes this window ───────────────────────┘",
};

TEST(SetupHelp, F1ShowsTheKeysOverTheListAndAnyKeyGivesTheScreenBack) {
  // In colour: the list's frame colours, its row colours, key names bright.
  // In monochrome everything is on black, the frame and key names bold.
  for (const bool mono : {false, true}) {
    SCOPED_TRACE(mono ? "monochrome" : "colour");
    SetupBoard b(SmallList());
    SmallBoard(b);
    auto t = Start(b, "", mono ? std::map<std::string, std::string>{{"NO_COLOR", "1"}}
                               : std::map<std::string, std::string>{});
    ASSERT_TRUE(WaitForMainScreen(*t)) << t->Dump();
    t->SendKey(Key::Down);
    ASSERT_TRUE(WaitForHighlight(*t, "FA/MINE     Local files")) << t->Dump();
    ASSERT_TRUE(t->WaitForTextAt(5, 18, "Msg Header: [Local files")) << t->Dump();
    ASSERT_TRUE(t->WaitForQuiet(100));
    const std::string before = ScreenBelowClock(*t);

    t->SendKey(Key::F1);
    e2e::Picture window;
    window.text = kHelpWindow;
    ASSERT_TRUE(e2e::WaitForPicture(*t, 3, 2, window));
    ASSERT_TRUE(t->WaitForQuiet(60));
    EXPECT_EQ(t->RowBytes(2).substr(0, 2), Rep(2, kShade));  // the rest stays
    EXPECT_EQ(t->RowBytes(24), kHelpRow);
    const int frameFg = mono ? 7 : 14, bg = mono ? 0 : 1, keyFg = mono ? 7 : 15;
    EXPECT_TRUE(Colours(*t, 3, 2, 78, 2, frameFg, bg));
    EXPECT_TRUE(Colours(*t, 3, 23, 78, 23, frameFg, bg));
    EXPECT_TRUE(Colours(*t, 3, 3, 3, 22, frameFg, bg));
    EXPECT_TRUE(Colours(*t, 78, 3, 78, 22, frameFg, bg));
    EXPECT_TRUE(Colours(*t, 5, 13, 28, 13, keyFg, bg));   // "Esc, either mouse button"
    EXPECT_TRUE(Colours(*t, 5, 16, 7, 22, keyFg, bg));    // "MT=" .. "PS="
    EXPECT_TRUE(Colours(*t, 4, 4, 4, 22, 7, bg));
    EXPECT_TRUE(Colours(*t, 29, 4, 77, 13, 7, bg));
    EXPECT_TRUE(Colours(*t, 8, 16, 77, 22, 7, bg));
    EXPECT_EQ(t->CellAt(3, 2).bold, mono);
    EXPECT_EQ(t->CellAt(5, 16).bold, mono);
    EXPECT_FALSE(t->CellAt(9, 16).bold);
    EXPECT_FALSE(t->Cursor().visible);

    // Esc closes the window only.
    t->SendKey(Key::Esc);
    ASSERT_TRUE(t->WaitUntil([&] { return ScreenBelowClock(*t) == before; })) << t->Dump();
    ASSERT_TRUE(t->WaitForQuiet(100));
    EXPECT_TRUE(t->Running());
    EXPECT_EQ(ScreenBelowClock(*t), before);
    EXPECT_FALSE(t->Cursor().visible);
    // Any key closes it and does nothing else: here D, which would ask to
    // delete the highlighted echo.
    t->SendKey(Key::F1);
    ASSERT_TRUE(e2e::WaitForPicture(*t, 3, 2, window));
    t->Send("D");
    ASSERT_TRUE(t->WaitUntil([&] { return ScreenBelowClock(*t) == before; })) << t->Dump();
    ASSERT_TRUE(t->WaitForQuiet(100));
    EXPECT_EQ(ScreenBelowClock(*t), before);

    t->SendKey(Key::Esc);
    EXPECT_EQ(t->WaitForExit(), 0);
    // Only in colour: in monochrome ncurses may redraw the closed window by
    // scrolling inside a cursor save and restore, and libvterm's save keeps
    // the cursor's visibility (xterm's does not), so that leaving the
    // alternate screen hides the cursor on this emulator.
    std::string wrong;
    if (!mono) {
      EXPECT_TRUE(t->TerminalGivenBack(&wrong)) << wrong;
    }
  }
}

// ------------------------------------------------------------------ start-up

TEST(SetupStartUp, MissingEchoListStopsBeforeAnyScreenWithDefaultsWritten) {
  struct Case {
    const char* what;
    std::string ini;
    std::vector<std::string> expectLines;
  } cases[] = {
      {"fresh settings", "[GT]\r\nMAILDRIVE=D\r\n", {"HELP=TRUE", "EDITOR=Q.EXE"}},
      {"values kept, empty values replaced",
       "[GT]\r\nMAILDRIVE=D\r\n[KFASETUP]\r\nHELP=FALSE\r\nEDITOR=\r\n",
       {"HELP=FALSE", "EDITOR=Q.EXE"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetupBoard b("");
    b.board.Write("C:\\BBS\\KOLVA\\KOLVA.INI", c.ini);
    b.board.Remove("C:\\GT\\ECHOLIST.BBS");
    const testsupport::RunResult r = testsupport::RunBinary("kfasetup", {}, b.board.env());
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    const std::vector<std::string> out = testsupport::Lines(r.out);
    ASSERT_GE(out.size(), 2u) << r.err;
    EXPECT_EQ(out[out.size() - 2], "EchoList not found in please check settings in KOLVA.INI");
    EXPECT_EQ(out.back(), "ECHOLIST=C:\\GT\\ECHOLIST.BBS (" + b.board.root() +
                              "/c/GT/ECHOLIST.BBS) was not found; set ECHOLIST= in [KFASETUP] of "
                              "C:\\BBS\\KOLVA\\KOLVA.INI");
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << "the terminal was taken";
    const std::vector<std::string> ini = testsupport::Lines(b.board.Read("C:\\BBS\\KOLVA\\KOLVA.INI"));
    for (const std::string& line : c.expectLines) {
      EXPECT_NE(std::find(ini.begin(), ini.end(), line), ini.end()) << line;
    }
    EXPECT_NE(std::find(ini.begin(), ini.end(), "ECHOLIST=C:\\GT\\ECHOLIST.BBS"), ini.end());
    EXPECT_EQ(std::count(ini.begin(), ini.end(), "EDITOR=Q.EXE"), 1);
  }
}

}  // namespace
