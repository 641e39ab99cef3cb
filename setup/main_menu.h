// The main menu: the pick list over the echo catalogue, with the echo key
// handler acting on keys before the list and the detail panel following the
// highlight after each key. The menu's own keys come before the handler:
// '/' and F3 find (menu_find.h), F1 shows the help window (menu_help.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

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
