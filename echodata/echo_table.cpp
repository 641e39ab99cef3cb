// The echo table: the carried echoes' settings in memory.
#include "echodata/echo_table.h"

#include <string>
#include <unordered_map>

#include "echodata/formats.h"
#include "kolvaini/site_config.h"
#include "kolvaini/strings.h"
#include "platform/dos/ascii.h"
#include "platform/dos/directory.h"
#include "platform/dos/errors.h"
#include "platform/dos/search.h"
#include "platform/dos/text_files.h"

// ------------------------------------------------------------------ state

EchoEntry* EchoTable = nullptr;
Layout LayoutMode = Layout::kDstFiles;
EchoLoadProgress EchoLoadShows;
void (*EchoTableChanged)() = nullptr;

namespace {

// The first entry of each tag, in table order, so that the look-up made for
// every highlighted row costs the same whatever the size of the table. The
// keys are views of the entries' own Tag texts: an entry never moves, and
// its Tag does not change while it is in the table. Kept in step by every
// change of the table, all of which are made in this file.
std::unordered_map<std::string_view, EchoEntry*> firstOfTag;
// The table's last entry (nullptr when it is empty), so that an append does
// not walk the table.
EchoEntry* tail = nullptr;
// Entries looked at by FindEchoEntry so far (for tests and benchmarks).
long entriesVisited = 0;

constexpr std::size_t kTagKept = 8;         // a tag line gives at most this much tag
constexpr std::size_t kLineKept = 255;      // what a reader sees of a line

void ShowReading(std::string_view tag) {
  if (EchoLoadShows.Reading != nullptr) EchoLoadShows.Reading(tag);
}

void TableChanged() {
  if (EchoTableChanged != nullptr) EchoTableChanged();
}

// Puts the settings of an entry back to those of a new entry (Tag and Listed
// stay as they are).
void ResetSettings(EchoEntry& entry) {
  EchoEntry fresh;
  entry.MsgHeader = fresh.MsgHeader;
  entry.FlipDir = fresh.FlipDir;
  entry.UnpackDir = fresh.UnpackDir;
  entry.DeleteOld = fresh.DeleteOld;
  entry.HideFromGl = fresh.HideFromGl;
}

// Appends a new entry at the end of the table. An entry whose tag the table
// holds already stands behind the first of that tag, which the index keeps.
EchoEntry* AppendNew(std::string_view tag) {
  auto* entry = new EchoEntry;
  entry->Tag = Bounded(tag, kTagKept);
  if (tail == nullptr) EchoTable = entry;
  else tail->Next = entry;
  tail = entry;
  firstOfTag.try_emplace(entry->Tag, entry);
  return entry;
}

void ReadDstFileInto(EchoEntry& entry, std::string_view dosPath) {
  dos::TextReader file;
  file.Open(dosPath);
  ReadDstLinesInto(entry, file);
  file.Close();
}

}  // namespace

// ------------------------------------------------------------------ building blocks

EchoEntry* AppendEchoEntry(std::string_view tag) { return AppendNew(tag); }

void EmptyEchoTable() {
  firstOfTag.clear();
  tail = nullptr;
  while (EchoTable != nullptr) {
    EchoEntry* next = EchoTable->Next;
    delete EchoTable;
    EchoTable = next;
  }
}

long EchoEntriesVisited() { return entriesVisited; }

void ReadSettingInto(EchoEntry& entry, std::string_view candidate) {
  KeyLine found = RecogniseKey(candidate);
  switch (found.key) {
    case EchoKey::kMsgHeader: entry.MsgHeader = found.value; break;
    case EchoKey::kFlipDir: entry.FlipDir = found.value; break;
    case EchoKey::kUnpackDir: entry.UnpackDir = found.value; break;
    case EchoKey::kDeleteOld: entry.DeleteOld = found.value; break;
    case EchoKey::kHideFromGl: entry.HideFromGl = found.value; break;
    case EchoKey::kNone: break;
  }
}

void ReadDstLinesInto(EchoEntry& entry, dos::LineSource& lines) {
  std::string line;
  while (lines.ReadLine(line)) ReadSettingInto(entry, line);
}

namespace {

// Walks a ControlFile's blocks: `onTag` gets each tag line (as a reader sees
// it) and names the entry its block's setting lines go into, or nullptr for
// a block to pass over.
template <typename OnTag>
void ReadBlocksInto(dos::LineSource& lines, OnTag onTag) {
  BlockReader blocks(lines);
  BlockEvent event;
  EchoEntry* entry = nullptr;
  while (blocks.Next(event)) {
    switch (event.kind) {
      case BlockEvent::kTag:
        entry = onTag(Bounded(event.text, kLineKept));
        break;
      case BlockEvent::kSetting:
        if (entry != nullptr) ReadSettingInto(*entry, event.text);
        break;
      case BlockEvent::kEnd:
        entry = nullptr;
        break;
      case BlockEvent::kIgnored:
        break;
    }
  }
}

}  // namespace

void ReadEchoBlocks(dos::LineSource& lines) {
  ReadBlocksInto(lines, [&](const std::string& tagLine) {
    ShowReading(tagLine);
    return AppendNew(tagLine);
  });
}

// The same walk as ReadEchoBlocks, so that a reload reads exactly the lines
// that the start-up load gave the echo.
void ReloadEchoBlocks(dos::LineSource& lines, std::string_view tag) {
  const std::string wanted = UpperText(tag);
  ReadBlocksInto(lines, [&](const std::string& tagLine) -> EchoEntry* {
    const std::string upper = UpperText(tagLine);
    if (upper != wanted) return nullptr;
    EchoEntry* entry = FindEchoEntry(upper);
    return entry != nullptr ? entry : AppendEchoEntry(tagLine);
  });
}

// ------------------------------------------------------------------ operations

void LoadEchoTable() {
  if (EchoLoadShows.Begin != nullptr) EchoLoadShows.Begin();

  EmptyEchoTable();
  if (PathExists(ControlFilePath())) {
    LayoutMode = Layout::kControlFile;
    // A ControlFile that cannot be opened leaves the table empty, quietly.
    dos::TextReader file;
    if (file.TryOpen(ControlFilePath()) == dos::kNoError) {
      ReadEchoBlocks(file);
      file.Close();
    }
  } else {
    LayoutMode = Layout::kDstFiles;
    const std::string dir = DstDir();
    // Plain files only (attribute mask 0): a directory named X.DST is no
    // DstFile.
    // An unlinked mail drive or an unreadable DstDir ends the program with
    // the run-time error report (which names the drive), rather than showing
    // a board that seems to carry nothing.
    // Every file found is read, so the search leaves the look at its
    // attributes to that read: a hidden or system file is passed over once
    // opened.
    std::vector<dos::DirEntry> dstFiles;
    const std::string pattern = dir + EveryFileOf(kDstExt);
    if (int err = dos::TryFindFilesToRead(pattern, 0, dstFiles)) dos::RunError(err, "search", pattern);
    // The files are opened relative to their directory, which saves a walk
    // of its path for every file.
    dos::Directory dstDir;
    if (!dstFiles.empty()) {
      if (int err = dstDir.TryOpen(dir)) dos::RunError(err, "open", dir);
    }
    dos::TextReader file;  // one reader (and one buffer) for all the files
    for (const dos::DirEntry& found : dstFiles) {
      std::uint8_t attr = 0;
      if (int err = dstDir.TryOpenText(found.name, file, &attr)) dos::RunError(err, "open", dir + found.name);
      if (!dos::IsAdmitted(attr, 0)) {
        file.Close();
        continue;
      }
      std::string tag = DstFileTag(found.name);
      ShowReading(tag);
      EchoEntry* entry = AppendNew(tag);
      ReadDstLinesInto(*entry, file);
      file.Close();
    }
  }

  if (EchoLoadShows.End != nullptr) EchoLoadShows.End();
}

EchoEntry* FindEchoEntry(std::string_view tag) {
  auto it = firstOfTag.find(tag);
  if (it == firstOfTag.end()) return nullptr;
  ++entriesVisited;
  return it->second;
}

void DropEchoEntry(std::string_view tag) {
  TableChanged();
  auto it = firstOfTag.find(tag);
  if (it == firstOfTag.end()) return;
  EchoEntry* gone = it->second;
  // The list is singly linked: the entry's predecessor, and the next entry
  // of the same tag (which becomes the first), are found by walking. A
  // delete rewrites the echo's files as well, which costs more.
  EchoEntry* before = nullptr;
  for (EchoEntry* e = EchoTable; e != gone; e = e->Next) before = e;
  EchoEntry* nextOfTag = gone->Next;
  while (nextOfTag != nullptr && nextOfTag->Tag != gone->Tag) nextOfTag = nextOfTag->Next;
  firstOfTag.erase(it);
  if (nextOfTag != nullptr) firstOfTag.emplace(nextOfTag->Tag, nextOfTag);
  (before == nullptr ? EchoTable : before->Next) = gone->Next;
  if (tail == gone) tail = before;
  delete gone;
}

void ReloadEchoEntry(std::string_view tag) {
  TableChanged();
  if (LayoutMode == Layout::kDstFiles) {
    EchoEntry* entry = FindEchoEntry(tag);
    if (entry == nullptr) entry = AppendEchoEntry(tag);
    entry->Tag = Bounded(tag, kTagKept);
    ResetSettings(*entry);
    ReadDstFileInto(*entry, DstFilePath(tag));
    return;
  }

  dos::TextReader file;
  if (file.TryOpen(ControlFilePath()) != dos::kNoError)
    dos::Stop(255, {"You do not appear to have a copy of VUDEDOR.CTL"});
  ReloadEchoBlocks(file, tag);
  file.Close();
}
