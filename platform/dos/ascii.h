// Text helpers on plain ASCII, for every layer: DOS names, settings and
// screen fields are matched and shown without regard to the locale, so
// only a-z count as letters and only the given blanks are trimmed.
#pragma once

#include <string>
#include <string_view>

namespace dos {

// a-z raised to A-Z; every other byte (code page 437's letters among them)
// unchanged.
constexpr char UpperChar(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
std::string UpperText(std::string_view text);
// The same in place, for a string the caller keeps.
void UpperInPlace(std::string& text);
// True when the two texts are the same but for letter case (as DOS compares names).
bool SameUpperText(std::string_view a, std::string_view b);

// The text without the `blanks` at its two ends.
std::string_view TrimBlanks(std::string_view text, std::string_view blanks = " ");

// The text followed by as many `fill` characters as make it at least `width`
// characters long; a longer text is returned whole.
std::string PadRight(std::string_view text, int width, char fill = ' ');

}  // namespace dos
