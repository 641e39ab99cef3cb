// The echo table: the setup program's in-memory settings of every carried
// file echo, one EchoEntry per DstFile or per ControlFile block.
//
// LoadEchoTable builds the table once at start-up and records in LayoutMode
// which layout is in force for the whole run. FindEchoEntry, DropEchoEntry
// and ReloadEchoEntry keep it in step with the files after a delete or an
// edit. Entries stand in load order (new ones at the end); duplicate tags are
// allowed, and every look-up and delete reaches the first entry of a tag,
// through an index kept in step with the table (neither walks the table).
//
// Guarantees: fields never hold more than their kept characters (Tag 8,
// MsgHeader 31, FlipDir/UnpackDir 58, DeleteOld/HideFromGl 5); the table owns
// its entries, which are freed only when dropped or when the table is emptied.
// A DstFile that cannot be opened or read ends the program through the
// run-time error report; a ControlFile that cannot be opened at start-up gives
// an empty table without a message.
#pragma once

#include <string>
#include <string_view>

#include "echodata/formats.h"
#include "platform/dos/text_files.h"

namespace dos {
class LineSource;
}

// The settings of one carried echo.
struct EchoEntry {
  std::string Tag;                           // the echo's name without "FA/", at most 8 characters
  bool Listed = false;                       // the echo catalogue has a row for this tag
  std::string MsgHeader;                     // "MT=" as written, at most 31 characters
  std::string FlipDir = "VudedOR default";   // "FD=", upper-cased, at most 58
  std::string UnpackDir = "none";            // "UD=", upper-cased, at most 58
  std::string DeleteOld = "FALSE";           // "DF=", upper-cased, at most 5
  std::string HideFromGl = "FALSE";          // "NG=", upper-cased, at most 5
  EchoEntry* Next = nullptr;                 // the following entry; nullptr at the end

  // Kept by the table alone (echo_table.cpp), so that a delete unlinks an
  // entry without walking: the entry before this one (nullptr for the
  // head), and the next entry of the same Tag (nullptr for the last).
  struct TableLinks {
    EchoEntry* before = nullptr;
    EchoEntry* nextOfTag = nullptr;
  } Links;
};

// Head of the singly linked list, nullptr when empty.
extern EchoEntry* EchoTable;
// Where the settings live: Layout::kDstFiles or Layout::kControlFile.
extern Layout LayoutMode;

// What the load shows while it reads, supplied by the program that draws it
// (a procedure left unset shows nothing): Begin before the layout is looked
// at, Reading with each echo's tag before its settings are read, End after
// the last.
struct EchoLoadProgress {
  void (*Begin)() = nullptr;
  void (*Reading)(std::string_view tag) = nullptr;
  void (*End)() = nullptr;
};
extern EchoLoadProgress EchoLoadShows;

// Called whenever DropEchoEntry or ReloadEchoEntry has changed the table, so
// that whoever shows an entry knows to draw it again; nullptr: nothing.
extern void (*EchoTableChanged)();

// Fills EchoTable and LayoutMode from the layout in force, telling
// EchoLoadShows how far it is.
void LoadEchoTable();

// The first entry whose Tag equals `tag` exactly (letter case counts), or
// nullptr.
EchoEntry* FindEchoEntry(std::string_view tag);

// Unlinks and frees the first entry whose Tag equals `tag` exactly; nothing
// when there is none. Calls EchoTableChanged.
void DropEchoEntry(std::string_view tag);

// Re-reads the echo's settings from the file of the layout in force into its
// entry, appending a new entry when the tag has none. Calls
// EchoTableChanged.
// Layout::kDstFiles: the entry's settings are reset first, then DstDir + tag + ".DST"
// is read. Layout::kControlFile: only the keys present overwrite the entry; every block
// whose tag line upper-cased equals the tag upper-cased is read, into the
// entry found by the upper-cased tag line. Stops with exit code 255 and
// "You do not appear to have a copy of VUDEDOR.CTL" when the ControlFile
// cannot be opened.
void ReloadEchoEntry(std::string_view tag);

// The pieces the operations above are made of, for the other modules and tests.

// Appends a new entry with the new-entry values (Tag cut to 8 characters) at
// the end of the table and returns it.
EchoEntry* AppendEchoEntry(std::string_view tag);
// Frees every entry; the table is empty afterwards.
void EmptyEchoTable();
// How many entries FindEchoEntry and DropEchoEntry have looked at so far,
// however large the table (for tests and benchmarks): a look-up one when it
// finds its tag, none when it does not; a drop the entry it frees and each
// entry whose links it changes (at most four), none when the tag is absent.
long EchoEntriesVisited();
// Reads one candidate text (a DstFile line, or a trimmed setting line) into
// the entry by the key recognition rules: "MT=", "FD=", "UD=", "DF=", "NG="
// set their field; any other text changes nothing.
void ReadSettingInto(EchoEntry& entry, std::string_view candidate);
// Reads every line of a DstFile into the entry.
void ReadDstLinesInto(EchoEntry& entry, dos::LineSource& lines);
// Walks a ControlFile's blocks: for each tag line, hands it to
// EchoLoadShows.Reading and appends an entry (Tag: its first 8 characters), reading the
// block's setting lines into it.
void ReadEchoBlocks(dos::LineSource& lines);
// Reads every block whose tag line, upper-cased, equals the tag upper-cased
// into the entry found by the upper-cased tag line (appended, with the tag
// line's first 8 characters, when there is none); only the keys present
// overwrite the entry.
void ReloadEchoBlocks(dos::LineSource& lines, std::string_view tag);
