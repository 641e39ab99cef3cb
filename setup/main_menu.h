// The main menu: the pick list over the echo catalogue, with the echo key
// handler acting on keys before the list and the detail panel following the
// highlight after each key. The menu's own keys come before the handler:
// '/' and F3 find (menu_find.h), F1 shows the help window (menu_help.h),
// Space, '+' and '-' tag rows, and the aliases below stand for the keys they
// name.
//
// Guarantees:
// - After a key that changed the echo table (a delete, an edit, an add) the
//   catalogue is built again from the echo list and the table, and the list
//   shows it at once: the highlight stays on the same echo (after an add, on
//   the new echo's row; when the echo has no row any more, on the same row
//   number). A key that changes nothing builds nothing.
// - Tags belong to echo names, not row numbers, so they survive a rebuild;
//   a name that no row shows any more loses its tag.
// - The message area (row 23, from column 3) shows the last message until
//   the next key, else "N tagged" while rows are tagged, else the main
//   screen as it was.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "setup/pick_list.h"

// The catalogue row whose details the panel last drew; 0 forces a redraw.
// The menu has the echo table reset it whenever the table changes.
extern int LastShown;

// Sets up the list and the first detail panel (row 1) and runs the list
// until it ends (Esc, or a mouse button); `echoActions` (the echo key
// handler) gets every key the menu keeps not for itself.
void RunMainMenu(PickListHook echoActions);

// The list's AfterKeyHook: redraws the panel for item `item` when it is not
// the row last shown (LastShown), then records it.
void ShowHighlightedEcho(std::uint8_t& key, int item);

// The file echo name of a catalogue row: the characters from position 4 up
// to the row's first blank, blanks stripped; empty for a row without one.
std::string EchoNameOfRow(std::string_view row);

// The file echo name of catalogue row `item` (counting from 1; the add row
// gives "d"); empty for a number outside the catalogue.
std::string EchoNameOfItem(int item);

// The menu's aliases: the key a key stands for (Del: D, F2: E, Ctrl-F: '/',
// Ctrl-G: F3, F10: Esc), or the key itself. Ins is not among them: it is
// the add row's action wherever the highlight is.
std::uint8_t MenuAlias(std::uint8_t key);

// ------------------------------------------------------------------ tags
// The tagged echo names, in ascending order.
std::vector<std::string> TaggedEchoes();
// True when the echo name is tagged.
bool IsTagged(std::string_view name);
// Tags or untags one name (no drawing).
void SetTagged(std::string_view name, bool tagged);
// Untags every row and draws the list and the message area again.
void UntagAll();

// ------------------------------------------------------------------ the list after a change
// After the table has changed during this key, the rebuilt list highlights
// the row of this echo (an add names its new echo here).
void FocusEchoAfterChange(std::string_view name);
// The catalogue's row of the echo name: the first echo row whose name is
// `name` exactly, else the first whose name equals it letter case aside;
// 0 for none (the add row never counts).
int RowOfEcho(const std::vector<std::string>& rows, std::string_view name);

// ------------------------------------------------------------------ message area
// Shows the text in the message area until the next key of the menu
// (given before the menu starts: on its first screen).
void ShowMenuMessage(std::string_view text);
