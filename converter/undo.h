// kfaconv /UNDO: puts back the files of the newest change that kept
// generations (a delete or an edit of kfasetup), as one step.
//
// Guarantees: before anything is changed, every file of the change is
// checked to be as the change left it, and every generation is read whole;
// when one is not, the undo is refused with a line naming the file and
// nothing changes. Each file is then put back through the atomic replace (a
// file the change made is erased), the change leaves the manifest, and its
// generations are erased. An undo stopped half-way can be run again: a file
// already put back is recognised and left as it is. /TO_OLD is not undone
// here (/TO_NEW is its undo): it is refused with a line saying so.
#pragma once

// Returns the exit code: 0 when the change was undone, 1 when it was
// refused or nothing is kept.
int UndoNewestChange();
