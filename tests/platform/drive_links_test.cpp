// The drive lines of emulator configurations: a table of configurations and
// the drives read from them (letter, directory, or why not linkable).
#include "platform/dos/drive_links.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

namespace {

struct ConfigCase {
  const char* name;
  std::string text;
  // One per drive line: "LINE X: DIRECTORY", "LINE X: ! PROBLEM" (X is "-"
  // when the line gives no letter), or "LINE note: TEXT".
  std::vector<std::string> drives;
};

std::string Describe(const dos::ConfiguredDrive& d) {
  std::string out = std::to_string(d.line) + " ";
  if (d.note) return out + "note: " + d.problem;
  out += d.letter != 0 ? std::string(1, d.letter) + ": " : std::string("-: ");
  return out + (d.problem.empty() ? d.directory : "! " + d.problem);
}

const std::vector<ConfigCase> kCases = {
    {"DosboxMountLines",
     "[sdl]\nfullscreen=false\n[autoexec]\n# the board's drives\n@echo off\n"
     "mount c \"/srv/my boards/c\"\n"
     "MOUNT D ~/bbs/d -freesize 1000\n"
     "mount -t dir e: bbs/../e/\n"
     "@mount f /x/ -label BBS\n"
     "c:\n",
     {"6 C: /srv/my boards/c", "7 D: /home/sysop/bbs/d", "8 E: /etc/dosbox/e", "9 F: /x"}},
    {"DosboxDrivesThatAreNoDirectory",
     "[autoexec]\n"
     "imgmount g disk.img -t hdd\n"
     "mount h /media/cdrom -t cdrom\n"
     "mount a /floppy -t floppy\n"
     "mount i /srv/i -t overlay\n"
     "mount c\n"
     "mount -u c\n",
     {"2 G: ! a disk image (imgmount); not linkable", "3 H: ! a CD-ROM drive (-t cdrom); not linkable",
      "4 A: ! a floppy drive (-t floppy); not linkable",
      "5 I: ! an overlay on another drive (-t overlay); not linkable",
      "6 -: ! not understood (mount DRIVE PATH)", "7 -: ! unmounts a drive; not understood"}},
    {"OnlyAutoexecOfASectionedFileCounts",
     "[dosbox]\nmount c /not/a/command\n[autoexec]\nmount c /srv/c\n[serial]\nmount d /no\n",
     {"4 C: /srv/c"}},
    {"AnAutoexecWithoutSectionsWithDosLineEnds",
     "@ECHO OFF\r\nMOUNT C /srv/c\r\nREM mount d /no\r\n\x1amount e /after/ctrl-z\r\n",
     {"2 C: /srv/c"}},
    {"DosemuLredirLines",
     "lredir D: LINUX\\FS\\home\\sysop\\d\r\n"
     "lredir2 -f e: /srv/e/\r\n"
     "D:\\DOSEMU\\LREDIR.COM F: \\\\linux\\fs/srv/f\r\n"
     "lredir -nC \\\\linux\\fs%CDROM_PATH%\r\n"
     "lredir -n \\\\linux\\fs\\srv\\x\r\n"
     "lredir\r\n"
     "lredir del g:\r\n",
     {"1 D: /home/sysop/d", "2 E: /srv/e", "3 F: /srv/f", "4 -: ! not understood: the path holds a DOS variable",
      "5 -: ! gives no drive letter (lredir takes the next free one); not linkable",
      "7 -: ! not understood (it removes a redirection or asks for help)"}},
    {"DosemurcSettings",
     "$_cpu = \"80486\"\n"
     "$_hdimage = \"drive_c +1\"\n"
     "$_lredir_paths = \"/srv/bbs /opt/unused\"\n"
     "$_floppy_a = \"\"\n",
     {"2 -: ! not understood: dosemu's own disks; link those drives by hand",
      "3 note: /opt/unused may be redirected ($_lredir_paths), but no lredir line gives it a drive letter",
      "3 note: /srv/bbs may be redirected ($_lredir_paths), but no lredir line gives it a drive letter"}},
    {"LredirPathsUsedByLredirLines",
     "$_lredir_paths = \"/srv/bbs\"\nlredir c: /srv/bbs/c\nlredir d: /srv/bbs/d\n",
     {"2 C: /srv/bbs/c", "3 D: /srv/bbs/d"}},
};

class EmulatorConfig : public testing::TestWithParam<ConfigCase> {};

TEST_P(EmulatorConfig, GivesTheDrivesAsTheEmulatorMountsThem) {
  const ConfigCase& c = GetParam();
  std::vector<std::string> got;
  for (const dos::ConfiguredDrive& d : dos::ParseEmulatorDrives(c.text, "/home/sysop", "/etc/dosbox"))
    got.push_back(Describe(d));
  std::sort(got.begin(), got.end());
  std::vector<std::string> want = c.drives;
  std::sort(want.begin(), want.end());
  EXPECT_EQ(got, want) << c.text;
}

INSTANTIATE_TEST_SUITE_P(DriveLines, EmulatorConfig, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<ConfigCase>& info) { return std::string(info.param.name); });

}  // namespace
