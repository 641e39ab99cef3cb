// The command processor: runs "/C " + command as a child program, without a
// shell.
//
// The command is split into words at spaces. The first word is the program:
// a plain name is looked up in the directories of PATH without regard to
// letter case, with or without a DOS program extension (Q.EXE finds q, Q,
// q.exe or Q.EXE); a word with a drive or a path separator is a host path
// (when it starts with "/" and exists) or a DOS path. Every further word that
// is a DOS path (a drive letter and ":", or a backslash) is passed as the host
// path it names, so that the child opens the real files; other words are
// passed unchanged. No character of the command is interpreted by a shell.
//
// When COMSPEC names an existing, executable host program (as a host path or
// a DOS path), that program is run instead, with the two arguments "/C" and
// the command as given, so that a site can plug in a wrapper of its own.
//
// The child gets this process's environment, the default action for every
// signal, an empty signal mask and the terminal (standard input, output and
// error as they are).
#pragma once

#include <signal.h>

#include <string_view>

// Runs the tail ("/C " + command) and waits for the child to end. Returns 0
// when the child was started and has ended (its own exit code is not
// collected), else a DOS error code: 2 program not found, 3 path not found,
// 5 access denied (found but not executable), 8 not enough memory, 11 not a
// program (invalid format), 15 invalid drive.
int RunCommandProcessor(std::string_view tail);

// Ignores Ctrl-C and Ctrl-\ (SIGINT, SIGQUIT) in this process while it lives
// and puts the previous dispositions back when it goes (also when
// unwinding). Held around a child's run, from before the terminal leaves
// screen mode until it is back in it: in between, the line discipline turns
// Ctrl-C into a signal, and the one typed for the child must not end this
// program. The child itself gets the default actions (see above).
class InterruptsIgnored {
 public:
  InterruptsIgnored();
  ~InterruptsIgnored();
  InterruptsIgnored(const InterruptsIgnored&) = delete;
  InterruptsIgnored& operator=(const InterruptsIgnored&) = delete;

 private:
  struct sigaction oldInt_ {};
  struct sigaction oldQuit_ {};
};
