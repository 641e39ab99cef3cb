// The journal of a change of many files (a delete or an edit of many
// echoes), so that a run that stops half-way (killed, power lost) leaves
// the board as before or as after, and never in between once the next run
// has started.
//
// The change keeps a generation of every file it replaces, and picks the
// generation name of every file it erases (or, when no generations are
// kept, notes the file's identity); it writes this journal
// (KFASETUP.JNL in the suite directory) naming the change, each file, its
// generation and its scratch file, writes each replaced file's new content
// to its scratch file beside it (synced, left there), and writes the
// journal again marked ready. Then each erased file is moved into BACKUP
// under its generation name (one rename: the erase and its kept copy at
// once), the directories are synced, the change is recorded in BACKUP.LST,
// the scratch files are renamed over their files, and the journal goes.
//
// At start-up a journal left behind is settled. When it is ready and the
// manifest records the change (or the change keeps no generation, so there
// is nothing to record), the rest is done: every scratch file still there
// is renamed over its file, and every erased file that kept no generation
// goes while it is still the file the journal names. Otherwise the change is taken back: the scratch files go, and every
// erased file found in BACKUP under its generation name is moved back. One
// whose name another file has taken meanwhile cannot be: that file stays,
// and the original is recorded as erased by a change of its own, which
// keeps it for /UNDO (and the sysop is told) (a copy that is still the file's twin, left by a stop
// between the copy and the erase, simply goes).
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/dos/directory.h"

class GenerationChange;

// One file of the change.
struct BulkJournalEntry {
  std::string path;        // the file's DOS path
  std::string generation;  // its generation's name in BACKUP; "" when nothing is kept
  std::string scratch;     // the name of its new content's scratch file in its
                           // directory; "" for a file that is erased
  // Not journalled: the file's directory, when the caller holds it open (the
  // change is then made by name in it).
  dos::Directory* dir = nullptr;
  // Not journalled: an erased file goes only when the entry before it was
  // not left (an echo's message file goes with its DstFile).
  bool withPrevious = false;
  // An erased file that keeps no generation (BACKUPS=0): the file as it was
  // when the change named it. It is erased only while it is still that file
  // (the same device, inode, size and times), so that a start finishing a
  // stopped delete leaves a file rewritten or made again meanwhile.
  dos::FileIdentity before{};
};

// The entry of the file `name` of `dir` (held open) that the change
// erases: its generation name (GenerationChange::NameForErase), or when
// no generations are kept, its identity now.
BulkJournalEntry ErasedEntry(GenerationChange& change, dos::Directory& dir, std::string_view name,
                             bool withPrevious = false);

// HomeDir + "\KOLVA\KFASETUP.JNL".
std::string BulkJournalPath();

// Writes the journal (replaced whole, synced); `ready`: every scratch file
// is written. `what`: the change's name in the manifest.
void WriteBulkJournal(const std::vector<BulkJournalEntry>& entries, bool ready, std::string_view what = {});

// Erases the erased files of the change, each moved into BACKUP as its
// generation (GenerationChange::EraseIntoBackup), and syncs their
// directories; made after the journal is written and before the change is
// finished. Returns the paths of those left (DOS does not erase them:
// read-only, a directory), which the change does not record.
std::vector<std::string> EraseBulkJournalled(GenerationChange& change, const std::vector<BulkJournalEntry>& entries);

// Once the change is recorded: each scratch file renamed over its file,
// the directories synced. A rename that fails ends the program through the
// run-time error report (the journal stays, and the next start finishes
// the change).
void ApplyBulkJournal(const std::vector<BulkJournalEntry>& entries);

// Erases the journal once the change is done; by name in `suite` when the
// caller holds the suite directory open.
void DropBulkJournal(dos::Directory* suite = nullptr);

// Start-up step: settles a journal left behind, as above. Nothing when
// there is none. Returns the message for the originals kept because other
// files took their names (KeptUnderTakenNamesMessage), "" for none.
std::string SettleBulkJournal();

// What the sysop is told of files kept in BACKUP under their generation
// names because other files took their names meanwhile ({DOS path,
// generation}; "" for none): "UTIL.DST is kept in BACKUP as UTIL.D03:
// another file took its name", or "UTIL.DST and 2 more are kept in BACKUP:
// other files took their names".
std::string KeptUnderTakenNamesMessage(const std::vector<std::pair<std::string, std::string>>& kept);
