// The text checks of kfaconv /CHECK on a control file and on a DstFile:
// every finding names a line of the text (or the line after its last), and
// every echo found names its tag line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "converter/check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  int lines = 1;
  for (const char c : text) lines += c == '\n';
  std::vector<CheckFinding> found;
  const std::vector<CheckedEcho> echoes = CheckControlText("X:\\VUDEDOR.CTL", text, found);
  CheckedEcho echo;
  CheckDstText("X:\\A.DST", text, echo, found);
  for (const CheckFinding& f : found)
    if (f.line < 1 || f.line > lines + 1 || f.text.empty()) std::abort();
  for (const CheckedEcho& e : echoes) {
    if (e.line < 1 || e.line > lines || e.tag.empty()) std::abort();
    for (const CheckedEcho::Dir& d : e.dirs)
      if (d.line < e.line || d.line > lines) std::abort();
  }
  return 0;
}
