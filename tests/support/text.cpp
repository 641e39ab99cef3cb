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
  static const Pattern echoed(R"((\^\[\[[A-D]|\^\[|[A-Za-z])+)");
  return echoed.Matches(line);
}

struct Pattern::Compiled {
  std::regex re;
};

Pattern::Pattern(const std::string& pattern, bool ignoreCase)
    : compiled_(new Compiled{ignoreCase ? std::regex(pattern, std::regex::icase) : std::regex(pattern)}) {}

Pattern::~Pattern() = default;

namespace {

void Keep(const std::smatch& m, std::vector<std::string>* groups) {
  if (!groups) return;
  groups->clear();
  for (const auto& g : m) groups->push_back(g.str());
}

}  // namespace

bool Pattern::Matches(const std::string& text, std::vector<std::string>* groups) const {
  std::smatch m;
  const bool found = std::regex_match(text, m, compiled_->re);
  Keep(m, groups);
  return found;
}

bool Pattern::Finds(const std::string& text, std::vector<std::string>* groups) const {
  std::smatch m;
  const bool found = std::regex_search(text, m, compiled_->re);
  Keep(m, groups);
  return found;
}

std::vector<std::string> KfaconvUsage() {
  return {"",
          "   You must use one of two command line parameters:-",
          "",
          "       /TO_NEW - Convert old VudedOR format to new VUDEDOR.CTL file",
          "",
          "       /TO_OLD - Convert new VUDEDOR.CTL back to old VudedOR format",
          "",
          "       /CHECK  - List what is wrong with the echo settings, change nothing",
          "       /FIX    - With /CHECK: repair what is safe to repair, as one change",
          "       /UNDO   - Take back the newest change kept in BACKUP.LST",
          "       /HISTORY - List the kept changes, newest first",
          "       /IMPORT=FILE - Add the echoes of a FILEBONE.NA list (a dry run)",
          "       /ONLY=MASK   - Import only the tags the wildcard matches",
          "       /EXPORT=FILE - Write the carried echoes as a FILEBONE.NA list",
          "       /APPLY       - Import the echoes; replace an existing export",
          "       /LIST   - One tab-separated line per carried echo, for scripts"};
}

}  // namespace testsupport
