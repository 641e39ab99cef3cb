// kfaconv /CHECK /FIX: repairs what is safe to repair of the findings of
// /CHECK, as one change of BACKUP.LST (one kfaconv /UNDO takes the files
// back), and prints one line per repair,
//
//   FILE(LINE): fixed: what was done
//
// The repairs, in the settings of the layout in force and in the template
// NEWECHO.DST:
//  - a line that ends in LF without CR gets its CR; a Ctrl-Z before the
//    end of a file is taken out, so that every byte of the text is read
//    (nothing after it is thrown away);
//  - a key that readers take from the last of its lines (MT=, FD=, UD=,
//    DF=, NG=) keeps that line only, for each echo;
//  - a missing FD= or UD= directory is made (a made directory stays after
//    an undo);
//  - an echo's batch file in the other layout's place is moved where the
//    layout in force reads it, when nothing is there yet.
// Every rewritten file is replaced whole (a scratch file and one rename).
#pragma once

// Makes the repairs and prints their lines; what it cannot repair is left
// for the check that follows.
void FixBoard();
