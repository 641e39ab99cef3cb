// --drives-from of both programs through the real binaries: the links made
// from an emulator's configuration in the dosdevices directory in use, what
// is kept and what --replace changes, the exit codes; and a board reached
// through them (and through a Wine prefix's dosdevices as it is).
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/support/board.h"

namespace fs = std::filesystem;
using testsupport::Lines;
using testsupport::RunBinary;
using testsupport::RunResult;
using testsupport::TempBoard;

namespace {

void WriteFile(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::string LinkTarget(const std::string& link) {
  std::error_code ec;
  return fs::read_symlink(link, ec).string();
}

// Each test runs with either program: both take the same option.
class DrivesFrom : public testing::TestWithParam<const char*> {
 protected:
  DrivesFrom() : links_(board_.root() + "/links") {}
  // The board's environment, with the links of the test's own directory.
  std::map<std::string, std::string> Env() {
    std::map<std::string, std::string> env = board_.env();
    env["KOLVA_DOSDEVICES"] = links_;
    return env;
  }
  // A DOSBox configuration whose [autoexec] holds `mounts`.
  std::string Config(const std::string& mounts) {
    const std::string file = board_.root() + "/dosbox/board.conf";
    WriteFile(file, "[sdl]\nfullscreen=false\n\n[autoexec]\n@echo off\n" + mounts + "c:\n");
    return file;
  }
  RunResult Run(const std::vector<std::string>& args) { return RunBinary(GetParam(), args, Env()); }

  TempBoard board_;
  std::string links_;
};

TEST_P(DrivesFrom, LinksEveryDriveAndTheBoardIsReachedThroughThem) {
  board_.StandardBoard();
  board_.Write("D:\\MAILIN\\FILEIN\\VUDEDOR\\UTIL.DST", "MT=Utilities\r\n");
  const std::string c = board_.root() + "/c", d = board_.root() + "/d";
  const std::string conf = Config("mount c \"" + c + "\" -freesize 1000\nMOUNT D " + d + "/ -t dir\n");
  const RunResult r = Run({"--drives-from", conf});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(Lines(r.out), (std::vector<std::string>{"C: -> " + c, "D: -> " + d,
                                                     "2 of 2 drives linked in " + links_}));
  EXPECT_EQ(LinkTarget(links_ + "/c:"), c);
  EXPECT_EQ(LinkTarget(links_ + "/d:"), d);

  // The second of the two commands: the converter works on the board.
  const RunResult conv = RunBinary("kfaconv", {"/TO_NEW"}, Env(), "d\n");
  EXPECT_EQ(conv.exitCode, 0) << conv.out;
  EXPECT_EQ(board_.Read("C:\\BBS\\KOLVA\\VUDEDOR.CTL"), "UTIL\r\n    MT=Utilities\r\nEND\r\n");
}

TEST_P(DrivesFrom, ALinkToAnotherPlaceIsKeptUnlessReplaced) {
  const std::string c = board_.root() + "/c", other = board_.root() + "/other";
  fs::create_directories(other);
  fs::create_directories(links_);
  fs::create_directory_symlink(other, links_ + "/C:");  // the other letter case counts too
  const std::string conf = Config("mount c " + c + "\n");

  RunResult r = Run({"--drives-from", conf});
  EXPECT_EQ(r.exitCode, 1) << r.out;
  EXPECT_EQ(Lines(r.out)[0], "C: is linked to " + other + "; kept (--replace links it to " + c + ")");
  EXPECT_EQ(LinkTarget(links_ + "/C:"), other);

  r = Run({"--drives-from", conf, "--replace"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(Lines(r.out)[0], "C: -> " + c + " (was " + other + ")");
  EXPECT_EQ(LinkTarget(links_ + "/C:"), c);
  EXPECT_FALSE(fs::is_symlink(links_ + "/c:"));  // one link per drive

  r = Run({"--drives-from", conf});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(Lines(r.out)[0], "C: -> " + c + " (already linked)");
}

TEST_P(DrivesFrom, AMissingDirectoryIsReportedAndLinkedOnlyWithReplace) {
  const std::string missing = board_.root() + "/not yet";
  const std::string conf = Config("mount e \"" + missing + "\"\n");
  RunResult r = Run({"--drives-from", conf});
  EXPECT_EQ(r.exitCode, 1) << r.out;
  EXPECT_EQ(Lines(r.out)[0], "E: " + missing + " does not exist; not linked (--replace links it all the same)");
  EXPECT_FALSE(fs::is_symlink(links_ + "/e:"));

  r = Run({"--replace", "--drives-from", conf});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(Lines(r.out)[0], "E: -> " + missing + " (the directory does not exist)");
  EXPECT_EQ(LinkTarget(links_ + "/e:"), missing);
}

TEST_P(DrivesFrom, WhatCannotBeLinkedIsNamedAndFailsTheRun) {
  const std::string c = board_.root() + "/c";
  fs::create_directories(links_ + "/d:");  // a real directory, never replaced
  WriteFile(links_ + "/d:/KEEP.TXT", "mine");
  const std::string conf = Config("mount c " + c + "\nmount d " + board_.root() + "/d\nimgmount f disk.img\n");
  const RunResult r = Run({"--drives-from", conf, "--replace"});
  EXPECT_EQ(r.exitCode, 1) << r.out;
  EXPECT_EQ(Lines(r.out), (std::vector<std::string>{
                              "C: -> " + c,
                              "D: " + links_ + "/d: is not a link; kept as it is",
                              conf + "(8): imgmount f disk.img: a disk image (imgmount); not linkable",
                              "1 of 3 drives linked in " + links_}));
  EXPECT_EQ(testsupport::ReadText(links_ + "/d:/KEEP.TXT"), "mine");
}

TEST_P(DrivesFrom, AFileWithoutDrivesOrNoFileFails) {
  const std::string empty = board_.root() + "/empty.conf";
  WriteFile(empty, "[autoexec]\necho hello\n");
  RunResult r = Run({"--drives-from", empty});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(Lines(r.out), (std::vector<std::string>{"No drive found in " + empty +
                                                     " (DOSBox: the mount lines of [autoexec]; dosemu2: lredir lines)"}));
  r = Run({"--drives-from", board_.root() + "/none.conf"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(Lines(r.out), (std::vector<std::string>{"Cannot read " + board_.root() +
                                                     "/none.conf: No such file or directory"}));
  EXPECT_FALSE(fs::exists(links_));
}

// KOLVA_DOSDEVICES, else $WINEPREFIX/dosdevices, else
// $XDG_CONFIG_HOME/kolva/dosdevices, else ~/.config/kolva/dosdevices.
TEST_P(DrivesFrom, TheLinksGoInTheDosdevicesDirectoryInUse) {
  const std::string root = board_.root(), c = root + "/c";
  const std::string conf = Config("mount c " + c + "\n");
  struct Case {
    std::map<std::string, std::string> set;
    std::string links;
  };
  const std::vector<Case> cases = {
      {{{"KOLVA_DOSDEVICES", root + "/own"}, {"WINEPREFIX", root + "/wine"}}, root + "/own"},
      {{{"WINEPREFIX", root + "/wine"}}, root + "/wine/dosdevices"},
      {{{"XDG_CONFIG_HOME", root + "/xdg"}}, root + "/xdg/kolva/dosdevices"},
      {{{"HOME", root + "/home"}}, root + "/home/.config/kolva/dosdevices"},
  };
  for (const Case& k : cases) {
    std::map<std::string, std::string> env = board_.env();
    env.erase("KOLVA_DOSDEVICES");
    for (const auto& [name, value] : k.set) env[name] = value;
    const RunResult r = RunBinary(GetParam(), {"--drives-from", conf}, env);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(LinkTarget(k.links + "/c:"), c) << k.links;
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, DrivesFrom, testing::Values("kfaconv", "kfasetup"),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// A Wine prefix's dosdevices folder, with its relative links (c: ->
// ../drive_c) and z: -> /, serves as it is.
TEST(WinePrefix, ItsDosdevicesFolderWorksAsItIs) {
  TempBoard board;
  board.StandardBoard();
  board.Write("D:\\MAILIN\\FILEIN\\VUDEDOR\\UTIL.DST", "MT=Utilities\r\n");
  const std::string prefix = board.root() + "/wine";
  fs::create_directories(prefix + "/dosdevices");
  fs::create_directory_symlink("../../c", prefix + "/dosdevices/c:");
  fs::create_directory_symlink("../../d", prefix + "/dosdevices/d:");
  fs::create_directory_symlink("/", prefix + "/dosdevices/z:");
  std::map<std::string, std::string> env = board.env();
  env.erase("KOLVA_DOSDEVICES");
  env["WINEPREFIX"] = prefix;
  RunResult r = RunBinary("kfaconv", {"/TO_NEW"}, env, "d\n");
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(board.Read("C:\\BBS\\KOLVA\\VUDEDOR.CTL"), "UTIL\r\n    MT=Utilities\r\nEND\r\n");

  // The same through KOLVA_DOSDEVICES; and a configuration of the same
  // drives finds them linked already.
  env.erase("WINEPREFIX");
  env["KOLVA_DOSDEVICES"] = prefix + "/dosdevices";
  r = RunBinary("kfaconv", {"/TO_OLD"}, env);
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(board.Read("D:\\MAILIN\\FILEIN\\VUDEDOR\\UTIL.DST"), "MT=Utilities\r\n");
  board.Write("C:\\DOSBOX.CNF", "[autoexec]\nmount c " + board.root() + "/c\nmount d " + board.root() + "/d\n");
  r = RunBinary("kfasetup", {"--drives-from", board.Host("C:\\DOSBOX.CNF")}, env);
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(Lines(r.out)[0], "C: -> " + board.root() + "/c (already linked)");
  EXPECT_EQ(LinkTarget(prefix + "/dosdevices/c:"), "../../c");
}

TEST(DrivesFromCommandLine, WithoutItsFileIsNotUnderstood) {
  TempBoard board;
  for (const char* program : {"kfaconv", "kfasetup"}) {
    const RunResult r = RunBinary(program, {"--drives-from"}, board.env());
    EXPECT_EQ(r.exitCode, 2) << program << ": " << r.out;
  }
}

}  // namespace
