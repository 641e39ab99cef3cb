// The pick list: a framed box of text items with a highlight bar, scroll
// marks in the frame, a jump by letter, and two hooks through which the
// caller acts on keys and follows the highlight.
//
// One global settings record, PickListSettings, configures every run; a
// caller may change its fields before RunPickList. The key table runs on a
// pure model (PickListModel, ActOnPickListKey), so it can be tested without
// a screen; RunPickList draws what the model says changed and nothing more:
// a move within the rows shown redraws two rows, only a change of First
// redraws every row.
//
// The list holds any number of items (Count >= 1); nothing is written past
// an item or past the screen.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "setup/screen_kit.h"

// A hook: the key by reference (the hook may replace it) and the item
// number highlighted (counting from 1).
using PickListHook = void (*)(std::uint8_t& key, int item);

struct PickListSettingsRecord {
  int Left = 1;             // left column of the box
  int Top = 1;              // top row of the box
  int Rows = 10;            // item rows shown at once
  int Width = 0;            // item column width; 0 = the longest item + 1
  int EscEnds = 1;          // 1: Esc and the right mouse button end the list
  int BoxStyle = kSingle;         // frame style of DrawBox
  int BoxFg = kWhite, BoxBg = kBlack;        // frame and scroll marks
  int NormalFg = kLightGrey, NormalBg = kBlack;   // rows not highlighted, inside of the box
  int HighFg = kWhite, HighBg = kBlack;      // the highlighted row
  std::uint8_t LeftMarker = 16;     // at both ends of the highlighted row
  std::uint8_t RightMarker = 17;
  std::vector<std::uint8_t> EndKeys{13, 133};  // keys that end the list
  PickListHook BeforeKeyHook = nullptr;        // nullptr: does nothing
  PickListHook AfterKeyHook = nullptr;
  // True for an item that carries a mark (a tagged row): the mark stands in
  // the second column of the row, which the list leaves blank; nullptr:
  // no marks.
  bool (*Marked)(int item) = nullptr;
  std::uint8_t Mark = 251;              // the mark's character (a check mark)
  int MarkFg = kWhite;                  // its colour; the background is the row's
};

extern PickListSettingsRecord PickListSettings;

// Start-up step: the defaults, colours chosen by ColourDisplay() (so the
// screen kit must have started).
void InitPickListSettings();

// Draws the list over items 1..count (items[0..count-1]; count is lowered to
// items.size()) and runs its key loop until an ending key; leaves the box on
// the screen. itemWidth is the longest text an item can hold. A count below
// 1 draws nothing and returns at once.
void RunPickList(const std::vector<std::string>& items, int itemWidth, int count);

// For a hook during a run: moves the highlight to `item` as a letter jump
// does (two rows redrawn when it is among the rows shown, else the list
// shown from it) and draws it at once. Nothing outside a run, for a number
// outside the list, or for the item already highlighted.
void PickListJumpTo(int item);

// For a hook during a run: the items (the same vector) have changed; the
// list takes their new count, lays itself out again, highlights `item`
// (clamped to the list), keeps the rows shown where it can and draws the
// whole box. The caller clears what the old box covered first. Nothing
// outside a run, or when the items are now empty.
void PickListItemsChanged(int item);

// For a hook during a run: draws the rows shown again (marks changed).
void PickListRedrawRows();

// ------------------------------------------------------------------ pure model

// Where the box stands and how many rows it shows.
struct PickListLayout {
  int X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
  int W = 0;     // item column width
  int R = 0;     // item rows shown
  bool Scrolls = false;  // R < Count
};

// Pre: count >= 1. screenRows is the screen's last row (25).
PickListLayout LayOutPickList(const PickListSettingsRecord& settings,
                              const std::vector<std::string>& items, int itemWidth, int count,
                              int screenRows);

// The state of one run. Invariant: 1 <= First <= Current <= First + R - 1
// <= Count.
struct PickListModel {
  int Count = 1;
  int R = 1;
  bool Scrolls = false;
  int Current = 1;
  int First = 1;
};

// What a key asks the drawing code to do.
struct PickListRedraw {
  enum Kind { kNothing, kTwoRows, kAllRows };
  Kind kind = kNothing;
  int plainItem = 0;  // kTwoRows: drawn not highlighted first ...
  int highItem = 0;   // ... then this one highlighted (may be the same item)
  bool ends = false;  // the key ended the list
};

// Acts on one key (already through BeforeKeyHook). hotKeys[i - 1] is the
// first capital A-Z of item i, or 0 (HotKeyChar).
PickListRedraw ActOnPickListKey(PickListModel& model, std::uint8_t key,
                                const PickListSettingsRecord& settings,
                                const std::vector<char>& hotKeys);

// The move of PickListJumpTo (and of the letter jump) on the model.
PickListRedraw JumpToPickListItem(PickListModel& model, int item);
