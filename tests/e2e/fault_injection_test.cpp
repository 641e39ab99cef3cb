// Failure walks through kfaconv: every counted file operation of a whole run
// is made to fail in turn (no space, I/O error, access denied). Each time the
// run must end through a clear report with the right exit code, leave no
// scratch file, and lose nothing: after the failure every setting is still on
// disk, and a clean rerun completes the job.
//
// Needs a build with KOLVA_FAULT_INJECTION (the sanitizer build of the test
// command); elsewhere the tests skip.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <tuple>

#include "converter/conversion_io.h"
#include "converter/journal.h"
#include "tests/support/board.h"
#include "tests/support/faults.h"
#include "tests/support/text.h"

using testsupport::Lines;
using testsupport::RunBinary;
using testsupport::RunResult;
using testsupport::TempBoard;
using testsupport::kErrnos;
using testsupport::kFaultBuild;

namespace {

// Runs kfaconv with the N-th file operation failing (0: none); returns the
// result and the number of counted operations the run made.
RunResult RunWithFault(TempBoard& b, const std::vector<std::string>& args, const std::string& input, long n,
                       int err, long* calls = nullptr) {
  auto env = b.env();
  env["KOLVA_FAULT_AT"] = std::to_string(n);
  env["KOLVA_FAULT_ERRNO"] = std::to_string(err);
  std::string countFile = b.root() + "/fault-count";
  env["KOLVA_FAULT_COUNT"] = countFile;
  RunResult r = RunBinary("kfaconv", args, env, input);
  if (calls) {
    FILE* f = fopen(countFile.c_str(), "r");
    *calls = 0;
    if (f) {
      if (fscanf(f, "%ld", calls) != 1) *calls = 0;
      fclose(f);
    }
  }
  return r;
}

// The run ended as the programs end: a run-time error report whose number is
// the exit code, one of the named stops, or success.
void ExpectCleanEnding(const RunResult& r, const std::set<std::string>& namedStops, const std::string& what) {
  std::vector<std::string> lines = Lines(r.out);
  ASSERT_FALSE(lines.empty()) << what;
  // The report may follow a prompt on the same line (no answer was echoed),
  // and may be followed by one line that says what to do (its hint).
  static const testsupport::Pattern report(R"(Runtime error (\d+) at .+\.$)");
  std::vector<std::string> m;
  const std::string& last = lines.back();
  for (std::size_t back = 1; back <= 2 && back <= lines.size(); ++back) {
    const std::string& l = lines[lines.size() - back];
    if (report.Finds(l, &m)) {
      EXPECT_EQ(std::stoi(m[1]), r.exitCode) << what << ": " << l;
      return;
    }
  }
  if (r.exitCode == 0 && (last == ".run completed." || last == testsupport::KfaconvUsage().back())) return;
  // A named stop ends the output, or comes just before its second line.
  bool named = false;
  for (std::size_t back = 1; back <= 2 && back <= lines.size(); ++back) {
    const std::string& l = lines[lines.size() - back];
    for (const auto& stop : namedStops)
      named = named || (l.size() >= stop.size() && l.compare(l.size() - stop.size(), stop.size(), stop) == 0);
  }
  EXPECT_TRUE(named) << what << ": exit " << r.exitCode << ", last line '" << last << "'";
}

// KOLVA.INI's lines as ReadIni sees them: an entry that replaces a line is
// stored as written, one appended at the end upper-cased.
std::vector<std::string> IniLines(const TempBoard& b) {
  std::vector<std::string> lines = Lines(b.Read("C:\\BBS\\KOLVA\\KOLVA.INI"));
  for (auto& l : lines)
    for (auto& c : l) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return lines;
}

bool IsPrefixOf(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  if (a.size() > b.size()) return false;
  return std::equal(a.begin(), a.end(), b.begin());
}

// GT Power's files with fixed stamps, so that boards made at different
// moments import the same values.
void StandardBoardFixedStamps(TempBoard& b) {
  b.StandardBoard();
  for (const char* f : {"C:\\GT\\GT.CNF", "C:\\GT\\GTMDIR.BBS", "C:\\GT\\SCHEDULE.BBS"}) b.Touch(f, 800000000);
}

// A board whose KOLVA.INI is complete (nothing to ask, nothing to import).
void PreparedBoard(TempBoard& b) {
  StandardBoardFixedStamps(b);
  RunResult first = RunBinary("kfaconv", {}, b.env(), "D\n");
  ASSERT_EQ(first.exitCode, 0) << first.out;
}

const std::set<std::string> kStartupStops = {
    "Sorry!, I cannot open C:\\BBS\\KOLVA\\KOLVA.INI",
    "Hey! I need to open GT.CNF and can't",
    "I need some information from GT.CNF, but can't find it!",
    "Hey! I need to be able to open GTMDIR.BBS and can't",
    "Hey! I need to be able to open SCHEDULE.BBS and can't",
};

const std::set<std::string> kConverterStops = {
    "Sorry!, I cannot open C:\\BBS\\KOLVA\\KOLVA.INI",
    "Sorry! I cannot create the \"KOLVA\" directory",
    "Sorry! I cannot open VUDEDOR.CTL",
    "You do not appear to have a copy of VUDEDOR.CTL",
};

std::string Dst(int i) { return "D:\\MAILIN\\FILEIN\\VUDEDOR\\E" + std::to_string(i) + ".DST"; }
std::string Msg(int i) { return "D:\\MAILIN\\FILEIN\\VUDEDOR\\E" + std::to_string(i) + ".MSG"; }
std::string DstText(int i) {
  return "MT=Echo number " + std::to_string(i) + "\r\nFD=C:\\FILES\\E" + std::to_string(i) + "\r\n;note\r\n";
}
// Every third message file has LF line ends only, so it is copied with its
// line ends mended instead of renamed; so has the log.
std::string MsgText(int i) {
  const std::string eol = i % 3 == 0 ? "\n" : "\r\n";
  return "Message of echo " + std::to_string(i) + eol + "second line" + eol;
}
std::string Mended(const std::string& text) {
  std::string out;
  for (const std::string& line : Lines(text)) out += line + "\r\n";
  return out;
}
const std::string kLogText = "log line\nsecond log line\n";
constexpr int kEchoes = 6;

void OldLayout(TempBoard& b) {
  for (int i = 0; i < kEchoes; ++i) {
    b.Write(Dst(i), DstText(i));
    b.Write(Msg(i), MsgText(i));
  }
  b.Write("D:\\MAILIN\\FILEIN\\VUDEDOR\\E0.BAT", "@echo E0\r\n");
  b.Write("D:\\MAILIN\\FILEIN\\VUDEDOR\\VUDEDOR.LOG", kLogText);
}

// True when `bytes` is `text` as it was or with its line ends mended.
bool WholeText(const std::string& bytes, const std::string& text) { return bytes == text || bytes == Mended(text); }

// Every echo's settings are in its DST file (whole) or in a block of the
// control file; every message file and the log exist whole in one place.
void ExpectNothingLost(const TempBoard& b, const std::string& what) {
  std::string ctl = b.Read("C:\\BBS\\KOLVA\\VUDEDOR.CTL");
  for (int i = 0; i < kEchoes; ++i) {
    std::string tag = "E" + std::to_string(i);
    bool inDst = b.Read(Dst(i)) == DstText(i);
    std::string block = tag + "\r\n    MT=Echo number " + std::to_string(i) + "\r\n    FD=C:\\FILES\\E" +
                        std::to_string(i) + "\r\n    ;note\r\nEND\r\n";
    bool inCtl = ctl.find(block) != std::string::npos;
    EXPECT_TRUE(inDst || inCtl) << what << ": settings of " << tag << " lost";
    bool msgOld = WholeText(b.Read(Msg(i)), MsgText(i));
    bool msgNew = WholeText(b.Read("C:\\BBS\\KOLVA\\" + tag + ".MSG"), MsgText(i));
    EXPECT_TRUE(msgOld || msgNew) << what << ": message file of " << tag << " lost";
  }
  bool logOld = WholeText(b.Read("D:\\MAILIN\\FILEIN\\VUDEDOR\\VUDEDOR.LOG"), kLogText);
  bool logNew = WholeText(b.Read("C:\\BBS\\KOLVA\\VUDEDOR.LOG"), kLogText);
  EXPECT_TRUE(logOld || logNew) << what << ": the log was lost";
  EXPECT_FALSE(b.Exists("C:\\BBS\\KOLVA\\TEMP.CTL")) << what;
  EXPECT_FALSE(b.Exists("C:\\BBS\\KOLVA\\TEMP.INI")) << what;
}

// After a stop the run saw, and with no batch journal left for the next run
// to settle: each echo is either a block of the control file or a DstFile,
// once.
void ExpectEachEchoOnce(const TempBoard& b, const std::string& what) {
  if (b.Exists("C:\\BBS\\KOLVA\\KFACONV.JNL")) return;
  const std::vector<std::string> lines = Lines(b.Read("C:\\BBS\\KOLVA\\VUDEDOR.CTL"));
  for (int i = 0; i < kEchoes; ++i) {
    const std::string tag = "E" + std::to_string(i);
    const long blocks = std::count(lines.begin(), lines.end(), tag);
    EXPECT_EQ(blocks + (b.Exists(Dst(i)) ? 1 : 0), 1) << what << ": " << tag;
  }
}

// Both directories' files, name -> bytes (KOLVA.INI aside).
std::map<std::string, std::string> BoardFiles(const TempBoard& b) {
  std::map<std::string, std::string> out;
  for (const char* dir : {"C:\\BBS\\KOLVA", "D:\\MAILIN\\FILEIN\\VUDEDOR"}) {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(b.Host(dir), ec)) {
      const std::string name = e.path().filename().string();
      if (name != "KOLVA.INI") out[std::string(dir) + "\\" + name] = testsupport::ReadText(e.path().string());
    }
  }
  return out;
}

void NewLayout(TempBoard& b) {
  PreparedBoard(b);
  OldLayout(b);
  RunResult r = RunBinary("kfaconv", {"/TO_NEW"}, b.env());
  ASSERT_EQ(r.exitCode, 0) << r.out;
}

}  // namespace

TEST(FaultInjection, FirstStartUpKeepsKolvaIniWholeAtEveryFailure) {
  if (!kFaultBuild) GTEST_SKIP() << "needs a build with KOLVA_FAULT_INJECTION";
  // In memory: a failure made by the seam is no power loss, and on a disk
  // the runs' syncs were a fifth of the walk's time.
  const testsupport::BoardPlace memory(/*inMemory=*/true);
  TempBoard clean;
  StandardBoardFixedStamps(clean);
  long calls = 0;
  RunResult ok = RunWithFault(clean, {}, "D\n", 0, 0, &calls);
  ASSERT_EQ(ok.exitCode, 0) << ok.out;
  std::vector<std::string> final = IniLines(clean);
  ASSERT_GT(calls, 10);
  for (long n = 1; n <= calls; ++n) {
    TempBoard b;
    StandardBoardFixedStamps(b);
    int err = kErrnos[n % 3];
    std::string what = "fault " + std::to_string(n) + "/" + std::to_string(calls) + " errno " + std::to_string(err);
    RunResult r = RunWithFault(b, {}, "D\n", n, err);
    ExpectCleanEnding(r, kStartupStops, what);
    // Every state of KOLVA.INI on the way is a beginning of the final one.
    EXPECT_TRUE(IsPrefixOf(IniLines(b), final)) << what;
    EXPECT_FALSE(b.Exists("C:\\BBS\\KOLVA\\TEMP.INI")) << what;
    // A clean rerun completes the settings.
    RunResult again = RunBinary("kfaconv", {}, b.env(), "D\n");
    EXPECT_EQ(again.exitCode, 0) << what << "\n" << again.out;
    EXPECT_EQ(IniLines(b), final) << what;
  }
}

// Every counted file operation of a conversion made to fail in turn (the
// calls shared out over parallel shards), then a clean rerun: the failure
// ends the run cleanly with nothing lost, and the rerun leaves exactly what
// a clean conversion leaves.
class ConverterFaultWalk : public ::testing::TestWithParam<std::tuple<std::string, int>> {};
constexpr int kWalkShards = 4;

TEST_P(ConverterFaultWalk, RerunAfterEveryFailureEqualsACleanConversion) {
  if (!kFaultBuild) GTEST_SKIP() << "needs a build with KOLVA_FAULT_INJECTION";
  const std::string sw = std::get<0>(GetParam());
  const int shard = std::get<1>(GetParam());
  // "settle": /TO_NEW on what a /TO_NEW killed inside its batch leaves (the
  // journal, the blocks of E0-E3 and half of E4, E0 already erased).
  // In memory: a failure made by the seam is no power loss, and on a disk
  // the runs' syncs were a fifth of the walk's time.
  const testsupport::BoardPlace memory(/*inMemory=*/true);
  const bool settle = sw == "settle";
  const std::string run = settle ? "/TO_NEW" : sw;
  auto start = [&](TempBoard& b) {
    if (sw == "/TO_OLD") return NewLayout(b);
    PreparedBoard(b);
    OldLayout(b);
    if (!settle) return;
    std::string ctl;
    conversion::Journal journal;
    journal.control = "C:\\BBS\\KOLVA\\VUDEDOR.CTL";
    journal.from = "D:\\MAILIN\\FILEIN\\VUDEDOR\\";
    for (int i = 0; i < kEchoes; ++i) {
      std::string block = "E" + std::to_string(i) + "\r\n";
      for (const std::string& line : Lines(DstText(i))) block += "    " + line + "\r\n";
      block += "END\r\n";
      if (i < 4) ctl += block;
      if (i == 4) ctl += block.substr(0, block.size() / 2);
      journal.blocks.push_back({block.size(), conversion::Crc32(block), "E" + std::to_string(i) + ".DST"});
    }
    b.Write("C:\\BBS\\KOLVA\\VUDEDOR.CTL", ctl);
    b.Write("C:\\BBS\\KOLVA\\KFACONV.JNL", conversion::JournalText(journal));
    b.Remove(Dst(0));
  };
  // Every step starts from a copy of one board, made once (its set-up runs
  // kfaconv once or twice).
  TempBoard model;
  start(model);
  if (HasFatalFailure()) return;
  long calls = 0;
  std::map<std::string, std::string> clean;
  {
    TempBoard b;
    b.CopyDrivesFrom(model);
    RunResult ok = RunWithFault(b, {run}, "", 0, 0, &calls);
    ASSERT_EQ(ok.exitCode, 0) << ok.out;
    ExpectNothingLost(b, "clean run");
    clean = BoardFiles(b);
  }
  std::set<std::string> stops = kConverterStops;
  stops.insert("Sorry!, I cannot create D:\\MAILIN\\FILEIN\\VUDEDOR");
  for (long n = 1 + shard; n <= calls; n += kWalkShards) {
    TempBoard b;
    b.CopyDrivesFrom(model);
    int err = kErrnos[n % 3];
    std::string what = sw + " fault " + std::to_string(n) + "/" + std::to_string(calls);
    RunResult r = RunWithFault(b, {run}, "", n, err);
    ExpectCleanEnding(r, stops, what);
    ExpectNothingLost(b, what);
    if (run == "/TO_NEW") ExpectEachEchoOnce(b, what);
    RunResult again = RunBinary("kfaconv", {run}, b.env());
    // A /TO_OLD that failed after erasing the control file has done its work.
    if (!(sw == "/TO_OLD" && again.exitCode == 255 && BoardFiles(b) == clean)) {
      EXPECT_EQ(again.exitCode, 0) << what << "\n" << again.out;
    }
    EXPECT_EQ(BoardFiles(b), clean) << what << ": the rerun's files differ from a clean conversion's";
  }
}

INSTANTIATE_TEST_SUITE_P(Shards, ConverterFaultWalk,
                         ::testing::Combine(::testing::Values(std::string("/TO_NEW"), std::string("/TO_OLD"), std::string("settle")),
                                            ::testing::Range(0, kWalkShards)),
                         [](const auto& info) {
                           const std::string& sw = std::get<0>(info.param);
                           return (sw[0] == '/' ? sw.substr(4) : sw) + "_" + std::to_string(std::get<1>(info.param));
                         });
