// kfaconv: moves the echo settings between the two layouts in one run.
// The site configuration's start-up runs first (and may stop the program);
// then the banner, then the switch of the first parameter.
#include <string>

#include "converter/convert.h"
#include "kolvaini/site_config.h"
#include "kolvaini/strings.h"
#include "platform/dos/errors.h"
#include "platform/dos/files.h"

namespace {

void ShowUsage() {
  dos::ConsoleWriteLine();
  dos::ConsoleWriteLine("   You must use one of two command line parameters:-");
  dos::ConsoleWriteLine();
  dos::ConsoleWriteLine("       /TO_NEW - Convert old VudedOR format to new VUDEDOR.CTL file");
  dos::ConsoleWriteLine();
  dos::ConsoleWriteLine("       /TO_OLD - Convert new VUDEDOR.CTL back to old VudedOR format");
}

int ConverterMain(int argc, char** argv) {
  InitSiteConfig(BoardUser::kConverter);

  dos::ConsoleWriteLine();
  dos::ConsoleWriteLine("KFACONV v1.01");
  dos::ConsoleWriteLine(ReplicateText("-=", 17));

  // Only the first parameter counts, and only its first 8 characters: both
  // switches have 7, so a longer argument never matches.
  const std::string param = argc > 1 ? UpperText(LeftText(argv[1], 8)) : std::string();
  if (param == "/TO_NEW") {
    ConvertToNew();
  } else if (param == "/TO_OLD") {
    ConvertToOld();
  } else {
    ShowUsage();
    return 0;
  }
  dos::ConsoleWriteLine(".run completed.");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return dos::RunProgram([&] { return ConverterMain(argc, argv); });
}
