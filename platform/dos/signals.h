// Fatal signals: the one place that installs their handlers.
//
// A fatal signal runs the signal-safe exit procedures (the terminal's way
// back among them), newest first and each once, and then the process dies
// of the signal as if nothing had caught it. The handled signals are the
// ones that end a process from outside (SIGTERM, SIGHUP, SIGINT, SIGQUIT)
// and the program's own faults (SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL).
// SIGINT and SIGQUIT that the parent left ignored (a job started in the
// background) stay ignored.
#pragma once

#include <signal.h>

namespace dos {

// Installs the handlers; only the first call does anything. RunProgram calls
// it before the program's body.
void InstallFatalSignalHandlers();

// What a fatal signal runs before the process dies of it. A signal can come
// in the middle of anything, a memory allocation included, so these
// procedures may do only what is safe inside a signal handler (write,
// tcsetattr and the like: no allocation, no stdio, no curses). Up to 8.
void AddSignalExitProc(void (*proc)());
void RunSignalExitProcs();

// Holds off the signals that end the program from outside while it lives
// (for a change of hands that a restore must see whole, such as taking the
// terminal); one that came meanwhile is delivered when the guard goes.
class FatalSignalsHeld {
 public:
  FatalSignalsHeld();
  ~FatalSignalsHeld();
  FatalSignalsHeld(const FatalSignalsHeld&) = delete;
  FatalSignalsHeld& operator=(const FatalSignalsHeld&) = delete;

 private:
  sigset_t old_;
};

}  // namespace dos
