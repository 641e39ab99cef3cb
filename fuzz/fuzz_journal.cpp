// The conversion journal's reader: whatever it accepts, it reads back the
// same from the text the writer makes of it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "converter/journal.h"

namespace {

bool Same(const conversion::Journal& a, const conversion::Journal& b) {
  if (a.control != b.control || a.from != b.from || a.append != b.append || a.start != b.start ||
      a.before != b.before || a.tailLength != b.tailLength || a.tailSum != b.tailSum ||
      a.blocks.size() != b.blocks.size())
    return false;
  for (std::size_t i = 0; i < a.blocks.size(); ++i)
    if (a.blocks[i].length != b.blocks[i].length || a.blocks[i].sum != b.blocks[i].sum ||
        a.blocks[i].name != b.blocks[i].name)
      return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  conversion::Journal j;
  std::string why;
  if (!conversion::ParseJournal(text, j, why)) {
    if (why.empty()) std::abort();  // a refusal always says why
    return 0;
  }
  const std::string again = conversion::JournalText(j);
  conversion::Journal k;
  if (!conversion::ParseJournal(again, k, why) || !Same(j, k)) std::abort();
  if (again.size() > text.size() + 64 * (j.blocks.size() + 2)) std::abort();
  return 0;
}
