// kfaconv /EXPORT and /LIST: see export_list.h.
#include "converter/export_list.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

#include "converter/board_echoes.h"
#include "converter/import.h"
#include "echodata/formats.h"
#include "kolvaini/settings_file.h"
#include "kolvaini/site_config.h"
#include "kolvaini/strings.h"
#include "platform/dos/ascii.h"
#include "platform/dos/console.h"
#include "platform/dos/environment.h"
#include "platform/dos/errors.h"
#include "platform/dos/files.h"
#include "platform/dos/host_files.h"
#include "platform/dos/text_files.h"

namespace {

constexpr std::size_t kLongestDescription = 250;

// One echo's values as the readers keep them; empty for a key not given.
struct EchoValues {
  std::string tag, mt, fd, ud, df, ng, de;
};

EchoValues ValuesOf(const BoardEcho& echo) {
  EchoValues v;
  v.tag = echo.tag;
  for (const std::string& line : echo.lines) {
    const KeyLine k = RecogniseKey(line);
    switch (k.key) {
      case EchoKey::kMsgHeader: v.mt = k.value; break;
      case EchoKey::kFlipDir: v.fd = k.value; break;
      case EchoKey::kUnpackDir: v.ud = k.value; break;
      case EchoKey::kDeleteOld: v.df = k.value; break;
      case EchoKey::kHideFromGl: v.ng = k.value; break;
      case EchoKey::kNone:
        // DE= is the processor's only; read the same way, the last one
        // counting.
        if (line.size() >= 3 && UpperText(line.substr(0, 3)) == "DE=") v.de = line.substr(3, kLongestDescription);
        break;
    }
  }
  return v;
}

std::vector<BoardEcho> SortedEchoes() {
  std::vector<BoardEcho> echoes = CarriedEchoes(LayoutInForce());
  std::stable_sort(echoes.begin(), echoes.end(),
                   [](const BoardEcho& a, const BoardEcho& b) { return UpperText(a.tag) < UpperText(b.tag); });
  return echoes;
}

// The "FA/" tags the echo lists name (ECHOLIST.BBS and the local list), as
// kfasetup reads them: the first 7 characters of each line, upper-cased.
std::unordered_set<std::string> ListedTags() {
  std::unordered_set<std::string> tags;
  std::string list = ReadIni("KFASETUP", "ECHOLIST");
  if (list.empty()) list = dos::GetEnv("GTPATH") + "\\ECHOLIST.BBS";
  const std::string local = dos::GetEnv("GTPATH") + "\\KOLVA\\" + ReadIni("KFASETUP", "LOCALECHOS");
  for (const std::string& path : {list, local}) {
    dos::TextReader in;
    if (in.TryOpen(path) != 0) continue;
    std::string line;
    while (in.ReadLine(line)) tags.insert(UpperText(dos::TrimBlanks(line.substr(0, std::min<std::size_t>(7, line.size())))));
    in.Close();
  }
  return tags;
}

// A value as one field of a tab-separated line.
std::string Field(std::string_view value) {
  std::string out = dos::ConsoleText(value);
  std::replace(out.begin(), out.end(), '\t', ' ');
  return out;
}

}  // namespace

int ExportEchoList(const std::string& file, bool replace) {
  const bool host = IsHostFileName(file);
  const bool exists = host ? dos::HostEntryExists(file) : PathExists(file);
  if (exists && !replace) {
    dos::ConsoleWriteLine(file + " exists; nothing was written. Give /APPLY to replace it.");
    return 1;
  }
  std::string text = "% File echoes carried by this board, as KFACONV /EXPORT wrote them\r\n";
  text += "% Area <tag> <level> <flags> <description>\r\n";
  const std::vector<BoardEcho> echoes = SortedEchoes();
  for (const BoardEcho& echo : echoes) {
    std::string line = "Area " + dos::PadRight(echo.tag, 8) + "  0  !  " + ValuesOf(echo).mt;
    while (!line.empty() && line.back() == ' ') line.pop_back();
    text += line + "\r\n";
  }
  if (host) {
    if (int err = dos::TryWriteHostFile(file, text, true)) dos::RunError(err, "create", file);
  } else {
    dos::ReplaceFile out(file, "~KFAEXP.TMP");
    out.out().Write(text);
    out.Commit();
  }
  dos::ConsoleWriteLine("Exported " + std::to_string(echoes.size()) + (echoes.size() == 1 ? " echo" : " echoes") +
                        " to " + file);
  return 0;
}

int ListEchoes() {
  const std::unordered_set<std::string> listed = ListedTags();
  std::string out = "TAG\tMT\tFD\tUD\tDF\tNG\tDE\tLISTED\n";
  for (const BoardEcho& echo : SortedEchoes()) {
    const EchoValues v = ValuesOf(echo);
    for (const std::string* f : {&v.tag, &v.mt, &v.fd, &v.ud, &v.df, &v.ng, &v.de}) {
      out += Field(*f);
      out += '\t';
    }
    out += listed.contains("FA/" + UpperText(echo.tag)) ? "yes\n" : "no\n";
  }
  dos::ConsoleWrite(out);
  return 0;
}
