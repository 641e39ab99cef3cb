// The main menu's help window (F1): the menu's keys and, for each key of an
// echo's settings, one line of what it does; framed over the list and the
// panel in the list's colours (so monochrome on a monochrome display).
// Any key closes it, and the screen is back as it was (save slot 4).
#pragma once

// Draws the window (rows 2-23, columns 3-78), leaving the rest alone.
void DrawMenuHelp();

// Shows the window until a key comes (the key is used up), then puts the
// screen back as it was, cursor included.
void ShowMenuHelp();
