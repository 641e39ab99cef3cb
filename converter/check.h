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

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/text_files.h"

struct CheckFinding {
  std::string file;   // DOS path
  int line = 1;       // 1-based
  std::string text;   // what is wrong, without the "note: " of a note
  bool note = false;  // information only
};

// "FILE(LINE): text", with "note: " in front of a note's text.
std::string FindingLine(const CheckFinding& f);

// The checks of a file's bytes as DOS text (lines longer than a DOS reader
// keeps, line ends without CR, bytes after a Ctrl-Z that ends the text
// early), fed in pieces as the file is read, so that no file need be held
// whole. The lines are numbered as the readers count them (LF ends a line,
// the Ctrl-Z the text).
class TextBytesCheck {
 public:
  TextBytesCheck(std::string_view file, std::vector<CheckFinding>& out) : file_(file), out_(out) {}
  void Feed(std::string_view bytes);
  // After the last piece: the findings that need the whole text.
  void Finish();

 private:
  void LineEnded();
  std::string_view file_;
  std::vector<CheckFinding>& out_;
  int n_ = 0;                // lines so far
  std::size_t length_ = 0;   // of the line being read
  char lastChar_ = 0;        // its last character so far
  int bareLf_ = 0, firstBare_ = 0;
  bool anyVisible_ = false;  // bytes before the Ctrl-Z
  bool endsInLf_ = false;    // the last of them is a LF
  bool ctrlZ_ = false;
  std::size_t afterZ_ = 0;   // bytes after the Ctrl-Z
};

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
// The same, each echo handed to `each` once its block is read, instead of
// all of them held; returns how many there were.
std::size_t CheckControlText(std::string_view file, std::string bytes, std::vector<CheckFinding>& out,
                             const std::function<void(const CheckedEcho&)>& each);
// The block structure and tags alone, from the control file's lines.
std::size_t CheckControlLines(std::string_view file, dos::LineSource& lines, std::vector<CheckFinding>& out,
                              const std::function<void(const CheckedEcho&)>& each);

// The whole board, as kfaconv /CHECK: prints the findings and the summary;
// returns the exit code (0: no problem found, 1: some).
int CheckBoard();
