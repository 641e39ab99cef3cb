// The converter's two conversions between the old layout (one DST file per
// echo in the mail drive's inbound directory) and the new one (VUDEDOR.CTL in
// the suite directory), and the one way in which it moves a file.
//
// Guarantees, whenever the run ends (completed, stopped on a failure, or
// killed at any moment): every echo's settings are in the control file or in
// its DST file, and every message file and the log exist whole in at least
// one of their two places. A source is erased only after what was made of it
// is on disk (written and synced); a file written or copied appears under
// its target name only once it is complete (dos::WholeFile), and a file that
// is DOS text already is moved by one rename. After a failure the run sees,
// the control file holds exactly the blocks of the DST files erased; after
// one it cannot see (a kill, a power loss), the batch journal KFACONV.JNL
// lets the next run of either direction settle the interrupted batch first
// (see convert.cpp). /TO_OLD erases the control file last, so a stopped
// /TO_OLD is finished by running it again. Either way a rerun ends with
// exactly the files of a clean conversion.
//
// Before anything changes, each direction checks what it can see (every tag
// names a DOS file, no tag is held twice, nothing follows a Ctrl-Z that the
// erase of the control file would lose) and refuses with the run-time error
// the first change would meet and a line naming the place. A source that
// another program changed after it was read is never erased: it stays, its
// block is taken out again, and the run ends with run-time error 32 naming
// it, for a rerun to convert.
//
// Failures: the four handled ones stop the program with their message and
// exit code 255; every other failed file operation ends it through the
// run-time error report, with what was done by then kept.
#pragma once

#include <string_view>

// /TO_NEW: every DST file becomes a block of the control file; the message
// files and then the processor log move to the suite directory.
void ConvertToNew();
// /TO_OLD: the control file is split back into DST files and erased; the log
// and then the message files move back.
void ConvertToOld();

// Copies a text file line by line, each line ending in CR LF (a last line
// without one gains it; a Ctrl-Z ends the copy), replacing an existing
// target, then erases the source. The target is complete on disk before the
// source goes.
void MoveTextFile(std::string_view source, std::string_view target);
