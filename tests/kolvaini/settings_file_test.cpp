// KOLVA.INI: the cache, reads and rewrites over strings, then the file
// operations on a temporary board.
#include "kolvaini/settings_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "kolvaini/site_config.h"
#include "platform/dos/errors.h"
#include "platform/dos/sys.h"
#include "platform/dos/text_files.h"
#include "tests/support/board.h"

namespace {

std::vector<IniLine> Cache(const std::string& text) {
  dos::StringLineSource src(text);
  return BuildIniCache(src);
}

// Gives the lines the file would have after the write, without line ends; no file is touched.
std::vector<std::string> Rewrite(const std::string& text, std::string_view section, std::string_view entry) {
  dos::StringLineSource src(text);
  return RewriteIniLines(src, section, entry);
}

using Lines = std::vector<std::string>;

// Only lines that are empty or all blanks are dropped; the others keep their outer blanks. Ctrl-Z
// ends the text, so the [KFASETUP] header behind it never reaches the cache.
TEST(BuildIniCache, UpperCasesCutsAndSkipsBlankLines) {
  const std::string longLine = "LOGPATH=" + std::string(112, 'x');  // 120 characters
  auto cache = Cache("[gt]\r\n   \r\n\r\n\t\r\n  logpath=c:\\x  \r\n" + longLine + "\r\n\x1a[KFASETUP]\r\n");
  ASSERT_EQ(cache.size(), 4u);
  EXPECT_EQ(cache[0].text, "[GT]");
  EXPECT_EQ(cache[1].text, "\t");  // a tab is not blank
  EXPECT_EQ(cache[2].text, "  LOGPATH=C:\\X  ");
  // The cut counts the whole line: 90 less the 8 characters of "LOGPATH=" leaves 82 for the value.
  EXPECT_EQ(cache[3].text, "LOGPATH=" + std::string(82, 'X'));  // cut to 90
}

// A key matches any line of its section that begins with it, so LOGPATH also meets LOGPATH2, and
// the last match decides. The value starts after the first "=", and a section that appears again
// is searched too: LOGPATH is found in the later [gt] block. Lines before the first header belong
// to no section.
TEST(ReadIniFrom, SectionsKeysAndValues) {
  const std::vector<IniLine> cache = Cache(
      "LOGPATH=BEFORE\r\n[GT]\r\nLOGPATH=C:\\A=B\r\nNODE.NET=012.250\r\nLOGPATH2=C:\\L2\r\nXBS\r\n"
      "[KFASETUP]\r\nEDITOR=Q.EXE\r\nEDITOR=NANO\r\n[GT] \r\nSYSOPMSG=HIDDEN\r\n [GT]\r\nMAILDRIVE=d\r\n"
      "[gt]\r\nLOGPATH = C:\\LOG\r\n");
  struct Case {
    const char* section;
    const char* key;
    const char* want;
  } cases[] = {
      {"GT", "NODE", "012.250"},           // prefix test on the key
      {"gt", "node.net", "012.250"},       // any case
      {"GT", "LOGPATH", " C:\\LOG"},       // the last match wins, untrimmed
      {"GT", "XBS", "XBS"},                // a line without "=" yields itself
      {"KFASETUP", "EDITOR", "NANO"},      // two lines: the second
      {"GT", "SYSOPMSG", ""},              // "[GT] " is not the GT header
      {"KFASETUP", "MAILDRIVE", ""},       // " [GT]" is no header at all
      {"GT", "MISSING", ""},
      {"NOSUCH", "LOGPATH", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadIniFrom(cache, c.section, c.key), c.want) << c.section << "/" << c.key;
  // The 90-character cut limits what a read can return.
  auto cut = Cache("[GT]\r\nLOGPATH=" + std::string(112, 'x') + "\r\n");
  EXPECT_EQ(ReadIniFrom(cut, "GT", "LOGPATH"), std::string(82, 'X'));
}

// An entry replaces every line of the section with its key; if there is none, it goes in at the
// section's end, and a missing section is added at the end of the file. Letter case depends on the
// place: "MailDrive=c" goes in before the next header as given, while "editor=q.exe" at the end of
// the file becomes "EDITOR=Q.EXE". A header with text after it counts here, although a read does
// not accept even "[GT] " as the GT header.
TEST(RewriteIniLines, WhereTheEntryLands) {
  const std::string two = "[GT]\r\nLOGPATH=C:\\X\r\n[KFASETUP]\r\nHELP=TRUE\r\n";
  struct Case {
    const char* name;
    std::string text;
    const char* section;
    const char* entry;
    Lines want;
  } cases[] = {
      {"empty file", "", "GT", "CNFDATE=1234", {"[GT]", "CNFDATE=1234"}},
      {"new section upper-cased", "[GT]\r\nA=1\r\n", "kfasetup", "help=true", {"[GT]", "A=1", "[KFASETUP]", "HELP=TRUE"}},
      {"end of a middle section, unchanged", two, "GT", "MailDrive=c",
       {"[GT]", "LOGPATH=C:\\X", "MailDrive=c", "[KFASETUP]", "HELP=TRUE"}},
      {"end of the file, upper-cased", two, "KFASETUP", "editor=q.exe",
       {"[GT]", "LOGPATH=C:\\X", "[KFASETUP]", "HELP=TRUE", "EDITOR=Q.EXE"}},
      {"replaced in place, other sections kept", "[GT]\r\nlogpath=c:\\x\r\n[OTHER]\r\nLOGPATH=\r\n", "GT",
       "LOGPATH=D:\\LOGS", {"[GT]", "LOGPATH=D:\\LOGS", "[OTHER]", "LOGPATH="}},
      {"blank line does not end a section", "[GT]\r\n\r\nLOGPATH=OLD\r\n", "GT", "LOGPATH=NEW", {"[GT]", "", "LOGPATH=NEW"}},
      {"header with a comment still counts", "[GT] ; imported\r\nA=1\r\n", "GT", "B=2", {"[GT] ; imported", "A=1", "B=2"}},
      {"every key line replaced", "[KFASETUP]\r\nEDITOR=Q\r\nX=1\r\nEDITOR=N\r\n", "KFASETUP", "EDITOR=X",
       {"[KFASETUP]", "EDITOR=X", "X=1", "EDITOR=X"}},
      {"a section twice gets it twice", "[GT]\r\nA=1\r\n[K]\r\n[GT]\r\nB=2\r\n", "GT", "C=3",
       {"[GT]", "A=1", "C=3", "[K]", "[GT]", "B=2", "C=3"}},
      {"ctrl-z ends the file", "[GT]\r\nA=1\r\n\x1a" "B=2\r\n", "GT", "A=2", {"[GT]", "A=2"}},
      {"no final line end", "[GT]\r\nA=1", "GT", "B=2", {"[GT]", "A=1", "B=2"}},
      {"empty key replaces nothing", "[GT]\r\nA=1\r\n", "GT", "=X", {"[GT]", "A=1", "=X"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Rewrite(c.text, c.section, c.entry), c.want) << c.name;
}

// The lines have 402 and 309 characters. A rewrite must work from the file's own lines, because
// the cached ones are cut to 90 and would lose text.
TEST(RewriteIniLines, KeepsLongLinesWhole) {
  const std::string comment = "; " + std::string(400, 'c');
  const std::string value = "SYSOPMSG=" + std::string(300, 'v');
  Lines out = Rewrite("[GT]\r\n" + comment + "\r\n" + value + "\r\n", "GT", "LOGPATH=C:\\L");
  EXPECT_EQ(out, (Lines{"[GT]", comment, value, "LOGPATH=C:\\L"}));
}

class SettingsFileTest : public ::testing::Test {
 protected:
  // HomeDir and the cache are globals shared by all tests. The cache is emptied before and after
  // each test so that none reads settings left by another. The directory is made but not the file,
  // so a test must write it or call EnsureIniFile before loading.
  void SetUp() override {
    board.MakeDir("C:\\BBS\\KOLVA");
    HomeDir = "C:\\BBS";
    FreeIniCache();
  }
  void TearDown() override { FreeIniCache(); }
  // The raw bytes, so comparisons cover the line ends as well.
  std::string Ini() const { return board.Read("C:\\BBS\\KOLVA\\KOLVA.INI"); }
  void SetIni(const std::string& bytes) const { board.Write("C:\\BBS\\KOLVA\\KOLVA.INI", bytes); }
  testsupport::TempBoard board;
};

// The order matters: LoadIniCache stops the program when the file is missing, so EnsureIniFile
// comes first.
TEST_F(SettingsFileTest, EnsureLoadWriteRead) {
  EnsureIniFile();
  EXPECT_TRUE(board.Exists("C:\\BBS\\KOLVA\\KOLVA.INI"));
  EXPECT_EQ(Ini(), "");
  LoadIniCache();
  EXPECT_TRUE(IniCache.empty());
  WriteIni("GT", "CNFDATE=1234");
  EXPECT_EQ(Ini(), "[GT]\r\nCNFDATE=1234\r\n");
  WriteIni("KFASETUP", "HELP=TRUE");
  // GT is now followed by another section, so the entry keeps its letter case in the file. The
  // read below still gives "C", because the cache holds upper-cased lines.
  WriteIni("GT", "MailDrive=c");
  EXPECT_EQ(Ini(), "[GT]\r\nCNFDATE=1234\r\nMailDrive=c\r\n[KFASETUP]\r\nHELP=TRUE\r\n");
  EXPECT_EQ(ReadIni("gt", "maildrive"), "C");  // a write is visible to the next read
  // The scratch file must be gone once a write has succeeded.
  EXPECT_FALSE(board.Exists("C:\\BBS\\KOLVA\\TEMP.INI"));
  EnsureIniFile();  // an existing file is left alone
  EXPECT_EQ(ReadIni("KFASETUP", "HELP"), "TRUE");
  EXPECT_NE(Ini(), "");
}

// The first write adds HELP=TRUE0 and the next two replace it in place, so one HELP line remains.
// Several rounds would also show a line that shrinks a little with each rewrite.
TEST_F(SettingsFileTest, LongLinesSurviveRewrites) {
  const std::string entry = "ECHOLIST=C:\\GT\\" + std::string(105, 'E');  // 120 characters
  const std::string comment = ";" + std::string(299, '#');
  SetIni("[KFASETUP]\r\n" + comment + "\r\n" + entry + "\r\n");
  LoadIniCache();
  for (int i = 0; i < 3; ++i) WriteIni("KFASETUP", "HELP=TRUE" + std::to_string(i));
  EXPECT_EQ(Ini(), "[KFASETUP]\r\n" + comment + "\r\n" + entry + "\r\nHELP=TRUE2\r\n");
  // The file keeps all 120 characters, but the read comes from the cache: 90 less the 9 of
  // "ECHOLIST=".
  EXPECT_EQ(ReadIni("KFASETUP", "ECHOLIST").size(), 90u - 9u);
}

TEST_F(SettingsFileTest, UnchangedWriteLeavesTheFileAlone) {
  SetIni("[KFASETUP]\r\nLOCALECHOS=\r\n");
  // A fixed stamp far in the past, so that any write to the file would show as a newer time.
  board.Touch("C:\\BBS\\KOLVA\\KOLVA.INI", 700000000);
  struct stat before {};
  ASSERT_EQ(stat(board.Host("C:\\BBS\\KOLVA\\KOLVA.INI").c_str(), &before), 0);
  LoadIniCache();
  WriteIni("KFASETUP", "LOCALECHOS=");
  struct stat after {};
  ASSERT_EQ(stat(board.Host("C:\\BBS\\KOLVA\\KOLVA.INI").c_str(), &after), 0);
  EXPECT_EQ(after.st_mtime, 700000000);
  EXPECT_EQ(after.st_ino, before.st_ino);  // not replaced by a copy either
  // A file in another form (LF line ends) is normalised by the next write.
  SetIni("[KFASETUP]\nLOCALECHOS=\n");
  // The lines are the same as in the entry's own form and only the line ends differ, so comparing
  // lines alone would leave the file unwritten.
  WriteIni("KFASETUP", "LOCALECHOS=");
  EXPECT_EQ(Ini(), "[KFASETUP]\r\nLOCALECHOS=\r\n");
}

// A write that changes nothing reads the file only when it has changed since
// the last write read it: a change that keeps the size and the stamp is seen
// as well (its status change time is new).
TEST_F(SettingsFileTest, UnchangedWritesReadTheFileAgainOnlyWhenItChanged) {
  const std::string ini = "C:\\BBS\\KOLVA\\KOLVA.INI";
  SetIni("[KFASETUP]\r\nLOCALECHOS=\r\n");
  board.Touch(ini, 700000000);
  LoadIniCache();
  // This write changes nothing but reads the file, which gives the later ones a known state to
  // compare with.
  WriteIni("KFASETUP", "LOCALECHOS=");
  const long calls = dos::sys::CallCount();  // counted in fault-injection builds
  for (int i = 0; i < 3; ++i) WriteIni("KFASETUP", "LOCALECHOS=");
  EXPECT_EQ(dos::sys::CallCount(), calls);  // no open, no read

  SetIni("[KFASETUP]\r\nLOCALECHOX=\r\n");  // same size, same stamp
  // Puts the old modification time back, so size and stamp both match the earlier file. The status
  // change time cannot be set this way and is what gives the change away.
  board.Touch(ini, 700000000);
  WriteIni("KFASETUP", "LOCALECHOS=");
  // LOCALECHOS is no longer in the file, so the entry is added at the end of the section. Trusting
  // the earlier read would have skipped the write and left the setting out.
  EXPECT_EQ(Ini(), "[KFASETUP]\r\nLOCALECHOX=\r\nLOCALECHOS=\r\n");
  EXPECT_EQ(ReadIni("KFASETUP", "LOCALECHOX"), "");
  WriteIni("KFASETUP", "EDITOR=NANO");  // the file just written is read again
  EXPECT_EQ(Ini(), "[KFASETUP]\r\nLOCALECHOX=\r\nLOCALECHOS=\r\nEDITOR=NANO\r\n");
  EXPECT_EQ(ReadIni("KFASETUP", "EDITOR"), "NANO");
}

TEST_F(SettingsFileTest, FailedWritesLeaveTheFileAsItWas) {
  if (testsupport::RunningAsRoot()) GTEST_SKIP() << "permissions do not stop root (covered by the process tests)";
  const std::string original = "[GT]\r\nLOGPATH=C:\\X\r\n";
  SetIni(original);
  LoadIniCache();
  // Without write permission on the directory no file can be created or renamed in it, even though
  // KOLVA.INI itself stays writable. The write has to fail before the old file is harmed.
  chmod(board.Host("C:\\BBS\\KOLVA").c_str(), 0555);
  try {
    WriteIni("GT", "LOGPATH=C:\\Y");
    ADD_FAILURE() << "no run-time error";
  } catch (const dos::RuntimeError& e) {
    // Code 5 is the DOS error for access denied.
    EXPECT_EQ(e.code(), 5);
  }
  // Permission is given back before the checks, so that the directory can be changed again
  // whatever they find.
  chmod(board.Host("C:\\BBS\\KOLVA").c_str(), 0755);
  EXPECT_EQ(Ini(), original);
  EXPECT_FALSE(board.Exists("C:\\BBS\\KOLVA\\TEMP.INI"));
}

// SetUp makes no KOLVA.INI, so the load finds nothing to open. HomeDir is given in lower case to
// show that the message names the path in upper case.
TEST_F(SettingsFileTest, MissingFileStopsTheLoad) {
  HomeDir = "c:\\bbs";
  try {
    LoadIniCache();
    ADD_FAILURE() << "no stop";
  } catch (const dos::ProgramStop& s) {
    EXPECT_EQ(s.exitCode(), 1);
    EXPECT_EQ(s.lines(), (Lines{"Sorry!, I cannot open C:\\BBS\\KOLVA\\KOLVA.INI"}));
  }
}

// The first reset clears what an earlier test may have left. Of the three calls two print: the
// second is silent, and the reset before the third allows the notice again.
TEST(MissingInfoNotice, OncePerImport) {
  testing::internal::CaptureStdout();
  ResetMissingInfoNotice();
  MissingInfoNotice();
  MissingInfoNotice();
  ResetMissingInfoNotice();
  MissingInfoNotice();
  const std::string notice = "Certain information seems to be missing from KOLVA.INI:-\n\n";
  EXPECT_EQ(testing::internal::GetCapturedStdout(), notice + notice);
}

}  // namespace
