// kfaconv /UNDO and /HISTORY: the changes kept in BACKUP.LST
// (echodata/generations.h), taken back newest first, and listed.
//
// /UNDO puts back the files of the newest change, as one step. Guarantees:
// before anything is changed, every record of the change is checked: it
// names a file the suite itself writes, in its own directory (the DST, .MSG
// and .BAT files, VUDEDOR.CTL, VUDEDOR.LOG, KOLVA.INI, the template
// NEWECHO.DST), its kept copy is a
// regular file of BACKUP with a generation's name of that file (read
// without following a link), and the file still holds the bytes the change
// left; when one is not, the undo is refused with lines naming the file and
// where its version before is kept, and nothing changes. Each file is then
// put back through the atomic replace (a file the change made is erased),
// the change leaves the manifest, and its generations are erased. Since a
// file put back holds what the change before left, the next /UNDO takes
// that one back: N undos take back the last N changes. An undo stopped
// half-way can be run again: a file already put back is recognised and
// left as it is. /TO_OLD is not undone here (/TO_NEW is its undo): it is
// refused with a line saying so.
#pragma once

// Returns the exit code: 0 when the change was undone, 1 when it was
// refused or nothing is kept.
int UndoNewestChange();

// Lists the kept changes, newest first (the one /UNDO takes back first):
// number, what it was, when, and the files it changed. Returns 0.
int ListHistory();
