// One edit of many echoes: the settings of several carried echoes as one
// text of blocks in the control file's syntax (the tag on a line of its
// own, each setting line indented by four blanks, END), which the sysop
// edits, and the checks that text must pass before anything is stored.
//
// The text may carry comment lines (';' in column 1) outside the blocks,
// such as its head comment. The checks are those the board's checker makes
// of a control file's blocks (structure, tags, key lines), plus: every
// block's tag must be one of the echoes handed out. A fault is reported on
// the line it is found on; the marks of a previous check ("; ERROR: "
// lines) are not part of the text and are dropped before it is read.
//
// Guarantees: pure functions of their arguments (no file is touched).
#pragma once

#include <string>
#include <string_view>
#include <vector>

// An echo's settings: its tag and its setting lines with blanks removed at
// both ends (an empty line stays, empty).
struct BulkEcho {
  std::string tag;
  std::vector<std::string> lines;

  friend bool operator==(const BulkEcho&, const BulkEcho&) = default;
};

struct BulkEditFault {
  int line = 0;      // 1-based, in the text without "; ERROR: " lines
  std::string text;  // what is wrong
};

struct BulkEditRead {
  std::vector<BulkEcho> echoes;       // the blocks, in the text's order
  std::vector<BulkEditFault> faults;  // in line order
};

// The comment line that marks a fault above its line.
inline constexpr std::string_view kBulkErrorMark = "; ERROR: ";

// The text handed to the editor: a head comment that says what the file
// is (naming the `leftOut` tagged rows that are not carried, when any),
// then one block per echo, every line ending in CR LF.
std::string BulkEditText(const std::vector<BulkEcho>& echoes, std::size_t leftOut);

// The text without its "; ERROR: " lines.
std::string WithoutErrorLines(std::string_view text);

// Reads and checks the text (its "; ERROR: " lines dropped first).
// `handedOut` are the tags the text was made with; a block whose tag is not
// one of them (letter case aside) is a fault.
BulkEditRead ReadBulkEdit(std::string_view text, const std::vector<std::string>& handedOut);

// The text without its old "; ERROR: " lines, with "; ERROR: " + the fault
// above each faulty line (several faults of one line, one line each).
std::string WithErrorLines(std::string_view text, const std::vector<BulkEditFault>& faults);

// One echo's block as the control file holds it: tag, "    " + each
// line, END, each ending in CR LF.
std::string BulkEchoBlock(const BulkEcho& echo);
