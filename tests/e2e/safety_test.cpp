// A sysop's files through the real binaries when the board is not as it
// should be: links planted under the names the programs create, names that
// differ only in letter case, a second program on a board in use, a mail
// drive setting that is no drive letter, and a full file system.
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "harness/pty_terminal.h"
#include "tests/support/board.h"

namespace fs = std::filesystem;

namespace {

using testsupport::Lines;
using testsupport::RunBinary;
using testsupport::RunResult;
using testsupport::TempBoard;
using testsupport::kCtl;
using testsupport::kDst;
using testsupport::kSuite;

const std::string kIni = kSuite + "KOLVA.INI";
const std::string kUtilBlock = "UTIL\r\n    MT=Utilities\r\nEND\r\n";

// The echo list's line of FA/UTIL (tag, description, sponsor, node columns).
const std::string kEchoList =
    "FA/UTIL  Utilities for DOS            Bob Brown         7:8/9  \r\n";

// A board whose first start is done: KOLVA.INI holds the GT Power section
// (mail drive D) and an editor that does not exist (E then only reports
// that it cannot start it).
void PrepareBoard(TempBoard& b) {
  b.StandardBoard();
  b.Write("C:\\GT\\ECHOLIST.BBS", kEchoList);
  b.MakeDir(kDst);
  const RunResult r = RunBinary("kfaconv", {}, b.env(), "D\n");
  ASSERT_EQ(r.exitCode, 0) << r.out;
  b.Write(kIni, b.Read(kIni) +
                    "[KFASETUP]\r\nHELP=FALSE\r\nEDITOR=NOSUCHED\r\nECHOLIST=C:\\GT\\ECHOLIST.BBS\r\nLOCALECHOS=\r\n");
}

RunResult Kfaconv(TempBoard& b, const std::vector<std::string>& args, std::string_view input = "") {
  return RunBinary("kfaconv", args, b.env(), input);
}

// Every file and link of the board's drives: its bytes, or where it points.
std::map<std::string, std::string> Tree(const TempBoard& b) {
  std::map<std::string, std::string> out;
  for (const char* drive : {"c", "d"}) {
    const fs::path root = fs::path(b.root()) / drive;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
      const std::string rel = fs::relative(it->path(), b.root()).string();
      if (it->is_symlink()) {
        out[rel] = "-> " + fs::read_symlink(it->path()).string();
      } else if (it->is_regular_file()) {
        std::ifstream in(it->path(), std::ios::binary);
        out[rel] = std::string(std::istreambuf_iterator<char>(in), {});
      } else {
        out[rel] = "<dir>";
      }
    }
  }
  return out;
}

std::string ReadHost(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// kfasetup in a pseudo-terminal, on its main screen.
std::unique_ptr<e2e::PtyTerminal> StartSetup(TempBoard& b) {
  e2e::PtyOptions opt;
  opt.Env(b.env()).Timeout(30000);
  auto t = std::make_unique<e2e::PtyTerminal>(testsupport::BinPath("kfasetup"), std::vector<std::string>{}, opt);
  EXPECT_TRUE(t->WaitUntil([&] { return t->RowText(24).find("ESC - Quit") != std::string::npos || !t->Running(); }))
      << t->Dump();
  EXPECT_TRUE(t->WaitForQuiet(150)) << "the screen settles";
  return t;
}

// Leaves kfasetup with Esc; its exit code.
int Quit(e2e::PtyTerminal& t) {
  for (int i = 0; i < 3 && t.Running(); ++i) {
    EXPECT_TRUE(t.WaitForQuiet(100, 2000)) << "the screen settles";
    t.SendKey(e2e::Key::Esc);
    t.WaitForExit(2000);
  }
  const std::optional<int> code = t.WaitForExit(10000);
  return code ? *code : -1;
}

// D on the first row (FA/UTIL), answered with y.
void DeleteUtil(e2e::PtyTerminal& t) {
  t.Send("D");
  EXPECT_TRUE(t.WaitForScreenText("Delete UTIL.DST? (y/n)")) << t.Dump();
  t.Send("y");
  EXPECT_TRUE(t.WaitForQuiet(200, 3000)) << "the screen settles";
}

// E on the first row (FA/UTIL, not carried yet), answered with y; the
// editor cannot be started, which is reported and acknowledged.
void CreateUtil(e2e::PtyTerminal& t) {
  t.Send("E");
  EXPECT_TRUE(t.WaitForScreenText("Create UTIL.DST? (y/n)")) << t.Dump();
  t.Send("y");
  EXPECT_TRUE(t.WaitForScreenText("Cannot run ")) << t.Dump();
  t.Send(" ");
  EXPECT_TRUE(t.WaitForQuiet(200, 3000)) << "the screen settles";
}

// ---------------------------------------------------------------- planted links

struct PlantCase {
  const char* name;
  std::string at;       // the DOS path of the planted link
  bool dangling;        // the link points at a file that does not exist
  std::function<void(TempBoard&)> given;
  // Runs the operation; returns its exit code and last console line.
  std::function<std::pair<int, std::string>(TempBoard&)> run;
  int exitCode;          // 0: the operation completes
  std::string lastLine;  // its last line (empty: not checked)
  std::function<void(const TempBoard&)> then = nullptr;
};

std::pair<int, std::string> Conv(TempBoard& b, const char* sw) {
  const RunResult r = Kfaconv(b, *sw ? std::vector<std::string>{sw} : std::vector<std::string>{});
  const auto lines = Lines(r.out);
  return {r.exitCode, lines.empty() ? std::string() : lines.back()};
}

std::pair<int, std::string> InSetup(TempBoard& b, const std::function<void(e2e::PtyTerminal&)>& keys) {
  auto t = StartSetup(b);
  keys(*t);
  return {Quit(*t), std::string()};
}

TEST(PlantedLinks, NoScratchOrNewFileWritesThroughALinkInItsPlace) {
  const std::vector<PlantCase> cases = {
      {"TEMP.INI, when the settings are written", kSuite + "TEMP.INI", false,
       [](TempBoard& b) {
         // The import writes KOLVA.INI again: its GT Power stamp changed.
         b.Touch("C:\\GT\\GT.CNF", 1600000000);
       },
       [](TempBoard& b) { return Conv(b, ""); }, 0, ""},
      {"KOLVA.INI, on the first start", kIni, true,
       [](TempBoard& b) { b.Remove(kIni); },
       [](TempBoard& b) {
         const RunResult r = Kfaconv(b, {}, "D\n");
         return std::make_pair(r.exitCode, Lines(r.out).back());
       },
       5, "Runtime error 5 at create " + kIni + "."},
      {"KOLVA.LCK, the board lock", kSuite + "KOLVA.LCK", false, [](TempBoard&) {},
       [](TempBoard& b) { return Conv(b, ""); }, 0, ""},
      {"TEMP.CTL, when /TO_NEW rewrites the control file", kSuite + "TEMP.CTL", false,
       [](TempBoard& b) {
         // A Ctrl-Z far from the end: the whole file is written anew.
         b.Write(kCtl, kUtilBlock + "\x1A" + std::string(300, 'x'));
         b.Write(kDst + "GAME.DST", "MT=Games\r\n");
       },
       [](TempBoard& b) { return Conv(b, "/TO_NEW"); }, 0, ".run completed.",
       [](const TempBoard& b) {
         EXPECT_EQ(b.Read(kCtl), kUtilBlock + "GAME\r\n    MT=Games\r\nEND\r\n\x1A" + std::string(300, 'x'));
       }},
      {"VUDEDOR.CTL, made by /TO_NEW", kCtl, true,
       [](TempBoard& b) { b.Write(kDst + "GAME.DST", "MT=Games\r\n"); },
       [](TempBoard& b) { return Conv(b, "/TO_NEW"); }, 255, "Sorry! I cannot open VUDEDOR.CTL",
       [](const TempBoard& b) { EXPECT_EQ(b.Read(kDst + "GAME.DST"), "MT=Games\r\n"); }},
      {"a message file /TO_NEW moves in", kSuite + "UTIL.MSG", false,
       [](TempBoard& b) {
         b.Write(kDst + "UTIL.DST", "MT=Utilities\r\n");
         b.Write(kDst + "UTIL.MSG", "message\n");  // copied: its line ends are mended
       },
       [](TempBoard& b) { return Conv(b, "/TO_NEW"); }, 0, ".run completed.",
       [](const TempBoard& b) { EXPECT_EQ(b.Read(kSuite + "UTIL.MSG"), "message\r\n"); }},
      {"the log /TO_NEW moves in", kSuite + "VUDEDOR.LOG", false,
       [](TempBoard& b) { b.Write(kDst + "VUDEDOR.LOG", "log\r\n"); },
       [](TempBoard& b) { return Conv(b, "/TO_NEW"); }, 0, ".run completed.",
       [](const TempBoard& b) { EXPECT_EQ(b.Read(kSuite + "VUDEDOR.LOG"), "log\r\n"); }},
      {"~KFACONV.TMP beside the message files", kSuite + "~KFACONV.TMP", false,
       [](TempBoard& b) {
         b.Write(kSuite + "UTIL.MSG", "old\r\n");
         b.Write(kDst + "UTIL.MSG", "new\n");
       },
       [](TempBoard& b) { return Conv(b, "/TO_NEW"); }, 0, ".run completed.",
       [](const TempBoard& b) { EXPECT_EQ(b.Read(kSuite + "UTIL.MSG"), "new\r\n"); }},
      {"~KFACONV.TMP beside the DST files", kDst + "~KFACONV.TMP", false,
       [](TempBoard& b) {
         b.Write(kCtl, kUtilBlock);
         b.Write(kDst + "UTIL.DST", "MT=old\r\n");
       },
       [](TempBoard& b) { return Conv(b, "/TO_OLD"); }, 0, ".run completed.",
       [](const TempBoard& b) { EXPECT_EQ(b.Read(kDst + "UTIL.DST"), "MT=Utilities\r\n"); }},
      {"a DST file /TO_OLD makes", kDst + "UTIL.DST", false, [](TempBoard& b) { b.Write(kCtl, kUtilBlock); },
       [](TempBoard& b) { return Conv(b, "/TO_OLD"); }, 0, ".run completed.",
       [](const TempBoard& b) { EXPECT_EQ(b.Read(kDst + "UTIL.DST"), "MT=Utilities\r\n"); }},
      {"TEMP.CTL, when D removes a block", kSuite + "TEMP.CTL", false,
       [](TempBoard& b) { b.Write(kCtl, kUtilBlock + "ZZZ\r\n    MT=Last\r\nEND\r\n"); },
       [](TempBoard& b) { return InSetup(b, DeleteUtil); }, 0, "",
       [](const TempBoard& b) { EXPECT_EQ(b.Read(kCtl), "ZZZ\r\n    MT=Last\r\nEND\r\n"); }},
      {"~KFANEW.TMP, when E makes a new DST file", kDst + "~KFANEW.TMP", false, [](TempBoard&) {},
       [](TempBoard& b) { return InSetup(b, CreateUtil); }, 0, "",
       [](const TempBoard& b) { EXPECT_EQ(b.Read(kDst + "UTIL.DST"), "MT=Utilities for DOS" + std::string(11, ' ') + "\r\n");
       }},
  };
  for (const PlantCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempBoard b;
    PrepareBoard(b);
    if (HasFatalFailure()) return;
    c.given(b);
    const std::string outside = b.root() + "/outside.txt";
    if (!c.dangling) {
      std::ofstream(outside, std::ios::binary) << "the sysop's other file\n";
    }
    ASSERT_EQ(symlink(outside.c_str(), b.Host(c.at).c_str()), 0);
    const auto [code, last] = c.run(b);
    EXPECT_EQ(code, c.exitCode) << last;
    if (!c.lastLine.empty()) {
      EXPECT_EQ(last, c.lastLine);
    }
    if (c.dangling) {
      EXPECT_FALSE(fs::exists(outside));
    } else {
      EXPECT_EQ(ReadHost(outside), "the sysop's other file\n");
    }
    // Where the run went on, the name holds a file of the program's own, or
    // (a scratch name) nothing at all.
    struct stat st {};
    if (code == 0 && lstat(b.Host(c.at).c_str(), &st) == 0) {
      EXPECT_TRUE(S_ISREG(st.st_mode)) << c.at;
    }
    if (c.then) c.then(b);
  }
}

// ---------------------------------------------------------------- case twins

struct TwinCase {
  const char* name;
  std::vector<std::string> args;  // kfaconv's; empty: kfasetup, with `keys`
  std::function<void(TempBoard&)> given;
  std::string place;                      // "Runtime error 80 at PLACE."
  std::vector<std::string> twins;         // the two host names the report gives
  std::function<void(e2e::PtyTerminal&)> keys = nullptr;
};

TEST(CaseTwins, EndEveryOperationBeforeItChangesAnythingAndAreNamed) {
  auto twin = [](std::string dosDir, std::string a, std::string b, std::string text = "MT=x\r\n") {
    return [=](TempBoard& board) {
      board.Write(dosDir + a, text + "(" + a + ")\r\n");
      board.Write(dosDir + b, text + "(" + b + ")\r\n");
    };
  };
  auto both = [](std::function<void(TempBoard&)> f, std::function<void(TempBoard&)> g) {
    return [=](TempBoard& b) {
      f(b);
      g(b);
    };
  };
  auto ctl = [](TempBoard& b) { b.Write(kCtl, kUtilBlock); };
  auto dst = [](TempBoard& b) { b.Write(kDst + "GAME.DST", "MT=Games\r\n"); };
  const std::vector<TwinCase> cases = {
      {"DST files, read by /TO_NEW", {"/TO_NEW"}, twin(kDst, "UTIL.DST", "util.dst"), "search " + kDst + "*.DST",
       {"/UTIL.DST", "/util.dst"}},
      {"message files /TO_NEW moves", {"/TO_NEW"}, both(dst, twin(kDst, "GAME.MSG", "Game.msg")),
       "search " + kDst + "*.MSG", {"/GAME.MSG", "/Game.msg"}},
      {"message files /TO_NEW would replace", {"/TO_NEW"}, both(dst, twin(kSuite, "GAME.MSG", "game.MSG")),
       "search " + kSuite + "*.MSG", {"/GAME.MSG", "/game.MSG"}},
      {"the log /TO_NEW moves", {"/TO_NEW"}, both(dst, twin(kDst, "VUDEDOR.LOG", "vudedor.log")),
       "search " + kDst + "VUDEDOR.LOG", {"/VUDEDOR.LOG", "/vudedor.log"}},
      {"the DST directory itself", {"/TO_NEW"},
       [](TempBoard& b) {
         b.Write("D:\\MAILIN\\FILEIN\\vudedor\\GAME.DST", "MT=Games\r\n");
         b.Write(kDst + "UTIL.DST", "MT=Utilities\r\n");
       },
       "search " + kDst + "*.DST", {"/FILEIN/VUDEDOR", "/FILEIN/vudedor"}},
      {"the control file /TO_OLD splits", {"/TO_OLD"}, twin(kSuite, "VUDEDOR.CTL", "Vudedor.Ctl", kUtilBlock),
       "search " + kCtl, {"/VUDEDOR.CTL", "/Vudedor.Ctl"}},
      {"DST files /TO_OLD would replace", {"/TO_OLD"}, both(ctl, twin(kDst, "UTIL.DST", "util.dst")),
       "search " + kDst + "*.DST", {"/UTIL.DST", "/util.dst"}},
      {"message files /TO_OLD moves", {"/TO_OLD"}, both(ctl, twin(kSuite, "UTIL.MSG", "util.msg")),
       "search " + kSuite + "*.MSG", {"/UTIL.MSG", "/util.msg"}},
      {"the log /TO_OLD moves", {"/TO_OLD"}, both(ctl, twin(kSuite, "VUDEDOR.LOG", "Vudedor.log")),
       "search " + kSuite + "VUDEDOR.LOG", {"/VUDEDOR.LOG", "/Vudedor.log"}},
      {"GT Power's files, at the start", {}, twin("C:\\GT\\", "SCHEDULE.BBS", "schedule.bbs"),
       "search C:\\GT\\SCHEDULE.BBS", {"/SCHEDULE.BBS", "/schedule.bbs"}},
      {"the echo's message files, under D", {},
       both([](TempBoard& b) { b.Write(kDst + "UTIL.DST", "MT=Utilities\r\n"); },
            twin(kDst, "UTIL.MSG", "util.msg")),
       "search " + kDst + "UTIL.MSG", {"/UTIL.MSG", "/util.msg"}, [](e2e::PtyTerminal& t) { t.Send("D"); }},
      {"the echo's batch files, under E", {}, twin(kDst, "UTIL.BAT", "Util.Bat"), "search " + kDst + "UTIL.BAT",
       {"/UTIL.BAT", "/Util.Bat"}, [](e2e::PtyTerminal& t) { t.Send("E"); }},
  };
  for (const TwinCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempBoard b;
    PrepareBoard(b);
    if (HasFatalFailure()) return;
    c.given(b);
    if (!c.keys && c.args.empty()) b.Touch("C:\\GT\\SCHEDULE.BBS", 1600000000);  // looked at again
    const auto before = Tree(b);
    int code = -1;
    std::vector<std::string> lines;
    if (c.keys) {
      auto t = StartSetup(b);
      c.keys(*t);
      code = t->WaitForExit(10000).value_or(-1);
      lines = Lines(t->ScreenText());
    } else {
      const RunResult r = Kfaconv(b, c.args);
      code = r.exitCode;
      lines = Lines(r.out);
    }
    EXPECT_EQ(code, 80);
    // The report, then the line that names both host files (wrapped at 80
    // columns on kfasetup's screen).
    const std::string report = "Runtime error 80 at " + c.place + ".";
    std::string after;
    bool seen = false;
    for (std::string l : lines) {
      l.erase(l.find_last_not_of(' ') + 1);
      if (seen) after += l;
      seen = seen || l == report;
    }
    EXPECT_TRUE(seen) << report;
    EXPECT_NE(after.find("differ only in letter case"), std::string::npos) << after;
    for (const std::string& name : c.twins) EXPECT_NE(after.find(name), std::string::npos) << name << " in " << after;
    EXPECT_EQ(Tree(b), before);
  }
}

// ---------------------------------------------------------------- the board lock

TEST(BoardLock, AProgramOnABoardInUseStopsAndAKilledOneLeavesNoLock) {
  TempBoard b;
  PrepareBoard(b);
  b.Write(kDst + "UTIL.DST", "MT=Utilities\r\n");
  auto first = StartSetup(b);
  ASSERT_TRUE(first->Running()) << first->Dump();
  const auto before = Tree(b);
  const std::string refused = "KFASETUP is already working on this board; try again when it has ended.";

  const RunResult conv = Kfaconv(b, {"/TO_NEW"});
  EXPECT_EQ(conv.exitCode, 1);
  EXPECT_EQ(Lines(conv.out), std::vector<std::string>{refused});
  const RunResult second = RunBinary("kfasetup", {}, b.env());
  EXPECT_EQ(second.exitCode, 1);
  EXPECT_EQ(Lines(second.out), std::vector<std::string>{refused});
  EXPECT_EQ(Tree(b), before);

  // The kernel drops the lock of a killed program: the next one runs.
  first->Signal(SIGKILL);
  first->WaitForExit(5000);
  const RunResult after = Kfaconv(b, {"/TO_NEW"});
  EXPECT_EQ(after.exitCode, 0) << after.out;
  EXPECT_EQ(b.Read(kCtl), "UTIL\r\n    MT=Utilities\r\nEND\r\n");
  auto again = StartSetup(b);
  EXPECT_EQ(Quit(*again), 0);
  EXPECT_FALSE(b.Exists(kSuite + "KOLVA.LCK"));  // a program that ends takes its lock file along
}

// ---------------------------------------------------------------- new names

TEST(NewNames, AreMadeInUpperCaseAndAReplacedFileKeepsItsSpelling) {
  TempBoard b;
  PrepareBoard(b);
  if (HasFatalFailure()) return;
  // The add dialogue's name as the sysop typed it.
  auto t = StartSetup(b);
  t->SendKey(e2e::Key::Down);
  EXPECT_TRUE(t->WaitForQuiet(100)) << "the screen settles";
  t->SendKey(e2e::Key::Enter);
  ASSERT_TRUE(t->WaitForScreenText("The name of the .DST file to create?")) << t->Dump();
  t->Send("myecho\r");
  ASSERT_TRUE(t->WaitForScreenText("Create myecho.DST? (y/n)")) << t->Dump();
  t->Send("y");
  ASSERT_TRUE(t->WaitForScreenText("Cannot run ")) << t->Dump();
  t->Send(" ");
  EXPECT_EQ(Quit(*t), 0);
  EXPECT_TRUE(fs::is_regular_file(b.Host(kDst + "MYECHO.DST")));
  EXPECT_FALSE(fs::exists(b.Host(kDst + "myecho.DST")));

  // /TO_OLD: a new DST file, and one that replaces a file of another spelling.
  b.Remove(kDst + "MYECHO.DST");
  b.Write(kDst + "game.dst", "MT=old\r\n");
  b.Write(kCtl, "util\r\n    MT=u\r\nEND\r\nGAME\r\n    MT=g\r\nEND\r\n");
  b.Write(kSuite + "news.msg", "news\r\n");
  const RunResult r = Kfaconv(b, {"/TO_OLD"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(b.Host(kDst))) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"NEWS.MSG", "UTIL.DST", "game.dst"}));
  EXPECT_EQ(b.Read(kDst + "game.dst"), "MT=g\r\n");
}

// ---------------------------------------------------------------- the mail drive

TEST(MailDriveSetting, IsUsedOnlyAsOneLetterWithoutTheBlanksAroundIt) {
  const struct {
    const char* value;
    bool used;
  } cases[] = {{"D", true}, {"D ", true}, {" d", true}, {"\tD\t", true},
               {"d:", false}, {"DD", false}, {"1", false}, {"D:\\", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("MAILDRIVE=") + c.value);
    TempBoard b;
    PrepareBoard(b);
    if (HasFatalFailure()) return;
    std::string ini = b.Read(kIni);
    ini.replace(ini.find("MAILDRIVE=D"), 11, std::string("MAILDRIVE=") + c.value);
    b.Write(kIni, ini);
    b.Write(kDst + "UTIL.DST", "MT=Utilities\r\n");
    const auto before = Tree(b);
    const RunResult r = Kfaconv(b, {"/TO_NEW"});
    if (c.used) {
      EXPECT_EQ(r.exitCode, 0) << r.out;
      EXPECT_EQ(b.Read(kCtl), "UTIL\r\n    MT=Utilities\r\nEND\r\n");
      EXPECT_FALSE(b.Exists(kDst + "UTIL.DST"));
    } else {
      EXPECT_EQ(r.exitCode, 1);
      EXPECT_EQ(Lines(r.out), std::vector<std::string>{"The MAILDRIVE setting in " + kIni +
                                                       " is not one drive letter; please correct it."});
      EXPECT_EQ(Tree(b), before);
      const RunResult s = RunBinary("kfasetup", {}, b.env());
      EXPECT_EQ(s.exitCode, 1);
      EXPECT_EQ(Tree(b), before);
    }
  }
}

// ---------------------------------------------------------------- a full file system

// A small tmpfs mounted over a directory of the board (its files copied
// in), which a test can fill to the last byte and free again.
class SmallFileSystem {
 public:
  explicit SmallFileSystem(const std::string& dir) : dir_(dir) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(dir)) files[e.path().filename()] = ReadHost(e.path());
    if (mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=256k") != 0) return;
    mounted_ = true;
    for (const auto& [name, bytes] : files) std::ofstream(dir + "/" + name, std::ios::binary) << bytes;
  }
  ~SmallFileSystem() {
    if (mounted_) umount2(dir_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  void Fill() {
    std::ofstream(filler_) << "";
    const int fd = ::open(filler_.c_str(), O_WRONLY | O_APPEND);
    const std::string block(4096, 'f');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    while (::write(fd, block.data(), 1) > 0) {
    }
    ::close(fd);
  }
  void Free() { fs::remove(filler_); }

 private:
  std::string dir_;
  std::string filler_ = dir_ + "/FILLER.BIN";
  bool mounted_ = false;
};

// A control file of some size (the rewrite needs room for a second copy).
std::string ManyBlocks() {
  std::string ctl = kUtilBlock;
  for (int i = 0; i < 300; ++i) ctl += "E" + std::to_string(i) + "\r\n    MT=Echo number " + std::to_string(i) + "\r\nEND\r\n";
  return ctl;
}

// E on FA/UTIL in the new layout: the editor cannot be started, and the
// settings are written back into the control file all the same.
int EditUtil(TempBoard& b, std::string* screen = nullptr) {
  auto t = StartSetup(b);
  t->Send("E");
  EXPECT_TRUE(t->WaitForScreenText("Cannot run ")) << t->Dump();
  t->Send(" ");
  EXPECT_TRUE(t->WaitForQuiet(200, 3000)) << "the screen settles";
  const int code = t->Running() ? Quit(*t) : t->WaitForExit(5000).value_or(-1);
  if (screen) *screen = t->ScreenText();
  return code;
}

TEST(FullFileSystem, LeavesNothingHalfWrittenAndARerunCompletes) {
  if (!testsupport::RunningAsRoot()) GTEST_SKIP() << "mounting a small tmpfs needs root";
  // The same board twice: one on a file system that fills up, one as it
  // should end.
  TempBoard b, clean;
  for (TempBoard* board : {&b, &clean}) {
    PrepareBoard(*board);
    if (HasFatalFailure()) return;
    board->Write(kCtl, ManyBlocks());
    // The next start writes KOLVA.INI again, with the same stamps on both.
    for (const char* gt : {"C:\\GT\\GT.CNF", "C:\\GT\\GTMDIR.BBS", "C:\\GT\\SCHEDULE.BBS"})
      board->Touch(gt, 1600000000);
  }
  SmallFileSystem small(b.Host(kSuite));
  if (!small.mounted()) GTEST_SKIP() << "tmpfs could not be mounted here";
  const std::string ini = b.Read(kIni), ctl = b.Read(kCtl);

  // WriteIni: the start-up's rewrite of KOLVA.INI fails; the file stays whole.
  small.Fill();
  const RunResult full = Kfaconv(b, {});
  EXPECT_EQ(full.exitCode, 101) << full.out;
  EXPECT_EQ(b.Read(kIni), ini);
  EXPECT_FALSE(b.Exists(kSuite + "TEMP.INI"));
  small.Free();
  const RunResult rerun = Kfaconv(b, {});
  EXPECT_EQ(rerun.exitCode, 0) << rerun.out;
  EXPECT_EQ(Kfaconv(clean, {}).exitCode, 0);
  EXPECT_EQ(b.Read(kIni), clean.Read(kIni));

  // E's write-back into the control file fails; the control file stays whole.
  small.Fill();
  std::string screen;
  EXPECT_EQ(EditUtil(b, &screen), 101);
  EXPECT_NE(screen.find("Runtime error 101 at"), std::string::npos) << screen;
  EXPECT_EQ(b.Read(kCtl), ctl);
  EXPECT_FALSE(b.Exists(kSuite + "TEMP.CTL"));
  small.Free();
  EXPECT_EQ(EditUtil(b), 0);
  EXPECT_EQ(EditUtil(clean), 0);
  EXPECT_EQ(b.Read(kCtl), clean.Read(kCtl));
  EXPECT_NE(b.Read(kCtl), ctl);  // the block was written back (at the end)
}

}  // namespace

// ---------------------------------------------------------------- another program at work

namespace {

// kfaconv started under strace, each fsync held back `delayMicros` so that
// the test can act while the run waits between writing and erasing; output
// to `outFile`. The child's pid, or -1 when strace is missing.
pid_t StartSlowedKfaconv(TempBoard& b, const std::string& sw, const std::string& outFile, int delayMicros) {
  if (access("/usr/bin/strace", X_OK) != 0) return -1;
  std::vector<std::string> args = {"/usr/bin/strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=fsync,syncfs",
                                   "-e", "inject=fsync,syncfs:delay_exit=" + std::to_string(delayMicros),
                                   testsupport::BinPath("kfaconv"), sw};
  std::vector<std::string> env;
  for (const auto& [k, v] : b.env()) env.push_back(k + "=" + v);
  // The leak check of a sanitizer build stops the traced program to look
  // at it, which a program under strace cannot be.
  env.push_back("ASAN_OPTIONS=detect_leaks=0");
  const pid_t pid = fork();
  if (pid == 0) {
    const int fd = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int in = open("/dev/null", O_RDONLY);
    dup2(in, 0);
    dup2(fd, 1);
    dup2(fd, 2);
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  return pid;
}

int WaitExit(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Waits (bounded) until `ready` holds.
bool WaitFor(const std::function<bool()>& ready, int millis = 20000) {
  for (int waited = 0; waited < millis; waited += 2) {
    if (ready()) return true;
    usleep(2000);
  }
  return false;
}

}  // namespace

// A file that another program rewrites while a conversion has read it and
// not yet erased it is never erased: it stays with its new bytes, its old
// block is taken out of the control file again, the run ends naming it
// with run-time error 32 (in use), and the rerun converts it.
TEST(AnotherProgram, AFileRewrittenDuringAConversionIsNeverErased) {
  TempBoard b;
  PrepareBoard(b);
  for (char t : std::string("ABCDE")) b.Write(kDst + t + ".DST", std::string("MT=") + char(t + 32) + "\r\n");
  const std::string out = b.root() + "/kfaconv.out";
  const pid_t pid = StartSlowedKfaconv(b, "/TO_NEW", out, 600000);
  if (pid < 0) GTEST_SKIP() << "strace is not installed";
  // The blocks are written, and the run waits for them to reach the disk.
  const bool written = WaitFor([&] { return b.Read(kCtl).find("E\r\n    MT=e\r\nEND\r\n") != std::string::npos; });
  // An editor rewrites C.DST in place.
  {
    std::ofstream f(b.Host(kDst + "C.DST"), std::ios::binary | std::ios::trunc);
    f << "MT=changed by an editor\r\n";
  }
  const int code = WaitExit(pid);
  ASSERT_TRUE(written) << ReadHost(out);
  if (ReadHost(out).find("PTRACE") != std::string::npos || code == 1) GTEST_SKIP() << "strace cannot trace here";
  EXPECT_EQ(code, 32) << ReadHost(out);
  const std::vector<std::string> lines = Lines(ReadHost(out));
  ASSERT_GE(lines.size(), 2u) << ReadHost(out);
  EXPECT_EQ(lines[lines.size() - 2], "Runtime error 32 at erase " + kDst + "C.DST.");
  EXPECT_EQ(lines.back(), "Another program changed " + kDst +
                              "C.DST while the conversion worked on it, so nothing of it was converted and what was "
                              "changed is kept: run the conversion again.");
  EXPECT_EQ(b.Read(kDst + "C.DST"), "MT=changed by an editor\r\n");
  EXPECT_EQ(b.Read(kCtl), "A\r\n    MT=a\r\nEND\r\nB\r\n    MT=b\r\nEND\r\nD\r\n    MT=d\r\nEND\r\nE\r\n    MT=e\r\nEND\r\n");
  EXPECT_FALSE(b.Exists(kSuite + "KFACONV.JNL"));
  for (char t : std::string("ABDE")) EXPECT_FALSE(b.Exists(kDst + t + ".DST")) << t;

  const RunResult again = Kfaconv(b, {"/TO_NEW"});
  EXPECT_EQ(again.exitCode, 0) << again.out;
  EXPECT_EQ(b.Read(kCtl), "A\r\n    MT=a\r\nEND\r\nB\r\n    MT=b\r\nEND\r\nD\r\n    MT=d\r\nEND\r\nE\r\n    MT=e\r\nEND\r\n"
                          "C\r\n    MT=changed by an editor\r\nEND\r\n");
}

// The same for a message file copied (its lines needed mending) and then
// replaced before its erase, and for the control file that /TO_OLD split.
TEST(AnotherProgram, AMessageFileOrControlFileChangedDuringAConversionIsKept) {
  for (const std::string sw : {"/TO_NEW", "/TO_OLD"}) {
    TempBoard b;
    PrepareBoard(b);
    const std::string from = sw == "/TO_NEW" ? kDst : kSuite;
    if (sw == "/TO_OLD") b.Write(kCtl, "AAA\r\n    MT=a\r\nEND\r\n");
    b.Write(from + "AAA.MSG", "lone line ends\nare mended\n");  // copied, not renamed
    const std::string out = b.root() + "/kfaconv.out";
    const pid_t pid = StartSlowedKfaconv(b, sw, out, 600000);
    if (pid < 0) GTEST_SKIP() << "strace is not installed";
    const std::string to = sw == "/TO_NEW" ? kSuite : kDst;
    const bool copied = WaitFor([&] { return b.Exists(to + "AAA.MSG"); });
    // A new file replaces the message file; /TO_OLD's control file gets an
    // echo appended.
    b.Write(from + "NEW.TMP", "a new message\r\n");
    fs::rename(b.Host(from + "NEW.TMP"), b.Host(from + "AAA.MSG"));
    if (sw == "/TO_OLD") b.Write(kCtl, "AAA\r\n    MT=a\r\nEND\r\nBBB\r\n    MT=b\r\nEND\r\n");
    const int code = WaitExit(pid);
    ASSERT_TRUE(copied) << sw << ReadHost(out);
    if (code == 1) GTEST_SKIP() << "strace cannot trace here";
    EXPECT_EQ(code, 32) << sw << ReadHost(out);
    EXPECT_NE(ReadHost(out).find("Runtime error 32 at erase " + from + "AAA.MSG."), std::string::npos) << ReadHost(out);
    EXPECT_EQ(b.Read(from + "AAA.MSG"), "a new message\r\n") << sw;
    if (sw == "/TO_OLD") {
      EXPECT_EQ(b.Read(kCtl), "AAA\r\n    MT=a\r\nEND\r\nBBB\r\n    MT=b\r\nEND\r\n");
      EXPECT_NE(ReadHost(out).find(kCtl), std::string::npos) << ReadHost(out);
    }
    const RunResult again = Kfaconv(b, {sw});
    EXPECT_EQ(again.exitCode, 0) << sw << again.out;
    EXPECT_EQ(b.Read(to + "AAA.MSG"), "a new message\r\n") << sw;
    if (sw == "/TO_OLD") {
      EXPECT_EQ(b.Read(kDst + "BBB.DST"), "MT=b\r\n");
    }
  }
}

// /TO_NEW never grows a file outside the board through the control file's
// name: a symbolic link or a second hard link there is replaced by a file
// of the board's own, and the file it led to stays as it was.
TEST(ControlFileLinks, ToNewReplacesALinkInsteadOfWritingThroughIt) {
  for (const bool symbolic : {true, false}) {
    TempBoard b;
    PrepareBoard(b);
    const std::string outside = b.root() + "/outside.ctl";
    { std::ofstream(outside, std::ios::binary) << "OLD\r\n    MT=old\r\nEND\r\n"; }
    fs::remove(b.Host(kCtl));
    if (symbolic)
      fs::create_symlink(outside, b.Host(kCtl));
    else
      fs::create_hard_link(outside, b.Host(kCtl));
    b.Write(kDst + "UTIL.DST", "MT=Utilities\r\n");
    const RunResult r = Kfaconv(b, {"/TO_NEW"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(ReadHost(outside), "OLD\r\n    MT=old\r\nEND\r\n") << symbolic;
    EXPECT_FALSE(fs::is_symlink(b.Host(kCtl)));
    EXPECT_EQ(fs::hard_link_count(b.Host(kCtl)), 1u);
    EXPECT_EQ(b.Read(kCtl), "OLD\r\n    MT=old\r\nEND\r\nUTIL\r\n    MT=Utilities\r\nEND\r\n");
    EXPECT_FALSE(b.Exists(kDst + "UTIL.DST"));
  }
}

// ---------------------------------------------------------------- a board that cannot be written

// A board on a read-only mount (KOLVA.LCK cannot be made there) still
// answers the commands that only read; a conversion ends with the error
// its first change meets, and nothing changes.
TEST(ReadOnlyBoard, AnswersTheCommandsThatOnlyRead) {
  if (!testsupport::RunningAsRoot()) GTEST_SKIP() << "a read-only bind mount needs root";
  TempBoard b;
  PrepareBoard(b);
  b.Write(kCtl, kUtilBlock);
  b.Write(kSuite + "UTIL.MSG", "utilities\r\n");
  const RunResult first = Kfaconv(b, {"/CHECK"});  // KOLVA.INI is current before the mount
  ASSERT_EQ(first.exitCode, 0) << first.out;
  const std::string root = b.root();
  if (mount(root.c_str(), root.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0) GTEST_SKIP() << "no bind mount";
  if (mount(nullptr, root.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
    umount2(root.c_str(), MNT_DETACH);
    GTEST_SKIP() << "no read-only remount";
  }
  const auto before = Tree(b);
  const RunResult check = Kfaconv(b, {"/CHECK"});
  const RunResult list = Kfaconv(b, {"/LIST"});
  const RunResult convert = Kfaconv(b, {"/TO_OLD"});
  const auto after = Tree(b);
  umount2(root.c_str(), MNT_DETACH);
  EXPECT_EQ(check.exitCode, 0) << check.out;
  EXPECT_EQ(list.exitCode, 0) << list.out;
  EXPECT_NE(list.out.find("UTIL"), std::string::npos) << list.out;
  EXPECT_NE(convert.exitCode, 0) << convert.out;
  EXPECT_EQ(after, before);
}

// A suite directory without a free inode: /TO_NEW says the disk is full
// (run-time error 101 at the control file's create) instead of that it
// cannot open the control file.
TEST(FullFileSystem, NoInodeLeftIsADiskFull) {
  if (!testsupport::RunningAsRoot()) GTEST_SKIP() << "mounting a small tmpfs needs root";
  TempBoard b;
  PrepareBoard(b);
  b.Remove(kCtl);
  b.Write(kDst + "UTIL.DST", "MT=Utilities\r\n");
  const std::string dir = b.Host(kSuite);
  std::map<std::string, std::string> files;
  for (const auto& e : fs::directory_iterator(dir)) files[e.path().filename()] = ReadHost(e.path());
  if (mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=1m,nr_inodes=16") != 0) GTEST_SKIP() << "no tmpfs here";
  for (const auto& [name, bytes] : files) std::ofstream(dir + "/" + name, std::ios::binary) << bytes;
  std::ofstream(dir + "/KOLVA.LCK") << "";  // left by a program that was killed
  for (int i = 0; std::ofstream(dir + "/F" + std::to_string(i)).good() && i < 100; ++i) {
  }
  const RunResult r = Kfaconv(b, {"/TO_NEW"});
  umount2(dir.c_str(), MNT_DETACH);
  EXPECT_EQ(r.exitCode, 101) << r.out;
  EXPECT_NE(r.out.find("Runtime error 101 at create " + kCtl + "."), std::string::npos) << r.out;
  EXPECT_EQ(b.Read(kDst + "UTIL.DST"), "MT=Utilities\r\n");
}
