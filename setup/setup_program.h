// kfasetup's main line apart from its key actions: the options, the start-up
// steps in their fixed order, the main screen and the main menu. The
// program's main (actions/kfasetup_main.cpp, the one file that knows both
// this folder and actions/) hands the actions in.
#pragma once

#include "setup/pick_list.h"

// The echo actions of the main menu.
struct SetupActions {
  void (*Init)() = nullptr;     // their start-up step, after the echo list's
  PickListHook Keys = nullptr;  // every key the main menu keeps not for itself
};

// Runs kfasetup with its command line; returns the exit code.
int KfasetupMain(int argc, char** argv, const SetupActions& actions);
