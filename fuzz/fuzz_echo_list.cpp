// Echo list lines and the catalogue built from them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/dos/text_files.h"
#include "setup/echo_catalogue.h"

// Aborts when an entry parsed from the input has a field over its limit: 7 characters for tag and
// node, 28 for description, 16 for sponsor. The surviving entries become catalogue rows, none over
// 78 characters.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  dos::StringLineSource src(text);
  std::vector<EchoListEntry> list;
  ReadEchoListLines(src, list);
  for (const auto& e : list)
    if (e.EchoTag.size() > 7 || e.Description.size() > 28 || e.SponsorName.size() > 16 ||
        e.SponsorNode.size() > 7)
      std::abort();
  auto rows = BuildCatalogueRows(list, nullptr);
  for (const auto& r : rows)
    if (r.size() > 78) std::abort();
  return 0;
}
