// kfaconv /EXPORT and /LIST: see export_list.h.
#include "converter/export_list.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

#include "converter/board_echoes.h"
#include "converter/import.h"
#include "echodata/formats.h"
#include "echodata/generations.h"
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

// The board's files that an export must never take the place of: the
// files the suite, the file echo processor or GT Power read as settings,
// whether they exist now or not (a new VUDEDOR.CTL would switch the layout,
// a new DST file carry an echo). Compared as directory entries: the same
// holding directory, reached by any path, and the name in any case.
struct BoardFiles {
  // A directory whose files of the given extensions belong to the board
  // (every file, when `extensions` is empty), or that holds the named
  // files.
  struct Folder {
    std::string dosDir;  // without the final backslash
    dos::EntryPlace place;
    std::vector<std::string_view> extensions, names;
  };
  // A single named file, wherever it lives.
  struct File {
    std::string dosPath;
    dos::EntryPlace place;
  };
  std::vector<Folder> folders;
  std::vector<File> files;

  void AddFolder(std::string dosDir, std::vector<std::string_view> extensions, std::vector<std::string_view> names) {
    while (dosDir.size() > 3 && dosDir.back() == '\\') dosDir.pop_back();
    dos::EntryPlace place = dos::DosDirectoryPlace(dosDir);
    if (place.found) folders.push_back({std::move(dosDir), place, std::move(extensions), std::move(names)});
  }
  void AddFile(const std::string& dosPath) {
    if (dosPath.empty()) return;
    dos::EntryPlace place = dos::DosEntryPlace(dosPath);
    if (place.found) files.push_back({UpperText(dosPath), std::move(place)});
  }

  // The DOS path of the board's file that `target` stands for; empty when
  // it is none of them.
  std::string Named(const dos::EntryPlace& target) const {
    if (!target.found || target.name.empty()) return {};
    const std::string name = UpperText(target.name);
    for (const File& f : files)
      if (f.place.Same(target)) return f.dosPath;
    for (const Folder& f : folders) {
      if (!f.place.SameDirectory(target)) continue;
      const std::size_t dot = name.rfind('.');
      const std::string_view ext = dot == std::string::npos ? std::string_view() : std::string_view(name).substr(dot);
      const bool listed = (f.extensions.empty() && f.names.empty()) ||
                          std::find(f.extensions.begin(), f.extensions.end(), ext) != f.extensions.end() ||
                          std::find(f.names.begin(), f.names.end(), name) != f.names.end();
      if (listed) return f.dosDir + "\\" + name;
    }
    return {};
  }
};

BoardFiles TheBoardFiles() {
  BoardFiles board;
  // The echoes' own files, in either layout's place.
  board.AddFolder(DstDir(), {kDstExt, kMsgExt, kBatExt, ".LOG"}, {});
  board.AddFolder(SuiteDir(), {kDstExt, kMsgExt, kBatExt, ".LOG", ".JNL"},
                  {"KOLVA.INI", kControlFileName, "KOLVA.LCK", "BACKUP.LST"});
  // Every file of BACKUP is a kept version or the list of changes.
  board.AddFolder(BackupDir(), {}, {});
  const std::string gt = dos::GetEnv("GTPATH");
  board.AddFolder(gt, {}, {"GT.CNF", "ECHOLIST.BBS", "GTMDIR.BBS", "SCHEDULE.BBS"});
  // The lists KOLVA.INI names.
  board.AddFile(IniPath());
  board.AddFile(ReadIni("KFASETUP", "ECHOLIST"));
  if (const std::string local = ReadIni("KFASETUP", "LOCALECHOS"); !local.empty())
    board.AddFile(gt + "\\KOLVA\\" + local);
  board.AddFile(ReadIni("KFASETUP", "FILEBONE"));
  return board;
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
  const std::string boardFile = TheBoardFiles().Named(host ? dos::HostEntryPlace(file) : dos::DosEntryPlace(file));
  if (!boardFile.empty()) {
    dos::ConsoleWriteLine(file + " is one of the board's own files" + (host ? " (" + boardFile + ")" : std::string()) +
                          "; nothing was written. Export to a file of its own.");
    return 1;
  }
  const bool exists = host ? dos::HostEntryExists(file) : PathExists(file);
  if (exists && !replace) {
    dos::ConsoleWriteLine(file + " exists; nothing was written. Give /APPLY to replace it.");
    return 1;
  }
  std::string text = "% File echoes carried by this board, as KFACONV /EXPORT wrote them\r\n";
  text += "% Area <tag> <level> <flags> <description>\r\n";
  const std::vector<BoardEcho> echoes = SortedEchoes();
  for (const BoardEcho& echo : echoes) {
    std::string line = "Area " + dos::PadRight(echo.tag, kTagChars) + "  0  !  " + ValuesOf(echo).mt;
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
