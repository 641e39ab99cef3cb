// A network's list of file echoes, as the networks ship them: FILEBONE.NA
// and FILEGATE.ZXX, one "Area" line per echo,
//
//   % File Echo                   Description
//   Area FSX_NODE  0     !      Weekly Nodelists (fsxNet, etc.)
//
// (the keyword Area, the tag, a level, flags, and the description as the
// rest of the line), or the two-column form some networks ship as .NA
// files, "TAG  description" (the tag, two or more blanks or a tab, the
// description). Fields are separated by blanks and tabs.
//
// Lines whose first character other than a blank is "%", ";" or "#" are
// comments; blank lines are skipped. The format is found from the first
// line that is neither: the Area form when its first word is "Area" (any
// letter case), else the two-column form. Every later line must be of the
// same form. The level and the flags are read and not judged.
//
// Guarantees: the reader never cuts a tag or a description; it keeps the
// bytes as they are (code page 437), tabs in a description becoming
// blanks, and takes off the blanks around the description only.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/text_files.h"

struct EchoListFileEntry {
  int line = 0;             // 1-based line number in the list
  std::string tag;          // as written
  std::string description;  // the rest of the line, blanks at both ends removed
};

struct EchoListFile {
  enum Format { kArea, kTwoColumns } format = kArea;
  std::vector<EchoListFileEntry> entries;  // in the list's order
  // When the list is refused: the first line that fails (1-based; 0 when
  // the list is taken), the line itself, and why.
  int refusedLine = 0;
  std::string refusedText;
  std::string why;
  bool refused() const { return refusedLine != 0; }
};

// Reads the whole list. A list is refused, at its first line that fails,
// when the first entry line's first word ends in "," (columns reversed:
// description first), or when a line matches neither form or not the form
// of the list's first entry line; nothing of a refused list is to be used.
EchoListFile ReadEchoListFile(dos::LineSource& lines);

// Why a tag of a list cannot be carried, or "" when it can: over 8
// characters, not a DOS file name, or END (the control file's end line).
std::string TagProblem(std::string_view tag);
