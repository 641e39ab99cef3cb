// The child program runner: runs a command (the sysop's editor) through the
// command processor with the terminal handed over to it, and gives the
// program back its screen exactly as it was.
//
// On DOS the program's memory image was swapped out to expanded memory or a
// swap file while the child ran. On Linux every process has its own memory,
// so nothing is swapped: no store is ever held, the swap file name is not
// used and nothing is written to disk. The interface and its status codes
// stay as the callers know them.
#pragma once

#include <string_view>

// Status codes of RunWithSwap besides the DOS error codes of the start.
constexpr int kSwapStarted = 0;    // the child was started and has ended
constexpr int kSwapNoStore = -5;   // no swap store could be prepared (not on Linux)
constexpr int kSwapOutFailed = 1;  // the image could not be swapped out (not on Linux)

// Runs "/C " + command through the command processor and returns after the
// child has ended: kSwapStarted, or the DOS error code of the start request
// (2 program not found, 5 access denied, 8 not enough memory, ...). The
// command is passed whole, whatever its length. While the child runs, the
// terminal is the child's and Ctrl-C and Ctrl-\ do not reach this program;
// afterwards the screen is redrawn as it was and the signal dispositions are
// the ones from before the call. `swapFileName` is accepted and not used.
int RunWithSwap(std::string_view command, std::string_view swapFileName);

// Switches the progress messages on or off (on at start-up). With nothing
// swapped there is nothing to report, so no message is written either way.
void SetSwapMessages(bool on);

// Start-up step. With no swap store ever held there is nothing to set up and
// no store for an exit procedure to give back.
void InitChildRunner();
