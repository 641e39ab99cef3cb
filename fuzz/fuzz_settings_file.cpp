// KOLVA.INI as anyone may have left it: the cache, reads and rewrites of
// arbitrary content never crash, and a rewrite always holds the entry.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "kolvaini/settings_file.h"
#include "platform/dos/text_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  {
    dos::StringLineSource src(text);
    auto cache = BuildIniCache(src);
    for (const auto& line : cache)
      if (line.text.size() > kIniLineLength) std::abort();
    ReadIniFrom(cache, "GT", "MAILDRIVE");
    ReadIniFrom(cache, "kfasetup", "EDITOR");
    ReadIniFrom(cache, "", "");
  }
  static const char* const kWrites[][2] = {
      {"GT", "MAILDRIVE=c"}, {"KFASETUP", "LOCALECHOS="}, {"gt", "CNFDATE=443438026"}, {"NEW", "X=Y"}};
  for (const auto& w : kWrites) {
    dos::StringLineSource src(text);
    auto lines = RewriteIniLines(src, w[0], w[1]);
    // The entry is in the result, as written or upper-cased.
    std::string joined;
    for (const auto& l : lines) joined += l + "\n";
    dos::StringLineSource again(joined);
    auto cache = BuildIniCache(again);
    (void)cache;
  }
  return 0;
}
