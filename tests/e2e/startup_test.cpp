// The start-up of both programs through the real kfaconv: the home directory
// and environment checks, the settings file and the GT Power import, and the
// converter's banner and usage text.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "platform/dos/search.h"
#include "tests/support/board.h"
#include "tests/support/text.h"

namespace {

using testsupport::Lines;
using testsupport::RunBinary;
using testsupport::RunResult;
using testsupport::TempBoard;
using Strings = std::vector<std::string>;

const char* const kIni = "C:\\BBS\\KOLVA\\KOLVA.INI";
const std::string kNotice = "Certain information seems to be missing from KOLVA.INI:-";
const Strings kBanner = {"", "KFACONV v" KOLVA_KFACONV_VERSION, "-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-="};
const Strings kUsage = testsupport::KfaconvUsage();

// Fixed modification times of GT Power's files, so that the stamps are known.
constexpr long kCnfTime = 1700000000, kMdirTime = 1700003600, kScheduleTime = 1700007200;

// The packed value goes through a signed 32-bit integer before it becomes text, so a stamp with
// its top bit set is expected as a negative number in KOLVA.INI.
std::string Stamp(long t) {
  return std::to_string(static_cast<std::int32_t>(dos::PackDosStamp(static_cast<std::time_t>(t))));
}

Strings Concat(std::initializer_list<Strings> parts) {
  Strings out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A standard board whose GT Power files have known stamps.
void PrepareBoard(TempBoard& b) {
  // The files must exist before they are touched, and writing one later gives it the current time
  // again. A test that rewrites a GT Power file therefore has to touch it after the write, or the
  // expected stamp is unknown.
  b.StandardBoard();
  b.Touch("C:\\GT\\GT.CNF", kCnfTime);
  b.Touch("C:\\GT\\GTMDIR.BBS", kMdirTime);
  b.Touch("C:\\GT\\SCHEDULE.BBS", kScheduleTime);
}

// The order of the entries is part of the expectation, since callers compare the whole file byte
// for byte. Only the mail drive varies between callers; the rest follows from the standard board
// and the three fixed times.
std::string FirstRunIni(const std::string& drive = "D") {
  return "[GT]\r\nCNFDATE=" + Stamp(kCnfTime) + "\r\nMAILDRIVE=" + drive +
         "\r\nSYSOPMSG=SYSOP\r\nLOGPATH=C:\\GT\\LOGS\r\nXBSPATH=C:\\GT\\XBS\r\n"
         "NETMAILMSG=C:\\GT\\MSGS\\NET\\\r\nNODE.NET=012.250\r\nGTMDIRDATE=" + Stamp(kMdirTime) +
         "\r\nSCHEDULEDATE=" + Stamp(kScheduleTime) + "\r\n";
}

// Root can read a file whatever its mode bits say, so a test that blocks access with chmod passes
// unprivileged. The board is handed over just before the run, after the test has made its changes.
// With the default empty input, any question meets the end of standard input at once and the run
// fails instead of hanging.
RunResult Kfaconv(TempBoard& b, const Strings& args = {}, std::string_view input = "", bool unprivileged = false) {
  if (unprivileged) testsupport::HandBoardToUnprivileged(b);
  return RunBinary("kfaconv", args, b.env(), input, 30, unprivileged);
}

// Neither sanitizer found anything and no signal ended the program.
void ExpectNoCrash(const RunResult& r, const std::string& what) {
  // Codes from 128 up are how a death by signal is usually reported. The 255 that a missing GTPATH
  // gives would fail here too, so callers of this helper leave GTPATH set.
  EXPECT_LT(r.exitCode, 128) << what << "\n" << r.err;
  EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << what << "\n" << r.err;
  // This is the wording of the undefined behaviour sanitizer. The program's own "Runtime error 5
  // at ..." does not match: it has a capital R, a number before any colon, and is printed on
  // standard output.
  EXPECT_EQ(r.err.find("runtime error:"), std::string::npos) << what << "\n" << r.err;
}

// Returns the full timespec, so that a rewrite within the same second can still show in the
// nanoseconds. If stat fails, the expectation is recorded and the zeroed time is returned.
timespec MTime(const TempBoard& b, const char* dosPath) {
  struct stat st {};
  EXPECT_EQ(stat(b.Host(dosPath).c_str(), &st), 0) << dosPath;
  return st.st_mtim;
}

TEST(Startup, FirstRunAsksOnceAndBuildsTheGtSection) {
  TempBoard b;
  PrepareBoard(b);
  RunResult r = Kfaconv(b, {}, "d\n");
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  // Piped input is not echoed, so the prompt shares its line with the banner's
  // empty line.
  Strings want = Concat({{kNotice, "", "Your MailDrive? "}, Strings(kBanner.begin() + 1, kBanner.end()), kUsage});
  EXPECT_EQ(Lines(r.out), want);
  EXPECT_EQ(b.Read(kIni), FirstRunIni());
  // TEMP.INI is the file that new settings are written to first, so it must be gone once a run has
  // ended.
  EXPECT_FALSE(b.Exists("C:\\BBS\\KOLVA\\TEMP.INI"));
}

TEST(Startup, OrdinaryStartReadsNoGtFileAndWritesNothing) {
  TempBoard b;
  PrepareBoard(b);
  ASSERT_EQ(Kfaconv(b, {}, "d\n").exitCode, 0);
  const std::string ini = b.Read(kIni);
  // A time well in the past makes even a rewrite with identical contents visible, because the file
  // would then carry the time of the run.
  b.Touch(kIni, 1600000000);
  const timespec before = MTime(b, kIni);
  // Unreadable GT Power files: any attempt to read one would stop the run.
  for (const char* f : {"C:\\GT\\GT.CNF", "C:\\GT\\GTMDIR.BBS", "C:\\GT\\SCHEDULE.BBS"}) {
    // Mode 0 blocks opening the file but not reading its modification time, which needs only
    // access to the directory. The stamps can thus still be compared with those in KOLVA.INI.
    ASSERT_EQ(chmod(b.Host(f).c_str(), 0), 0);
  }
  RunResult r = Kfaconv(b, {}, "", /*unprivileged=*/true);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(Lines(r.out), Concat({kBanner, kUsage}));
  EXPECT_EQ(b.Read(kIni), ini);
  const timespec after = MTime(b, kIni);
  EXPECT_EQ(after.tv_sec, before.tv_sec);
  EXPECT_EQ(after.tv_nsec, before.tv_nsec);
}

TEST(Startup, TouchedGtCnfIsImportedAgainAndItsStampWrittenLast) {
  TempBoard b;
  PrepareBoard(b);
  ASSERT_EQ(Kfaconv(b, {}, "d\n").exitCode, 0);
  b.MakeDir("C:\\GT\\LOG2");
  // Both LO and LOX name a directory that exists, so the log check passes either way and only the
  // stored LOGPATH tells which one was taken: LOG2.
  b.Write("C:\\GT\\GT.CNF", "SM New sysop\r\nLO C:\\GT\\LOGS\r\nLOXC:\\GT\\LOG2\r\nBB C:\\GT\\XBS2\r\n");
  b.MakeDir("C:\\GT\\XBS2");
  b.Touch("C:\\GT\\GT.CNF", kCnfTime + 86400);
  // A stop before the end of the import keeps the old CNFDATE ...
  ASSERT_EQ(chmod(b.Host("C:\\GT\\SCHEDULE.BBS").c_str(), 0), 0);
  std::string ini = b.Read(kIni);
  // SCHEDULE.BBS has not changed, so its stamp alone would give no reason to open it. With the
  // NODE.NET entry gone the program must read it again, and so reaches the unreadable file. The 18
  // is the length of the entry: 16 characters plus CR LF.
  ini.replace(ini.find("NODE.NET=012.250\r\n"), 18, "");
  b.Write(kIni, ini);
  RunResult stopped = Kfaconv(b, {}, "", true);
  EXPECT_EQ(stopped.exitCode, 1);
  EXPECT_EQ(Lines(stopped.out), Strings{"Hey! I need to be able to open SCHEDULE.BBS and can't"});
  const std::string half = b.Read(kIni);
  EXPECT_NE(half.find("CNFDATE=" + Stamp(kCnfTime) + "\r\n"), std::string::npos) << half;
  EXPECT_NE(half.find("LOGPATH=C:\\GT\\LOG2\r\n"), std::string::npos) << half;
  // ... and the next complete start writes the new one.
  ASSERT_EQ(chmod(b.Host("C:\\GT\\SCHEDULE.BBS").c_str(), 0644), 0);
  RunResult r = Kfaconv(b, {}, "", true);
  EXPECT_EQ(r.exitCode, 0) << r.out;
  // Entries that were already there keep their place and only change value, whereas NODE.NET, cut
  // out above, is added again at the end of the section.
  EXPECT_EQ(b.Read(kIni),
            "[GT]\r\nCNFDATE=" + Stamp(kCnfTime + 86400) +
                "\r\nMAILDRIVE=D\r\nSYSOPMSG=New sysop\r\nLOGPATH=C:\\GT\\LOG2\r\nXBSPATH=C:\\GT\\XBS2\r\n"
                "NETMAILMSG=C:\\GT\\MSGS\\NET\\\r\nGTMDIRDATE=" + Stamp(kMdirTime) + "\r\nSCHEDULEDATE=" +
                Stamp(kScheduleTime) + "\r\nNODE.NET=012.250\r\n");
}

TEST(Startup, GtFilesFoundInTheXbsDirectory) {
  TempBoard b;
  PrepareBoard(b);
  for (const char* name : {"GTMDIR.BBS", "SCHEDULE.BBS"}) {
    b.Write(std::string("C:\\GT\\XBS\\") + name, b.Read(std::string("C:\\GT\\") + name));
    b.Remove(std::string("C:\\GT\\") + name);
  }
  // Times 60 seconds later than those of PrepareBoard prove that the stamps are taken from the
  // copies in the XBS directory.
  b.Touch("C:\\GT\\XBS\\GTMDIR.BBS", kMdirTime + 60);
  b.Touch("C:\\GT\\XBS\\SCHEDULE.BBS", kScheduleTime + 60);
  RunResult r = Kfaconv(b, {}, "d\n");
  EXPECT_EQ(r.exitCode, 0) << r.out;
  std::string want = FirstRunIni();
  want.replace(want.find(Stamp(kMdirTime)), Stamp(kMdirTime).size(), Stamp(kMdirTime + 60));
  want.replace(want.find(Stamp(kScheduleTime)), Stamp(kScheduleTime).size(), Stamp(kScheduleTime + 60));
  EXPECT_EQ(b.Read(kIni), want);
}

TEST(Startup, LogCheckComesAfterTheWholeImport) {
  TempBoard b;
  PrepareBoard(b);
  b.Remove("C:\\GT\\LOGS");
  RunResult r = Kfaconv(b, {}, "d\n");
  EXPECT_EQ(r.exitCode, 1);
  const auto lines = Lines(r.out);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_TRUE(lines[lines.size() - 2].ends_with("Your specified LOG directory does not exist")) << r.out;
  EXPECT_EQ(b.Read(kIni), FirstRunIni());
}

TEST(Startup, MailDriveAnswers) {
  struct Case {
    const char* name;
    const char* input;
    int prompts;
    int exitCode;
    const char* stored;  // MAILDRIVE value, or nullptr when none is stored
  } cases[] = {
      {"c: gives C", "c:\n", 1, 0, "C"},
      {"empty and non-letter answers ask again", "\n   \n1:\n d\n", 4, 0, "D"},
      {"answers of more than one letter ask again", "DE\nd e\nD:\\X\nDrive D\nd:\n", 5, 0, "D"},
      {"a drive without a link is stored", "q\n", 1, 0, "Q"},
      {"end of input", "", 1, 1, nullptr},
      {"end of input after an empty answer", "\n", 2, 1, nullptr},
  };
  for (const auto& c : cases) {
    TempBoard b;
    PrepareBoard(b);
    RunResult r = Kfaconv(b, {}, c.input);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.name << "\n" << r.out;
    int prompts = 0;
    for (std::size_t p = r.out.find("Your MailDrive? "); p != std::string::npos;
         p = r.out.find("Your MailDrive? ", p + 1)) {
      ++prompts;
    }
    EXPECT_EQ(prompts, c.prompts) << c.name;
    EXPECT_EQ(r.out.find(kNotice), r.out.rfind(kNotice)) << c.name << ": the notice comes once";
    const std::string ini = b.Read(kIni);
    if (c.stored) {
      EXPECT_EQ(ini, FirstRunIni(c.stored)) << c.name;
    } else {
      EXPECT_EQ(Lines(r.out).back(), "No answer for MailDrive: standard input has ended.") << c.name;
      EXPECT_EQ(ini, "[GT]\r\nCNFDATE=" + Stamp(kCnfTime) + "\r\n") << c.name;
      EXPECT_EQ(r.out.find("KFACONV"), std::string::npos) << c.name;
    }
  }
}

// The second lines that say where a stop looked ({ROOT}: the board's
// host directory, {LINKS}: its dosdevices directory).
const std::string kCnfWhere = "It was looked for as C:\\GT\\GT.CNF ({ROOT}/c/GT/GT.CNF); GTPATH names GT Power's directory";
const std::string kLinuxHint =
    "KOLVA and GTPATH are DOS paths such as C:\\GT; link the drive in {LINKS} (ln -s DIRECTORY {LINKS}/c:) and give ";
const std::string kLinuxKolva = kLinuxHint + "KOLVA as the path on it";
const std::string kLinuxGtpath = kLinuxHint + "GTPATH as the path on it";

TEST(Startup, StopsWithTheirMessagesAndExitCodes) {
  // Each case starts from a standard board whose KOLVA.INI already knows the
  // mail drive, so no question comes before the message.
  struct Case {
    const char* name;
    std::function<void(TempBoard&)> change;
    Strings message;  // the whole console output
    int exitCode;
    bool unprivileged = false;
  } cases[] = {
      {"KOLVA names nothing, GTPATH unset",
       [](TempBoard& b) { b.env()["KOLVA"] = "C:\\NOWHERE"; b.env().erase("GTPATH"); },
       {"Sorry KOLVAINI cannot determine the parent of the KOLVA directory.",
        "Set KOLVA to the suite's parent as a DOS path (KOLVA=C:\\BBS), or GTPATH"},
       1},
      {"KOLVA a Linux path, GTPATH unset",
       [](TempBoard& b) { b.env()["KOLVA"] = "/home/sysop/bbs"; b.env().erase("GTPATH"); },
       {"Sorry KOLVAINI cannot determine the parent of the KOLVA directory.", kLinuxKolva}, 1},
      {"GTPATH a Linux path, KOLVA unset",
       [](TempBoard& b) { b.env().erase("KOLVA"); b.env()["GTPATH"] = "/home/sysop/gt"; },
       {"Runtime error 3 at make directory /home/sysop/gt\\KOLVA.", kLinuxGtpath}, 3},
      {"GTPATH a Linux path", [](TempBoard& b) { b.env()["GTPATH"] = "/home/sysop/gt"; },
       {"Hey! I need to open GT.CNF and can't", kLinuxGtpath}, 1},
      {"GTPATH on a drive without a link", [](TempBoard& b) { b.env()["GTPATH"] = "G:\\GT"; },
       {"Hey! I need to open GT.CNF and can't",
        "It was looked for as G:\\GT\\GT.CNF, but drive G: is not linked in {LINKS} (ln -s DIRECTORY {LINKS}/g:); "
        "GTPATH names GT Power's directory"},
       1},
      {"GTPATH unset", [](TempBoard& b) { b.env().erase("GTPATH"); },
       {"It seems that you do not have GTPATH defined, please refer to the GT Power", "documentation for help"}, 255},
      {"GTPATH empty", [](TempBoard& b) { b.env()["GTPATH"] = ""; },
       {"It seems that you do not have GTPATH defined, please refer to the GT Power", "documentation for help"}, 255},
      {"GT.CNF missing", [](TempBoard& b) { b.Remove("C:\\GT\\GT.CNF"); }, {"Hey! I need to open GT.CNF and can't", kCnfWhere}, 1},
      {"GT.CNF unreadable", [](TempBoard& b) { chmod(b.Host("C:\\GT\\GT.CNF").c_str(), 0); },
       {"Hey! I need to open GT.CNF and can't", kCnfWhere}, 1, true},
      {"GT.CNF gone once the log path is known",
       [](TempBoard& b) {
         b.Remove("C:\\GT\\GT.CNF");
         b.Write(kIni, "[GT]\r\nCNFDATE=0\r\nMAILDRIVE=D\r\nLOGPATH=C:\\GT\\LOGS\r\n");
       },
       {"I need some information from GT.CNF, but can't find it!", kCnfWhere}, 1},
      {"GTMDIR.BBS nowhere", [](TempBoard& b) { b.Remove("C:\\GT\\GTMDIR.BBS"); }, {"Sorry! I cannot find GTMDIR.BBS"}, 1},
      {"GTMDIR.BBS unreadable", [](TempBoard& b) { chmod(b.Host("C:\\GT\\GTMDIR.BBS").c_str(), 0); },
       {"Hey! I need to be able to open GTMDIR.BBS and can't"}, 1, true},
      {"SCHEDULE.BBS nowhere", [](TempBoard& b) { b.Remove("C:\\GT\\SCHEDULE.BBS"); },
       {"Sorry! I cannot find SCHEDULE.BBS"}, 1},
      {"SCHEDULE.BBS unreadable", [](TempBoard& b) { chmod(b.Host("C:\\GT\\SCHEDULE.BBS").c_str(), 0); },
       {"Hey! I need to be able to open SCHEDULE.BBS and can't"}, 1, true},
      {"log directory missing", [](TempBoard& b) { b.Remove("C:\\GT\\LOGS"); },
       {"Your specified LOG directory does not exist",
        "LOGPATH=C:\\GT\\LOGS ({ROOT}/c/GT/LOGS), from the LO line of GT.CNF: make the directory, or correct the LO "
        "line"},
       1},
      {"LO line without a value",
       [](TempBoard& b) { b.Write("C:\\GT\\GT.CNF", "LO\r\nBB C:\\GT\\XBS\r\n"); },
       {"Your specified LOG directory does not exist",
        "GT.CNF gives no log directory (its LO line), and [GT] LOGPATH of C:\\BBS\\KOLVA\\KOLVA.INI is empty"},
       1},
      {"KOLVA.INI unreadable", [](TempBoard& b) { chmod(b.Host(kIni).c_str(), 0); },
       {"Sorry!, I cannot open C:\\BBS\\KOLVA\\KOLVA.INI"}, 1, true},
      {"KOLVA.INI named in lower case", [](TempBoard& b) { b.env()["KOLVA"] = "c:\\bbs"; chmod(b.Host(kIni).c_str(), 0); },
       {"Sorry!, I cannot open C:\\BBS\\KOLVA\\KOLVA.INI"}, 1, true},
      {"KOLVA names a plain file",
       [](TempBoard& b) { b.Write("C:\\HOME.TXT", "x"); b.env()["KOLVA"] = "C:\\HOME.TXT"; },
       {"Runtime error 3 at make directory C:\\HOME.TXT\\KOLVA."}, 3},
      {"a plain file named KOLVA in the home directory",
       [](TempBoard& b) { b.Remove("C:\\BBS\\KOLVA"); b.Write("C:\\BBS\\KOLVA", "x"); },
       {"Runtime error 3 at create C:\\BBS\\KOLVA\\KOLVA.INI."}, 3},
  };
  for (const auto& c : cases) {
    TempBoard b;
    PrepareBoard(b);
    b.Write(kIni, "[GT]\r\nMAILDRIVE=D\r\n");
    c.change(b);
    RunResult r = Kfaconv(b, {}, "", c.unprivileged);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.name << "\n" << r.out << r.err;
    Strings want;
    for (std::string line : c.message) {
      for (const auto& [mark, value] : {std::pair<std::string, std::string>{"{ROOT}", b.root()},
                                        {"{LINKS}", b.root() + "/dosdevices"}})
        for (std::size_t at; (at = line.find(mark)) != std::string::npos;) line.replace(at, mark.size(), value);
      want.push_back(line);
    }
    EXPECT_EQ(Lines(r.out), want) << c.name;
  }
}

TEST(Startup, FailedSettingsWriteIsARuntimeErrorAndKeepsTheFile) {
  TempBoard b;
  PrepareBoard(b);
  ASSERT_EQ(Kfaconv(b, {}, "d\n").exitCode, 0);
  std::string ini = b.Read(kIni);
  ini.replace(ini.find("NODE.NET=012.250\r\n"), 18, "");  // forces one write
  b.Write(kIni, ini);
  // Without write permission on the directory no new file can be created in it, although KOLVA.INI
  // itself stays readable. The write thus fails at its first step, before the old settings are
  // touched.
  ASSERT_EQ(chmod(b.Host("C:\\BBS\\KOLVA").c_str(), 0555), 0);
  RunResult r = Kfaconv(b, {}, "", true);
  // A runtime error ends the program with its own number as the exit code: 5 here, 3 for the two
  // path errors in the cases above.
  EXPECT_EQ(r.exitCode, 5) << r.out << r.err;
  EXPECT_EQ(Lines(r.out), Strings{"Runtime error 5 at create C:\\BBS\\KOLVA\\TEMP.INI."});
  EXPECT_EQ(b.Read(kIni), ini);
  EXPECT_FALSE(b.Exists("C:\\BBS\\KOLVA\\TEMP.INI"));
}

TEST(Startup, AFailureAtAnyStepOfTheImportLeavesAWholeSettingsFile) {
#ifndef KOLVA_FAULT_INJECTION
  GTEST_SKIP() << "needs a build with KOLVA_FAULT_INJECTION";
#else
  // The import appends every entry to the GT section, the last one: each
  // state the file may be left in holds the seed and is a line-wise prefix
  // of the finished file. A file rewritten in place would lose the seed.
  //
  // In memory: a failure made by the seam is no power loss, and on a disk
  // the runs' syncs were a quarter of the walk's time.
  const testsupport::BoardPlace memory(/*inMemory=*/true);
  const std::string seed = "[KFASETUP]\r\nHELP=TRUE\r\n[GT]\r\nMAILDRIVE=D\r\n";
  std::string full;
  long calls = 0;
  {
    TempBoard b;
    PrepareBoard(b);
    b.Write(kIni, seed);
    const std::string countFile = b.root() + "/calls";
    b.env()["KOLVA_FAULT_COUNT"] = countFile;
    ASSERT_EQ(Kfaconv(b).exitCode, 0);
    std::ifstream(countFile) >> calls;
    ASSERT_GT(calls, 10);
    full = b.Read(kIni);
    ASSERT_EQ(full.substr(0, seed.size()), seed);
  }
  for (long n = 1; n <= calls; ++n) {
    TempBoard b;
    PrepareBoard(b);
    b.Write(kIni, seed);
    b.env()["KOLVA_FAULT_AT"] = std::to_string(n);
    RunResult r = Kfaconv(b);
    const std::string what = "failing call " + std::to_string(n) + "\n" + r.out;
    ExpectNoCrash(r, what);
    EXPECT_FALSE(b.Exists("C:\\BBS\\KOLVA\\TEMP.INI")) << what;
    const std::string ini = b.Read(kIni);
    EXPECT_GE(ini.size(), seed.size()) << what << "\nKOLVA.INI:\n" << ini;
    EXPECT_EQ(full.compare(0, ini.size(), ini), 0) << what << "\nKOLVA.INI:\n" << ini;
    EXPECT_EQ(ini.back(), '\n') << what;
  }
#endif
}

TEST(Startup, BadBytesInAnyFileNeverCrash) {
  std::string binary;
  // As 131 is odd, every run of 256 steps yields each byte value once, NUL, CR, LF and 0x1A
  // included. The sequence starts 7, 138, 13 (269 & 0xFF) and is the same on each run, so a
  // failure can be repeated.
  for (int i = 0; i < 2048; ++i) binary += static_cast<char>((i * 131 + 7) & 0xFF);
  // The string with zero bytes is built with an explicit length, because a plain literal would end
  // at the first of them, right after the section line.
  const Strings contents = {
      binary,
      std::string("[GT]\r\n\0\0MAILDRIVE=\0\r\n\0", 20),
      "[GT]\r\nLOGPATH=" + std::string(1 << 20, 'L') + "\r\nSM " + std::string(1 << 20, 'S'),
      "[GT]\r\nMAILDRIVE=D",  // no final line end
      "LO C:\\GT\\LOGS\r\n\x1a\r\n\x1a\x1a",
  };
  for (const char* file : {kIni, "C:\\GT\\GT.CNF", "C:\\GT\\GTMDIR.BBS", "C:\\GT\\SCHEDULE.BBS"}) {
    for (std::size_t i = 0; i < contents.size(); ++i) {
      TempBoard b;
      PrepareBoard(b);
      b.Write(file, contents[i]);
      const std::string what = std::string(file) + " #" + std::to_string(i);
      RunResult first = Kfaconv(b, {}, "d\n");
      ExpectNoCrash(first, what);
      // Starts from whatever settings the first run left behind, so damaged contents that were
      // carried into KOLVA.INI are read back as well. The answer is supplied again in case the
      // first run stored no mail drive.
      RunResult second = Kfaconv(b, {"/TO_OLD2"}, "d\n");
      ExpectNoCrash(second, what + " (again)");
      EXPECT_FALSE(b.Exists("C:\\BBS\\KOLVA\\TEMP.INI")) << what;
    }
  }
}

TEST(Kfaconv, BannerAndUsage) {
  TempBoard b;
  PrepareBoard(b);
  ASSERT_EQ(Kfaconv(b, {}, "d\n").exitCode, 0);
  RunResult r = Kfaconv(b, {});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(Lines(r.out), Concat({kBanner, kUsage}));
  // A switch in any case; the conversions of an empty board just complete.
  b.MakeDir("D:\\MAILIN\\FILEIN");
  for (const Strings& args : {Strings{"/To_New"}, Strings{"/to_old"}}) {
    r = Kfaconv(b, args);
    EXPECT_EQ(r.exitCode, 0) << args[0] << r.out;
    EXPECT_EQ(Lines(r.out), Concat({kBanner, {".run completed."}})) << args[0];
  }
}

TEST(DemoBoard, StartsWithoutQuestionsAndConverts) {
  TempBoard b;
  namespace fs = std::filesystem;
  const fs::path demo = fs::path(KOLVA_SOURCE_DIR) / "demo";
  for (const char* drive : {"c", "d"}) {
    // Works on a copy, so that the conversion and the import do not alter the demo files in the
    // source tree.
    fs::copy(demo / drive, fs::path(b.root()) / drive, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  }
  // Every demo file is a DOS text file: each line ends in CR LF.
  for (const auto& e : fs::recursive_directory_iterator(demo)) {
    if (!e.is_regular_file()) continue;
    std::ifstream f(e.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(bytes.empty() || bytes.back() == '\n') << e.path();
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      if (bytes[i] == '\n') {
        // The test for i > 0 also keeps a file that starts with LF from reading before the first
        // byte.
        EXPECT_TRUE(i > 0 && bytes[i - 1] == '\r') << e.path();
      }
    }
  }
  b.MakeDir("C:\\TEMP");
  // StandardBoard is not called here, so the environment is set by hand to match the directories
  // of the demo.
  b.env()["KOLVA"] = "C:\\BBS";
  b.env()["GTPATH"] = "C:\\GT";
  b.env()["TEMP"] = "C:\\TEMP";
  // No input is given: had the demo settings left the mail drive open, the run would end with exit
  // code 1.
  RunResult r = Kfaconv(b, {"/TO_NEW"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(Lines(r.out), Concat({kBanner, {".run completed."}}));
  EXPECT_TRUE(b.Exists("C:\\BBS\\KOLVA\\VUDEDOR.CTL"));
  EXPECT_NE(b.Read(kIni).find("NODE.NET=007.4242\r\n"), std::string::npos);
}

}  // namespace
