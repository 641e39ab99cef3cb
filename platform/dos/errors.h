// Failures of the DOS programs on Linux.
//
// Two kinds of ending exist, both as exceptions that travel up to main():
//  - ProgramStop: a condition the program names itself; its message lines are
//    written and the process ends with the program's own exit code;
//  - RuntimeError: any other failed file operation (or exhausted memory); the
//    line "Runtime error N at PLACE." is written and the exit code is N.
// Nothing below main() calls exit(): unwinding closes every file, then the
// exit procedures run (the terminal is given back first), and only then is
// the message printed.
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace dos {

// DOS error codes, and the run-time's own numbers for failures DOS would not
// report itself.
enum ErrorCode : int {
  kNoError = 0,
  kFileNotFound = 2,
  kPathNotFound = 3,
  kTooManyOpenFiles = 4,
  kAccessDenied = 5,
  kNotEnoughMemory = 8,
  kInvalidDrive = 15,
  kNotSameDevice = 17,
  kNoMoreFiles = 18,
  kSharingViolation = 32,  // the file is in use: another program changed it while it was worked on
  kFileExists = 80,       // also: two host names that differ only in letter case
                          // stand for one DOS name (case twins, see search.h)
  kDiskReadError = 100,   // a read failed (I/O error)
  kDiskWriteError = 101,  // a write failed (disk full, I/O error)
  kFileNotOpen = 103,
  kOutOfMemory = 203,
};

// Maps a Linux errno value to the DOS error code a program would have seen.
// `writing` selects 101 instead of 100 for errors that have no DOS code.
int ErrorFromErrno(int err, bool writing = false);

class RuntimeError : public std::exception {
 public:
  RuntimeError(int code, std::string place, std::string hint = {});
  int code() const { return code_; }
  const std::string& place() const { return place_; }
  // "Runtime error N at PLACE."
  std::string Message() const;
  // A line printed after the message that says what to do, or empty: the
  // drive link to make for an invalid drive, the two host files of a name
  // held twice in different letter case.
  const std::string& hint() const { return hint_; }
  const char* what() const noexcept override { return what_.c_str(); }

 private:
  int code_;
  std::string place_;
  std::string hint_;
  std::string what_;
};

class ProgramStop : public std::exception {
 public:
  ProgramStop(int exitCode, std::vector<std::string> lines);
  int exitCode() const { return exitCode_; }
  const std::vector<std::string>& lines() const { return lines_; }
  const char* what() const noexcept override { return "program stop"; }

 private:
  int exitCode_;
  std::vector<std::string> lines_;
};

// Ends the program through the run-time error report. PLACE is
// `operation` + " " + `dosPath`, e.g. "open C:\BBS\KOLVA\KOLVA.INI".
// Control bytes and bytes 0x80-0x9F of the path are shown as '?'. For
// kInvalidDrive the hint names the drive link to make; for kFileExists, the
// two host files of the last case twins met (case twins, see search.h).
[[noreturn]] void RunError(int code, std::string_view operation, std::string_view dosPath);

// Ends the program with the given message lines (possibly none) and exit code.
[[noreturn]] void Stop(int exitCode, std::vector<std::string> lines = {});

// Exit procedures: run once, newest first, on every way out of RunProgram
// (normal end, stop, run-time error), before any final message is printed.
// The terminal backend registers its restore here.
void AddExitProc(std::function<void()> proc);

// The body of every main(): runs `body`, turns a ProgramStop or RuntimeError
// (or std::bad_alloc, as run-time error 203) into its message on the console
// and its exit code, after the exit procedures. Returns the exit code. The
// fatal signals' handlers (signals.h) are installed first.
int RunProgram(const std::function<int()>& body);

}  // namespace dos
