// The main screen's title (the program's name as the title row shows it)
// and the load window.
#include "platform/dos/text_files.h"
#include "setup/main_screen.h"

#include <gtest/gtest.h>

#include <string>

#include "echodata/echo_table.h"
#include "kolvaini/settings_file.h"
#include "kolvaini/site_config.h"
#include "setup/screen_kit.h"
#include "tests/support/board.h"
#include "tests/support/text.h"

using testsupport::Crlf;

namespace {

// The ini file and HomeDir are set up before LoadIniCache, and its MAILDRIVE letter matches the
// drive of the directory made here.
TEST(MainScreenLoadWindow, ClosesAfterTheLoadAndShowsTheWholeTagLinePaddedToEight) {
  constexpr const char* kDstDir = "D:\\MAILIN\\FILEIN\\VUDEDOR\\";
  testsupport::TempBoard board;
  board.Write("C:\\BBS\\KOLVA\\KOLVA.INI", "[GT]\r\nMAILDRIVE=D\r\n");
  board.MakeDir(kDstDir);
  HomeDir = "C:\\BBS";
  LoadIniCache();
  InitScreenKit();
  UseLoadWindow();
  EmptyEchoTable();

  AppendEchoEntry("OLD");
  // The three rows are compared as they were before the load, so equality means the window is gone
  // and what it covered is back.
  const std::string before = RowText(10) + RowText(11) + RowText(12);
  board.Write(std::string(kDstDir) + "NEW.DST", "");
  LoadEchoTable();
  EXPECT_EQ(RowText(10) + RowText(11) + RowText(12), before);

  dos::StringLineSource ctl(Crlf({"AB", "END"}));
  ReadEchoBlocks(ctl);
  // The fixed words take 22 characters and the tag is padded to 8, hence 30. The offset 23 counts
  // from 0, so the text starts in column 24.
  EXPECT_EQ(RowText(11).substr(23, 30), "Reading .DST file for AB      ");
  dos::StringLineSource longer(Crlf({"ABCDEFGHIJKL", "END"}));
  ReadEchoBlocks(longer);
  // Eight is a minimum, not a limit: 22 + 12 = 34.
  EXPECT_EQ(RowText(11).substr(23, 34), "Reading .DST file for ABCDEFGHIJKL");

  // The table and the display hooks are global and would otherwise reach later tests.
  EmptyEchoTable();
  EchoLoadShows = {};
}

TEST(MainScreenTitle, ProgramNameOfItsFile) {
  struct Case {
    const char* file;
    const char* name;
  } cases[] = {
      {"kfasetup", "KFASETUP"},
      {"/usr/local/bin/kfasetup", "KFASETUP"},
      {"./KfaSetup.exe", "KFASETUP"},
      {"C:\\BBS\\KFASETUP.EXE", "KFASETUP"},
      {"build/bin/setup", "SETUP"},
      {"setup.exe", "SETUP"},
      {"averylongprogramname", "AVERYLON"},
      {"kfa-\xe4setup", "KFA-\xe4SET"},  // only a-z are raised
      {".hidden", ".HIDDEN"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ProgramNameOf(c.file), c.name) << c.file;
}

TEST(MainScreenTitle, TitleNamesAnotherProgramName) {
  EXPECT_EQ(TitleText("KFASETUP"), "KFASETUP v" KOLVA_KFASETUP_VERSION);
  EXPECT_EQ(TitleText("SETUP"), "(SETUP.EXE) - KFASETUP v" KOLVA_KFASETUP_VERSION);
  EXPECT_EQ(TitleText("KFASETU"), "(KFASETU.EXE) - KFASETUP v" KOLVA_KFASETUP_VERSION);
}

}  // namespace
