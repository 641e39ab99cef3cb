// The echo detail panel and the main menu's row name rule, on the screen
// kit's cell array (no terminal is touched: nothing here waits for a key).
#include "setup/detail_panel.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "echodata/echo_table.h"
#include "kolvaini/settings_file.h"
#include "setup/echo_catalogue.h"
#include "setup/main_menu.h"
#include "setup/screen_kit.h"
#include "tests/support/board.h"

namespace {

// One ECHOLIST.BBS line in GT Power's columns.
std::string ListLine(std::string tag, std::string desc, std::string sponsor, std::string node) {
  tag.resize(7, ' ');
  desc.resize(28, ' ');
  sponsor.resize(16, ' ');
  return tag + "  " + desc + " " + sponsor + "  " + node;
}

// Panel rows as the test expects them: frame rows, and inner rows given as
// the text from column 4 (padded to the frame's inner 74 columns).
const std::string kTop = "\xDA" + std::string(74, '\xC4') + "\xBF";
const std::string kBottom = "\xC0" + std::string(74, '\xC4') + "\xD9";
std::string Inner(std::string fromCol4 = "") {
  fromCol4.resize(74, ' ');
  return "\xB3" + fromCol4 + "\xB3";
}

std::vector<std::string> PanelText() {
  std::vector<std::string> rows;
  for (int row = 15; row <= 22; ++row) rows.push_back(RowText(row).substr(2, 76));
  return rows;
}

// Attribute letters of columns 3..78 of a row: W white on black, Y yellow on
// black, ? anything else.
std::string PanelAttrs(int row) {
  std::string out;
  for (int col = 3; col <= 78; ++col) {
    const std::uint8_t a = CellAt(col, row).attr;
    out += a == 0x0F ? 'W' : a == 0x0E ? 'Y' : '?';
  }
  return out;
}
std::string Rep(int n, char c) { return std::string(static_cast<std::size_t>(n), c); }

const std::string kFlipRow = "   Flip Dir: [D:\\FLIP\\UTILS" + Rep(45, ' ') + "]";
const std::string kUnpackRow = " Unpack Dir: [NONE" + Rep(54, ' ') + "]";
const std::string kHeaderRow = " Msg Header: [Utilities" + Rep(22, ' ') + "]";
const std::string kHideRow = "     Hide from .GL reports: [FALSE]";
const std::string kDeleteRow = " Delete old received files: [TRUE]";
std::string SponsorRow(std::string name, const std::string& node) {
  name.resize(16, ' ');
  return "                   Sponsor: [" + name + " at " + node + "]";
}
const std::string kSponsorRow = SponsorRow("John Smith", "1:234/5");
const std::string kNotCarriedRow =
    Rep(14, ' ') + "This file echo is not carried on this system" + Rep(14, ' ');

class DetailPanel : public testing::Test {
 protected:
  void SetUp() override {
    board_.StandardBoard();
    board_.Write("C:\\GT\\ECHOLIST.BBS",
                 ListLine("FA/UTIL", "Utilities", "John Smith", "1:234/5") + "\r\n" +
                     ListLine("FA/GAME", "Games", "Ann Other", "2:50/10") + "\r\n");
    setenv("GTPATH", "C:\\GT", 1);
    // Settings already present, so the look-ups write nothing.
    IniCache = {{"[KFASETUP]"}, {"ECHOLIST=C:\\GT\\ECHOLIST.BBS"}, {"LOCALECHOS=NONE.BBS"}};
    InitEchoList();
    LoadEchoList();

    EmptyEchoTable();
    EchoEntry* util = AppendEchoEntry("UTIL");
    util->FlipDir = "D:\\FLIP\\UTILS";
    util->UnpackDir = "NONE";
    util->MsgHeader = "Utilities";
    util->DeleteOld = "TRUE";
    EchoEntry* mine = AppendEchoEntry("MINE");
    mine->FlipDir = "";
    mine->MsgHeader = "Local files";
    EchoCatalogue = {"FA/GAME     Games", "FA/MINE     Local files", "FA/UTIL     Utilities",
                     std::string(kAddEchoRow)};

    InitScreenKit();
    ClearArea(1, 1, 80, 25, 7, 0);
  }
  void TearDown() override {
    EmptyEchoTable();
    EchoCatalogue.clear();
    InitEchoList();
    IniCache.clear();
  }
  testsupport::TempBoard board_;
};

TEST_F(DetailPanel, CarriedAndListedEcho) {
  ShowEchoDetails("UTIL", 3);
  const std::vector<std::string> expected = {
      kTop,          Inner(kFlipRow), Inner(kUnpackRow), Inner(kHeaderRow), Inner(kHideRow),
      Inner(kDeleteRow), Inner(kSponsorRow), kBottom};
  EXPECT_EQ(PanelText(), expected);

  // Labels and brackets yellow, values white; the frame and the rest white.
  EXPECT_EQ(PanelAttrs(15), Rep(76, 'W'));
  EXPECT_EQ(PanelAttrs(16), "WW" + Rep(13, 'Y') + Rep(58, 'W') + "Y" + "WW");
  EXPECT_EQ(PanelAttrs(17), "WW" + Rep(13, 'Y') + Rep(58, 'W') + "Y" + "WW");
  EXPECT_EQ(PanelAttrs(18), "WW" + Rep(13, 'Y') + Rep(31, 'W') + "Y" + Rep(29, 'W'));
  EXPECT_EQ(PanelAttrs(19), "WW" + Rep(28, 'Y') + Rep(5, 'W') + "Y" + Rep(40, 'W'));
  EXPECT_EQ(PanelAttrs(20), "WW" + Rep(28, 'Y') + Rep(4, 'W') + "Y" + Rep(41, 'W'));
  EXPECT_EQ(PanelAttrs(21), "WW" + Rep(28, 'Y') + Rep(27, 'W') + "Y" + Rep(18, 'W'));
  // The closing brackets of the two directory rows stand in column 76, the
  // header's in column 49.
  EXPECT_EQ(CellAt(76, 16).ch, ']');
  EXPECT_EQ(CellAt(76, 17).ch, ']');
  EXPECT_EQ(CellAt(49, 18).ch, ']');
  // Nothing outside the frame is touched.
  EXPECT_EQ(RowText(14), Rep(80, ' '));
  EXPECT_EQ(RowText(23), Rep(80, ' '));
  EXPECT_EQ(CellAt(2, 18).ch, ' ');
  EXPECT_EQ(CellAt(79, 18).ch, ' ');
}

TEST_F(DetailPanel, Variants) {
  struct Case {
    const char* what;
    const char* name;
    int row;
    std::vector<std::string> inner;  // rows 16..21
  } cases[] = {
      {"carried, not listed; empty flip dir shows as blanks", "MINE", 2,
       {"   Flip Dir: [" + Rep(58, ' ') + "]", " Unpack Dir: [none" + Rep(54, ' ') + "]",
        " Msg Header: [Local files" + Rep(20, ' ') + "]", "     Hide from .GL reports: [FALSE]",
        " Delete old received files: [FALSE]", ""}},
      {"listed, not carried", "GAME", 1,
       {"", kNotCarriedRow, "", "", "", SponsorRow("Ann Other", "2:50/10")}},
      {"neither, not the last row", "NOSUCH", 3, {"", kNotCarriedRow, "", "", "", ""}},
      {"the last row: an empty frame", "d", 4, {"", "", "", "", "", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ShowEchoDetails(c.name, c.row);
    std::vector<std::string> expected = {kTop};
    for (const std::string& r : c.inner) expected.push_back(Inner(r));
    expected.push_back(kBottom);
    EXPECT_EQ(PanelText(), expected);
  }
  // The not-carried line is white, from column 4 for 72 columns.
  ShowEchoDetails("GAME", 1);
  EXPECT_EQ(PanelAttrs(17), Rep(76, 'W'));
}

TEST_F(DetailPanel, HighlightedEchoRedrawsOnlyForANewRow) {
  LastShown = 0;
  std::uint8_t key = 208;
  ShowHighlightedEcho(key, 3);
  EXPECT_EQ(LastShown, 3);
  EXPECT_EQ(PanelText()[6], Inner(kSponsorRow));

  // The same row again: the panel is left alone.
  FastWrite(5, 16, 0x0F, "scribble");
  ShowHighlightedEcho(key, 3);
  EXPECT_EQ(RowText(16).substr(4, 8), "scribble");

  // Another row, or LastShown reset (after a delete or an edit): redrawn.
  ShowHighlightedEcho(key, 1);
  EXPECT_EQ(LastShown, 1);
  EXPECT_EQ(PanelText()[2], Inner(kNotCarriedRow));
  FastWrite(5, 16, 0x0F, "scribble");
  LastShown = 0;
  ShowHighlightedEcho(key, 1);
  EXPECT_EQ(PanelText()[1], Inner());
  EXPECT_EQ(key, 208);
}

TEST(EchoNameOfRowTest, NameRule) {
  struct Case {
    const char* row;
    const char* name;
  } cases[] = {
      {"FA/UTIL     Utilities", "UTIL"},
      {"FA/ABCDEFGH Title", "ABCDEFGH"},
      {"[Add an unlisted file echo]", "d"},
      {"FA/NOBLANK", ""},
      {"FA/ X", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(EchoNameOfRow(c.row), c.name) << c.row;
}

}  // namespace
