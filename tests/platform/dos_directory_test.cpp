// A directory held open and the whole files made in it.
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
#include "platform/dos/host_entries.h"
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
using dostest::ReadAllLines;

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

TEST(DosDirectory, GivesEveryNameOfTheReadingItWasOpenedFrom) {
  // Every name, 8.3 or not and case twins included, as TryListHostNames
  // lists them; also when a look-up has just cached the directory's names.
  TempBoard b;
  b.Write("C:\\D\\a.dst", "a\r\n");
  b.Write("C:\\D\\A.DST", "A\r\n");
  b.Write("C:\\D\\long name.dst", "l\r\n");
  b.Write("C:\\D\\ONE.MSG", "one\r\n");
  b.MakeDir("C:\\D\\SUB");
  std::vector<std::string> listed;
  ASSERT_EQ(TryListHostNames("C:\\D", listed), 0);
  EXPECT_EQ(listed, (std::vector<std::string>{"A.DST", "ONE.MSG", "SUB", "a.dst", "long name.dst"}));
  for (bool lookedUp : {false, true}) {
    SCOPED_TRACE(lookedUp);
    std::string bytes;
    if (lookedUp) {
      EXPECT_EQ(TryReadAll("C:\\D\\one.msg", bytes), 0);
    }
    Directory d;
    std::vector<std::string> every{"stale"};
    ASSERT_EQ(d.TryOpen("C:\\D\\", &every), 0);
    EXPECT_EQ(every, listed);
    EXPECT_EQ(d.TryReadAll("one.msg", bytes), 0);
    EXPECT_EQ(bytes, "one\r\n");
    EXPECT_EQ(d.TryReadAll("A.DST", bytes), kFileExists);  // twins: DOS cannot tell them apart
  }
  std::vector<std::string> none{"stale"};
  Directory d;
  EXPECT_EQ(d.TryOpen("C:\\NONE", &none), kPathNotFound);
  EXPECT_TRUE(none.empty());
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
// buffer (a read that fills it is followed by another; a short one is the
// end): through an open directory and by path.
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

// A move to a new name replaces nothing: not a name the directory held
// when it was opened, nor one another program made meanwhile; and the look
// that follows tells what was moved, links not followed.
TEST(DosDirectory, AMoveToANewNameReplacesNothingAndTellsWhatItMoved) {
  TempBoard b;
  b.Write("C:\\D\\OWN.DST", "own\r\n");
  b.Write("C:\\D\\RO.DST", "ro\r\n");
  chmod(b.Host("C:\\D\\RO.DST").c_str(), 0444);
  b.Write("C:\\D\\TWO.DST", "two\r\n");
  b.MakeDir("C:\\E");
  ASSERT_EQ(link(b.Host("C:\\D\\TWO.DST").c_str(), b.Host("C:\\E\\OTHER.DST").c_str()), 0);
  ASSERT_EQ(symlink("OWN.DST", b.Host("C:\\D\\SOFT.DST").c_str()), 0);
  b.MakeDir("C:\\D\\SUB");
  b.Write("C:\\K\\OLD.D00", "taken\r\n");
  Directory d, k;
  ASSERT_EQ(d.TryOpen("C:\\D"), 0);
  ASSERT_EQ(k.TryOpen("C:\\K"), 0);
  b.Write("C:\\K\\LATE.D00", "made meanwhile\r\n");
  using Kind = Directory::EntryKind;
  const struct {
    const char* from;
    const char* to;
    int want;
    Kind kind;
  } cases[] = {
      {"OWN.DST", "OWN.D00", kNoError, Kind::kOwnFile},
      {"RO.DST", "RO.D00", kNoError, Kind::kReadOnlyFile},
      {"TWO.DST", "TWO.D00", kNoError, Kind::kLinkedFile},
      {"SOFT.DST", "SOFT.D00", kNoError, Kind::kLinkedFile},
      {"SUB", "SUB.D00", kNoError, Kind::kOther},
      {"NONE.DST", "NONE.D00", kFileNotFound, Kind::kOwnFile},
  };
  for (const auto& c : cases) {
    Kind kind = Kind::kOwnFile;
    EXPECT_EQ(k.TryMoveInNew(d, c.from, c.to, &kind), c.want) << c.from;
    EXPECT_EQ(kind, c.kind) << c.from;
  }
  EXPECT_EQ(b.Read("C:\\K\\OWN.D00"), "own\r\n");
  b.Write("C:\\D\\A.DST", "a\r\n");
  ASSERT_EQ(d.TryOpen("C:\\D"), 0);
  EXPECT_EQ(k.TryMoveInNew(d, "A.DST", "old.d00"), kAccessDenied);
  EXPECT_EQ(k.TryMoveInNew(d, "A.DST", "LATE.D00"), kAccessDenied);
  EXPECT_EQ(b.Read("C:\\K\\OLD.D00"), "taken\r\n");
  EXPECT_EQ(b.Read("C:\\K\\LATE.D00"), "made meanwhile\r\n");
  EXPECT_EQ(b.Read("C:\\D\\A.DST"), "a\r\n");
  EXPECT_EQ(d.TryMoveInNew(k, "OWN.D00", "OWN.DST"), kNoError);  // and back
  EXPECT_EQ(b.Read("C:\\D\\OWN.DST"), "own\r\n");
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
  EXPECT_EQ(OpenDescriptors(), before);

  // A file replaced through the directory while it waits its turn.
  {
    Directory d;
    ASSERT_EQ(d.TryOpen("C:\\D"), 0);
    const std::vector<Read> replaced = readAll(d, 40);
    EXPECT_EQ(replaced[43].bytes, "replaced|");
  }
  EXPECT_EQ(OpenDescriptors(), before);
}

// A long run of whole files, some in WholeFiles of their own: each appears
// only once placed, with its bytes, and the ones never placed leave nothing
// behind.
TEST(DosWholeFile, ARunOfFilesLeavesExactlyItsFiles) {
  TempBoard b;
  b.MakeDir("D:\\IN");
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
  EXPECT_EQ(OpenDescriptors(), before);
}
