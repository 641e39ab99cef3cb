// DOS directory searches, attribute bytes and packed stamps.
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
#include "tests/platform/dos_test_helpers.h"
#include "tests/support/board.h"

using namespace dos;
using testsupport::TempBoard;
using dostest::Names;

TEST(DosSearch, ShowsOnly83NamesSortedWithAttributes) {
  TempBoard b;
  b.Write("C:\\S\\b.dst", "");
  b.Write("C:\\S\\A.DST", "");
  b.Write("C:\\S\\longfilename.dst", "");
  b.Write("C:\\S\\with space.dst", "");
  b.MakeDir("C:\\S\\SUB");
  EXPECT_EQ(Names(FindFiles("C:\\S\\*.DST", 0)), (std::vector<std::string>{"A.DST", "b.dst"}));
  // Directories only when the mask admits them.
  EXPECT_EQ(Names(FindFiles("C:\\S\\*.*", 0)), (std::vector<std::string>{"A.DST", "b.dst"}));
  auto all = FindFiles("C:\\S\\*.*", kAttrAny);
  ASSERT_EQ(Names(all), (std::vector<std::string>{"A.DST", "b.dst", "SUB"}));
  EXPECT_EQ(all[0].attr, kAttrArchive);
  EXPECT_EQ(all[2].attr, kAttrDirectory);
  // A trailing backslash or a missing directory finds nothing.
  EXPECT_TRUE(FindFiles("C:\\S\\", kAttrAny).empty());
  EXPECT_TRUE(FindFiles("C:\\", kAttrAny).empty());
  EXPECT_TRUE(FindFiles("C:\\NONE\\*.*", kAttrAny).empty());
}

TEST(DosSearch, AttributeBytes) {
  TempBoard b;
  b.MakeDir("C:\\PLAIN");
  b.MakeDir("C:\\RO");
  chmod(b.Host("C:\\RO").c_str(), 0555);
  b.Write("C:\\F.TXT", "");
  b.Write("C:\\R.TXT", "");
  chmod(b.Host("C:\\R.TXT").c_str(), 0444);
  b.Write("C:\\H.TXT", "");
  bool xattrs = setxattr(b.Host("C:\\H.TXT").c_str(), "user.DOSATTRIB", "0x22", 4, 0) == 0;
  std::uint8_t a = 0;
  ASSERT_EQ(TryGetAttributes("C:\\PLAIN", a), 0);
  EXPECT_EQ(a, 0x10);
  ASSERT_EQ(TryGetAttributes("C:\\RO", a), 0);
  EXPECT_EQ(a, 0x11);
  ASSERT_EQ(TryGetAttributes("C:\\F.TXT", a), 0);
  EXPECT_EQ(a, 0x20);
  ASSERT_EQ(TryGetAttributes("C:\\R.TXT", a), 0);
  EXPECT_EQ(a, 0x21);
  if (xattrs) {
    ASSERT_EQ(TryGetAttributes("C:\\H.TXT", a), 0);
    EXPECT_EQ(a, 0x22);
    EXPECT_TRUE(FindFiles("C:\\H.TXT", 0).empty());  // hidden: only with the hidden bit
    EXPECT_EQ(FindFiles("C:\\H.TXT", kAttrHidden).size(), 1u);
  }
  // Read-only files cannot be written or erased, as in DOS.
  TextWriter w;
  EXPECT_EQ(w.TryCreate("C:\\R.TXT"), kAccessDenied);
  EXPECT_EQ(TryEraseFile("C:\\R.TXT"), kAccessDenied);
  chmod(b.Host("C:\\R.TXT").c_str(), 0644);
  EXPECT_EQ(TryEraseFile("C:\\R.TXT"), 0);
}

// A search after the platform's own creates, moves and erases gives the
// names there now, in order, from the listing kept current in place.
TEST(DosSearch, FollowsThePlatformsOwnChangesWithoutReadingAgain) {
  TempBoard b;
  b.Write("C:\\S\\B.DST", "");
  b.Write("C:\\S\\D.DST", "");
  ASSERT_EQ(Names(FindFiles("C:\\S\\*.DST", 0)), (std::vector<std::string>{"B.DST", "D.DST"}));
  const long before = internal::ListingsBuilt();
  TextWriter w;
  w.Create("C:\\S\\c.dst");
  w.Close();
  EXPECT_EQ(Names(FindFiles("C:\\S\\*.DST", 0)), (std::vector<std::string>{"B.DST", "C.DST", "D.DST"}));
  ASSERT_EQ(TryMoveFile("C:\\S\\D.DST", "C:\\S\\A.DST"), 0);
  EraseFile("C:\\S\\B.DST");
  EXPECT_EQ(Names(FindFiles("C:\\S\\*.DST", 0)), (std::vector<std::string>{"A.DST", "C.DST"}));
  EXPECT_EQ(internal::ListingsBuilt(), before);
}

// A search for files the caller reads: regular files come by name alone,
// the read gives the attribute byte that a full search would have shown;
// links and directories are still examined.
TEST(DosSearch, FilesToReadAreExaminedByTheirRead) {
  TempBoard b;
  b.MakeDir("C:\\D");
  b.Write("C:\\D\\A.DST", "a");
  b.Write("C:\\D\\R.DST", "r");
  chmod(b.Host("C:\\D\\R.DST").c_str(), 0444);
  b.Write("C:\\D\\H.DST", "h");
  const bool xattrs = setxattr(b.Host("C:\\D\\H.DST").c_str(), "user.DOSATTRIB", "0x22", 4, 0) == 0;
  b.MakeDir("C:\\D\\SUB.DST");
  ASSERT_EQ(symlink("A.DST", b.Host("C:\\D\\L.DST").c_str()), 0);

  std::vector<DirEntry> found;
  ASSERT_EQ(TryFindFilesToRead("C:\\D\\*.DST", kAttrReadOnly | kAttrArchive, found), 0);
  std::vector<std::string> names;
  for (const DirEntry& e : found) names.push_back(e.name + (e.examined ? "+" : ""));
  // H.DST is met unexamined, so it is listed; the directory is not.
  EXPECT_EQ(names, (std::vector<std::string>{"A.DST", "H.DST", "L.DST+", "R.DST"}));

  Directory dir;
  ASSERT_EQ(dir.TryOpen("C:\\D"), 0);
  for (const auto& [name, want] : std::vector<std::pair<std::string, int>>{
           {"A.DST", 0x20}, {"R.DST", 0x21}, {"L.DST", 0x20}, {"H.DST", xattrs ? 0x22 : 0x20}}) {
    std::string bytes;
    std::uint8_t attr = 0;
    ASSERT_EQ(dir.TryReadAll(name, bytes, &attr), 0) << name;
    std::uint8_t full = 0;
    ASSERT_EQ(TryGetAttributes("C:\\D\\" + name, full), 0);
    EXPECT_EQ(attr, want) << name;
    EXPECT_EQ(attr, full) << name;
    TextReader in;
    std::uint8_t streamed = 0;
    ASSERT_EQ(dir.TryOpenText(name, in, &streamed), 0);
    EXPECT_EQ(streamed, want) << name;
  }
  EXPECT_FALSE(IsAdmitted(0x22, kAttrReadOnly | kAttrArchive));
  EXPECT_TRUE(IsAdmitted(0x21, 0));
}

TEST(DosSearch, PackedStamps) {
  struct tm t {};
  t.tm_year = 1993 - 1900;
  t.tm_mon = 2;
  t.tm_mday = 14;
  t.tm_hour = 10;
  t.tm_min = 30;
  t.tm_sec = 20;
  t.tm_isdst = -1;
  std::uint32_t s = PackDosStamp(mktime(&t));
  EXPECT_EQ(s >> 16, 6766u);
  EXPECT_EQ(s & 0xFFFF, 21450u);
  EXPECT_EQ(static_cast<std::int32_t>(s), 443438026);
  t.tm_year = 1970 - 1900;
  EXPECT_EQ(PackDosStamp(mktime(&t)), (1u << 5 | 1u) << 16);  // before 1980: 1980-01-01 00:00:00
  TempBoard b;
  b.Write("C:\\S.TXT", "");
  b.Touch("C:\\S.TXT", mktime(&t) + 0);
  auto e = FindFiles("C:\\S.TXT", 0);
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].stamp, (1u << 5 | 1u) << 16);
}
