#include "actions/child_runner.h"

#include <string>

#include "platform/command/command_processor.h"
#include "setup/screen_kit.h"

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
  // it is back in it (see InterruptsIgnored).
  InterruptsIgnored quiet;
  SuspendScreen();
  const int status = RunCommandProcessor(tail);
  ResumeScreen();
  return status;
}
