// The echo detail panel below the main menu's list: the sponsor of the file
// echo on the highlighted row (from the echo list) and, when the echo is
// carried, its settings (from the echo table); for an echo that is not
// carried it says so. The panel is drawn whole on every call, in the frame
// from column 3, row 15 to column 78, row 22.
#pragma once

#include <string_view>

// Draws the panel for the file echo `name` (the tag without "FA/") shown on
// catalogue row `row`.
void ShowEchoDetails(std::string_view name, int row);
