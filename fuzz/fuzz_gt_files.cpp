// GT Power's GT.CNF, GTMDIR.BBS and SCHEDULE.BBS, and the mail drive answer.
#include <cstddef>
#include <cstdint>
#include <string>

#include "kolvaini/gt_import.h"
#include "platform/dos/text_files.h"

// Runs each GT Power reader and the mail drive parser over the same bytes, with a new line source
// per reader, since reading consumes it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  {
    dos::StringLineSource src(text);
    ReadGtCnf(src);
  }
  {
    dos::StringLineSource src(text);
    std::string netmail;
    ReadGtMdir(src, netmail);
  }
  {
    dos::StringLineSource src(text);
    std::string node, net;
    ReadSchedule(src, node, net);
    // Without a NODE or NET line these are still empty and pad to 000.
    PadNumber(node);
    PadNumber(net);
  }
  MailDriveLetter(text);
  return 0;
}
