// Expected pictures of the screen: a region given as rows of text plus a
// parallel map of "looks" (one legend character per cell), compared cell for
// cell with what the terminal shows, with a readable diff on failure.
//
//   e2e::Picture pic;
//   pic.text  = {"╔══╗",
//                "║Hi║",
//                "╚══╝"};
//   pic.looks = {"WWWW",
//                "WYYW",
//                "WWWW"};
//   pic.legend = {{'W', e2e::Look::Attr(0x1F)},   // white on blue
//                 {'Y', e2e::Look::Colours(14, 1)}};
//   EXPECT_TRUE(e2e::WaitForPicture(term, 10, 5, pic));
//
// Rules of the comparison:
//  - text rows are UTF-8; each row's glyph count is the region's width at
//    that row (rows may differ in width). `anyChar` (when set) in a text row
//    matches any glyph. Blanks (space, empty cell, no-break space) match
//    each other.
//  - looks may be empty (text only); otherwise it has the same shape as
//    text. A looks character that is not in the legend is '?' (any look) or
//    a mistake in the test, reported as such.
//  - a Look field of -1 is not compared. The foreground (and bold) is
//    compared only on non-blank cells: a terminal clears a cell with its
//    background only.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "harness/pty_terminal.h"

namespace e2e {

struct Look {
  int fg = -1;       // DOS colour 0-15, -1 any
  int bg = -1;
  int bold = -1;     // 0/1, -1 any
  int reverse = -1;  // 0/1, -1 any
  int underline = -1;
  // From a DOS attribute byte (bg*16+fg; the blink bit is taken as bg 8-15).
  static Look Attr(std::uint8_t attr) { return {attr & 15, attr >> 4}; }
  static Look Colours(int fg, int bg) { return {fg, bg}; }
  bool Matches(const Cell& c) const;
};

struct Picture {
  std::vector<std::string> text;
  std::vector<std::string> looks;
  std::map<char, Look> legend;
  char32_t anyChar = 0;
};

// The region at col, row (its top left) compared with the picture now.
::testing::AssertionResult MatchesPicture(const PtyTerminal& term, int col, int row, const Picture& pic);
// Pumps until the region matches (bounded; negative timeout: the terminal's
// default); on timeout the failure shows the diff of the last state.
::testing::AssertionResult WaitForPicture(PtyTerminal& term, int col, int row, const Picture& pic,
                                          int timeoutMs = -1);

// The region as a picture: its text, and looks named by the legend (the
// first legend entry that matches each cell, '#' when none does). Handy for
// writing an expected picture and for failure messages.
Picture PictureOf(const PtyTerminal& term, int col, int row, int width, int height,
                  const std::map<char, Look>& legend = {});
// A picture's rows (text, then looks) as C++ string literals.
std::string Describe(const Picture& pic);

}  // namespace e2e
