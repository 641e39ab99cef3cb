// bench_menu_find: times the main menu's find over a large catalogue.
//
//   bench_menu_find [ROWS] [REPS]      (defaults 20000 and 200)
//
// Builds ROWS catalogue rows from a generated echo list (tags FA/ and five
// characters, descriptions of 28), then times FindCatalogueRow for a text
// found only on the row before the highlighted one (the whole catalogue is
// read, wrapping round) and for a text found nowhere, against a floor:
// the same rows scanned with a plain case-sensitive std::string_view::find,
// the least any scan of them costs. Prints the best of REPS runs of each, the
// ratio to the floor and the share of a 60 Hz frame. Figures only.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "setup/echo_catalogue.h"
#include "setup/menu_find.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kFrameMs = 1000.0 / 60.0;

std::string Tag(int i) {
  // Five letters from the number, so that tags spread over the alphabet.
  std::string tag = "FA/";
  for (int k = 0; k < 5; ++k) {
    tag += static_cast<char>('A' + i % 26);
    i /= 26;
  }
  return tag;
}

std::string Description(int i) {
  static const char* const words[] = {"Utilities", "Games", "Pictures", "News", "Music",
                                      "Sources", "Texts", "Drivers", "Fonts", "Archives"};
  std::string d = std::string(words[i % 10]) + " for DOS, set " + std::to_string(i);
  d.resize(28, ' ');
  return d;
}

// Best time of `reps` calls of `f`, in milliseconds; `sink` keeps results.
template <typename F>
double Best(int reps, F f, long& sink) {
  double best = 1e30;
  for (int r = 0; r < reps; ++r) {
    const auto t = Clock::now();
    sink += f();
    best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - t).count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const int rows = argc > 1 ? std::atoi(argv[1]) : 20000;
  const int reps = argc > 2 ? std::atoi(argv[2]) : 200;
  if (rows < 2 || reps < 1) {
    std::fprintf(stderr, "usage: bench_menu_find [ROWS >= 2] [REPS >= 1]\n");
    return 2;
  }

  std::vector<EchoListEntry> list(static_cast<std::size_t>(rows));
  for (int i = 0; i < rows; ++i) {
    list[static_cast<std::size_t>(i)].EchoTag = Tag(i);
    list[static_cast<std::size_t>(i)].Description = Description(i);
  }
  const std::vector<std::string> catalogue = BuildCatalogueRows(list, nullptr);
  const int echoes = static_cast<int>(catalogue.size()) - 1;

  // The tag of row 1 in lower case: from row 2 the find reads every row
  // before it wraps round to row 1.
  std::string wrapped = catalogue[0].substr(0, 8);
  for (char& c : wrapped) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  const std::string nowhere = "no such echo here";

  long sink = 0;
  const double wrapMs = Best(reps, [&] { return FindCatalogueRow(catalogue, 2, wrapped); }, sink);
  const double noneMs = Best(reps, [&] { return FindCatalogueRow(catalogue, 2, nowhere); }, sink);
  const double floorMs = Best(
      reps,
      [&] {
        long hits = 0;
        for (int i = 0; i < echoes; ++i) {
          const std::string_view row = catalogue[static_cast<std::size_t>(i)];
          hits += row.substr(0, 12).find(nowhere) != std::string_view::npos;
          hits += row.substr(12).find(nowhere) != std::string_view::npos;
        }
        return hits;
      },
      sink);

  std::printf("catalogue rows             %d (+ the add row)\n", echoes);
  std::printf("find, wraps to row 1       %8.3f ms  %5.1fx floor  %5.2f%% of a frame\n", wrapMs,
              wrapMs / floorMs, 100.0 * wrapMs / kFrameMs);
  std::printf("find, no match             %8.3f ms  %5.1fx floor  %5.2f%% of a frame\n", noneMs,
              noneMs / floorMs, 100.0 * noneMs / kFrameMs);
  std::printf("floor (case-sensitive find) %7.3f ms\n", floorMs);
  std::printf("(checksum %ld)\n", sink);
  return 0;
}
