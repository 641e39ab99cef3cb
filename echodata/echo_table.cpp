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

// The first and the last entry of each tag, in table order, so that the
// look-up made for every highlighted row, and a delete, cost the same
// whatever the size of the table (an entry's Links chain the entries of its
// tag from the first to the last). The keys are views of the first entry's
// own Tag text: an entry never moves, and its Tag does not change while it
// is in the table. Kept in step by every change of the table, all of which
// are made in this file.
struct TagEnds {
  EchoEntry* first;
  EchoEntry* last;
};
std::unordered_map<std::string_view, TagEnds> ofTag;
// The table's last entry (nullptr when it is empty), so that an append does
// not walk the table.
EchoEntry* tail = nullptr;
// Entries looked at by FindEchoEntry and DropEchoEntry so far (for tests
// and benchmarks).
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
// holds already stands behind the first of that tag, which the index keeps,
// and becomes the last of its tag.
EchoEntry* AppendNew(std::string_view tag) {
  auto* entry = new EchoEntry;
  entry->Tag = Bounded(tag, kTagKept);
  entry->Links.before = tail;
  if (tail == nullptr) EchoTable = entry;
  else tail->Next = entry;
  tail = entry;
  auto [ends, isNew] = ofTag.try_emplace(entry->Tag, TagEnds{entry, entry});
  if (!isNew) {
    ends->second.last->Links.nextOfTag = entry;
    ends->second.last = entry;
  }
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
  ofTag.clear();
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
  auto it = ofTag.find(tag);
  if (it == ofTag.end()) return nullptr;
  ++entriesVisited;
  return it->second.first;
}

// The first entry of the tag is unlinked where it stands: its predecessor
// (the head pointer when it is the head) takes its Next, and the next entry
// of its tag, if any, becomes the first of the tag.
void DropEchoEntry(std::string_view tag) {
  TableChanged();
  auto it = ofTag.find(tag);
  if (it == ofTag.end()) return;
  EchoEntry* gone = it->second.first;
  EchoEntry* before = gone->Links.before;
  EchoEntry* after = gone->Next;
  EchoEntry* nextOfTag = gone->Links.nextOfTag;
  entriesVisited += 1 + (before != nullptr) + (after != nullptr) + (nextOfTag != nullptr);

  // The key views the Tag of the entry that goes: it is keyed again by the
  // new first entry's own Tag.
  const TagEnds ends = it->second;
  ofTag.erase(it);
  if (nextOfTag != nullptr) ofTag.emplace(nextOfTag->Tag, TagEnds{nextOfTag, ends.last});

  (before == nullptr ? EchoTable : before->Next) = after;
  if (after == nullptr) tail = before;
  else after->Links.before = before;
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
