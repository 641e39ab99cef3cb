// A network's list (FILEBONE.NA, FILEGATE.ZXX, two columns), its tags'
// judgement and the new echoes' lines made from each entry.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "echodata/echo_list_file.h"
#include "echodata/new_echo.h"
#include "platform/dos/text_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  dos::StringLineSource src(text);
  const EchoListFile list = ReadEchoListFile(src);
  if (list.refused() != !list.why.empty()) std::abort();
  if (list.refused() && !list.entries.empty()) std::abort();
  const std::vector<std::string> tmpl = {"MT=%DESC%", "FD=D:\\%TAG%", "de=%desc%"};
  int last = 0;
  for (const EchoListFileEntry& e : list.entries) {
    if (e.line <= last || e.tag.empty()) std::abort();
    last = e.line;
    // A tag is never cut: one over 8 characters is always judged so.
    if (e.tag.size() > 8 && TagProblem(e.tag) != "tag over 8 characters") std::abort();
    for (const std::string& line : NewEchoLines(tmpl, e.tag, e.description, false))
      if (line.find('\n') != std::string::npos) std::abort();
    if (NewEchoLines(std::nullopt, e.tag, e.description, true).size() < 34) std::abort();
  }
  return 0;
}
