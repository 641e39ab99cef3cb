// DOS text files: the line sources, the reader, the writer and the replace.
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
using dostest::ReadAllLines;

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

TEST(DosText, AnExistingFileIsOpenedUnchangedAndCutBack) {
  TempBoard b;
  TextWriter w;
  EXPECT_EQ(w.TryOpenExisting("C:\\MISSING.TXT"), kFileNotFound);
  b.Write("C:\\CTL.TXT", "OLD\r\nEND\x1A");
  ASSERT_EQ(w.TryOpenExisting("C:\\CTL.TXT"), kNoError);
  EXPECT_EQ(w.Length(), 9);  // nothing removed, not even the Ctrl-Z
  w.Write("NEW\r\n");
  EXPECT_EQ(w.Length(), 14);  // buffered output counts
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

// A staged replace leaves its scratch file, synced and with the target's
// permissions, for the caller to rename later; the target is untouched. A
// read-only target is refused at the stage, and no scratch file is left.
TEST(DosText, AStagedReplaceLeavesTheScratchFileReadyAndTheTargetAsItWas) {
  TempBoard b;
  b.Write("C:\\K\\UTIL.DST", "MT=Old\r\n");
  chmod(b.Host("C:\\K\\UTIL.DST").c_str(), 0640);
  {
    ReplaceFile r("C:\\K\\UTIL.DST", "~KF00001.TMP");
    r.out().WriteLine("MT=New");
    r.Stage();
  }
  EXPECT_EQ(b.Read("C:\\K\\UTIL.DST"), "MT=Old\r\n");
  EXPECT_EQ(b.Read("C:\\K\\~KF00001.TMP"), "MT=New\r\n");
  struct stat st {};
  stat(b.Host("C:\\K\\~KF00001.TMP").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  ASSERT_EQ(TryMoveFile("C:\\K\\~KF00001.TMP", "C:\\K\\UTIL.DST"), kNoError);
  EXPECT_EQ(b.Read("C:\\K\\UTIL.DST"), "MT=New\r\n");

  chmod(b.Host("C:\\K\\UTIL.DST").c_str(), 0440);
  try {
    ReplaceFile r("C:\\K\\UTIL.DST", "~KF00001.TMP");
    r.out().WriteLine("MT=Refused");
    r.Stage();
    ADD_FAILURE() << "a read-only target was staged";
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.code(), kAccessDenied);
  }
  EXPECT_FALSE(b.Exists("C:\\K\\~KF00001.TMP"));
  EXPECT_EQ(b.Read("C:\\K\\UTIL.DST"), "MT=New\r\n");
}
