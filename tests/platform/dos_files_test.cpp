// The DOS platform on Linux: drives, names, searches, attributes, stamps,
// text files and replacing files.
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

namespace {

std::vector<std::string> Names(const std::vector<DirEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.name);
  return out;
}

std::vector<std::string> ReadAllLines(LineSource& src) {
  std::vector<std::string> out;
  std::string line;
  while (src.ReadLine(line)) out.push_back(line);
  return out;
}

}  // namespace

TEST(DosPaths, WildcardMatchFollowsDosRules) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*.DST", "utils.dst", true},  {"*.DST", "UTILS.MSG", false}, {"*.DST", "UTILS", false},
      {"*.*", "README", true},       {"*.*", "A.B", true},          {"*", "README", true},
      {"*", "A.B", false},           {"U?ILS.*", "UTILS.DST", true}, {"UT??.DST", "UT.DST", true},
      {"UT??.DST", "UTILS.DST", false}, {"KOLVA", "kolva", true},   {"KOLVA", "KOLVAX", false},
      {"*.D*", "X.DST", true},       {"A*.*", "BA.DST", false},
  };
  for (const auto& c : cases) EXPECT_EQ(WildcardMatch(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

TEST(DosPaths, ValidNamesAre83) {
  for (const char* ok : {"A", "KOLVA.INI", "~TMP3F0A.KFA", "12345678.123", "A-B_C.$$$"})
    EXPECT_TRUE(IsValid83Name(ok)) << ok;
  for (const char* bad : {"", ".", "..", "LONGERNAME.TXT", "A.TEXT", "A B", "A.B.C", "A:B", ".hidden", "X."})
    EXPECT_FALSE(IsValid83Name(bad)) << bad;
  // Every character DOS refuses in a name, and the punctuation and code
  // page 437 letters it takes.
  std::string refused(" \"*+,/:;<=>?[\\]|\x7F");
  for (int c = 1; c < 0x20; ++c) refused += static_cast<char>(c);
  for (char c : refused) EXPECT_FALSE(IsValid83Name(std::string("A") + c + "B.TXT")) << int(c);
  for (char c : std::string("!#$%&'()-@^_`{}~\x80\x9A\xE1\xFF")) EXPECT_TRUE(IsValid83Name(std::string("A") + c + "B.TXT")) << int(c);
}

TEST(DosPaths, NamesResolveWithoutRegardToCase) {
  TempBoard b;
  b.Write("C:\\bbs\\kolva\\kolva.ini", "x\r\n");
  HostPath h = ToHostPath("C:\\BBS\\KOLVA\\KOLVA.INI");
  ASSERT_EQ(h.error, 0);
  EXPECT_TRUE(h.exists);
  EXPECT_EQ(h.host, std::filesystem::canonical(b.Host("C:\\bbs\\kolva\\kolva.ini")).string());
  // Forward slashes, relative paths and ".." stay on the drive.
  EXPECT_EQ(ToHostPath("c:/BBS/../bbs/KOLVA/kolva.INI").host, h.host);
  EXPECT_EQ(ToHostPath("\\..\\..\\BBS\\KOLVA\\KOLVA.INI").host, h.host);
  // A new file gets its name as DOS makes it, in upper case, whichever
  // way the directory was found; a missing directory on the way fails.
  for (const char* path : {"C:\\BBS\\KOLVA\\temp.ini", "C:\\bbs\\Kolva\\Temp.Ini"}) {
    HostPath n = ToHostPath(path);
    EXPECT_FALSE(n.exists);
    EXPECT_EQ(n.host.substr(n.host.size() - 9), "/TEMP.INI") << path;
  }
  EXPECT_EQ(ToHostPath("C:\\NOPE\\X").error, kPathNotFound);
}

TEST(DosPaths, CaseTwinsAreRefusedByEveryLookUpAndChangeNothing) {
  // DOS cannot hold two names that differ only in case: no operation picks
  // one of them, and the report names both host files.
  TempBoard b;
  b.Write("C:\\D\\Echo.dst", "1");
  b.Write("C:\\D\\ECHO.DST", "2");
  b.Write("C:\\D\\OTHER.DST", "o");
  b.Write("C:\\twin\\A.TXT", "a");
  b.Write("C:\\TWIN\\B.TXT", "b");
  std::string bytes;
  std::vector<DirEntry> found;
  TextWriter w;
  TextReader r;
  const struct {
    int got;
    const char* what;
  } cases[] = {
      {ToHostPath("C:\\D\\ECHO.DST").error, "the exact spelling"},
      {ToHostPath("C:\\D\\echo.dst").error, "another spelling"},
      {ToHostPath("C:\\TWIN\\A.TXT").error, "a directory on the way"},
      {TryReadAll("C:\\D\\Echo.dst", bytes), "a read"},
      {r.TryOpen("C:\\D\\ECHO.DST"), "an open"},
      {w.TryCreate("C:\\D\\ECHO.DST"), "a create"},
      {TryEraseFile("C:\\D\\ECHO.DST"), "an erase"},
      {TryMoveFile("C:\\D\\OTHER.DST", "C:\\D\\ECHO.DST"), "a move onto them"},
      {TryFindFiles("C:\\D\\*.DST", 0, found), "a wildcard search"},
      {TryFindFiles("C:\\D\\ECHO.DST", 0, found), "a search for the name"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, kFileExists) << c.what;
  // A search that does not match them is not concerned.
  EXPECT_EQ(TryFindFiles("C:\\D\\O*.DST", 0, found), 0);
  EXPECT_EQ(found.size(), 1u);

  Directory d;
  ASSERT_EQ(d.TryOpen("C:\\D"), 0);
  Directory other;
  b.Write("C:\\E\\ECHO.DST", "e");
  ASSERT_EQ(other.TryOpen("C:\\E"), 0);
  EXPECT_EQ(d.TryReadAll("echo.dst", bytes), kFileExists);
  EXPECT_EQ(d.TryCreate("ECHO.DST", w), kFileExists);
  EXPECT_EQ(d.TryErase("Echo.dst"), kFileExists);
  EXPECT_EQ(d.TryMoveIn(other, "ECHO.DST", "ECHO.DST"), kFileExists);
  EXPECT_EQ(d.TryMoveIn(d, "OTHER.DST", "echo.DST"), kFileExists);
  EXPECT_EQ(b.Read("C:\\D\\Echo.dst"), "1");
  EXPECT_EQ(b.Read("C:\\D\\ECHO.DST"), "2");
  EXPECT_EQ(b.Read("C:\\D\\OTHER.DST"), "o");
  EXPECT_EQ(b.Read("C:\\E\\ECHO.DST"), "e");

  // The programs end with the report and its second line naming both.
  const std::string dir = std::filesystem::canonical(b.Host("C:\\D")).string();
  try {
    FindFiles("C:\\D\\*.*", kAttrAny);
    ADD_FAILURE() << "no report";
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.Message(), "Runtime error 80 at search C:\\D\\*.*.");
    EXPECT_EQ(e.hint(), "Two files differ only in letter case, which DOS cannot hold: " + dir + "/ECHO.DST and " +
                            dir + "/Echo.dst; rename or remove one of them.");
  }
  EXPECT_THROW(RefuseCaseTwins("C:\\D\\ECHO.DST"), RuntimeError);
  EXPECT_THROW(ReplaceFile("C:\\D\\Echo.DST", "TEMP.DST"), RuntimeError);
  EXPECT_NO_THROW(RefuseCaseTwins("C:\\D\\OTHER.DST"));
  EXPECT_FALSE(b.Exists("C:\\D\\TEMP.DST"));

  // What a checker needs: every name held twice, with its spellings.
  b.Write("C:\\D\\echo.dst", "3");
  b.Write("C:\\D\\x.msg", "x");
  b.Write("C:\\D\\X.MSG", "X");
  std::vector<CaseTwin> twins;
  ASSERT_EQ(TryFindCaseTwins("C:\\D\\*.*", twins), 0);
  ASSERT_EQ(twins.size(), 2u);
  EXPECT_EQ(twins[0].dosName, "ECHO.DST");
  EXPECT_EQ(twins[0].hostNames, (std::vector<std::string>{"ECHO.DST", "Echo.dst", "echo.dst"}));
  EXPECT_EQ(twins[1].dosName, "X.MSG");
  EXPECT_EQ(TryFindCaseTwins("C:\\TWIN\\*.*", twins), kFileExists);
  EXPECT_EQ(TryFindCaseTwins("Q:\\*.*", twins), kInvalidDrive);
}

TEST(DosPaths, UnmappedDriveIsInvalidAndNamed) {
  TempBoard b;
  EXPECT_EQ(ToHostPath("Q:\\X").error, kInvalidDrive);
  EXPECT_TRUE(FindFiles("Q:\\*.*", kAttrAny).empty());
  TextReader r;
  EXPECT_EQ(r.TryOpen("Q:\\X.TXT"), kInvalidDrive);
  EXPECT_NE(DriveHint('q').find("Q:"), std::string::npos);
  EXPECT_NE(DriveHint('q').find(b.root() + "/dosdevices"), std::string::npos);
}

TEST(DosPaths, NameResolutionDoesNotRescanALargeDirectory) {
  TempBoard b;
  b.MakeDir("D:\\BIG");
  for (int i = 0; i < 10000; ++i) b.Write("D:\\BIG\\f" + std::to_string(i) + ".dst", "");
  long before = internal::ListingsBuilt();
  for (int i = 0; i < 10000; ++i) {
    HostPath h = ToHostPath("D:\\BIG\\F" + std::to_string(i) + ".DST");
    ASSERT_TRUE(h.exists);
  }
  EXPECT_LE(internal::ListingsBuilt() - before, 2);
  EXPECT_EQ(FindFiles("D:\\BIG\\*.DST", kAttrAny).size(), 10000u);
}

// The table behind every directory's names: found in any letter case,
// through growth and through many erasures (which must end no probe early).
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

// The table remembers the last name it looked up and where it was or would
// go: runs of operations on one name, mixed with others, growth and erasures,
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

  // A table of megabytes is laid out apart (in huge pages where there are
  // any): it grows into one and out of it into a larger one.
  internal::NameIndex large;
  const auto name = [](int i) { return "L" + std::to_string(i) + ".MSG"; };
  for (int i = 0; i < 120000; ++i) internal::AddName(large, name(i));
  for (int i = 0; i < 120000; i += 3) internal::RemoveName(large, name(i));
  EXPECT_EQ(large.size(), 80000u);
  for (int i = 0; i < 120000; ++i) ASSERT_EQ(large.Find(name(i)) != nullptr, i % 3 != 0) << i;
}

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
  EXPECT_EQ(TrySetAttributes("C:\\R.TXT", 0), 0);
  EXPECT_EQ(TryEraseFile("C:\\R.TXT"), 0);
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

TEST(DosText, LinesEndAtCrLfOrLfAndCtrlZEndsTheText) {
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\nb", {"a", "b"}},
      {"a\r\n\r\nb", {"a", "", "b"}},
      {"a\rb\n", {"a\rb"}},
      {"a\r\nb\x1A" "c\r\n", {"a", "b"}},
      {"a\r\n\x1A\r\n", {"a"}},
      // A CR just before the Ctrl-Z is the line end, not part of the line.
      {"FD=b\r\x1A", {"FD=b"}},
      {"a\r\n\r\x1A", {"a", ""}},
      {"\x1A" "abc", {}},
      {"", {}},
      {std::string("n\0ul\r\n", 6), {std::string("n\0ul", 4)}},
      // A Ctrl-Z in a later read of the file, and one that starts a read.
      {std::string(70000, 'x') + "\r\nb\x1A" "c\r\n", {std::string(70000, 'x'), "b"}},
      {std::string(65534, 'x') + "\r\n\x1A" "c\r\n", {std::string(65534, 'x')}},
      {std::string(65535, 'x') + "\n\x1A" "c\r\n", {std::string(65535, 'x')}},
  };
  TempBoard b;
  for (const auto& c : cases) {
    StringLineSource s(c.bytes);
    EXPECT_EQ(ReadAllLines(s), c.lines);
    b.Write("C:\\T.TXT", c.bytes);
    TextReader r;
    r.Open("C:\\T.TXT");
    EXPECT_EQ(ReadAllLines(r), c.lines);
  }
  // Lines of any length come back whole.
  std::string big(1 << 20, 'x');
  b.Write("C:\\BIG.TXT", big + "\r\nshort\r\n");
  TextReader r;
  r.Open("C:\\BIG.TXT");
  std::string line;
  ASSERT_TRUE(r.ReadLine(line));
  EXPECT_EQ(line.size(), big.size());
  ASSERT_TRUE(r.ReadLine(line));
  EXPECT_EQ(line, "short");
}

TEST(DosText, WritersEndLinesWithCrLfAndAppendAfterTheText) {
  TempBoard b;
  TextWriter w;
  w.Create("C:\\OUT.TXT");
  w.WriteLine("one");
  w.Write("tw");
  w.WriteLine("o");
  w.Close();
  EXPECT_EQ(b.Read("C:\\OUT.TXT"), "one\r\ntwo\r\n");
  struct Case {
    std::string before, after;
  } cases[] = {
      {"END\r\n", "END\r\nNEW\r\n"},
      {"END", "END\r\nNEW\r\n"},
      {"END\r\n\x1A", "END\r\nNEW\r\n"},
      {"END\x1A\x1A\x1A", "END\r\nNEW\r\n"},
      {"", "NEW\r\n"},
  };
  for (const auto& c : cases) {
    b.Write("C:\\CTL.TXT", c.before);
    ASSERT_EQ(w.TryAppend("C:\\CTL.TXT"), 0);
    w.WriteLine("NEW");
    w.Close();
    EXPECT_EQ(b.Read("C:\\CTL.TXT"), c.after);
  }
  EXPECT_EQ(w.TryAppend("C:\\MISSING.TXT"), kFileNotFound);
  // Exclusive creation refuses a name that is taken, in any letter case.
  EXPECT_EQ(w.TryCreateNew("C:\\out.txt"), kAccessDenied);
  symlink(b.Host("C:\\OUT.TXT").c_str(), b.Host("C:\\LINK.TXT").c_str());
  EXPECT_EQ(w.TryCreateNew("C:\\LINK.TXT"), kAccessDenied);
  EXPECT_EQ(b.Read("C:\\OUT.TXT"), "one\r\ntwo\r\n");
}

TEST(DosText, AnExistingFileIsOpenedUnchangedReadFromAnOffsetAndCutBack) {
  TempBoard b;
  TextWriter w;
  EXPECT_EQ(w.TryOpenExisting("C:\\MISSING.TXT"), kFileNotFound);
  b.Write("C:\\CTL.TXT", "OLD\r\nEND\x1A");
  ASSERT_EQ(w.TryOpenExisting("C:\\CTL.TXT"), kNoError);
  EXPECT_EQ(w.Length(), 9);  // nothing removed, not even the Ctrl-Z
  w.Write("NEW\r\n");
  EXPECT_EQ(w.Length(), 14);  // buffered output counts
  std::string tail;
  ASSERT_EQ(w.TryReadFrom(5, tail), kNoError);
  EXPECT_EQ(tail, "END\x1ANEW\r\n");
  w.Write("LOST");
  ASSERT_EQ(w.TryRewriteFrom(5, "X\r\n"), kNoError);  // output not yet written is dropped
  EXPECT_EQ(w.Length(), 8);
  w.WriteLine("Y");
  w.Close();
  EXPECT_EQ(b.Read("C:\\CTL.TXT"), "OLD\r\nX\r\nY\r\n");
}

TEST(DosText, ReplaceIsAtomicAndKeepsTheTargetOnFailure) {
  TempBoard b;
  b.Write("C:\\K\\kolva.ini", "[GT]\r\n");
  chmod(b.Host("C:\\K\\kolva.ini").c_str(), 0640);
  {
    ReplaceFile r("C:\\K\\KOLVA.INI", "TEMP.INI");
    r.out().WriteLine("[KFASETUP]");
    // Until Commit the old content is in place.
    EXPECT_EQ(b.Read("C:\\K\\kolva.ini"), "[GT]\r\n");
    r.Commit();
  }
  EXPECT_EQ(b.Read("C:\\K\\kolva.ini"), "[KFASETUP]\r\n");  // the stored spelling is kept
  EXPECT_FALSE(b.Exists("C:\\K\\TEMP.INI"));
  struct stat st {};
  stat(b.Host("C:\\K\\kolva.ini").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // An abandoned replace (a failure before Commit) leaves the target and no scratch file.
  try {
    ReplaceFile r("C:\\K\\KOLVA.INI", "TEMP.INI");
    r.out().WriteLine("half");
    throw RuntimeError(101, "write C:\\K\\TEMP.INI");
  } catch (const RuntimeError&) {
  }
  EXPECT_EQ(b.Read("C:\\K\\kolva.ini"), "[KFASETUP]\r\n");
  EXPECT_FALSE(b.Exists("C:\\K\\TEMP.INI"));
}

TEST(DosFiles, NoCreateWritesThroughALinkInItsPlace) {
  // A symbolic or hard link planted under a name that is created (or a
  // stale scratch file, read-only) never makes the create write elsewhere
  // and never blocks it.
  TempBoard b;
  const std::string outside = b.root() + "/outside.txt";
  enum Plant { kSymlink, kHardLink, kDanglingLink, kReadOnlyFile };
  const struct {
    const char* what;
    std::function<int(const std::string& dosPath)> create;
    std::vector<Plant> plants;
  } creates[] = {
      {"TextWriter::TryCreate",
       [](const std::string& p) {
         TextWriter w;
         if (int err = w.TryCreate(p)) return err;
         w.WriteLine("new");
         w.Close();
         return 0;
       },
       {kSymlink, kHardLink, kDanglingLink}},
      {"TextWriter::TryCreateScratch",
       [](const std::string& p) {
         TextWriter w;
         if (int err = w.TryCreateScratch(p)) return err;
         w.WriteLine("new");
         w.Close();
         return 0;
       },
       {kSymlink, kHardLink, kDanglingLink, kReadOnlyFile}},
      {"ReplaceFile's scratch file",
       [](const std::string& p) {
         ReplaceFile f("C:\\P\\TARGET.TXT", p.substr(p.rfind('\\') + 1));
         f.out().WriteLine("new");
         f.Commit();
         return 0;
       },
       {kSymlink, kHardLink, kDanglingLink, kReadOnlyFile}},
      {"Directory::TryCreate",
       [](const std::string& p) {
         Directory d;
         TextWriter w;
         if (int err = d.TryOpen("C:\\P")) return err;
         if (int err = d.TryCreate(p.substr(p.rfind('\\') + 1), w)) return err;
         w.WriteLine("new");
         w.Close();
         return 0;
       },
       {kSymlink, kHardLink, kDanglingLink}},
      {"WholeFile placed over the name",
       [](const std::string& p) {
         Directory d;
         if (int err = d.TryOpen("C:\\P")) return err;
         WholeFile f(d, "~SCRATCH.TMP");
         if (int err = f.TryBegin(p.substr(p.rfind('\\') + 1))) return err;
         f.out().WriteLine("new");
         return f.TryPlace();
       },
       {kSymlink, kHardLink, kDanglingLink}},
  };
  for (const auto& c : creates) {
    for (Plant plant : c.plants) {
      const std::string what = std::string(c.what) + ", plant " + std::to_string(plant);
      b.Remove("C:\\P");
      b.Write("C:\\P\\TARGET.TXT", "old\r\n");
      std::filesystem::remove(outside);
      const std::string host = b.Host("C:\\P\\NAME.TXT");
      if (plant != kDanglingLink) {
        std::FILE* f = std::fopen(outside.c_str(), "w");
        std::fputs("outside\n", f);
        std::fclose(f);
      }
      if (plant == kSymlink || plant == kDanglingLink) {
        ASSERT_EQ(symlink(outside.c_str(), host.c_str()), 0);
      }
      if (plant == kHardLink) {
        ASSERT_EQ(link(outside.c_str(), host.c_str()), 0);
      }
      if (plant == kReadOnlyFile) {
        b.Write("C:\\P\\NAME.TXT", "stale\r\n");
        chmod(host.c_str(), 0444);
      }
      EXPECT_EQ(c.create("C:\\P\\NAME.TXT"), 0) << what;
      if (plant == kDanglingLink) {
        EXPECT_FALSE(std::filesystem::exists(outside)) << what;
      } else {
        std::ifstream in(outside);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "outside\n") << what;
      }
      struct stat st {};
      // The name is now a plain file of the program's own (or, for the
      // scratch of a replace, gone into the target).
      if (lstat(host.c_str(), &st) == 0) {
        EXPECT_TRUE(S_ISREG(st.st_mode) && st.st_nlink == 1) << what;
        EXPECT_EQ(b.Read("C:\\P\\NAME.TXT"), "new\r\n") << what;
      } else {
        EXPECT_EQ(b.Read("C:\\P\\TARGET.TXT"), "new\r\n") << what;
      }
    }
  }
  // A file that must be new is never made through a link to nothing.
  std::filesystem::remove(outside);
  b.Remove("C:\\P");
  b.Write("C:\\P\\TARGET.TXT", "");
  ASSERT_EQ(symlink(outside.c_str(), b.Host("C:\\P\\NEW.TXT").c_str()), 0);
  TextWriter w;
  EXPECT_EQ(w.TryCreateNew("C:\\P\\NEW.TXT"), kAccessDenied);
  EXPECT_FALSE(std::filesystem::exists(outside));
}

TEST(DosFiles, AFileLockHasOneHolderWhoIsNamedAndLeavesNothingBehind) {
  TempBoard b;
  b.MakeDir("C:\\S");
  FileLock first, second;
  int heldBy = -1;
  ASSERT_EQ(first.TryTake("C:\\S\\BOARD.LCK", 2, heldBy), 0);
  EXPECT_TRUE(b.Exists("C:\\S\\BOARD.LCK"));
  EXPECT_EQ(second.TryTake("C:\\S\\BOARD.LCK", 1, heldBy), kAccessDenied);
  EXPECT_EQ(heldBy, 2);
  first.Release();
  EXPECT_FALSE(b.Exists("C:\\S\\BOARD.LCK"));
  ASSERT_EQ(second.TryTake("C:\\S\\BOARD.LCK", 1, heldBy), 0);
  EXPECT_EQ(first.TryTake("C:\\S\\BOARD.LCK", 2, heldBy), kAccessDenied);
  EXPECT_EQ(heldBy, 1);
  second.Release();
  // Where the lock file cannot be made, the directory's lock still excludes.
  if (!testsupport::RunningAsRoot()) {
    chmod(b.Host("C:\\S").c_str(), 0555);
    ASSERT_EQ(first.TryTake("C:\\S\\BOARD.LCK", 2, heldBy), 0);
    EXPECT_EQ(second.TryTake("C:\\S\\BOARD.LCK", 1, heldBy), kAccessDenied);
    first.Release();
    chmod(b.Host("C:\\S").c_str(), 0755);
  }
}

TEST(DosFiles, EraseRenameMakeDir) {
  TempBoard b;
  b.Write("C:\\A.TXT", "a");
  EXPECT_EQ(TryRenameFile("C:\\a.txt", "C:\\B.TXT"), 0);
  EXPECT_EQ(b.Read("C:\\B.TXT"), "a");
  b.Write("C:\\C.TXT", "c");
  EXPECT_EQ(TryRenameFile("C:\\B.TXT", "C:\\C.TXT"), kAccessDenied);
  EXPECT_EQ(TryRenameFile("C:\\B.TXT", "D:\\B.TXT"), kNotSameDevice);
  EXPECT_EQ(TryEraseFile("C:\\b.txt"), 0);
  EXPECT_EQ(TryEraseFile("C:\\B.TXT"), kFileNotFound);
  EXPECT_EQ(TryEraseFile("C:\\NODIR\\B.TXT"), kPathNotFound);
  EXPECT_EQ(TryMakeDir("C:\\NEW"), 0);
  EXPECT_EQ(TryMakeDir("C:\\new"), kAccessDenied);
  EXPECT_EQ(TryMakeDir("C:\\C.TXT\\SUB"), kPathNotFound);
  try {
    EraseFile("C:\\NONE.TXT");
    FAIL();
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.Message(), "Runtime error 2 at erase C:\\NONE.TXT.");
  }
}

TEST(DosEnvironment, NamesIgnoreCaseOnTheirFirst31Characters) {
  setenv("KolvaTestVar", "Value x", 1);
  EXPECT_EQ(GetEnv("KOLVATESTVAR"), "Value x");
  EXPECT_EQ(GetEnv("kolvatestvar"), "Value x");
  setenv("ABCDEFGHIJKLMNOPQRSTUVWXYZ01234XYZ", "long", 1);
  EXPECT_EQ(GetEnv("abcdefghijklmnopqrstuvwxyz01234"), "long");
  EXPECT_EQ(GetEnv("KOLVA_UNSET_VARIABLE"), "");
}

TEST(DosFailures, RunProgramTurnsStopsAndErrorsIntoMessagesAndCodes) {
  testing::internal::CaptureStdout();
  int order = 0, procRan = 0;
  AddExitProc([&] { procRan = ++order; });
  int code = RunProgram([]() -> int { Stop(255, {"Sorry! I cannot open VUDEDOR.CTL"}); });
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(code, 255);
  EXPECT_EQ(out, "Sorry! I cannot open VUDEDOR.CTL\n");
  EXPECT_EQ(procRan, 1);
  testing::internal::CaptureStdout();
  code = RunProgram([]() -> int { RunError(5, "create", "C:\\BBS\\KOLVA\\TEMP.INI"); });
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Runtime error 5 at create C:\\BBS\\KOLVA\\TEMP.INI.\n");
  EXPECT_EQ(code, 5);
}

TEST(DosFailures, ReportsNeverCarryControlBytes) {
  try {
    // ESC, and CSI (0x9B), the 8-bit control introducer some terminals obey.
    RunError(3, "create", "D:\\MAILIN\\FILEIN\\VUDEDOR\\A\x1b[2J\x9b" "2J\x80\x9f\xa0.DST");
    FAIL();
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.Message(), "Runtime error 3 at create D:\\MAILIN\\FILEIN\\VUDEDOR\\A?[2J?2J??\xa0.DST.");
  }
}

TEST(DosFiles, MoveFileRenamesAcrossDrivesAndReplaces) {
  TempBoard b;
  b.Write("D:\\IN\\utils.msg", "text\r\n");
  b.Write("C:\\OUT\\UTILS.MSG", "old\r\n");
  EXPECT_EQ(TryMoveFile("D:\\IN\\UTILS.MSG", "C:\\OUT\\utils.msg"), 0);
  EXPECT_FALSE(b.Exists("D:\\IN\\utils.msg"));
  EXPECT_EQ(b.Read("C:\\OUT\\UTILS.MSG"), "text\r\n");  // replaced, stored spelling kept
  EXPECT_EQ(FindFiles("C:\\OUT\\*.MSG", 0).size(), 1u);
  EXPECT_EQ(TryMoveFile("D:\\IN\\NONE.MSG", "C:\\OUT\\NONE.MSG"), kFileNotFound);
  b.Write("D:\\IN\\A.MSG", "a\r\n");
  b.Write("C:\\OUT\\A.MSG", "keep\r\n");
  chmod(b.Host("C:\\OUT\\A.MSG").c_str(), 0444);
  EXPECT_EQ(TryMoveFile("D:\\IN\\A.MSG", "C:\\OUT\\A.MSG"), kAccessDenied);
  EXPECT_EQ(b.Read("C:\\OUT\\A.MSG"), "keep\r\n");
  EXPECT_EQ(b.Read("D:\\IN\\A.MSG"), "a\r\n");
}

TEST(DosDirectory, WorksOnNamesWithoutRegardToCaseAndKeepsTheirSpelling) {
  TempBoard b;
  b.Write("D:\\IN\\utils.msg", "text\r\n");
  b.Write("C:\\OUT\\UTILS.MSG", "old\r\n");
  Directory in, out;
  ASSERT_EQ(in.TryOpen("D:\\in"), 0);
  ASSERT_EQ(out.TryOpen("C:\\OUT\\"), 0);
  EXPECT_EQ(in.path(), "D:\\in\\");
  EXPECT_EQ(in.NameOnDisk("UTILS.MSG"), "utils.msg");
  EXPECT_EQ(in.NameOnDisk("NONE.MSG"), "");

  std::string bytes;
  EXPECT_EQ(in.TryReadAll("Utils.Msg", bytes), 0);
  EXPECT_EQ(bytes, "text\r\n");
  TextReader reader;
  ASSERT_EQ(in.TryOpenText("UTILS.MSG", reader), 0);
  EXPECT_EQ(ReadAllLines(reader), std::vector<std::string>{"text"});

  // A move across drives replaces the target under its stored spelling.
  EXPECT_EQ(out.TryMoveIn(in, "UTILS.MSG", "utils.msg"), 0);
  EXPECT_FALSE(b.Exists("D:\\IN\\utils.msg"));
  EXPECT_EQ(b.Read("C:\\OUT\\UTILS.MSG"), "text\r\n");
  EXPECT_EQ(Names(FindFiles("C:\\OUT\\*.*", 0)), std::vector<std::string>{"UTILS.MSG"});
  EXPECT_EQ(in.NameOnDisk("UTILS.MSG"), "");

  // A file written through the directory, then renamed in it.
  TextWriter w;
  ASSERT_EQ(out.TryCreate("~SCRATCH.TMP", w), 0);
  w.WriteLine("new");
  w.Close();
  EXPECT_EQ(out.TryMoveIn(out, "~scratch.tmp", "NEW.DST"), 0);
  EXPECT_EQ(b.Read("C:\\OUT\\NEW.DST"), "new\r\n");
  EXPECT_EQ(out.TryErase("new.dst"), 0);
  EXPECT_FALSE(b.Exists("C:\\OUT\\NEW.DST"));
}

TEST(DosDirectory, RefusesWhatDosRefuses) {
  TempBoard b;
  b.Write("C:\\D\\RO.DST", "keep\r\n");
  b.Write("C:\\D\\A.TMP", "a\r\n");
  b.MakeDir("C:\\D\\SUB");
  chmod(b.Host("C:\\D\\RO.DST").c_str(), 0444);
  Directory d;
  EXPECT_EQ(d.TryOpen("C:\\NONE"), kPathNotFound);
  EXPECT_EQ(d.TryOpen("C:\\D\\RO.DST"), kPathNotFound);
  EXPECT_EQ(d.TryOpen("Q:\\D"), kInvalidDrive);
  ASSERT_EQ(d.TryOpen("C:\\D"), 0);
  TextWriter w;
  std::string bytes;
  const struct {
    int got;
    int want;
    const char* what;
  } cases[] = {
      {d.TryCreate("RO.DST", w), kAccessDenied, "create over a read-only file"},
      {d.TryCreate("SUB", w), kAccessDenied, "create over a directory"},
      {d.TryMoveIn(d, "A.TMP", "ro.dst"), kAccessDenied, "move over a read-only file"},
      {d.TryMoveIn(d, "A.TMP", "SUB"), kAccessDenied, "move over a directory"},
      {d.TryMoveIn(d, "NONE.TMP", "B.DST"), kFileNotFound, "move of a missing file"},
      {d.TryErase("RO.DST"), kAccessDenied, "erase of a read-only file"},
      {d.TryErase("SUB"), kAccessDenied, "erase of a directory"},
      {d.TryErase("NONE.DST"), kFileNotFound, "erase of a missing file"},
      {d.TryReadAll("NONE.DST", bytes), kFileNotFound, "read of a missing file"},
      {d.TryReadAll("SUB", bytes), kAccessDenied, "read of a directory"},
      {d.TryCreate("A\\B.DST", w), kPathNotFound, "a path for a name"},
      {d.TryCreate("TOOLONGNAME.DST", w), kPathNotFound, "no 8.3 name"},
      {d.TryErase("*.DST"), kPathNotFound, "a wildcard"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
  EXPECT_EQ(b.Read("C:\\D\\RO.DST"), "keep\r\n");
  EXPECT_EQ(b.Read("C:\\D\\A.TMP"), "a\r\n");
}

TEST(DosDirectory, AFileReadBeforeItsEraseIsJudgedAsItWasOpened) {
  TempBoard b;
  b.Write("C:\\D\\RO.DST", "keep\r\n");
  b.Write("C:\\D\\RW.DST", "go\r\n");
  b.Write("C:\\T\\TARGET.DST", "target\r\n");
  chmod(b.Host("C:\\D\\RO.DST").c_str(), 0444);
  chmod(b.Host("C:\\T\\TARGET.DST").c_str(), 0444);
  ASSERT_EQ(symlink(b.Host("C:\\T\\TARGET.DST").c_str(), b.Host("C:\\D\\LINK.DST").c_str()), 0);
  Directory d;
  ASSERT_EQ(d.TryOpen("C:\\D"), 0);
  std::string bytes;
  TextReader in;
  ASSERT_EQ(d.TryReadAll("ro.dst", bytes), 0);
  EXPECT_EQ(bytes, "keep\r\n");
  ASSERT_EQ(d.TryOpenText("RW.DST", in), 0);
  in.Close();
  ASSERT_EQ(d.TryReadAll("LINK.DST", bytes), 0);
  EXPECT_EQ(bytes, "target\r\n");
  EXPECT_EQ(d.TryErase("RO.DST"), kAccessDenied);  // read-only, as its read saw it
  EXPECT_EQ(d.TryErase("RW.DST"), 0);
  EXPECT_EQ(d.TryErase("LINK.DST"), 0);  // the link goes, whatever its target is
  EXPECT_EQ(b.Read("C:\\D\\RO.DST"), "keep\r\n");
  EXPECT_FALSE(b.Exists("C:\\D\\RW.DST"));
  EXPECT_FALSE(b.Exists("C:\\D\\LINK.DST"));
  EXPECT_EQ(b.Read("C:\\T\\TARGET.DST"), "target\r\n");
}

namespace {

int OpenDescriptors() {
  int n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

}  // namespace

// A whole read gives every byte, whatever the size against the read
// buffer: through an open directory (which knows the size from the open
// file) and by path (which reads to the end).
TEST(DosDirectory, ReadsAFileWholeAtAnySize) {
  TempBoard b;
  b.MakeDir("C:\\D");
  Directory d;
  ASSERT_EQ(d.TryOpen("C:\\D"), 0);
  for (const std::size_t size : {0u, 1u, 65535u, 65536u, 65537u, 300001u}) {
    std::string text(size, 'x');
    for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + i % 23);
    b.Write("C:\\D\\BIG.LOG", text);
    std::string viaDir = "stale", viaPath = "stale";
    ASSERT_EQ(d.TryReadAll("BIG.LOG", viaDir), 0) << size;
    ASSERT_EQ(TryReadAll("C:\\D\\BIG.LOG", viaPath), 0) << size;
    EXPECT_TRUE(viaDir == text) << size << " bytes, " << viaDir.size() << " read through the directory";
    EXPECT_TRUE(viaPath == text) << size << " bytes, " << viaPath.size() << " read by path";
  }
}

// Files read are closed a run at a time: few descriptors stay open, none
// across an erase, and a shortage of descriptors closes them rather than
// failing an open.
TEST(DosDirectory, ReadsHoldFewDescriptorsAndNoneAtAnEraseOrAShortage) {
  TempBoard b;
  const auto name = [](int i) { return "F" + std::to_string(i) + ".DST"; };
  for (int i = 0; i < 300; ++i) b.Write("C:\\D\\" + name(i), "x\r\n");
  Directory d;
  ASSERT_EQ(d.TryOpen("C:\\D"), 0);
  sys::ClosePending();
  const int before = OpenDescriptors();
  std::string bytes;
  for (int i = 0; i < 300; ++i) {
    ASSERT_EQ(d.TryReadAll(name(i), bytes), 0) << i;
    ASSERT_EQ(bytes, "x\r\n");
    ASSERT_LE(OpenDescriptors() - before, 64) << i;
  }
  ASSERT_EQ(d.TryErase(name(0)), 0);
  EXPECT_EQ(OpenDescriptors(), before);

  const auto readWithFewDescriptors = [&] {
    // The undefined-behaviour sanitizer checks a class it has not seen yet
    // through a pipe of its own, which cannot open while every descriptor
    // is taken; one read while descriptors are free shows it the classes.
    {
      TextReader in;
      std::string line;
      if (d.TryOpenText(name(1), in) != 0 || !in.ReadLine(line)) std::_Exit(2);
    }
    sys::ClosePending();
    const rlimit few{static_cast<rlim_t>(before + 4), static_cast<rlim_t>(before + 4)};
    setrlimit(RLIMIT_NOFILE, &few);
    int failed = 0;
    for (int i = 1; i < 300; ++i) {
      TextReader in;
      std::string line;
      if (d.TryReadAll(name(i), bytes) != 0) ++failed;
      if (d.TryOpenText(name(i), in) != 0 || !in.ReadLine(line) || line != "x") ++failed;
    }
    std::_Exit(failed == 0 ? 0 : 1);
  };
  EXPECT_EXIT(readWithFewDescriptors(), ::testing::ExitedWithCode(0), "");
}

TEST(DosDirectory, ChecksANameThatAnotherProgramMadeMeanwhile) {
  TempBoard b;
  b.Write("C:\\D\\A.TMP", "a\r\n");
  Directory d;
  ASSERT_EQ(d.TryOpen("C:\\D"), 0);
  // Made behind the directory's back: a read-only one is still refused,
  // a plain one replaced.
  b.Write("C:\\D\\RO.DST", "keep\r\n");
  chmod(b.Host("C:\\D\\RO.DST").c_str(), 0444);
  b.Write("C:\\D\\PLAIN.DST", "old\r\n");
  TextWriter w;
  EXPECT_EQ(d.TryCreate("RO.DST", w), kAccessDenied);
  EXPECT_EQ(d.TryMoveIn(d, "A.TMP", "RO.DST"), kAccessDenied);
  EXPECT_EQ(b.Read("C:\\D\\RO.DST"), "keep\r\n");
  EXPECT_EQ(d.TryMoveIn(d, "A.TMP", "PLAIN.DST"), 0);
  EXPECT_EQ(b.Read("C:\\D\\PLAIN.DST"), "a\r\n");
}

TEST(DosDirectory, TheRestOfThePlatformSeesItsChangesAtOnce) {
  // Changes follow each other within one tick of the directory's change
  // time: a cached listing must not outlive them.
  TempBoard b;
  b.Write("D:\\IN\\OLD.DST", "o\r\n");
  ASSERT_EQ(FindFiles("D:\\IN\\*.DST", 0).size(), 1u);
  Directory d;
  ASSERT_EQ(d.TryOpen("D:\\IN"), 0);
  for (int round = 0; round < 50; ++round) {
    TextWriter w;
    ASSERT_EQ(d.TryCreate("new.dst", w), 0);
    w.Close();
    EXPECT_EQ(Names(FindFiles("D:\\IN\\*.DST", 0)), (std::vector<std::string>{"NEW.DST", "OLD.DST"}));
    EXPECT_TRUE(ToHostPath("D:\\IN\\NEW.DST").exists);
    ASSERT_EQ(d.TryErase("NEW.DST"), 0);
    EXPECT_EQ(Names(FindFiles("D:\\IN\\*.DST", 0)), std::vector<std::string>{"OLD.DST"});
    EXPECT_FALSE(ToHostPath("D:\\IN\\NEW.DST").exists);
  }
}

TEST(DosWholeFile, AppearsUnderItsNameOnlyOnceComplete) {
  TempBoard b;
  b.Write("D:\\IN\\utils.dst", "old\r\n");
  b.Write("D:\\IN\\RO.DST", "keep\r\n");
  chmod(b.Host("D:\\IN\\RO.DST").c_str(), 0444);
  Directory d;
  ASSERT_EQ(d.TryOpen("D:\\IN"), 0);
  const std::vector<std::string> before{"RO.DST", "utils.dst"};
  {
    WholeFile f(d, "~SCRATCH.TMP");
    ASSERT_EQ(f.TryBegin("NEW.DST"), 0);
    const std::string line(1000, 'x');
    for (int i = 0; i < 200; ++i) f.out().WriteLine(line);  // more than one buffer: written out already
    EXPECT_EQ(Names(FindFiles("D:\\IN\\*.*", kAttrAny)), before);
    ASSERT_EQ(f.TryPlace(), 0);
    EXPECT_EQ(b.Read("D:\\IN\\NEW.DST").size(), 200u * 1002u);

    // Over an entry in another letter case: replaced, spelling kept.
    ASSERT_EQ(f.TryBegin("UTILS.DST"), 0);
    f.out().WriteLine("new");
    ASSERT_EQ(f.TryPlace(), 0);
    EXPECT_EQ(b.Read("D:\\IN\\utils.dst"), "new\r\n");

    // Over a read-only file: refused, the file as it was.
    ASSERT_EQ(f.TryBegin("RO.DST"), 0);
    f.out().WriteLine("lost");
    EXPECT_EQ(f.TryPlace(), kAccessDenied);
    EXPECT_EQ(b.Read("D:\\IN\\RO.DST"), "keep\r\n");

    // Over a name another program made meanwhile: replaced.
    ASSERT_EQ(f.TryBegin("LATE.DST"), 0);
    f.out().WriteLine("mine");
    b.Write("D:\\IN\\LATE.DST", "theirs\r\n");
    ASSERT_EQ(f.TryPlace(), 0);
    EXPECT_EQ(b.Read("D:\\IN\\LATE.DST"), "mine\r\n");

    // Begun and never placed: dropped.
    ASSERT_EQ(f.TryBegin("GONE.DST"), 0);
    f.out().WriteLine("gone");
    EXPECT_EQ(f.TryBegin("BAD\\NAME"), kPathNotFound);
  }
  EXPECT_EQ(Names(FindFiles("D:\\IN\\*.*", kAttrAny)),
            (std::vector<std::string>{"LATE.DST", "NEW.DST", "RO.DST", "utils.dst"}));

  // A name held in two letter cases: refused before anything is written,
  // and no file begun.
  b.Write("D:\\TW\\twin.dst", "a\r\n");
  b.Write("D:\\TW\\TWIN.DST", "b\r\n");
  Directory tw;
  ASSERT_EQ(tw.TryOpen("D:\\TW"), 0);
  WholeFile f(tw, "~SCRATCH.TMP");
  EXPECT_EQ(f.TryBegin("Twin.Dst"), kFileExists);
  EXPECT_EQ(f.TryPlace(), kFileNotOpen);
  EXPECT_EQ(b.Read("D:\\TW\\twin.dst"), "a\r\n");
  EXPECT_EQ(b.Read("D:\\TW\\TWIN.DST"), "b\r\n");
}

// A run of reads through a directory gives each file's bytes and attribute
// byte, refuses a directory, follows a link, stops a text at its Ctrl-Z,
// reads a name replaced through the directory anew, and leaves nothing open.
TEST(DosDirectory, ARunOfReadsGivesEachFileAndLeavesNothingOpen) {
  TempBoard b;
  const auto name = [](int i) {
    char n[16];
    std::snprintf(n, sizeof n, "F%04d.MSG", i);
    return std::string(n);
  };
  constexpr int kFiles = 200;
  for (int i = 0; i < kFiles; ++i) b.Write("C:\\D\\" + name(i), "file " + std::to_string(i) + "\r\n");
  const bool attrs = setxattr(b.Host("C:\\D\\" + name(7)).c_str(), "user.DOSATTRIB", "0x22", 4, 0) == 0;
  chmod(b.Host("C:\\D\\" + name(8)).c_str(), 0444);
  b.Remove("C:\\D\\" + name(9));
  b.MakeDir("C:\\D\\" + name(9));
  b.Write("C:\\T\\TARGET.MSG", "target\r\n");
  b.Remove("C:\\D\\" + name(10));
  ASSERT_EQ(symlink(b.Host("C:\\T\\TARGET.MSG").c_str(), b.Host("C:\\D\\" + name(10)).c_str()), 0);
  b.Write("C:\\D\\NEW.TMP", "replaced\r\n");
  // Larger than a small read, and a text cut short by a Ctrl-Z.
  for (const int i : {20, 21}) b.Write("C:\\D\\" + name(i), std::string(3000, 'x') + "\r\n" + std::string(9000, 'y'));
  for (const int i : {22, 23}) b.Write("C:\\D\\" + name(i), "a\r\nb\x1A" "c\r\n");

  struct Read {
    int err;
    std::string bytes;
    std::uint8_t attr;
    bool operator==(const Read&) const = default;
  };
  sys::ClosePending();
  const int before = OpenDescriptors();
  const auto readAll = [&](Directory& d, int replaceAt) {
    std::vector<std::string> names;
    for (int i = 0; i < kFiles; ++i) names.push_back(name(i));
    std::vector<Read> reads;
    for (int i = 0; i < kFiles; ++i) {
      if (i == replaceAt) {
        EXPECT_EQ(d.TryMoveIn(d, "NEW.TMP", name(i + 3)), 0);
      }
      Read r{};
      TextReader in;
      r.err = i % 2 ? d.TryOpenText(names[i], in, &r.attr) : d.TryReadAll(names[i], r.bytes, &r.attr);
      if (r.err == 0 && i % 2) {
        const std::vector<std::string> lines = ReadAllLines(in);
        in.Rewind();
        for (const std::string& line : lines) r.bytes += line + "|";
        if (ReadAllLines(in) != lines) r.bytes += " and another text after a rewind";
      }
      reads.push_back(r);
    }
    return reads;
  };
  std::vector<Read> plain;
  {
    Directory d;
    ASSERT_EQ(d.TryOpen("C:\\D"), 0);
    plain = readAll(d, -1);
  }
  EXPECT_EQ(plain[9].err, kAccessDenied);
  EXPECT_EQ(plain[21].bytes, std::string(3000, 'x') + "|" + std::string(9000, 'y') + "|");
  EXPECT_EQ(plain[22].bytes, "a\r\nb\x1A" "c\r\n");
  EXPECT_EQ(plain[23].bytes, "a|b|");
  EXPECT_EQ(plain[10].bytes, "target\r\n");
  EXPECT_EQ(plain[8].attr, kAttrReadOnly | kAttrArchive);
  if (attrs) {
    EXPECT_EQ(plain[7].attr, kAttrHidden | kAttrArchive);
  }
  sys::ClosePending();
  EXPECT_EQ(OpenDescriptors(), before);

  // A file replaced through the directory while it waits its turn.
  {
    Directory d;
    ASSERT_EQ(d.TryOpen("C:\\D"), 0);
    const std::vector<Read> replaced = readAll(d, 40);
    EXPECT_EQ(replaced[43].bytes, "replaced|");
  }
  sys::ClosePending();
  EXPECT_EQ(OpenDescriptors(), before);
}

// A long run of whole files, some in WholeFiles of their own: each appears
// only once placed, with its bytes, and the ones never placed leave nothing
// behind.
TEST(DosWholeFile, ARunOfFilesLeavesExactlyItsFiles) {
  TempBoard b;
  b.MakeDir("D:\\IN");
  sys::ClosePending();
  const int before = OpenDescriptors();
  constexpr int kFiles = 300;
  {
    Directory d;
    ASSERT_EQ(d.TryOpen("D:\\IN"), 0);
    WholeFile f(d, "~SCRATCH.TMP");
    for (int i = 0; i < kFiles; ++i) {
      const std::string n = "E" + std::to_string(i) + ".DST";
      // Every third file in a WholeFile of its own, while `f` has one begun
      // that its next begin drops.
      std::optional<WholeFile> own;
      WholeFile& w = i % 3 ? f : own.emplace(d, "~SCRATCH.TMP");
      if (i % 3 == 0) {
        ASSERT_EQ(f.TryBegin("DROPPED.DST"), 0);
      }
      ASSERT_EQ(w.TryBegin(n), 0) << i;
      w.out().WriteLine("file " + std::to_string(i));
      ASSERT_FALSE(b.Exists("D:\\IN\\" + n)) << i;
      ASSERT_EQ(w.TryPlace(), 0) << i;
    }
  }
  const std::vector<DirEntry> found = FindFiles("D:\\IN\\*.*", kAttrAny);
  ASSERT_EQ(found.size(), static_cast<std::size_t>(kFiles));
  for (int i = 0; i < kFiles; ++i)
    EXPECT_EQ(b.Read("D:\\IN\\E" + std::to_string(i) + ".DST"), "file " + std::to_string(i) + "\r\n");
  sys::ClosePending();
  EXPECT_EQ(OpenDescriptors(), before);
}

namespace {
std::string signalProcOrder;
void FirstSignalProc() { signalProcOrder += "1"; }
void SecondSignalProc() { signalProcOrder += "2"; }
}  // namespace

TEST(DosFailures, SignalExitProcsRunNewestFirstAndOnce) {
  AddSignalExitProc(FirstSignalProc);
  AddSignalExitProc(SecondSignalProc);
  RunSignalExitProcs();
  RunSignalExitProcs();  // a second fatal signal finds nothing left to run
  EXPECT_EQ(signalProcOrder, "21");
}
