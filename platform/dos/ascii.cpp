#include "platform/dos/ascii.h"

namespace dos {

std::string UpperText(std::string_view text) {
  std::string out(text);
  UpperInPlace(out);
  return out;
}

void UpperInPlace(std::string& text) {
  for (char& c : text) c = UpperChar(c);
}

bool SameUpperText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (UpperChar(a[i]) != UpperChar(b[i])) return false;
  return true;
}

std::string_view TrimBlanks(std::string_view text, std::string_view blanks) {
  if (blanks.size() == 1) {
    // One blank character, as nearly every caller has: compared in place,
    // where the set search would make a call of its own per character.
    const char blank = blanks.front();
    std::size_t first = 0, end = text.size();
    while (first < end && text[first] == blank) ++first;
    while (end > first && text[end - 1] == blank) --end;
    return text.substr(first, end - first);
  }
  const std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(blanks);
  return text.substr(first, last - first + 1);
}

std::string PadRight(std::string_view text, int width, char fill) {
  std::string out(text);
  if (width > 0 && out.size() < static_cast<std::size_t>(width)) out.append(width - out.size(), fill);
  return out;
}

}  // namespace dos
