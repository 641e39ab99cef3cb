// Updates of the control file VUDEDOR.CTL: test for an echo's block, copy
// it out, remove it, append lines, and replace it in one step.
//
// The block of a tag, for these operations, starts at every line that equals
// the tag without regard to letter case (the whole line) and runs through the
// next line that equals "END" (letter case ignored), that line included; with
// no such line it runs to the end of the file. Every block of the tag counts.
// Lines are copied unchanged and whole, whatever their length.
//
// Guarantees: each call opens and closes every file it uses and keeps no
// state. The control file is never edited in place: a rewrite goes to
// TEMP.CTL beside it and replaces the file by an atomic rename, so a failure
// at any point leaves either the old or the new content. A missing control
// file ends ControlFileHasEcho, ExtractEchoBlock and RemoveEchoBlock through
// the run-time error report (2); every other failed file operation does the
// same with its own code.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// True when some line of the control file that does not begin with a space
// equals the tag, letter case ignored. The file is not changed.
bool ControlFileHasEcho(std::string_view tag);

// Creates `target` (a DOS path) anew holding exactly the lines of the tag's
// block or blocks, in order; an empty file when the tag has none.
void ExtractEchoBlock(std::string_view tag, std::string_view target);

// Rewrites the control file without the lines of the tag's block or blocks;
// every other line stays, in the same order. A tag without a block leaves the
// same lines.
void RemoveEchoBlock(std::string_view tag);

// Adds every line of `source` (a DOS path), in order, at the end of the
// control file, which is created when it does not exist. A Ctrl-Z near the
// end of the old text (and whatever follows it) is dropped first, and the new
// lines start on a line of their own. The source file stays.
void AppendEchoBlock(std::string_view source);

// The content of RemoveEchoBlock(tag) followed by AppendEchoBlock(source),
// byte for byte, written as one atomic replace of the control file: there is
// no moment at which the echo's settings exist only in a scratch file. The
// control file must exist (as for RemoveEchoBlock).
void ReplaceEchoBlock(std::string_view tag, std::string_view source);

// Many echoes in one atomic replace of the control file: every block of
// every tag in `tags` goes (tags of at most 8 characters; letter case
// ignored), every other line stays in its order, and `blocks` (whole lines,
// each ending in CR LF; may be empty) follows at the end. The control file
// must exist.
void ReplaceEchoBlocks(const std::vector<std::string>& tags, std::string_view blocks);
// The same content, written to the scratch file `scratchName` beside the
// control file and left there, synced and ready for a rename over the
// control file that the caller makes (dos::ReplaceFile::Stage).
void StageEchoBlocks(const std::vector<std::string>& tags, std::string_view blocks, std::string_view scratchName);
