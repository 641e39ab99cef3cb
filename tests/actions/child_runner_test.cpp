// The child program runner: Ctrl-C and Ctrl-\ do not reach the program while
// the child runs (the child itself has the default actions), the program's
// own handlers are back afterwards, the status codes, a command far longer
// than DOS's command tail passed whole, and nothing written for the swap.
#include "actions/child_runner.h"

#include <signal.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/board.h"

namespace fs = std::filesystem;
using testsupport::ReadText;
using testsupport::ScopedEnv;

namespace {

// Records $0 "$@" and its ignored-signal mask, then sends Ctrl-C and Ctrl-\ (SIGQUIT)
// to its parent, the program under test. Shell built-ins only.
constexpr const char* kProbeScript =
    "#!/bin/sh\n"
    "for a in \"$0\" \"$@\"; do printf '%s\\n' \"$a\"; done > \"$PROBE_OUT\"\n"
    "while read k v; do [ \"$k\" = SigIgn: ] && echo \"SigIgn: $v\"; done"
    " < /proc/$$/status >> \"$PROBE_OUT\"\n"
    "kill -INT $PPID\n"
    "kill -QUIT $PPID\n"
    "exit 7\n";

volatile sig_atomic_t interrupts = 0;
void CountInterrupt(int) { interrupts = interrupts + 1; }

class ChildRunnerTest : public ::testing::Test {
 protected:
  ChildRunnerTest()
      : bin(board.root() + "/bin"),
        out(board.root() + "/probe.out"),
        path("PATH", bin),
        probeOut("PROBE_OUT", out),
        noComspec("COMSPEC", "") {
    fs::create_directories(bin);
    std::ofstream(bin + "/probe") << kProbeScript;
    fs::permissions(bin + "/probe", fs::perms::owner_all);
    board.MakeDir("C:\\TEMP");
  }

  std::vector<std::string> ProbeLines() const {
    std::vector<std::string> lines;
    std::istringstream s(ReadText(out));
    for (std::string line; std::getline(s, line);) lines.push_back(line);
    return lines;
  }

  testsupport::TempBoard board;
  std::string bin, out;
  ScopedEnv path, probeOut, noComspec;
};

TEST_F(ChildRunnerTest, InterruptsReachTheChildNotTheProgram) {
  struct sigaction count {}, before {}, beforeQuit {};
  count.sa_handler = CountInterrupt;
  sigemptyset(&count.sa_mask);
  sigaction(SIGINT, &count, &before);
  sigaction(SIGQUIT, &count, &beforeQuit);
  interrupts = 0;

  InitChildRunner();
  EXPECT_EQ(RunWithSwap("PROBE.EXE one", "C:\\TEMP\\~TMP1234.KFA"), kSwapStarted);
  EXPECT_EQ(interrupts, 0) << "the child's Ctrl-C and Ctrl-\\ reached the program";

  // The child had the default actions.
  std::vector<std::string> lines = ProbeLines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], "one");
  const unsigned long long ignored = std::stoull(lines[2].substr(7), nullptr, 16);
  EXPECT_EQ(ignored & (1ULL << (SIGINT - 1)), 0u);
  EXPECT_EQ(ignored & (1ULL << (SIGQUIT - 1)), 0u);

  // The program's own handlers are back, and work.
  struct sigaction now {};
  sigaction(SIGINT, nullptr, &now);
  EXPECT_EQ(now.sa_handler, &CountInterrupt);
  sigaction(SIGQUIT, nullptr, &now);
  EXPECT_EQ(now.sa_handler, &CountInterrupt);
  raise(SIGINT);
  EXPECT_EQ(interrupts, 1);

  sigaction(SIGINT, &before, nullptr);
  sigaction(SIGQUIT, &beforeQuit, nullptr);

  // Nothing was swapped out, so no swap file was made.
  EXPECT_FALSE(board.Exists("C:\\TEMP\\~TMP1234.KFA"));
}

TEST_F(ChildRunnerTest, StatusCodes) {
  std::ofstream(bin + "/plain") << "#!/bin/sh\n";
  fs::permissions(bin + "/plain", fs::perms::owner_read | fs::perms::owner_write);
  struct Case {
    const char* command;
    int status;
  } cases[] = {
      {"PROBE", 0},          // started and ended (its exit code 7 is not collected)
      {"NOSUCH.EXE x y", 2},  // program not found
      {"PLAIN.EXE", 5},       // found but not executable
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(RunWithSwap(c.command, ""), c.status);
  }
}

TEST_F(ChildRunnerTest, LongCommandIsPassedWhole) {
  // Three files deep in the tree: the command is far beyond the 126
  // characters of a DOS command tail.
  std::string dir = "C:";
  for (int i = 0; i < 14; ++i) dir += "\\DIRECTRY";
  board.MakeDir(dir);
  const std::string files[] = {dir + "\\~TMP0001.KFA", dir + "\\UTILS.MSG", dir + "\\UTILS.BAT"};
  const std::string command = "PROBE " + files[0] + " " + files[1] + " " + files[2];
  ASSERT_GT(command.size(), 400u);
  EXPECT_EQ(RunWithSwap(command, "C:\\TEMP\\~TMP0002.KFA"), 0);
  std::vector<std::string> lines = ProbeLines();
  ASSERT_EQ(lines.size(), 5u);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(fs::weakly_canonical(lines[i + 1]), fs::weakly_canonical(board.Host(files[i])));
}

TEST_F(ChildRunnerTest, SwapMessagesWriteNothing) {
  SetSwapMessages(true);
  testing::internal::CaptureStderr();
  EXPECT_EQ(RunWithSwap("PROBE", "C:\\TEMP\\~TMP0003.KFA"), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  SetSwapMessages(false);
}

}  // namespace
