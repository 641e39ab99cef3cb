#include "platform/dos/signals.h"

#include <csignal>

namespace dos {

namespace {

// The signals that end a process from outside, and its own faults.
constexpr int kOutsideSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
constexpr int kFaultSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};

// The signal-safe exit procedures, in a fixed array: registering and
// running them allocates nothing.
constexpr int kMaxSignalProcs = 8;
void (*signalProcs[kMaxSignalProcs])() = {};
volatile std::sig_atomic_t signalProcCount = 0;

bool installed = false;

// A fatal signal: give the terminal (and whatever else registered a safe
// way out) back, then die of the signal as if nothing had caught it.
void FatalSignal(int sig) {
  RunSignalExitProcs();
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

void Install(int sig) {
  struct sigaction sa {};
  sa.sa_handler = FatalSignal;
  sigfillset(&sa.sa_mask);  // a second signal waits until this one is done
  sa.sa_flags = SA_RESETHAND;
  sigaction(sig, &sa, nullptr);
}

}  // namespace

void InstallFatalSignalHandlers() {
  if (installed) return;
  installed = true;
  for (int sig : kOutsideSignals) {
    if (sig == SIGINT || sig == SIGQUIT) {
      struct sigaction old {};
      if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
    }
    Install(sig);
  }
  for (int sig : kFaultSignals) Install(sig);
}

void AddSignalExitProc(void (*proc)()) {
  if (signalProcCount < kMaxSignalProcs) {
    signalProcs[signalProcCount] = proc;
    signalProcCount = signalProcCount + 1;
  }
}

void RunSignalExitProcs() {
  // Newest first, each once, even when a second signal arrives meanwhile.
  while (signalProcCount > 0) {
    const int i = signalProcCount - 1;
    signalProcCount = i;
    if (signalProcs[i]) signalProcs[i]();
  }
}

FatalSignalsHeld::FatalSignalsHeld() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kOutsideSignals) sigaddset(&set, sig);
  sigprocmask(SIG_BLOCK, &set, &old_);
}

FatalSignalsHeld::~FatalSignalsHeld() { sigprocmask(SIG_SETMASK, &old_, nullptr); }

}  // namespace dos
