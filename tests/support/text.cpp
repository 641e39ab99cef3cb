/*
 * Builds fixed-column, CR LF ended text for tests and recognises echoed keystrokes.
 */
#include "tests/support/text.h"

#include <algorithm>
#include <regex>

namespace testsupport {

std::string Crlf(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\r\n";
  return out;
}

std::string Pad(std::string s, std::size_t n) {
  s.resize(std::max(n, s.size()), ' ');
  return s;
}

// A tag over 7 or description over 28 characters shifts the later columns.
std::string EchoListLine(const std::string& tag, const std::string& desc) {
  return Pad(tag, 7) + "  " + Pad(desc, 28) + " " + Pad("Sam Sponsor", 16) + "  1:2/3\r\n";
}

bool EchoedKeysOnly(const std::string& line) {
  static const std::regex echoed(R"((\^\[\[[A-D]|\^\[|[A-Za-z])+)");
  // Must match the whole line; an empty one fails.
  return std::regex_match(line, echoed);
}

}  // namespace testsupport
