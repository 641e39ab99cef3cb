// The echo table: the carried echoes' settings in memory.
#include "echodata/echo_table.h"

#include <string>

#include "echodata/formats.h"
#include "kolvaini/site_config.h"
#include "kolvaini/strings.h"
#include "platform/dos/errors.h"
#include "platform/dos/files.h"

// ------------------------------------------------------------------ state

EchoEntry* EchoTable = nullptr;
Layout LayoutMode = Layout::kDstFiles;
EchoLoadProgress EchoLoadShows;
void (*EchoTableChanged)() = nullptr;

namespace {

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

// The last entry of the table, or nullptr when it is empty.
EchoEntry* LastEntry() {
  EchoEntry* last = EchoTable;
  while (last != nullptr && last->Next != nullptr) last = last->Next;
  return last;
}

// Appends a new entry after `last`, the table's last entry (nullptr: not
// known yet, found by a walk), and makes it the new `last`. Loading keeps
// `last` from one entry to the next, so a table of many thousand echoes is
// built without walking it again for every entry.
EchoEntry* AppendAfter(EchoEntry*& last, std::string_view tag) {
  if (last == nullptr) last = LastEntry();
  auto* entry = new EchoEntry;
  entry->Tag = Bounded(tag, kTagKept);
  if (last == nullptr) EchoTable = entry;
  else last->Next = entry;
  last = entry;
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

std::string PadRight(std::string_view text, int width) {
  std::string out(text);
  if (width > 0 && out.size() < static_cast<std::size_t>(width)) out.append(width - out.size(), ' ');
  return out;
}

EchoEntry* AppendEchoEntry(std::string_view tag) {
  EchoEntry* last = nullptr;
  return AppendAfter(last, tag);
}

void EmptyEchoTable() {
  while (EchoTable != nullptr) {
    EchoEntry* next = EchoTable->Next;
    delete EchoTable;
    EchoTable = next;
  }
}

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
  EchoEntry* last = nullptr;
  ReadBlocksInto(lines, [&](const std::string& tagLine) {
    ShowReading(tagLine);
    return AppendAfter(last, tagLine);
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
    EchoEntry* last = nullptr;
    // Plain files only (attribute mask 0): a directory named X.DST is no
    // DstFile.
    // An unlinked mail drive or an unreadable DstDir ends the program with
    // the run-time error report (which names the drive), rather than showing
    // a board that seems to carry nothing.
    std::vector<dos::DirEntry> dstFiles;
    const std::string pattern = dir + EveryFileOf(kDstExt);
    if (int err = dos::TryFindFiles(pattern, 0, dstFiles)) dos::RunError(err, "search", pattern);
    // The files are opened relative to their directory, which saves a walk
    // of its path for every file.
    dos::Directory dstDir;
    if (!dstFiles.empty()) {
      if (int err = dstDir.TryOpen(dir)) dos::RunError(err, "open", dir);
    }
    dos::TextReader file;  // one reader (and one buffer) for all the files
    for (const dos::DirEntry& found : dstFiles) {
      std::string tag = DstFileTag(found.name);
      ShowReading(tag);
      EchoEntry* entry = AppendAfter(last, tag);
      if (int err = dstDir.TryOpenText(found.name, file)) dos::RunError(err, "open", dir + found.name);
      ReadDstLinesInto(*entry, file);
      file.Close();
    }
  }

  if (EchoLoadShows.End != nullptr) EchoLoadShows.End();
}

EchoEntry* FindEchoEntry(std::string_view tag) {
  for (EchoEntry* entry = EchoTable; entry != nullptr; entry = entry->Next)
    if (entry->Tag == tag) return entry;
  return nullptr;
}

void DropEchoEntry(std::string_view tag) {
  TableChanged();
  EchoEntry** link = &EchoTable;
  while (*link != nullptr && (*link)->Tag != tag) link = &(*link)->Next;
  if (*link == nullptr) return;
  EchoEntry* gone = *link;
  *link = gone->Next;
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
