// kfasetup's start-up and run: see setup_program.h.
//
// Start-up runs every module's start-up step in a fixed order, makes sure of
// the two [KFASETUP] settings, loads the echo list (which may stop the
// program before any screen is drawn), then draws the main screen, builds
// the catalogue and runs the main menu until Esc.
#include <cstring>
#include <optional>
#include <string>

#include "setup/setup_program.h"

#include "echodata/formats.h"
#include "kolvaini/settings_file.h"
#include "kolvaini/site_config.h"
#include "kolvaini/site_paths.h"
#include "kolvaini/versions.h"
#include "platform/dos/console.h"
#include "platform/dos/drive_links.h"
#include "platform/dos/errors.h"
#include "setup/echo_catalogue.h"
#include "setup/input_field.h"
#include "setup/main_menu.h"
#include "setup/main_screen.h"
#include "setup/pick_list.h"
#include "setup/screen_kit.h"

namespace {

constexpr const char* kUsage =
    "Usage: kfasetup\n"
    "       kfasetup --drives-from FILE [--replace]\n"
    "       kfasetup --help | --version\n"
    "\n"
    "Full-screen editor of the file echoes a GT Power board carries: browse the\n"
    "echo list, D deletes a carried echo, E or Enter adds or edits one in the\n"
    "editor named by EDITOR in KOLVA.INI, Esc leaves.\n"
    "\n"
    "--drives-from FILE links the drives of a DOSBox or dosemu2 configuration\n"
    "in the dosdevices directory (--replace: replace a link to another place,\n"
    "link a directory that does not exist yet).\n"
    "\n"
    "Environment: KOLVA, GTPATH, TEMP, COMSPEC, KOLVA_DOSDEVICES (the drive\n"
    "links, default ~/.config/kolva/dosdevices), NO_COLOR.\n"
    "See kfasetup(1).\n";

// --drives-from FILE (or --drives-from=FILE), with --replace before or
// after it: the drive links are made and nothing else runs. No value when
// the command line asks for something else.
std::optional<int> DriveLinkOption(int argc, char** argv) {
  std::string file;
  bool asked = false, replace = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i] != nullptr ? argv[i] : "";
    if (arg == "--drives-from" && i + 1 < argc && !asked) {
      file = argv[++i];
      asked = true;
    } else if (arg.starts_with("--drives-from=") && !asked) {
      file = arg.substr(std::strlen("--drives-from="));
      asked = true;
    } else if (arg == "--replace" && !replace) {
      replace = true;
    } else {
      return std::nullopt;
    }
  }
  if (!asked || file.empty()) return std::nullopt;
  return dos::LinkDrivesFrom(file, replace);
}

// A [KFASETUP] key that has no value gets its default line.
void MakeSureOfSetting(const char* key, const char* defaultLine) {
  if (ReadIni("KFASETUP", key).empty()) WriteIni("KFASETUP", defaultLine);
}

// kfaconv finishes a conversion or an import that a stopped run left
// before it changes anything else; until then the board may be half-way (a
// DST file cut short, a block whose DST file is still there), so the screen
// is not opened on it. The stop names the run that finishes it; /TO_NEW
// finishes a stopped import too, so the conversion is named first.
void StopOnStoppedRun() {
  const std::string conversion = SuiteFilePath(kConversionJournalName);
  if (PathExists(conversion)) {
    dos::Stop(1, {"A kfaconv /TO_NEW was stopped part way: its journal " + conversion + " is still there.",
                  "Run kfaconv /TO_NEW again to finish it, then start kfasetup."});
  }
  const std::string import = SuiteFilePath(kImportJournalName);
  if (PathExists(import)) {
    dos::Stop(1, {"A kfaconv /IMPORT /APPLY was stopped part way: its journal " + import + " is still there.",
                  "Run kfaconv /IMPORT=FILE /APPLY again with the same list to finish it, then start kfasetup."});
  }
}

// The actions main handed in, for RunSetup (which dos::RunProgram calls
// without arguments).
SetupActions Actions;

int RunSetup() {
  InitScreenKit();
  // Row 25 stays blank on every screen of the program (nothing it draws
  // reaches below row 24), so an 80x24 terminal shows it all.
  SetRowsUsed(24);
  InitInputFieldSettings();
  InitSiteConfig(BoardUser::kSetup);
  StopOnStoppedRun();
  InitPickListSettings();
  InitEchoList();
  if (Actions.Init != nullptr) Actions.Init();

  MakeSureOfSetting("HELP", "HELP=TRUE");
  MakeSureOfSetting("EDITOR", "EDITOR=Q.EXE");
  LoadEchoList();

  DrawMainScreen();
  BuildEchoCatalogue();
  RunMainMenu(Actions.Keys);
  LeaveMainScreen();
  return 0;
}

}  // namespace

int KfasetupMain(int argc, char** argv, const SetupActions& actions) {
  Actions = actions;
  ProgramFile = argc > 0 && argv[0] != nullptr ? argv[0] : "KFASETUP";
  // The program takes no arguments. --help and --version answer without
  // touching any file or the terminal; an option it does not know (an
  // argument that starts with "-") gets the usage text and exit code 2,
  // before anything else; other arguments are ignored, as DOS programs
  // ignore what they do not look at.
  if (argc > 1 && std::strcmp(argv[1], "--help") == 0) {
    dos::ConsoleWrite(kUsage);
    return 0;
  }
  if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
    dos::ConsoleWriteLine(std::string("KFASETUP v") + kKfasetupVersion);
    return 0;
  }
  if (const std::optional<int> code = DriveLinkOption(argc, argv)) return *code;
  for (int i = 1; i < argc; ++i) {
    if (argv[i] != nullptr && argv[i][0] == '-') {
      dos::ConsoleWriteLine("kfasetup: unknown option " + std::string(argv[i]));
      dos::ConsoleWrite(kUsage);
      return 2;
    }
  }
  return dos::RunProgram(RunSetup);
}
