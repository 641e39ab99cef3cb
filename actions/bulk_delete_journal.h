// The journal of a delete of many echoes in the old layout, so that a run
// that stops half-way (killed, power lost) leaves the board as before or
// as after, and never in between once the next run has started.
//
// A bulk delete keeps a generation of every file it erases, writes this
// journal (KFASETUP.JNL in the suite directory) naming each file and its
// generation, records the change in BACKUP.LST, erases the files, and drops
// the journal. At start-up a journal left behind is settled: when the
// manifest records the change, the erases are finished (every listed file
// that still holds the bytes of its generation goes); otherwise nothing had
// been erased yet, and the journal simply goes.
#pragma once

#include <string>
#include <utility>
#include <vector>

// HomeDir + "\KOLVA\KFASETUP.JNL".
std::string BulkDeleteJournalPath();

// Writes the journal (replaced whole, synced): for each file, its DOS path
// and the name of its generation in BACKUP.
void WriteBulkDeleteJournal(const std::vector<std::pair<std::string, std::string>>& pathAndGeneration);

// Erases the journal once the delete is done.
void DropBulkDeleteJournal();

// Start-up step: settles a journal left behind, as above. Nothing when
// there is none.
void SettleBulkDeleteJournal();
