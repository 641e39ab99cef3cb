// kfasetup: the full-screen editor of the file echoes the board carries.
// The main line (setup/setup_program.h) runs with the echo actions of this
// folder: their start-up step and the echo key handler.
#include "actions/child_runner.h"
#include "actions/echo_key_handler.h"
#include "setup/setup_program.h"

int main(int argc, char** argv) { return KfasetupMain(argc, argv, {InitEchoActions, EchoKeyHandler}); }
