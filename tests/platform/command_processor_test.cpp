// The command processor: program look-up in a PATH of the test's own (letter
// case, DOS extensions, order, access), DOS paths turned into host paths,
// words passed literally (no shell), the COMSPEC wrapper, and the status.
//
// The programs run are small shell scripts that write their arguments, one
// per line, to the file named by PROBE_OUT ("$@" is quoted: the scripts
// themselves interpret nothing of what they are given).
#include "platform/command/command_processor.h"

#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cctype>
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

// Writes each of $0 "$@" on a line of its own, then this shell's ignored
// signal mask (the line "SigIgn: ..." of /proc/<pid>/status). Only shell
// built-ins: the test's PATH holds nothing but its own programs.
constexpr const char* kProbeScript =
    "#!/bin/sh\n"
    "for a in \"$0\" \"$@\"; do printf '%s\\n' \"$a\"; done > \"$PROBE_OUT\"\n"
    "while read k v; do [ \"$k\" = SigIgn: ] && echo \"SigIgn: $v\"; done"
    " < /proc/$$/status >> \"$PROBE_OUT\"\n"
    "exit 3\n";

void WriteText(const std::string& path, const std::string& text, fs::perms perms) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  fs::permissions(path, perms);
}

constexpr fs::perms kExec = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec;
constexpr fs::perms kNoExec = fs::perms::owner_read | fs::perms::owner_write;

class CommandProcessorTest : public ::testing::Test {
 protected:
  CommandProcessorTest()
      : bin1(board.root() + "/bin1"),
        bin2(board.root() + "/bin2"),
        out(board.root() + "/probe.out"),
        path("PATH", bin1 + ":" + bin2),
        probeOut("PROBE_OUT", out),
        noComspec("COMSPEC", "") {
    fs::create_directories(bin1);
    fs::create_directories(bin2);
  }

  void Probe(const std::string& hostPath) { WriteText(hostPath, kProbeScript, kExec); }

  // The probe's arguments ($0 first), without the signal line.
  std::vector<std::string> Argv() const {
    std::vector<std::string> lines;
    std::istringstream s(ReadText(out));
    for (std::string line; std::getline(s, line);)
      if (line.rfind("SigIgn:", 0) != 0) lines.push_back(line);
    return lines;
  }
  // The probe's mask of ignored signals.
  unsigned long long SigIgn() const {
    std::string text = ReadText(out);
    std::size_t at = text.find("SigIgn:");
    return at == std::string::npos ? ~0ULL : std::stoull(text.substr(at + 7), nullptr, 16);
  }

  testsupport::TempBoard board;
  std::string bin1, bin2, out;
  ScopedEnv path, probeOut, noComspec;
};

std::string Canonical(const std::string& p) { return fs::weakly_canonical(p).string(); }

TEST_F(CommandProcessorTest, ProgramFoundWithoutRegardToCaseOrExtension) {
  struct Case {
    const char* onDisk;
    const char* word;
  } cases[] = {
      {"q", "Q.EXE"}, {"Q", "q.exe"}, {"q.exe", "Q.EXE"}, {"Q.EXE", "Q.EXE"},
      {"edit", "EDIT"}, {"edit", "Edit.Com"}, {"vi", "VI.BAT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.word) + " -> " + c.onDisk);
    fs::remove_all(bin2);
    fs::create_directories(bin2);
    fs::remove(out);
    Probe(bin2 + "/" + c.onDisk);
    EXPECT_EQ(RunCommandProcessor(std::string("/C ") + c.word + " one"), 0);
    EXPECT_EQ(Argv(), (std::vector<std::string>{bin2 + "/" + c.onDisk, "one"}));
  }
}

TEST_F(CommandProcessorTest, SearchOrderAndAccess) {
  // The first directory of PATH wins; the exact spelling beats another case;
  // a match that cannot be run gives way to a later one.
  Probe(bin1 + "/q");
  Probe(bin2 + "/q");
  EXPECT_EQ(RunCommandProcessor("/C Q.EXE"), 0);
  EXPECT_EQ(Argv().at(0), bin1 + "/q");

  Probe(bin1 + "/Q");
  EXPECT_EQ(RunCommandProcessor("/C Q"), 0);
  EXPECT_EQ(Argv().at(0), bin1 + "/Q");

  fs::remove(bin1 + "/Q");
  fs::permissions(bin1 + "/q", kNoExec);
  EXPECT_EQ(RunCommandProcessor("/C Q"), 0);
  EXPECT_EQ(Argv().at(0), bin2 + "/q");

  fs::permissions(bin2 + "/q", kNoExec);
  EXPECT_EQ(RunCommandProcessor("/C Q"), 5);
  EXPECT_EQ(RunCommandProcessor("/C NOSUCH.EXE x"), 2);
}

TEST_F(CommandProcessorTest, EmptyPathEntryIsNotTheCurrentDirectory) {
  const fs::path cwd = fs::current_path();
  fs::current_path(board.root());
  Probe(board.root() + "/q");
  ScopedEnv onlyCwd("PATH", ":" + bin2 + ":");
  EXPECT_EQ(RunCommandProcessor("/C Q"), 2);
  fs::current_path(cwd);
}

TEST_F(CommandProcessorTest, ProgramGivenByPath) {
  Probe(board.Host("C:\\EDIT\\q"));
  EXPECT_EQ(RunCommandProcessor("/C C:\\EDIT\\Q.EXE a"), 0);
  EXPECT_EQ(Canonical(Argv().at(0)), Canonical(board.Host("C:\\EDIT\\q")));
  EXPECT_EQ(RunCommandProcessor("/C c:\\edit\\q"), 0);
  Probe(bin2 + "/hostq");
  EXPECT_EQ(RunCommandProcessor("/C " + bin2 + "/hostq"), 0);
  EXPECT_EQ(Argv().at(0), bin2 + "/hostq");
  EXPECT_EQ(RunCommandProcessor("/C C:\\EDIT\\NONE.EXE"), 2);
  EXPECT_EQ(RunCommandProcessor("/C C:\\NODIR\\Q.EXE"), 3);
  EXPECT_EQ(RunCommandProcessor("/C Q:\\Q.EXE"), 15);
}

// Settings come back upper-cased: a host path is found whatever its letter
// case, directory by directory, with or without a DOS extension.
TEST_F(CommandProcessorTest, HostPathFoundWhateverItsLetterCase) {
  Probe(bin2 + "/nano");
  std::string upper = bin2 + "/NANO";
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const std::string& word : {upper, upper + ".EXE", bin2 + "/Nano"}) {
    SCOPED_TRACE(word);
    fs::remove(out);
    EXPECT_EQ(RunCommandProcessor("/C " + word + " a"), 0);
    EXPECT_EQ(Argv(), (std::vector<std::string>{bin2 + "/nano", "a"}));
  }
  EXPECT_EQ(RunCommandProcessor("/C " + upper + "X"), 2);
}

TEST_F(CommandProcessorTest, DosPathsBecomeHostPaths) {
  Probe(bin1 + "/q");
  board.Write("C:\\BBS\\KOLVA\\UTILS.MSG", "x");
  EXPECT_EQ(RunCommandProcessor("/C Q.EXE c:\\bbs\\kolva\\utils.msg C:\\BBS\\KOLVA\\NEW.BAT "
                                "\\BBS\\KOLVA D:\\ plain -x /opt C:\\NODIR\\X.DST"),
            0);
  std::vector<std::string> argv = Argv();
  ASSERT_EQ(argv.size(), 9u);
  EXPECT_EQ(Canonical(argv[1]), Canonical(board.Host("C:\\BBS\\KOLVA\\UTILS.MSG")));
  // A file that does not exist yet: the host path it would have, as spelled.
  EXPECT_EQ(Canonical(argv[2]), Canonical(board.Host("C:\\BBS\\KOLVA\\NEW.BAT")));
  EXPECT_EQ(Canonical(argv[3]), Canonical(board.Host("C:\\BBS\\KOLVA")));
  EXPECT_EQ(Canonical(argv[4]), Canonical(board.Host("D:\\")));
  EXPECT_EQ(argv[5], "plain");
  EXPECT_EQ(argv[6], "-x");
  EXPECT_EQ(argv[7], "/opt");
  // No host path leads there: passed as written.
  EXPECT_EQ(argv[8], "C:\\NODIR\\X.DST");
}

TEST_F(CommandProcessorTest, NothingIsInterpretedByAShell) {
  Probe(bin1 + "/q");
  const std::string marker = board.root() + "/marker";
  const std::vector<std::string> words = {
      "a;b", "c|d", "$HOME", "`id`", "$(id)", ">" + marker, "<" + marker, "*", "'x'",
      "\"y\"", "&&", "#z", "~", "x\\y", "%PATH%",
  };
  std::string command = "Q";
  for (const std::string& w : words) command += " " + w;
  EXPECT_EQ(RunCommandProcessor("/C " + command), 0);
  std::vector<std::string> expected{bin1 + "/q"};
  expected.insert(expected.end(), words.begin(), words.end());
  EXPECT_EQ(Argv(), expected);
  EXPECT_FALSE(fs::exists(marker));
}

TEST_F(CommandProcessorTest, WordsSplitAtSpacesOnly) {
  Probe(bin1 + "/q");
  EXPECT_EQ(RunCommandProcessor("/C   Q   a    b\tc  "), 0);
  EXPECT_EQ(Argv(), (std::vector<std::string>{bin1 + "/q", "a", "b\tc"}));
}

TEST_F(CommandProcessorTest, StatusIsZeroWhateverTheChildReturns) {
  Probe(bin1 + "/q");  // exits with 3
  EXPECT_EQ(RunCommandProcessor("/C Q"), 0);
}

TEST_F(CommandProcessorTest, FileThatIsNoProgramIsNeverGivenToAShell) {
  const std::string marker = board.root() + "/marker";
  WriteText(bin1 + "/q", "touch " + marker + "\n", kExec);  // no "#!" line
  EXPECT_EQ(RunCommandProcessor("/C Q"), 11);
  EXPECT_FALSE(fs::exists(marker));
}

TEST_F(CommandProcessorTest, ChildGetsDefaultSignalHandlers) {
  Probe(bin1 + "/q");
  struct sigaction ignore {}, oldInt {}, oldQuit {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGINT, &ignore, &oldInt);
  sigaction(SIGQUIT, &ignore, &oldQuit);
  EXPECT_EQ(RunCommandProcessor("/C Q"), 0);
  sigaction(SIGINT, &oldInt, nullptr);
  sigaction(SIGQUIT, &oldQuit, nullptr);
  const unsigned long long mask = SigIgn();
  EXPECT_EQ(mask & (1ULL << (SIGINT - 1)), 0u);
  EXPECT_EQ(mask & (1ULL << (SIGQUIT - 1)), 0u);
}

TEST_F(CommandProcessorTest, ComspecWrapperGetsSlashCAndTheCommand) {
  Probe(bin1 + "/q");
  const std::string wrapper = board.Host("C:\\DOS\\WRAPPER");
  Probe(wrapper);
  const std::string command = "Q.EXE C:\\BBS\\KOLVA\\A.KFA  x;y";
  {
    // A DOS path of a host program.
    ScopedEnv comspec("COMSPEC", "c:\\dos\\wrapper");
    EXPECT_EQ(RunCommandProcessor("/C " + command), 0);
    std::vector<std::string> argv = Argv();
    ASSERT_EQ(argv.size(), 3u);
    EXPECT_EQ(Canonical(argv[0]), Canonical(wrapper));
    EXPECT_EQ(argv[1], "/C");
    EXPECT_EQ(argv[2], command);
  }
  {
    // A host path.
    ScopedEnv comspec("COMSPEC", wrapper);
    EXPECT_EQ(RunCommandProcessor("/C " + command), 0);
    EXPECT_EQ(Argv(), (std::vector<std::string>{wrapper, "/C", command}));
  }
  {
    // What a DOS habit leaves behind: a COMSPEC that names no host program
    // (missing, or a file that cannot be run) is passed over.
    board.Write("C:\\COMMAND.COM", "MZ");
    for (const char* value : {"C:\\NOSUCH\\COMMAND.COM", "C:\\COMMAND.COM"}) {
      SCOPED_TRACE(value);
      ScopedEnv comspec("COMSPEC", value);
      EXPECT_EQ(RunCommandProcessor("/C Q.EXE z"), 0);
      EXPECT_EQ(Argv(), (std::vector<std::string>{bin1 + "/q", "z"}));
    }
  }
}

}  // namespace
