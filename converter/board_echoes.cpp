// The echoes a board carries: see board_echoes.h.
#include "converter/board_echoes.h"

#include "kolvaini/site_config.h"
#include "kolvaini/strings.h"
#include "platform/dos/directory.h"
#include "platform/dos/errors.h"
#include "platform/dos/search.h"
#include "platform/dos/text_files.h"

namespace {

// The DstFiles of DstDir: to read, the plain files kfasetup loads; else
// every entry of the name, hidden and system files and directories too,
// since a new echo must not take the name of any of them.
std::vector<dos::DirEntry> DstFilesFound(bool toRead) {
  const std::string pattern = DstDir() + EveryFileOf(kDstExt);
  std::vector<dos::DirEntry> found;
  const int err = toRead ? dos::TryFindFilesToRead(pattern, dos::kAttrReadOnly | dos::kAttrArchive, found)
                         : dos::TryFindFiles(pattern, dos::kAttrAny, found);
  if (err != 0) dos::RunError(err, "search", pattern);
  return found;
}

// Calls `each` with every event of the control file's blocks.
template <typename Each>
void WalkControlFile(Each each) {
  dos::TextReader in;
  in.Open(ControlFilePath());
  BlockReader reader(in);
  BlockEvent ev;
  while (reader.Next(ev)) each(ev);
  in.Close();
}

}  // namespace

Layout LayoutInForce() { return PathExists(ControlFilePath()) ? Layout::kControlFile : Layout::kDstFiles; }

std::vector<std::string> CarriedTags(Layout layout) {
  std::vector<std::string> tags;
  if (layout == Layout::kDstFiles) {
    for (const dos::DirEntry& e : DstFilesFound(false)) tags.push_back(DstFileTag(e.name));
    return tags;
  }
  WalkControlFile([&](const BlockEvent& ev) {
    if (ev.kind == BlockEvent::kTag) tags.push_back(UpperText(ev.text));
  });
  return tags;
}

std::vector<BoardEcho> CarriedEchoes(Layout layout) {
  std::vector<BoardEcho> echoes;
  if (layout == Layout::kControlFile) {
    WalkControlFile([&](const BlockEvent& ev) {
      if (ev.kind == BlockEvent::kTag) echoes.push_back({ev.text, {}});
      else if (ev.kind == BlockEvent::kSetting) echoes.back().lines.push_back(ev.text);
    });
    return echoes;
  }
  const std::vector<dos::DirEntry> found = DstFilesFound(true);
  if (found.empty()) return echoes;
  const std::string dstDir = DstDir();
  dos::Directory dir;
  dir.Open(dstDir);
  dos::TextReader in;
  for (const dos::DirEntry& e : found) {
    std::uint8_t attr = 0;
    if (int err = dir.TryOpenText(e.name, in, &attr)) dos::RunError(err, "open", dstDir + e.name);
    if (!dos::IsAdmitted(attr, dos::kAttrReadOnly | dos::kAttrArchive)) {
      in.Close();
      continue;
    }
    BoardEcho echo{DstFileTag(e.name), {}};
    std::string line;
    while (in.ReadLine(line)) echo.lines.push_back(line);
    in.Close();
    echoes.push_back(std::move(echo));
  }
  return echoes;
}
