// kfaconv: moves the echo settings between the two layouts in one run.
// --help and --version answer first; otherwise the site configuration's
// start-up runs (and may stop the program), then the banner, then the switch
// of the first parameter.
#include <cstring>
#include <string>

#include "converter/check.h"
#include "converter/convert.h"
#include "converter/undo.h"
#include "kolvaini/site_config.h"
#include "kolvaini/strings.h"
#include "kolvaini/versions.h"
#include "platform/dos/console.h"
#include "platform/dos/errors.h"

namespace {

const std::string kVersion = std::string("KFACONV v") + kKfaconvVersion;

constexpr const char* kHelp =
    "Usage: kfaconv /TO_NEW | /TO_OLD\n"
    "       kfaconv --help | --version\n"
    "\n"
    "Moves a GT Power board's file echo settings between the two layouts:\n"
    "  /TO_NEW  the DST files of MAILDRIVE:\\MAILIN\\FILEIN\\VUDEDOR into blocks of\n"
    "           VUDEDOR.CTL in the suite directory, with the .MSG files and the log\n"
    "  /TO_OLD  VUDEDOR.CTL back into DST files, with the .MSG files and the log\n"
    "Batch files (.BAT) stay where they are.\n"
    "\n"
    "Environment: KOLVA, GTPATH, KOLVA_DOSDEVICES (the drive links, default\n"
    "~/.config/kolva/dosdevices).\n"
    "See kfaconv(1).\n";

void ShowUsage() {
  dos::ConsoleWriteLine();
  dos::ConsoleWriteLine("   You must use one of two command line parameters:-");
  dos::ConsoleWriteLine();
  dos::ConsoleWriteLine("       /TO_NEW - Convert old VudedOR format to new VUDEDOR.CTL file");
  dos::ConsoleWriteLine();
  dos::ConsoleWriteLine("       /TO_OLD - Convert new VUDEDOR.CTL back to old VudedOR format");
  dos::ConsoleWriteLine();
  dos::ConsoleWriteLine("       /CHECK  - List what is wrong with the echo settings, change nothing");
}

int ConverterMain(int argc, char** argv) {
  InitSiteConfig(BoardUser::kConverter);

  dos::ConsoleWriteLine();
  dos::ConsoleWriteLine(kVersion);
  dos::ConsoleWriteLine(ReplicateText("-=", 17));

  // Only the first parameter counts, and only its first 8 characters: every
  // switch is shorter, so a longer argument never matches.
  const std::string param = argc > 1 ? UpperText(LeftText(argv[1], 8)) : std::string();
  if (param == "/TO_NEW") {
    ConvertToNew();
  } else if (param == "/TO_OLD") {
    ConvertToOld();
  } else if (param == "/CHECK") {
    return CheckBoard();
  } else if (param == "/UNDO") {
    if (const int code = UndoNewestChange()) return code;
  } else {
    ShowUsage();
    return 0;
  }
  dos::ConsoleWriteLine(".run completed.");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The Linux options answer before any start-up step: no settings file, no
  // question, no environment needed. Every other argument is the DOS
  // program's own, handled after the start-up.
  if (argc > 1 && std::strcmp(argv[1], "--help") == 0) {
    dos::ConsoleWrite(kHelp);
    return 0;
  }
  if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
    dos::ConsoleWriteLine(kVersion);
    return 0;
  }
  return dos::RunProgram([&] { return ConverterMain(argc, argv); });
}
