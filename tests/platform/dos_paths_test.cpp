// DOS paths: drive links, 8.3 names, wildcards, case-insensitive look-ups and case twins.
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

// The finder of many directories answers as TryFindDirectory does, for
// every kind of entry a setting may name, asked once or again.
TEST(DosPaths, DirectoryFinderAnswersAsTryFindDirectory) {
  TempBoard b;
  b.MakeDir("C:\\FILES\\UTIL");
  b.MakeDir("C:\\FILES\\Games");
  b.MakeDir("C:\\FILES\\twin");
  b.MakeDir("C:\\FILES\\TWIN");
  b.MakeDir("C:\\Tw\\X");
  b.MakeDir("C:\\TW\\Y");
  b.Write("C:\\FILES\\PLAIN.TXT", "x");
  b.MakeDir("D:\\OUTSIDE");
  std::filesystem::create_directory_symlink(b.Host("D:\\OUTSIDE"), b.Host("C:\\FILES\\LINKED"));
  std::filesystem::create_directory_symlink(b.Host("D:\\GONE"), b.Host("C:\\FILES\\DANGLING"));
  ASSERT_EQ(mkfifo(b.Host("C:\\FILES\\PIPE").c_str(), 0600), 0);
  const struct {
    const char* path;
    int want;
  } cases[] = {
      {"C:\\FILES\\UTIL", kNoError},       {"c:\\files\\util", kNoError},       {"C:/FILES/GAMES", kNoError},
      {"C:\\FILES", kNoError},             {"\\FILES\\UTIL", kNoError},         {"FILES\\UTIL", kNoError},
      {"C:\\", kNoError},                  {"C:\\FILES\\LINKED", kNoError},     {"C:\\FILES\\LINKED\\", kNoError},
      {"C:\\FILES\\LINKED\\UTIL", kPathNotFound}, {"C:\\FILES\\.\\UTIL", kNoError},    {"C:\\FILES\\X\\..\\UTIL", kPathNotFound},
      {"C:\\FILES\\MISSING", kPathNotFound}, {"C:\\NOWHERE\\UTIL", kPathNotFound},
      {"C:\\FILES\\PLAIN.TXT", kPathNotFound}, {"C:\\FILES\\PLAIN.TXT\\X", kPathNotFound},
      {"C:\\FILES\\DANGLING", kPathNotFound}, {"C:\\FILES\\PIPE", kPathNotFound},
      {"C:\\FILES\\TWIN", kFileExists},    {"C:\\FILES\\Twin\\X", kFileExists}, {"C:\\TW\\X", kFileExists},
      {"C:\\FILES\\BAD*NAME", kPathNotFound}, {"Q:\\FILES", kInvalidDrive}, {"Q:\\FILES\\UTIL", kInvalidDrive},
      {"C:\\NOWHERE\\BAD*NAME", kPathNotFound}, {"C:\\BAD*WAY\\UTIL", kPathNotFound},
      {"C:\\FILES\\UTILITIES", kPathNotFound},
  };
  DirectoryFinder finder;
  for (int round = 0; round < 2; ++round)
    for (const auto& c : cases) {
      EXPECT_EQ(TryFindDirectory(c.path), c.want) << c.path;
      EXPECT_EQ(finder.TryFind(c.path), c.want) << c.path << " (round " << round << ")";
    }
}

// It lists each directory on the way once, however many it is asked for.
TEST(DosPaths, DirectoryFinderListsEachDirectoryOnce) {
  TempBoard b;
  for (int i = 0; i < 200; ++i) b.MakeDir("C:\\FILES\\E" + std::to_string(i));
  DirectoryFinder finder;
  const long before = internal::ListingsBuilt();
  for (int i = 0; i < 400; ++i) EXPECT_EQ(finder.TryFind("C:\\FILES\\E" + std::to_string(i)), i < 200 ? 0 : kPathNotFound);
  EXPECT_EQ(internal::ListingsBuilt() - before, 2);  // the drive's root and C:\FILES
}

// A look-up of one name reads a directory's names without indexing them
// (the counts of their upper-case spellings settle most look-ups): every
// answer stays that of the index, across the platform's own creates and
// erases in the directory and changes made behind its back.
TEST(DosPaths, LookUpsOfOneNameAnswerAsTheIndexDoes) {
  TempBoard b;
  for (int i = 0; i < 50; ++i) b.Write("C:\\D\\F" + std::to_string(i) + ".MSG", "");
  b.Write("C:\\D\\lower.txt", "");
  auto look = [](const char* path) {
    const HostPath h = ToHostPath(path);
    return std::to_string(h.error) + (h.exists ? " " + h.host.substr(h.host.rfind('/') + 1) : " -");
  };
  EXPECT_EQ(look("C:\\D\\F7.MSG"), "0 F7.MSG");  // there as spelled
  EXPECT_EQ(look("C:\\D\\KFACONV.JNL"), "0 -");  // in no letter case
  TextWriter w;
  ASSERT_EQ(w.TryCreate("C:\\D\\NEW.TXT"), 0);
  w.Close();
  EXPECT_EQ(look("C:\\D\\NEW.TXT"), "0 NEW.TXT");
  ASSERT_EQ(TryEraseFile("C:\\D\\F7.MSG"), 0);
  EXPECT_EQ(look("C:\\D\\f7.msg"), "0 -");
  EXPECT_EQ(look("C:\\D\\LOWER.TXT"), "0 lower.txt");  // in another letter case
  EXPECT_EQ(look("C:\\D\\new.txt"), "0 NEW.TXT");
  EXPECT_EQ(look("C:\\D\\f8.msg"), "0 F8.MSG");
  b.Write("C:\\D\\f9.msg", "");  // a twin made behind the platform's back
  EXPECT_EQ(look("C:\\D\\F9.MSG").substr(0, 2), "80");
  b.Write("C:\\E\\ONE.TXT", "");
  EXPECT_EQ(look("C:\\E\\ONE.TXT"), "0 ONE.TXT");
  b.Write("C:\\E\\one.txt", "");
  EXPECT_EQ(look("C:\\E\\ONE.TXT").substr(0, 2), "80");
  EXPECT_EQ(look("C:\\E\\One.Txt").substr(0, 2), "80");
}
