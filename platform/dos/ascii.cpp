#include "platform/dos/ascii.h"

namespace dos {

std::string UpperText(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = UpperChar(c);
  return out;
}

std::string_view TrimBlanks(std::string_view text, std::string_view blanks) {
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
