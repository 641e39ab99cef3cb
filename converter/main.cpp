// kfaconv: moves the echo settings between the two layouts in one run.
// The whole command line is checked first (converter/command_line.h): one
// that is not understood gets the usage screen and exit code 2, before any
// start-up step. An action that runs before the start-up (--help,
// --version) answers at once; otherwise the site configuration's start-up
// runs (and may stop the program), then the banner, then the action, or
// the usage screen when no parameter was given.
#include <string>
#include <vector>

#include "converter/command_line.h"
#include "kolvaini/site_config.h"
#include "kolvaini/strings.h"
#include "kolvaini/versions.h"
#include "platform/dos/console.h"
#include "platform/dos/errors.h"

namespace {

// The exit code of a command line that is not understood.
constexpr int kNotUnderstood = 2;

void ShowBanner() {
  dos::ConsoleWriteLine();
  dos::ConsoleWriteLine(std::string("KFACONV v") + kKfaconvVersion);
  dos::ConsoleWriteLine(ReplicateText("-=", 17));
}

void ShowUsage() {
  for (const std::string& line : UsageLines()) dos::ConsoleWriteLine(line);
}

int ConverterMain(const Invocation& inv) {
  if (inv.action != nullptr && inv.action->beforeStartUp) return inv.action->run(inv);
  InitSiteConfig(BoardUser::kConverter);
  if (inv.action == nullptr || inv.action->banner) ShowBanner();
  if (inv.action == nullptr) {
    ShowUsage();
    return 0;
  }
  return inv.action->run(inv);
}

}  // namespace

int main(int argc, char** argv) {
  const ParsedCommandLine parsed = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.error.empty()) {
    ShowBanner();
    ShowUsage();
    dos::ConsoleWriteLine();
    dos::ConsoleWriteLine(parsed.error);
    return kNotUnderstood;
  }
  return dos::RunProgram([&] { return ConverterMain(parsed.invocation); });
}
