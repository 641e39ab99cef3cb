// The main menu's help window.
#include "setup/menu_help.h"

#include <string>
#include <string_view>

#include "echodata/formats.h"
#include "kolvaini/strings.h"
#include "setup/pick_list.h"
#include "setup/screen_kit.h"

namespace {

// The find field uses slot 4 as well. The two never overlap, because each restores and frees the
// slot before its key handler returns.
constexpr int kHelpSlot = 4;  // the screen under the window

constexpr int kLeft = 3, kTop = 2, kRight = 78, kBottom = 23;
constexpr int kTextCol = 5;                                // one blank after the frame
constexpr int kTextWidth = kRight - 1 - kTextCol;          // up to column 76
constexpr int kKeyWidth = 24;                              // the key column of the keys

struct HelpLine {
  std::string_view key;
  std::string_view what;
};

constexpr HelpLine kMenuKeys[] = {
    {"Up, Down, mouse wheel", "one row up or down; Up, Down wrap a short list"},
    {"PgUp, PgDn, Home, End", "a page up or down; the first row, the last row"},
    {"A to Z", "the next row whose first capital is the letter"},
    {"Space", "tag or untag the highlighted row, then the next"},
    {"+, -", "tag rows holding the find text (all); untag all"},
    {"D, Del", "delete the highlighted or tagged carried echoes"},
    {"E, Enter, F2", "edit the highlighted echo, or the tagged ones"},
    {"Ins", "add an unlisted file echo (as the last row does)"},
    {"/, Ctrl-F", "find a text in the tags and descriptions"},
    {"F3, Ctrl-G", "find the next row with the last text"},
    {"Esc, F10, mouse buttons", "leave the program"},
};

// What each setting key does (kSettingKeys, in its order), one line each,
// as the help comments of a new settings file explain them.
constexpr std::string_view kSettingMeanings[] = {
    "the message title and the default FILES.BBS entry",
    "a long FILES.BBS entry (31-250 characters), as one line",
    "an alternative flip directory, where VudedOR puts the incoming file",
    "where incoming archives are unpacked (only ARJ and ZIP files)",
    "the delete flag: TRUE deletes old files in the flip directory",
    "TRUE or FALSE: TRUE keeps the echo out of KolvaGL reports",
    "any value: a Sysop message, and the file moves to \\MAILIN\\PROBLEMS",
};
static_assert(std::size(kSettingMeanings) == std::size(kSettingKeys));

constexpr std::string_view kTitle = " Help (F1) ";
constexpr std::string_view kMenuHeading = "Keys of the main menu";
constexpr std::string_view kSettingsHeading = "Settings of an echo (E opens them in the editor)";
constexpr std::string_view kClosing = " Any key closes this window ";

// A text centred on a frame row, in the frame's colours.
void FrameText(int row, std::string_view text, std::uint8_t attr) {
  // The six characters of " Help " in the 76 columns start at 3 + 35 = 38.
  const int width = kRight - kLeft + 1;
  FastWrite(kLeft + (width - static_cast<int>(text.size())) / 2, row, attr, text);
}

void HelpKeyLine(int row, int keyWidth, const HelpLine& line, std::uint8_t keyAttr,
             std::uint8_t textAttr) {
  FastWrite(kTextCol, row, keyAttr, line.key);
  FastWrite(kTextCol + keyWidth, row, textAttr, LeftText(line.what, kTextWidth - keyWidth));
}

}  // namespace

void DrawMenuHelp() {
  const PickListSettingsRecord& s = PickListSettings;
  const std::uint8_t frame = MakeAttr(s.BoxFg, s.BoxBg);
  const std::uint8_t text = MakeAttr(s.NormalFg, s.NormalBg);
  const std::uint8_t bright = MakeAttr(s.HighFg, s.NormalBg);

  DrawBox(kLeft, kTop, kRight, kBottom, s.BoxFg, s.BoxBg, s.BoxStyle);
  const std::string blank(static_cast<std::size_t>(kRight - kLeft - 1), ' ');
  for (int row = kTop + 1; row < kBottom; ++row) FastWrite(kLeft + 1, row, text, blank);
  FrameText(kTop, kTitle, frame);
  FrameText(kBottom, kClosing, frame);

  int row = kTop + 1;
  FastWrite(kTextCol, row++, bright, kMenuHeading);
  for (const HelpLine& line : kMenuKeys) HelpKeyLine(row++, kKeyWidth, line, bright, text);
  FastWrite(kTextCol, row++, bright, kSettingsHeading);
  for (std::size_t i = 0; i < std::size(kSettingKeys); ++i)
    HelpKeyLine(row++, 5, {kSettingKeys[i], kSettingMeanings[i]}, bright, text);
}

void ShowMenuHelp() {
  SaveScreen(kHelpSlot);
  DrawMenuHelp();
  // The key is dropped, so the one that closes the window does not also act on the menu.
  GetKey();
  RestoreScreen(kHelpSlot);
  DisposeScreen(kHelpSlot);
}
