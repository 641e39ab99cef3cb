// The main screen's title: the program's name as the title row shows it.
#include "setup/main_screen.h"

#include <gtest/gtest.h>

namespace {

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
  EXPECT_EQ(TitleText("KFASETUP"), "KFASETUP v1.03");
  EXPECT_EQ(TitleText("SETUP"), "(SETUP.EXE) - KFASETUP v1.03");
  EXPECT_EQ(TitleText("KFASETU"), "(KFASETU.EXE) - KFASETUP v1.03");
}

}  // namespace
