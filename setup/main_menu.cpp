// The main menu over the echo catalogue.
#include "setup/main_menu.h"

#include <algorithm>
#include <set>
#include <unordered_set>

#include "echodata/echo_table.h"
#include "kolvaini/strings.h"
#include "platform/dos/ascii.h"
#include "setup/detail_panel.h"
#include "setup/echo_catalogue.h"
#include "setup/menu_find.h"
#include "setup/menu_help.h"
#include "setup/pick_list.h"
#include "setup/screen_kit.h"

int LastShown = 0;

namespace {

// Catalogue rows hold at most this many characters.
constexpr int kCatalogueRowWidth = 78;

constexpr int kBareSlot = 2;  // the main screen without list and panel

// The message area: row 23 (between the panel and the key-help row), from
// column 3.
constexpr int kMessageRow = 23;
constexpr int kMessageCol = 3;

// Ctrl-F and Ctrl-G as they come from the keyboard.
constexpr std::uint8_t kCtrlF = 6;
constexpr std::uint8_t kCtrlG = 7;
constexpr std::uint8_t kKeyF2 = kKeyF1 + 1;
constexpr std::uint8_t kKeyF10 = kKeyF1 + 9;

// The echo actions (D, E, Enter), which get every key the menu keeps not for
// itself.
PickListHook EchoActions = nullptr;

std::set<std::string, std::less<>> Tagged;  // echo names

bool tableChanged = false;    // the echo table changed during this key
bool focusGiven = false;      // an action named the echo to highlight
std::string focusName;

std::string message;          // shown until the next key
bool menuRunning = false;     // RunMainMenu has drawn its first screen
ScreenCell messageRowCells[kScreenCols];  // the message row of the bare screen

void ForgetLastShown() {
  LastShown = 0;
  tableChanged = true;
}

bool ItemMarked(int item) {
  if (Tagged.empty()) return false;
  if (item < 1 || item >= static_cast<int>(EchoCatalogue.size())) return false;  // the add row never
  return IsTagged(EchoNameOfItem(item));
}

void DrawMessageArea() {
  std::string text = message;
  if (text.empty() && !Tagged.empty()) text = std::to_string(Tagged.size()) + " tagged";
  for (int col = 1; col <= kScreenCols; ++col) {
    const ScreenCell& cell = messageRowCells[col - 1];
    FastWrite(col, kMessageRow, cell.attr, std::string(1, static_cast<char>(cell.ch)));
  }
  if (!text.empty()) {
    text = " " + text + " ";
    if (text.size() > kScreenCols - kMessageCol + 1) text.resize(kScreenCols - kMessageCol + 1);
    FastWrite(kMessageCol, kMessageRow, MakeAttr(kYellow, kBlack), text);
  }
}

// Builds the catalogue again and shows it, the highlight on the focus echo.
void RebuildList(const std::string& focus, int item) {
  BuildEchoCatalogue();
  int row = RowOfEcho(EchoCatalogue, focus);
  if (row == 0) row = std::min(item, static_cast<int>(EchoCatalogue.size()));
  if (!Tagged.empty()) {
    std::unordered_set<std::string> shown;
    shown.reserve(EchoCatalogue.size());
    for (std::size_t i = 0; i + 1 < EchoCatalogue.size(); ++i) shown.insert(EchoNameOfRow(EchoCatalogue[i]));
    std::erase_if(Tagged, [&](const std::string& name) { return !shown.contains(name); });
  }
  RestoreScreen(kBareSlot);
  PickListItemsChanged(row);
  DrawMessageArea();
  LastShown = 0;
}

// '+': every echo row holding the last find text, or every echo row.
void TagMatching() {
  const std::string& text = LastFindText();
  for (std::size_t i = 0; i + 1 < EchoCatalogue.size(); ++i) {
    const std::string& row = EchoCatalogue[i];
    if (text.empty() || CatalogueRowHolds(row, text)) Tagged.insert(EchoNameOfRow(row));
  }
  PickListRedrawRows();
}

// The menu's tag keys; true when the key was one (it is replaced: Space by
// Down, the others by a blank).
bool MenuTagKey(std::uint8_t& key, int item) {
  const bool echoRow = item >= 1 && item < static_cast<int>(EchoCatalogue.size());
  switch (key) {
    case ' ':
      if (echoRow) {
        const std::string name = EchoNameOfItem(item);
        SetTagged(name, !IsTagged(name));
        key = kKeyDown;  // the row is drawn again with its mark as the highlight moves on
      }
      return true;
    case '+':
      TagMatching();
      key = ' ';
      return true;
    case '-':
      Tagged.clear();
      PickListRedrawRows();
      key = ' ';
      return true;
    default:
      return false;
  }
}

// The list's BeforeKeyHook: aliases first; then find ('/', F3), help (F1)
// and the tag keys, handing the key back as a blank; then the echo actions,
// after which a changed table rebuilds the list.
void MainMenuKey(std::uint8_t& key, int item) {
  StartEchoListKey();
  const bool hadMessage = !message.empty();
  message.clear();
  key = MenuAlias(key);
  tableChanged = false;
  focusGiven = false;
  bool tagKey = false;

  if (MenuFindKey(key, item)) {
    // nothing more
  } else if (key == kKeyF1) {
    ShowMenuHelp();
    key = ' ';
  } else if (MenuTagKey(key, item)) {
    tagKey = true;
  } else if (EchoActions) {
    const std::string before = EchoNameOfItem(item);
    int actionItem = item;
    if (key == kKeyIns) {  // the add row's action, wherever the highlight is
      key = kKeyEnter;
      actionItem = static_cast<int>(EchoCatalogue.size());
    }
    EchoActions(key, actionItem);
    if (tableChanged) RebuildList(focusGiven ? focusName : before, item);
  }
  if (hadMessage || tagKey) DrawMessageArea();
}

}  // namespace

namespace {

// EchoNameOfRow as a part of the row: the characters before the first blank
// hold none to strip.
std::string_view EchoNameIn(std::string_view row) {
  const std::size_t blank = row.find(' ');
  return blank == std::string_view::npos || blank < 4 ? std::string_view() : row.substr(3, blank - 3);
}

}  // namespace

std::string EchoNameOfRow(std::string_view row) { return std::string(EchoNameIn(row)); }

std::string EchoNameOfItem(int item) {
  if (item < 1 || item > static_cast<int>(EchoCatalogue.size())) return {};
  return EchoNameOfRow(EchoCatalogue[static_cast<std::size_t>(item - 1)]);
}

std::uint8_t MenuAlias(std::uint8_t key) {
  switch (key) {
    case kKeyDel: return 'D';
    case kKeyF2: return 'E';
    case kCtrlF: return '/';
    case kCtrlG: return kKeyF3;
    case kKeyF10: return kKeyEsc;
    default: return key;
  }
}

std::vector<std::string> TaggedEchoes() { return {Tagged.begin(), Tagged.end()}; }

bool IsTagged(std::string_view name) { return Tagged.find(name) != Tagged.end(); }

void SetTagged(std::string_view name, bool tagged) {
  if (name.empty()) return;
  if (tagged)
    Tagged.emplace(name);
  else if (auto at = Tagged.find(name); at != Tagged.end())
    Tagged.erase(at);
}

void UntagAll() {
  Tagged.clear();
  PickListRedrawRows();
  DrawMessageArea();
}

void FocusEchoAfterChange(std::string_view name) {
  focusGiven = true;
  focusName = name;
}

int RowOfEcho(const std::vector<std::string>& rows, std::string_view name) {
  if (name.empty() || rows.size() < 2) return 0;
  const std::size_t echoes = rows.size() - 1;
  for (std::size_t i = 0; i < echoes; ++i)
    if (EchoNameIn(rows[i]) == name) return static_cast<int>(i + 1);
  for (std::size_t i = 0; i < echoes; ++i)
    if (dos::SameUpperText(EchoNameIn(rows[i]), name)) return static_cast<int>(i + 1);
  return 0;
}

void ShowMenuMessage(std::string_view text) {
  message = text;
  if (menuRunning) DrawMessageArea();  // else the menu draws it when it starts
}

void ShowHighlightedEcho(std::uint8_t& /*key*/, int item) {
  if (item == LastShown) return;
  ShowEchoDetails(EchoNameOfItem(item), item);
  LastShown = item;
}

void RunMainMenu(PickListHook echoActions) {
  PickListSettings.Left = 3;
  PickListSettings.Top = 3;
  PickListSettings.Rows = 9;
  PickListSettings.AfterKeyHook = ShowHighlightedEcho;
  PickListSettings.Marked = ItemMarked;
  PickListSettings.MarkFg = ColourDisplay() ? kYellow : kWhite;
  EchoTableChanged = ForgetLastShown;
  EchoActions = echoActions;
  PickListSettings.BeforeKeyHook = MainMenuKey;
  for (int col = 1; col <= kScreenCols; ++col) messageRowCells[col - 1] = CellAt(col, kMessageRow);
  menuRunning = true;
  if (!message.empty()) DrawMessageArea();  // given before the menu started

  // The first panel; LastShown stays 0, so the first key draws it again.
  ShowEchoDetails(EchoNameOfItem(1), 1);
  RunPickList(EchoCatalogue, kCatalogueRowWidth, static_cast<int>(EchoCatalogue.size()));
  menuRunning = false;
}
