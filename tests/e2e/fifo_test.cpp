// A FIFO (or anything else that is no regular file) at a name the programs
// read never holds them: each refuses it at once with run-time error 5
// naming the file (or, for KOLVA.INI and GT.CNF, with the start-up's own
// message about that file), and a conversion refuses it before it changes
// anything.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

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
const std::string kEchoList = "FA/UTIL  Utilities for DOS            Bob Brown         7:8/9  \r\n";

// A board whose first start is done, in the given layout, with the echo
// UTIL and its message file and the processor's log.
void PrepareBoard(TempBoard& b, int layout) {
  b.StandardBoard();
  b.Write("C:\\GT\\ECHOLIST.BBS", kEchoList);
  b.MakeDir(kDst);
  const RunResult r = RunBinary("kfaconv", {}, b.env(), "D\n");
  ASSERT_EQ(r.exitCode, 0) << r.out;
  b.Write(kIni, b.Read(kIni) +
                    "[KFASETUP]\r\nHELP=FALSE\r\nEDITOR=NOSUCHED\r\nECHOLIST=C:\\GT\\ECHOLIST.BBS\r\nLOCALECHOS=\r\n");
  const std::string& dir = layout == 1 ? kDst : kSuite;
  if (layout == 1)
    b.Write(kDst + "UTIL.DST", "MT=Utilities\r\n");
  else
    b.Write(kCtl, "UTIL\r\n    MT=Utilities\r\nEND\r\n");
  b.Write(dir + "UTIL.MSG", "util message\r\n");
  b.Write(dir + "VUDEDOR.LOG", "log\r\n");
}

// Every file of the board's drives and its bytes (a FIFO as "<fifo>").
std::map<std::string, std::string> Tree(const TempBoard& b) {
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(b.root()); it != fs::recursive_directory_iterator(); ++it) {
    const std::string rel = fs::relative(it->path(), b.root()).string();
    if (it->is_fifo()) {
      out[rel] = "<fifo>";
    } else if (it->is_regular_file()) {
      std::ifstream in(it->path(), std::ios::binary);
      out[rel] = std::string(std::istreambuf_iterator<char>(in), {});
    }
  }
  return out;
}

struct FifoCase {
  const char* name;
  int layout;
  std::string fifo;               // the DOS path made a FIFO
  std::vector<std::string> args;  // kfaconv's; empty: kfasetup
  std::string place;              // "Runtime error 5 at PLACE.", or the program's own message
  std::function<void(TempBoard&)> more = nullptr;
  int code = 5;
  bool changesNothing = true;
};

TEST(Fifos, AreRefusedAtOnceWithTheirNameAndNothingChanges) {
  const std::string kBackup = kSuite + "BACKUP\\BACKUP.LST";
  const std::vector<FifoCase> cases = {
      {"KOLVA.INI, kfaconv", 1, kIni, {"/CHECK"}, "Sorry!, I cannot open " + kIni, nullptr, 1},
      {"KOLVA.INI, kfasetup", 1, kIni, {}, "Sorry!, I cannot open " + kIni, nullptr, 1},
      // The first start writes KOLVA.INI before it reads GT.CNF.
      {"GT.CNF at the first start", 1, "C:\\GT\\GT.CNF", {"/CHECK"}, "Hey! I need to open GT.CNF and can't",
       [](TempBoard& b) { b.Remove(kIni); }, 1, false},
      {"a DST, /TO_NEW", 1, kDst + "GAME.DST", {"/TO_NEW"}, "open " + kDst + "GAME.DST"},
      {"a DST, kfasetup", 1, kDst + "GAME.DST", {}, "open " + kDst + "GAME.DST"},
      {"a .MSG, /TO_NEW", 1, kDst + "GAME.MSG", {"/TO_NEW"}, "open " + kDst + "GAME.MSG"},
      {"VUDEDOR.LOG, /TO_NEW", 1, kDst + "VUDEDOR.LOG", {"/TO_NEW"}, "open " + kDst + "VUDEDOR.LOG"},
      {"VUDEDOR.CTL, /TO_OLD", 2, kCtl, {"/TO_OLD"}, "open " + kCtl},
      // /CHECK reports it and goes on.
      {"VUDEDOR.CTL, /CHECK", 2, kCtl, {"/CHECK"}, kCtl + "(1): cannot be read (error 5)", nullptr, 1},
      {"a .MSG, /TO_OLD", 2, kSuite + "GAME.MSG", {"/TO_OLD"}, "open " + kSuite + "GAME.MSG"},
      {"VUDEDOR.LOG, /TO_OLD", 2, kSuite + "VUDEDOR.LOG", {"/TO_OLD"}, "open " + kSuite + "VUDEDOR.LOG"},
      {"KFACONV.JNL, /TO_NEW", 1, kSuite + "KFACONV.JNL", {"/TO_NEW"}, "open " + kSuite + "KFACONV.JNL"},
      {"KFACONV.JNL, /TO_OLD", 2, kSuite + "KFACONV.JNL", {"/TO_OLD"}, "open " + kSuite + "KFACONV.JNL"},
      {"ECHOLIST.BBS, kfasetup", 1, "C:\\GT\\ECHOLIST.BBS", {}, "open C:\\GT\\ECHOLIST.BBS"},
      {"BACKUP.LST, /UNDO", 1, kBackup, {"/UNDO"}, "open " + kBackup},
  };
  for (const FifoCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempBoard b;
    PrepareBoard(b, c.layout);
    if (HasFatalFailure()) return;
    if (c.more) c.more(b);
    b.MakeDir(c.fifo.substr(0, c.fifo.rfind('\\')));
    if (b.Exists(c.fifo)) b.Remove(c.fifo);
    ASSERT_EQ(mkfifo(b.Host(c.fifo).c_str(), 0644), 0) << c.fifo;
    const auto before = Tree(b);
    int code = -1;
    std::string text;
    if (c.args.empty()) {
      e2e::PtyOptions opt;
      opt.Env(b.env()).Timeout(10000);
      e2e::PtyTerminal t(testsupport::BinPath("kfasetup"), {}, opt);
      code = t.WaitForExit(10000).value_or(-1);
      for (std::string l : Lines(t.ScreenText())) {
        l.erase(l.find_last_not_of(' ') + 1);
        text += l + "\n";
      }
    } else {
      const RunResult r = RunBinary("kfaconv", c.args, b.env(), "D\n", 10);
      code = r.exitCode;
      text = r.out;
    }
    EXPECT_EQ(code, c.code) << text;
    const std::string want = c.code == 5 ? "Runtime error 5 at " + c.place + "." : c.place;
    EXPECT_NE(text.find(want), std::string::npos) << text;
    if (c.changesNothing) {
      EXPECT_EQ(Tree(b), before);
    }
  }
}

}  // namespace
