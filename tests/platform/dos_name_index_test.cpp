// The name index of a directory held open.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <optional>
#include <set>

#include "platform/dos/environment.h"
#include "platform/dos/directory.h"
#include "platform/dos/errors.h"
#include "platform/dos/files.h"
#include "platform/dos/paths.h"
#include "platform/dos/search.h"
#include "platform/dos/signals.h"
#include "platform/dos/sys.h"
#include "platform/dos/internal.h"
#include "platform/dos/text_files.h"
#include "tests/support/board.h"

using namespace dos;
using testsupport::TempBoard;

// The table behind every directory's names: found in any letter case,
// through growth and through many erasures.
TEST(DosNameIndex, FindsEveryNameThroughGrowthAndErasures) {
  internal::NameIndex names;
  const auto name = [](int i) { return "E" + std::to_string(i) + ".MSG"; };
  for (int i = 0; i < 5000; ++i) internal::AddName(names, name(i));
  for (int i = 0; i < 5000; i += 2) internal::RemoveName(names, name(i));
  for (int i = 5000; i < 9000; ++i) internal::AddName(names, name(i));
  EXPECT_EQ(names.size(), 6500u);
  for (int i = 0; i < 9000; ++i) {
    const bool kept = i >= 5000 || i % 2 == 1;
    std::string lower = name(i);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(internal::StoredSpelling(names, lower), kept ? name(i) : "") << i;
  }
  EXPECT_EQ(names.Insert("NINE.CHARS.TOO"), nullptr);  // no 8.3 name is ever kept

  // Spellings of one name stay sorted; the exact one is picked when stored.
  internal::NameIndex twins;
  for (const char* n : {"b.txt", "B.TXT", "B.txt"}) internal::AddName(twins, n);
  const internal::NameEntry* e = twins.Find("b.TXT");
  ASSERT_NE(e, nullptr);
  ASSERT_EQ(e->spellings.size(), 3u);
  EXPECT_EQ(e->spellings[0], "B.TXT");
  EXPECT_EQ(e->spellings[1], "B.txt");
  EXPECT_EQ(e->spellings[2], "b.txt");
  EXPECT_EQ(internal::StoredSpelling(twins, "b.txt"), "b.txt");
  EXPECT_EQ(internal::StoredSpelling(twins, "b.Txt"), "B.TXT");
  internal::RemoveName(twins, "B.TXT");
  EXPECT_EQ(twins.Find("B.TXT")->spellings.front(), "B.txt");
  internal::RemoveName(twins, "B.txt");
  internal::RemoveName(twins, "b.txt");
  EXPECT_EQ(twins.Find("B.TXT"), nullptr);
  EXPECT_EQ(twins.size(), 0u);
}

// Runs of operations on one name, mixed with others, growth and erasures,
// must agree with a plain set at every step.
TEST(DosNameIndex, AgreesWithASetThroughRunsOnOneName) {
  internal::NameIndex names;
  std::set<std::string> model;
  std::mt19937 random(7);
  for (int step = 0; step < 20000; ++step) {
    // Few names, so that erased slots are taken again and probes pass them.
    const std::string name = "N" + std::to_string(random() % 300) + ".DST";
    for (int again = static_cast<int>(random() % 3); again >= 0; --again) {
      switch (random() % 3) {
        case 0:
          internal::AddName(names, name);
          model.insert(name);
          break;
        case 1:
          internal::RemoveName(names, name);
          model.erase(name);
          break;
        default:
          break;
      }
      ASSERT_EQ(names.Find(name) != nullptr, model.count(name) == 1) << step << " " << name;
    }
    ASSERT_EQ(names.size(), model.size()) << step;
  }
  for (int i = 0; i < 300; ++i) {
    const std::string name = "N" + std::to_string(i) + ".DST";
    EXPECT_EQ(internal::StoredSpelling(names, name), model.count(name) ? name : "") << name;
  }
  internal::NameIndex moved = std::move(names);
  EXPECT_EQ(moved.size(), model.size());
  EXPECT_EQ(names.size(), 0u);
  EXPECT_EQ(names.Find("N1.DST"), nullptr);

  // A table of a hundred thousand names, grown and thinned.
  internal::NameIndex large;
  const auto name = [](int i) { return "L" + std::to_string(i) + ".MSG"; };
  for (int i = 0; i < 120000; ++i) internal::AddName(large, name(i));
  for (int i = 0; i < 120000; i += 3) internal::RemoveName(large, name(i));
  EXPECT_EQ(large.size(), 80000u);
  for (int i = 0; i < 120000; ++i) ASSERT_EQ(large.Find(name(i)) != nullptr, i % 3 != 0) << i;
}
