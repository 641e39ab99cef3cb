#include "actions/child_runner.h"

#include <signal.h>

#include <string>

#include "platform/command/command_processor.h"
#include "setup/screen_kit.h"

namespace {

// Ignores Ctrl-C and Ctrl-\ while it lives and puts the previous dispositions
// back when it goes (also when unwinding).
class IgnoreInterrupts {
 public:
  IgnoreInterrupts() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &oldInt_);
    sigaction(SIGQUIT, &ignore, &oldQuit_);
  }
  ~IgnoreInterrupts() {
    sigaction(SIGINT, &oldInt_, nullptr);
    sigaction(SIGQUIT, &oldQuit_, nullptr);
  }
  IgnoreInterrupts(const IgnoreInterrupts&) = delete;
  IgnoreInterrupts& operator=(const IgnoreInterrupts&) = delete;

 private:
  struct sigaction oldInt_ {};
  struct sigaction oldQuit_ {};
};

}  // namespace

// No swap store is ever held and no progress message is ever written on
// Linux (see the header), so the runner keeps no state: its start-up step
// and the message switch keep their places for the callers and do nothing.
void InitChildRunner() {}

void SetSwapMessages(bool /*on*/) {}

int RunWithSwap(std::string_view command, std::string_view swapFileName) {
  // Nothing is swapped, so the swap file is never created, and the statuses
  // kSwapNoStore and kSwapOutFailed cannot arise: they belong to preparing a
  // store and copying the memory image out, which a Linux process never needs.
  (void)swapFileName;
  // The command goes to the command processor whole: there is no command-tail
  // limit to cut it to, so the editor always gets all three file names.
  const std::string tail = "/C " + std::string(command);
  // Interrupts are ignored from before the terminal leaves screen mode until
  // it is back in it: in between, the line discipline turns Ctrl-C into a
  // signal, and the one typed for the child must not end this program.
  IgnoreInterrupts quiet;
  SuspendScreen();
  const int status = RunCommandProcessor(tail);
  ResumeScreen();
  return status;
}
