// kfaconv /CHECK: reads the echo settings of the layout in force (the new
// layout when VUDEDOR.CTL exists, else the DstFiles, as kfasetup decides)
// and the echo lists, and prints one line per finding,
//
//   FILE(LINE): text
//
// with FILE a DOS path (a finding about a whole file names its line 1),
// then one summary line. Notes (said so by "note: ") are information only:
// they do not count as problems.
//
// Guarantees: nothing is written, created or erased (the start-up's own
// KOLVA.INI refresh aside); every file is only read.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct CheckFinding {
  std::string file;   // DOS path
  int line = 1;       // 1-based
  std::string text;   // what is wrong, without the "note: " of a note
  bool note = false;  // information only
};

// "FILE(LINE): text", with "note: " in front of a note's text.
std::string FindingLine(const CheckFinding& f);

// One echo as the settings give it, for the board-wide checks.
struct CheckedEcho {
  std::string tag;   // as written (tag line, or DstFile base name upper-cased)
  std::string file;  // where its settings are
  int line = 1;      // its tag line (1 for a DstFile)
  struct Dir {
    std::string key;    // "FD" or "UD"
    std::string value;  // spaces removed at both ends
    int line = 1;
  };
  std::vector<Dir> dirs;  // its FD= and UD= values
};

// The checks of a file's bytes as text (Ctrl-Z before the end, bare LF
// line ends, lines over 255 characters) and of each key line (unknown key,
// DF/NG other than TRUE or FALSE, empty MT, DE over 250 characters).
// A DstFile's lines are key lines as written; the echo's FD/UD values go
// into `echo`.
void CheckDstText(std::string_view file, std::string bytes, CheckedEcho& echo, std::vector<CheckFinding>& out);
// The same for a control file, read by the block reader of the programs,
// with its block structure (a block without END, a second tag line inside a
// block, setting lines outside any block or before the first tag, END at
// the top level) and its tags (twice, letter case ignored; longer than 8
// characters; characters no file name can hold: no file echo tag).
std::vector<CheckedEcho> CheckControlText(std::string_view file, std::string bytes, std::vector<CheckFinding>& out);

// The whole board, as kfaconv /CHECK: prints the findings and the summary;
// returns the exit code (0: no problem found, 1: some).
int CheckBoard();
