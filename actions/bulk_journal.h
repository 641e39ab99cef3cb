// The journal of a change of many files (a delete or an edit of many
// echoes), so that a run that stops half-way (killed, power lost) leaves
// the board as before or as after, and never in between once the next run
// has started.
//
// The change keeps a generation of every file it erases or replaces,
// writes this journal (KFASETUP.JNL in the suite directory) naming each
// file, its generation and its scratch file, writes each replaced file's
// new content to its scratch file beside it (synced, left there), writes
// the journal again marked ready, records the change in BACKUP.LST, renames
// the scratch files over their files and erases the erased ones, and drops
// the journal. At start-up a journal left behind is settled: when it is
// ready and the manifest records the change (or the change keeps no
// generation, so there is nothing to record), the rest is done: every
// scratch file still there is renamed over its file, and every erased file
// the manifest records as erased and that still holds the bytes of its
// generation goes (one that no longer does stays, and the change no longer
// records it); otherwise nothing had
// been changed yet: the scratch files and the journal simply go.
#pragma once

#include <string>
#include <vector>

#include "platform/dos/directory.h"
#include "platform/dos/files.h"

// One file of the change.
struct BulkJournalEntry {
  std::string path;        // the file's DOS path
  std::string generation;  // its generation's name in BACKUP; "" when nothing was kept
  std::string scratch;     // the name of its new content's scratch file in its
                           // directory; "" for a file that is erased
  // Not journalled: the file's directory, when the caller holds it open (the
  // change is then made by name in it), and for a file that is erased the
  // state it was kept in: the erase leaves a file no longer in that state.
  dos::Directory* dir = nullptr;
  dos::FileIdentity kept;
  // Not journalled: with a `dir`, the file is erased only when the entry
  // before it was not left (an echo's message file goes with its DstFile).
  bool withPrevious = false;
};

// HomeDir + "\KOLVA\KFASETUP.JNL".
std::string BulkJournalPath();

// Writes the journal (replaced whole, synced); `ready`: every scratch file
// is written.
void WriteBulkJournal(const std::vector<BulkJournalEntry>& entries, bool ready);

// Makes the change the journal names: each scratch file renamed over its
// file, each other file erased, the directories synced. A file's rename
// that fails ends the program through the run-time error report (the
// journal stays, and the next start finishes the change). An erased file
// with a `dir` is erased only while it is still as kept; returns the paths
// of those left (changed meanwhile by another program, or refused), which
// the recorded change then no longer counts as erased (ForgetErasesLeft),
// before the journal is dropped.
std::vector<std::string> ApplyBulkJournal(const std::vector<BulkJournalEntry>& entries);

// Erases the journal once the change is done.
void DropBulkJournal();

// Start-up step: settles a journal left behind, as above. Nothing when
// there is none.
void SettleBulkJournal();
