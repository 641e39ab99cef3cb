// Stops, run-time errors and the exit procedures of a fatal signal.
#include <gtest/gtest.h>
#include <string>

#include "platform/dos/errors.h"
#include "platform/dos/signals.h"

using namespace dos;

TEST(DosFailures, RunProgramTurnsStopsAndErrorsIntoMessagesAndCodes) {
  testing::internal::CaptureStdout();
  int order = 0, procRan = 0;
  AddExitProc([&] { procRan = ++order; });
  int code = RunProgram([]() -> int { Stop(255, {"Sorry! I cannot open VUDEDOR.CTL"}); });
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(code, 255);
  EXPECT_EQ(out, "Sorry! I cannot open VUDEDOR.CTL\n");
  EXPECT_EQ(procRan, 1);
  testing::internal::CaptureStdout();
  code = RunProgram([]() -> int { RunError(5, "create", "C:\\BBS\\KOLVA\\TEMP.INI"); });
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Runtime error 5 at create C:\\BBS\\KOLVA\\TEMP.INI.\n");
  EXPECT_EQ(code, 5);
}

TEST(DosFailures, ReportsNeverCarryControlBytes) {
  try {
    // ESC, and CSI (0x9B), the 8-bit control introducer some terminals obey.
    RunError(3, "create", "D:\\MAILIN\\FILEIN\\VUDEDOR\\A\x1b[2J\x9b" "2J\x80\x9f\xa0.DST");
    FAIL();
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.Message(), "Runtime error 3 at create D:\\MAILIN\\FILEIN\\VUDEDOR\\A?[2J?2J??\xa0.DST.");
  }
}

namespace {
std::string signalProcOrder;
void FirstSignalProc() { signalProcOrder += "1"; }
void SecondSignalProc() { signalProcOrder += "2"; }
}  // namespace

TEST(DosFailures, SignalExitProcsRunNewestFirstAndOnce) {
  AddSignalExitProc(FirstSignalProc);
  AddSignalExitProc(SecondSignalProc);
  RunSignalExitProcs();
  RunSignalExitProcs();  // a second fatal signal finds nothing left to run
  EXPECT_EQ(signalProcOrder, "21");
}
