// DST files and the control file's block rules: every tag is closed by one
// end, and key recognition keeps values within their fields.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "echodata/formats.h"
#include "platform/dos/text_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  dos::StringLineSource src(text);
  BlockReader reader(src);
  BlockEvent ev;
  int open = 0;
  while (reader.Next(ev)) {
    if (ev.kind == BlockEvent::kTag) {
      if (open) std::abort();
      ++open;
      IsValidTagName(ev.text);
    } else if (ev.kind == BlockEvent::kEnd) {
      if (!open) std::abort();
      --open;
    } else if (ev.kind == BlockEvent::kSetting) {
      KeyLine k = RecogniseKey(ev.text);
      if (k.value.size() > kDirChars) std::abort();
    }
  }
  if (open) std::abort();
  dos::StringLineSource dst(text);
  std::string line;
  while (dst.ReadLine(line)) RecogniseKey(line);
  return 0;
}
