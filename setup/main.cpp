// kfasetup: the full-screen editor of the file echoes the board carries.
//
// Start-up runs every module's start-up step in a fixed order, makes sure of
// the two [KFASETUP] settings, loads the echo list (which may stop the
// program before any screen is drawn), then draws the main screen, builds
// the catalogue and runs the main menu until Esc.
#include "actions/child_runner.h"
#include "kolvaini/settings_file.h"
#include "kolvaini/site_config.h"
#include "platform/dos/errors.h"
#include "setup/echo_catalogue.h"
#include "setup/input_field.h"
#include "setup/main_menu.h"
#include "setup/main_screen.h"
#include "setup/pick_list.h"
#include "setup/screen_kit.h"

namespace {

// A [KFASETUP] key that has no value gets its default line.
void MakeSureOfSetting(const char* key, const char* defaultLine) {
  if (ReadIni("KFASETUP", key).empty()) WriteIni("KFASETUP", defaultLine);
}

int RunSetup() {
  InitScreenKit();
  InitInputFieldSettings();
  InitSiteConfig();
  InitPickListSettings();
  InitEchoList();
  InitChildRunner();

  MakeSureOfSetting("HELP", "HELP=TRUE");
  MakeSureOfSetting("EDITOR", "EDITOR=Q.EXE");
  LoadEchoList();

  DrawMainScreen();
  BuildEchoCatalogue();
  RunMainMenu();
  LeaveMainScreen();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  ProgramFile = argc > 0 && argv[0] != nullptr ? argv[0] : "KFASETUP";
  // The program takes no arguments; options such as --help and --version
  // are to be recognised here, before the start-up runs.
  return dos::RunProgram(RunSetup);
}
