// Find in the main menu: '/' asks for a text in a one-line input field and
// moves the highlight to the next catalogue row whose tag or description
// holds it, letter case aside; F3 repeats the last find without asking. The
// last text is kept for the run, and '/' offers it again.
//
// Guarantees: a find reads the rows only (nothing is written, nothing
// loaded); the field's box goes away with the screen as it was under it
// (save slot 4); a find that matches no row sounds the tone and leaves the
// highlight where it was and shows "Not found: TEXT" in the menu's message
// area.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The main menu's find keys: '/' always asks, F3 asks only while there is
// no last find. `item` is the highlighted row. Returns false, leaving `key`
// alone, for any other key; true after handling it, with `key` replaced by a
// blank so that the list ignores it.
bool MenuFindKey(std::uint8_t& key, int item);

// The pure find: the first row after `from` (rows count from 1), wrapping
// past the end to row 1 and ending with `from` itself, whose tag (the first
// 12 characters, trailing blanks aside) or description (from character 13)
// contains `text` with a-z and A-Z taken as the same. The last row, the add
// row, is neither and never matches. 0 for none, and for an empty text.
// The text of the last find ('/' or F3); empty before the first.
const std::string& LastFindText();

// True when catalogue row `row` (an echo row) holds `text` in its tag or its
// description, letter case aside (the rule of FindCatalogueRow).
bool CatalogueRowHolds(std::string_view row, std::string_view text);

int FindCatalogueRow(const std::vector<std::string>& rows, int from, std::string_view text);
