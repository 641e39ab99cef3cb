// bench_setup_load: times the setup program's start-up data work on a board
// made by gen_setup_board.
//
//   bench_setup_load DIR [--lookups K]
//
// Runs the site start-up, then LoadEchoList, LoadEchoTable and
// BuildEchoCatalogue once each, then K look-ups of the kind the detail panel
// makes for every highlighted row (FindEchoListEntry and FindEchoEntry of a
// catalogue row's name), and prints the wall-clock time of each step, the
// sizes and the peak memory. Figures only: nothing is judged here.
#include <sys/resource.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <string>

#include "echodata/echo_table.h"
#include "kolvaini/site_config.h"
#include "platform/dos/errors.h"
#include "setup/echo_catalogue.h"
#include "setup/main_menu.h"
#include "setup/main_screen.h"
#include "setup/screen_kit.h"

namespace {

using Clock = std::chrono::steady_clock;

double MillisSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double CpuMillis() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

long EntriesInTable() {
  long n = 0;
  for (EchoEntry* e = EchoTable; e != nullptr; e = e->Next) ++n;
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_setup_load DIR [--lookups K]\n");
    return 2;
  }
  const std::string dir = argv[1];
  long lookups = 10000;
  if (argc >= 4 && std::string(argv[2]) == "--lookups") lookups = std::atol(argv[3]);
  setenv("KOLVA_DOSDEVICES", (dir + "/dosdevices").c_str(), 1);
  setenv("KOLVA", "C:\\BBS", 1);
  setenv("GTPATH", "C:\\GT", 1);
  setenv("TEMP", "C:\\TEMP", 1);

  return dos::RunProgram([&] {
    InitScreenKit();
    InitSiteConfig(BoardUser::kSetup);
    InitEchoList();
    UseLoadWindow();  // the table's load draws its progress window, as in kfasetup

    auto t = Clock::now();
    LoadEchoList();
    const double listMs = MillisSince(t);

    t = Clock::now();
    LoadEchoTable();
    const double tableMs = MillisSince(t);

    t = Clock::now();
    BuildEchoCatalogue();
    const double catalogueMs = MillisSince(t);

    // Look-ups spread over the catalogue, as a sysop paging through it.
    const long rows = static_cast<long>(EchoCatalogue.size());
    long found = 0;
    t = Clock::now();
    for (long i = 0; i < lookups; ++i) {
      const std::string& row = EchoCatalogue[static_cast<std::size_t>((i * 7919) % rows)];
      std::size_t blank = row.find(' ');
      std::string name = blank == std::string::npos || blank < 3 ? std::string() : row.substr(3, blank - 3);
      if (FindEchoListEntry("FA/" + name) != nullptr) ++found;
      if (FindEchoEntry(name) != nullptr) ++found;
    }
    const double lookupMs = MillisSince(t);

    // The list after an add: the new echo in the table, the catalogue built
    // again and the new echo's row found, as the main menu does after the
    // key (best of five, CPU time).
    double rebuildMs = 1e9;
    for (int round = 0; round < 5; ++round) {
      const std::string tag = "ZZNEW" + std::to_string(round);
      AppendEchoEntry(tag);
      const double cpu = CpuMillis();
      BuildEchoCatalogue();
      if (RowOfEcho(EchoCatalogue, tag) == 0) std::fprintf(stderr, "the new echo has no row\n");
      rebuildMs = std::min(rebuildMs, CpuMillis() - cpu);
    }

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("echo list lines %zu, carried echoes %ld (layout %d), catalogue rows %ld\n", EchoList.size(),
                EntriesInTable(), static_cast<int>(LayoutMode), rows);
    std::printf("  LoadEchoList        %10.1f ms\n", listMs);
    std::printf("  LoadEchoTable       %10.1f ms\n", tableMs);
    std::printf("  BuildEchoCatalogue  %10.1f ms\n", catalogueMs);
    std::printf("  start-up data total %10.1f ms\n", listMs + tableMs + catalogueMs);
    std::printf("  look-ups per row    %10.3f ms  (%ld rows looked up, %ld hits)\n",
                lookups ? lookupMs / static_cast<double>(lookups) : 0.0, lookups, found);
    std::printf("  rebuild after an add%10.1f ms CPU (best of 5)\n", rebuildMs);
    std::printf("  peak memory         %10.1f MB\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
    return 0;
  });
}
