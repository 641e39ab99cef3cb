// Text helpers: see strings.h. Positions are 1-based as in the rest of the
// system; every index is range-checked so that no argument can fail a call.
#include "kolvaini/strings.h"

#include <algorithm>

namespace {

// Signed, so that a difference of lengths can drop below zero instead of wrapping round.
int Length(std::string_view text) { return static_cast<int>(text.size()); }

// The character at 1-based position p (pre: 1 <= p <= length).
char At(std::string_view text, int p) { return text[static_cast<std::size_t>(p - 1)]; }

}  // namespace

std::string Bounded(std::string_view text, std::size_t n) {
  return std::string(text.substr(0, std::min(n, text.size())));
}

std::string StripChar(std::string_view text, char mode, char ch) {
  int start = 1;
  int finish = Length(text);
  // Start 0 makes the forward scan begin at position 1, while for the backward scan below it means
  // the end of the text.
  if (mode == 'L' || mode == 'l' || mode == 'B' || mode == 'b') start = SkipCharFwd(text, 0, ch);
  if (mode == 'T' || mode == 't' || mode == 'B' || mode == 'b') finish = SkipCharBack(text, 0, ch);
  // A text made up of ch alone ends here: three blanks in mode B give start 4 and finish 0.
  if (finish - start + 1 <= 0) return {};
  return MidText(text, start, finish - start + 1);
}

int PosFrom(std::string_view text, std::string_view sub, int start) {
  if (start < 1) start = 1;
  // The last position where sub still fits: 4 for "cd" in "abcde". A sub longer than the text
  // makes it 0 or less, so the loop never runs.
  const int last = Length(text) - Length(sub) + 1;
  for (int i = start; i <= last; ++i) {
    if (text.substr(static_cast<std::size_t>(i - 1), sub.size()) == sub) return i;
  }
  return 0;
}

std::string CentreText(std::string_view text, int width, char leftPad, char rightPad) {
  if (width <= 0) return {};
  const int len = Length(text);
  std::string out;
  if (len < width) {
    // The division rounds down, so a text of 3 in a width of 6 gets 1 pad on the left and 2 on the
    // right.
    const int left = (width - len) / 2;
    const int right = width - len - left;
    out.assign(static_cast<std::size_t>(left), leftPad);
    out += text;
    out.append(static_cast<std::size_t>(right), rightPad);
  } else if (len > width) {
    // A text of 7 cut to width 4 starts at 3 - 2 + 1 = 2 and keeps positions 2 to 5.
    out = MidText(text, len / 2 - width / 2 + 1, width);
  } else {
    out = std::string(text);
  }
  return Bounded(out);
}

std::string ReplicateText(std::string_view text, int n) {
  n = std::clamp(n, 0, static_cast<int>(kMaxText));
  std::string out;
  // May overshoot by part of one copy, which Bounded then cuts. For an empty text only the clamped
  // n ends the loop.
  for (int i = 0; i < n && out.size() < kMaxText; ++i) out += text;
  return Bounded(out);
}

std::string MidText(std::string_view text, int start, int count) {
  // Must come before substr, which throws when its offset lies past the end.
  if (start > Length(text)) return {};
  // The count is not shortened to match: start -1 with count 3 still gives the first three
  // characters.
  if (start < 1) start = 1;
  if (count <= 0) return {};
  return std::string(text.substr(static_cast<std::size_t>(start - 1), static_cast<std::size_t>(count)));
}

std::string LeftText(std::string_view text, int n) {
  if (n <= 0) return {};
  if (n >= Length(text)) return std::string(text);
  return std::string(text.substr(0, static_cast<std::size_t>(n)));
}

int SkipCharFwd(std::string_view text, int start, char ch) {
  if (start > Length(text)) return start;
  for (int p = std::max(start, 1); p <= Length(text); ++p) {
    if (At(text, p) != ch) return p;
  }
  return Length(text) + 1;
}

int FindCharFwd(std::string_view text, int start, char ch) {
  if (start > Length(text)) return start;
  for (int p = std::max(start, 1); p <= Length(text); ++p) {
    if (At(text, p) == ch) return p;
  }
  return Length(text) + 1;
}

int SkipCharBack(std::string_view text, int start, char ch) {
  if (start <= 0 || start > Length(text)) start = Length(text);
  for (int p = start; p >= 1; --p) {
    if (At(text, p) != ch) return p;
  }
  return 0;
}

int WordPos(std::string_view text, int n) {
  if (text.empty()) return 0;
  int p = 1;
  for (int i = 1; i <= n; ++i) {
    // For word 2 of "AB  CD" p goes 1, 3 (the blank after AB), then 5.
    p = SkipCharFwd(text, p, ' ');
    if (i < n) p = FindCharFwd(text, p, ' ');
    if (p > Length(text)) break;  // past the end nothing moves any more
  }
  return p > Length(text) ? 0 : p;
}

std::string WordText(std::string_view text, int n) {
  const int p = WordPos(text, n);
  if (p == 0) return {};
  // For the last word FindCharFwd gives length + 1, so the difference is still the word's length.
  return MidText(text, p, FindCharFwd(text, p, ' ') - p);
}
