// Failure walks through kfaconv: every counted file operation of a whole run
// is made to fail in turn (no space, I/O error, access denied). Each time the
// run must end through a clear report with the right exit code, leave no
// scratch file, and lose nothing: after the failure every setting is still on
// disk, and a clean rerun completes the job.
//
// Needs a build with KOLVA_FAULT_INJECTION (the sanitizer build of the test
// command); elsewhere the tests skip.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <map>
#include <regex>
#include <set>

#include "tests/support/board.h"
#include "tests/support/faults.h"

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
  // The report may follow a prompt on the same line (no answer was echoed).
  static const std::regex report(R"(Runtime error (\d+) at .+\.$)");
  std::smatch m;
  const std::string& last = lines.back();
  if (std::regex_search(last, m, report)) {
    EXPECT_EQ(std::stoi(m[1]), r.exitCode) << what << ": " << last;
    return;
  }
  if (r.exitCode == 0 && (last == ".run completed." || last.find("/CHECK  - ") != std::string::npos)) return;
  bool named = false;
  for (const auto& stop : namedStops)
    named = named || (last.size() >= stop.size() && last.compare(last.size() - stop.size(), stop.size(), stop) == 0);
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
std::string MsgText(int i) { return "Message of echo " + std::to_string(i) + "\r\n"; }
constexpr int kEchoes = 6;

void OldLayout(TempBoard& b) {
  for (int i = 0; i < kEchoes; ++i) {
    b.Write(Dst(i), DstText(i));
    b.Write(Msg(i), MsgText(i));
  }
  b.Write("D:\\MAILIN\\FILEIN\\VUDEDOR\\VUDEDOR.LOG", "log line\r\n");
}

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
    bool msgOld = b.Read(Msg(i)) == MsgText(i);
    bool msgNew = b.Read("C:\\BBS\\KOLVA\\" + tag + ".MSG") == MsgText(i);
    EXPECT_TRUE(msgOld || msgNew) << what << ": message file of " << tag << " lost";
  }
  bool logOld = b.Read("D:\\MAILIN\\FILEIN\\VUDEDOR\\VUDEDOR.LOG") == "log line\r\n";
  bool logNew = b.Read("C:\\BBS\\KOLVA\\VUDEDOR.LOG") == "log line\r\n";
  EXPECT_TRUE(logOld || logNew) << what << ": the log was lost";
  EXPECT_FALSE(b.Exists("C:\\BBS\\KOLVA\\TEMP.CTL")) << what;
  EXPECT_FALSE(b.Exists("C:\\BBS\\KOLVA\\TEMP.INI")) << what;
}

}  // namespace

TEST(FaultInjection, FirstStartUpKeepsKolvaIniWholeAtEveryFailure) {
  if (!kFaultBuild) GTEST_SKIP() << "needs a build with KOLVA_FAULT_INJECTION";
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

TEST(FaultInjection, ToNewLosesNothingAtEveryFailure) {
  if (!kFaultBuild) GTEST_SKIP() << "needs a build with KOLVA_FAULT_INJECTION";
  long calls = 0;
  {
    TempBoard clean;
    PreparedBoard(clean);
    OldLayout(clean);
    RunResult ok = RunWithFault(clean, {"/TO_NEW"}, "", 0, 0, &calls);
    ASSERT_EQ(ok.exitCode, 0) << ok.out;
    ExpectNothingLost(clean, "clean run");
  }
  for (long n = 1; n <= calls; ++n) {
    TempBoard b;
    PreparedBoard(b);
    OldLayout(b);
    int err = kErrnos[n % 3];
    std::string what = "/TO_NEW fault " + std::to_string(n) + "/" + std::to_string(calls);
    RunResult r = RunWithFault(b, {"/TO_NEW"}, "", n, err);
    ExpectCleanEnding(r, kConverterStops, what);
    ExpectNothingLost(b, what);
    RunResult again = RunBinary("kfaconv", {"/TO_NEW"}, b.env());
    EXPECT_EQ(again.exitCode, 0) << what << "\n" << again.out;
    ExpectNothingLost(b, what + " after the rerun");
    for (int i = 0; i < kEchoes; ++i) EXPECT_FALSE(b.Exists(Dst(i))) << what;
  }
}

TEST(FaultInjection, ToOldLosesNothingAtEveryFailure) {
  if (!kFaultBuild) GTEST_SKIP() << "needs a build with KOLVA_FAULT_INJECTION";
  auto newLayout = [](TempBoard& b) {
    PreparedBoard(b);
    OldLayout(b);
    RunResult r = RunBinary("kfaconv", {"/TO_NEW"}, b.env());
    ASSERT_EQ(r.exitCode, 0) << r.out;
  };
  long calls = 0;
  {
    TempBoard clean;
    newLayout(clean);
    RunResult ok = RunWithFault(clean, {"/TO_OLD"}, "", 0, 0, &calls);
    ASSERT_EQ(ok.exitCode, 0) << ok.out;
    ExpectNothingLost(clean, "clean run");
  }
  for (long n = 1; n <= calls; ++n) {
    TempBoard b;
    newLayout(b);
    int err = kErrnos[n % 3];
    std::string what = "/TO_OLD fault " + std::to_string(n) + "/" + std::to_string(calls);
    RunResult r = RunWithFault(b, {"/TO_OLD"}, "", n, err);
    std::set<std::string> stops = kConverterStops;
    stops.insert("Sorry!, I cannot create D:\\MAILIN\\FILEIN\\VUDEDOR");
    ExpectCleanEnding(r, stops, what);
    ExpectNothingLost(b, what);
    if (b.Exists("C:\\BBS\\KOLVA\\VUDEDOR.CTL")) {
      RunResult again = RunBinary("kfaconv", {"/TO_OLD"}, b.env());
      EXPECT_EQ(again.exitCode, 0) << what << "\n" << again.out;
    }
    ExpectNothingLost(b, what + " after the rerun");
    for (int i = 0; i < kEchoes; ++i) EXPECT_EQ(b.Read(Dst(i)), DstText(i)) << what;
  }
}
