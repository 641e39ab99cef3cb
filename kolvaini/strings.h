// Text helpers on bounded texts (at most 255 single-byte characters).
// Positions count from 1; a start below 1 is taken as 1; a count of 0 or less
// gives an empty text; a count past the end stops at the end; no helper fails.
//
// All helpers are pure. They work on the text as given: a text longer than
// 255 characters is handled whole, so that callers which copy lines can keep
// them whole. Only CentreText and ReplicateText, which can make a text grow,
// cut their results at 255 characters.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/dos/ascii.h"

// The longest text the system keeps by default.
constexpr std::size_t kMaxText = 255;

// The first n characters of text (a bounded assignment).
std::string Bounded(std::string_view text, std::size_t n = kMaxText);

// Text without the leading ("L"), trailing ("T") or both ("B") runs of ch;
// the mode letter in either case; any other letter gives text unchanged.
std::string StripChar(std::string_view text, char mode, char ch);
// Position of the first occurrence of sub at or after start (case counts);
// 0 when none. An empty sub is found at start when start <= length + 1.
int PosFrom(std::string_view text, std::string_view sub, int start);
// Text centred in a field of width characters: leftPad copies before, rightPad
// copies after (an odd column goes to the right); a longer text keeps its
// middle width characters.
std::string CentreText(std::string_view text, int width, char leftPad, char rightPad);
// Text written n times in a row (n clamped to 0..255), cut at 255.
std::string ReplicateText(std::string_view text, int n);
std::string MidText(std::string_view text, int start, int count);
std::string LeftText(std::string_view text, int n);
// a-z raised to A-Z; every other byte unchanged (the platform's).
using dos::UpperText;
// First position at or after start whose character is not ch (length + 1 when
// none); start itself when start lies past the end.
int SkipCharFwd(std::string_view text, int start, char ch);
// First position at or after start whose character is ch (length + 1 when
// none); start itself when start lies past the end.
int FindCharFwd(std::string_view text, int start, char ch);
// Last position at or before start whose character is not ch; 0 when none.
// A start of 0 or less, or past the end, means the end.
int SkipCharBack(std::string_view text, int start, char ch);
// Position of the n-th space-separated word; 0 when there is none (1 for
// n <= 0 on a non-empty text).
int WordPos(std::string_view text, int n);
// The n-th space-separated word; empty when there is none.
std::string WordText(std::string_view text, int n);
