// The main menu's find over the catalogue rows, without a screen.
#include "setup/menu_find.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "setup/echo_catalogue.h"

namespace {

// Rows as the catalogue makes them: tag padded to 12, then the description;
// the add row last.
const std::vector<std::string> kRows = {
    "FA/ANSI     ANSI art and Pictures",  // 1
    "FA/GAME     Games",                  // 2
    "FA/NEWSLTR  Newsletters",            // 3
    "FA/PICS     Pictures",               // 4
    "FA/UTIL     Utilities for DOS",      // 5
    std::string(kAddEchoRow),             // 6
};

TEST(FindCatalogueRow, Table) {
  struct Case {
    const char* what;
    int from;
    std::string text;
    int found;
  } cases[] = {
      {"next row after the highlighted one", 1, "pictures", 4},
      {"letter case aside, both ways", 2, "PiCtUrEs", 4},
      {"wraps past the end to row 1", 4, "pictures", 1},
      {"from the add row: row 1 first", 6, "games", 2},
      {"the highlighted row comes last", 2, "game", 2},
      {"a tag", 1, "fa/news", 3},
      {"part of a tag", 3, "til", 5},
      {"part of a description", 1, "letter", 3},
      {"blanks inside a description", 4, "s for d", 5},
      {"not across the tag's padding", 1, "game     g", 0},
      {"not across tag and description", 1, "s     p", 0},
      {"the add row never matches", 1, "unlisted", 0},
      {"nothing", 1, "mail", 0},
      {"an empty text finds nothing", 1, "", 0},
      {"a text longer than any row", 1, std::string(90, 'a'), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(FindCatalogueRow(kRows, c.from, c.text), c.found);
  }
}

TEST(FindCatalogueRow, OnlyLettersFoldAndShortCatalogues) {
  // a-z and A-Z only: other bytes, and code page 437's accented letters,
  // match themselves.
  const std::vector<std::string> rows = {"FA/CAFE     Caf\x82 [1]", "FA/OTHER    \x90t\x82",
                                         std::string(kAddEchoRow)};
  EXPECT_EQ(FindCatalogueRow(rows, 2, "caf\x82"), 1);
  EXPECT_EQ(FindCatalogueRow(rows, 1, "caf\x90"), 0);
  EXPECT_EQ(FindCatalogueRow(rows, 2, "[1]"), 1);
  EXPECT_EQ(FindCatalogueRow(rows, 2, "{1}"), 0);
  // The add row alone, and no rows at all.
  EXPECT_EQ(FindCatalogueRow({std::string(kAddEchoRow)}, 1, "add"), 0);
  EXPECT_EQ(FindCatalogueRow({}, 1, "x"), 0);
}

}  // namespace
