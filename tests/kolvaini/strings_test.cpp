// The text helpers against the rules they share: 1-based positions, clamped
// arguments, no failure on any input.
#include "kolvaini/strings.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

// The mode picks the side in either letter case: B both, L leading, T trailing. Another letter
// leaves the text as it is. Only the given character is stripped, so a tab outside the spaces
// shields them.
TEST(StripChar, ModesAndEdges) {
  struct Case {
    const char* text;
    char mode;
    const char* want;
  } cases[] = {
      {"  ab  ", 'b', "ab"}, {"  ab  ", 'B', "ab"}, {"  ab  ", 'L', "ab  "}, {"  ab  ", 'l', "ab  "},
      {"  ab  ", 't', "  ab"}, {"  ab  ", 'T', "  ab"}, {"  ab  ", 'x', "  ab  "}, {"    ", 'B', ""},
      {"    ", 'L', ""},       {"    ", 'T', ""},       {"", 'B', ""},            {"\t ab \t", 'B', "\t ab \t"},
      {"a", 'B', "a"},
  };
  for (const auto& c : cases) EXPECT_EQ(StripChar(c.text, c.mode, ' '), c.want) << c.text << " " << c.mode;
  EXPECT_EQ(StripChar("xxaxx", 'B', 'x'), "a");
}

// The result is a 1-based position, with 0 for a miss, and a start below 1 counts as 1. In KEY=A=B
// the signs stand at 4 and 6, so a start of 5 finds 6 and a start of 7 finds none.
TEST(PosFrom, StartsAndMisses) {
  EXPECT_EQ(PosFrom("KEY=A=B", "=", 0), 4);
  EXPECT_EQ(PosFrom("KEY=A=B", "=", -5), 4);
  EXPECT_EQ(PosFrom("KEY=A=B", "=", 5), 6);
  EXPECT_EQ(PosFrom("KEY=A=B", "=", 7), 0);
  EXPECT_EQ(PosFrom("abc", "abcd", 1), 0);
  // An empty search text is found at the start itself, up to one past the end: 4 for a text of
  // three characters, but not 5.
  EXPECT_EQ(PosFrom("abc", "", 2), 2);
  EXPECT_EQ(PosFrom("abc", "", 4), 4);
  EXPECT_EQ(PosFrom("abc", "", 5), 0);
  EXPECT_EQ(PosFrom("abc", "C", 1), 0);
  EXPECT_EQ(PosFrom("abc", "bc", 1), 2);
  EXPECT_EQ(PosFrom("", "a", INT_MAX), 0);
}

TEST(CentreText, PadsCutsAndBounds) {
  // Of the 5 columns to fill, 2 go left and 3 right: an odd one falls to the right.
  EXPECT_EQ(CentreText("ab", 7, '-', '+'), "--ab+++");
  // Too long a text loses both ends: 6 characters are surplus, so 3 go from each side.
  EXPECT_EQ(CentreText("0123456789", 4, ' ', ' '), "3456");
  EXPECT_EQ(CentreText("abc", 3, ' ', ' '), "abc");
  EXPECT_EQ(CentreText("abc", 0, ' ', ' '), "");
  EXPECT_EQ(CentreText("abc", -3, ' ', ' '), "");
  EXPECT_EQ(CentreText("", 3, '<', '>'), "<>>");
  EXPECT_EQ(CentreText("ab", 300, ' ', ' ').size(), 255u);
}

TEST(ReplicateText, CountsAndBound) {
  EXPECT_EQ(ReplicateText("ab", 3), "ababab");
  std::string r = ReplicateText("abc", 100);
  EXPECT_EQ(r.size(), 255u);
  // 255 characters hold exactly 85 copies of three, so the last copy, from offset 252, is whole.
  EXPECT_EQ(r.substr(252), "abc");
  EXPECT_EQ(ReplicateText("x", 300).size(), 255u);
  EXPECT_EQ(ReplicateText("ab", 128).size(), 255u);
  EXPECT_EQ(ReplicateText("ab", 128).back(), 'a');  // the last copy is partial
  EXPECT_EQ(ReplicateText("", 5), "");
  EXPECT_EQ(ReplicateText("ab", 0), "");
  EXPECT_EQ(ReplicateText("ab", -1), "");
  EXPECT_EQ(ReplicateText("-=", 17), "-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=");
}

TEST(MidLeftRight, ClampedArguments) {
  EXPECT_EQ(MidText("abcdef", 0, 2), "ab");
  // A start below 1 is moved to 1 without shortening the count, so two characters still come back.
  EXPECT_EQ(MidText("abcdef", -100, 2), "ab");
  EXPECT_EQ(MidText("abcdef", 5, 10), "ef");
  EXPECT_EQ(MidText("abcdef", 7, 1), "");
  EXPECT_EQ(MidText("abcdef", 2, 0), "");
  EXPECT_EQ(MidText("abcdef", 2, -1), "");
  // Adding the start to this count would overflow an int; the rest of the text is wanted.
  EXPECT_EQ(MidText("abcdef", 2, INT_MAX), "bcdef");
  EXPECT_EQ(MidText("", 1, 1), "");
  EXPECT_EQ(LeftText("abc", 5), "abc");
  EXPECT_EQ(LeftText("abc", -1), "");
  EXPECT_EQ(LeftText("abc", 2), "ab");
}

TEST(UpperText, OnlyAsciiLetters) {
  EXPECT_EQ(UpperText("c:\\temp"), "C:\\TEMP");
  // The backquote, brace and at sign are the direct neighbours of the letter ranges, where a bound
  // wrong by one would show.
  EXPECT_EQ(UpperText("az{`AZ@09"), "AZ{`AZ@09");
  std::string high = "\x81\xa4\xe1z";  // accented letters of code page 437 stay
  EXPECT_EQ(UpperText(high), "\x81\xa4\xe1Z");
  // The explicit length keeps the NUL inside the text; without it the string would end after the
  // first letter.
  EXPECT_EQ(UpperText(std::string("a\0b", 3)), std::string("A\0B", 3));
}

// Backward, a start of 0 or past the end means the end, and 0 says nothing was found. Forward, a
// start below 1 means 1, a miss gives the length plus one, and a start beyond that comes back
// unchanged.
TEST(CharScans, ForwardAndBack) {
  EXPECT_EQ(SkipCharBack("ab  ", 0, ' '), 2);
  EXPECT_EQ(SkipCharBack("ab  ", 99, ' '), 2);
  EXPECT_EQ(SkipCharBack("ab  ", 1, ' '), 1);
  EXPECT_EQ(SkipCharBack("    ", 0, ' '), 0);
  EXPECT_EQ(SkipCharBack("", 0, ' '), 0);
  EXPECT_EQ(SkipCharFwd("  ab", 0, ' '), 3);
  EXPECT_EQ(SkipCharFwd("   ", 1, ' '), 4);
  EXPECT_EQ(SkipCharFwd("ab", 5, ' '), 5);
  EXPECT_EQ(SkipCharFwd("", 0, ' '), 1);
  EXPECT_EQ(FindCharFwd("a b", 1, ' '), 2);
  EXPECT_EQ(FindCharFwd("a b", 3, ' '), 4);
  EXPECT_EQ(FindCharFwd("a b", 9, ' '), 9);
  EXPECT_EQ(FindCharFwd("a b", -4, ' '), 2);
}

// A run of spaces separates like a single one, and leading or trailing spaces make no empty word.
// A missing word gives position 0 or an empty text.
TEST(Words, PositionsAndTexts) {
  EXPECT_EQ(WordText("  1   ~C:\\MSG  x", 2), "~C:\\MSG");
  EXPECT_EQ(WordText("  1   ~C:\\MSG  x", 3), "x");
  EXPECT_EQ(WordText("  1   ~C:\\MSG  x", 4), "");
  EXPECT_EQ(WordText("one", 2), "");
  EXPECT_EQ(WordText("one", 1), "one");
  EXPECT_EQ(WordText("", 1), "");
  EXPECT_EQ(WordText("a\tb c", 1), "a\tb");  // only the space separates
  EXPECT_EQ(WordPos("  a b", 1), 3);
  EXPECT_EQ(WordPos("  a b", 2), 5);
  EXPECT_EQ(WordPos("  a b  ", 3), 0);
  EXPECT_EQ(WordPos("", 1), 0);
  // A word number below 1 gives position 1 even when a space stands there, not the 3 of the first
  // word.
  EXPECT_EQ(WordPos("  a", 0), 1);
  EXPECT_EQ(WordPos("  a", -3), 1);
  EXPECT_EQ(WordPos("a b", INT_MAX), 0);
  EXPECT_EQ(WordText("   ", 1), "");
}

TEST(Helpers, LongTextsAreHandledWhole) {
  // Lines longer than 255 characters pass through the cutting helpers whole,
  // so that a caller copying lines never loses a sysop's text.
  std::string line(1000, 'a');
  // The equals sign lands at position 1001 and the b at 1002, both far beyond 255.
  line += "=b";
  EXPECT_EQ(StripChar("  " + line + "  ", 'B', ' '), line);
  EXPECT_EQ(UpperText(line).size(), line.size());
  EXPECT_EQ(PosFrom(line, "=", 1), 1001);
  EXPECT_EQ(MidText(line, 1002, 100), "b");
  // Bounded is the one that cuts: to 255 by default, or to the limit given.
  EXPECT_EQ(Bounded(line).size(), 255u);
  EXPECT_EQ(Bounded(line, 90).size(), 90u);
  EXPECT_EQ(Bounded("ab", 90), "ab");
}

}  // namespace
