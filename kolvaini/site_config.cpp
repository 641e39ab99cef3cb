// Start-up of both programs: see site_config.h.
#include "kolvaini/site_config.h"

#include <chrono>

#include "kolvaini/gt_import.h"
#include "kolvaini/settings_file.h"
#include "kolvaini/strings.h"
#include "platform/dos/ascii.h"
#include "platform/dos/environment.h"
#include "platform/dos/errors.h"
#include "platform/dos/files.h"
#include "platform/dos/paths.h"
#include "platform/dos/search.h"

// Start-up is a chain in which later steps rely on earlier ones. The home directory gives the
// paths of the settings file and the lock, and the cache must be loaded before the import compares
// its stamps. The mail drive and log path are checked last, because the import may just have
// written them. A failing step ends the program itself, so no status is passed back.
void InitSiteConfig(BoardUser user) {
  const auto sinceMidnight = std::chrono::system_clock::now().time_since_epoch() % std::chrono::days(1);
  // A day has 86,400,000,000 microseconds, more than 32 bits hold; the cast may drop high bits,
  // which does not matter for a seed.
  SeedTempNames(static_cast<unsigned>(
      std::chrono::duration_cast<std::chrono::microseconds>(sinceMidnight).count()));
  FindHomeDir();
  CheckGtPath();
  EnsureIniFile();
  LockBoard(user);  // before the first change: EnsureIniFile only makes an empty file, exclusively
  LoadIniCache();
  ImportGtConfig();
  CheckMailDrive();
  CheckLogPath();
}

namespace {

// One lock object, made on first use, is shared by LockBoard, UnlockBoard and the exit procedure.
dos::FileLock& BoardLock() {
  static dos::FileLock lock;
  return lock;
}

const char* ProgramName(int slot) {
  switch (slot) {
    case static_cast<int>(BoardUser::kSetup): return "KFASETUP";
    case static_cast<int>(BoardUser::kConverter): return "KFACONV";
    default: return "KFASETUP or KFACONV";
  }
}

}  // namespace

void LockBoard(BoardUser user) {
  const std::string path = HomeDir + "\\KOLVA\\KOLVA.LCK";
  int heldBy = 0;
  const int err = BoardLock().TryTake(path, static_cast<int>(user), heldBy);
  // A holder number other than 1 or 2 still gets this message, naming both programs; a negative
  // one falls through to the run-time error.
  if (err == dos::kAccessDenied && heldBy >= 0) {
    dos::Stop(1, {std::string(ProgramName(heldBy)) + " is already working on this board; try again when it has ended."});
  }
  if (err) dos::RunError(err, "lock", path);
  // Given back on the way out, while the platform's caches still stand (a
  // killed program's lock the kernel drops).
  dos::AddExitProc([] { BoardLock().Release(); });
}

void UnlockBoard() { BoardLock().Release(); }

std::string MailDrive() {
  const std::string v = ReadIni("GT", "MAILDRIVE");
  // "MAILDRIVE= c " is cached in upper case and yields "C".
  return std::string(dos::TrimBlanks(v, " \t"));
}

void CheckMailDrive() {
  const std::string d = MailDrive();
  const bool letter = d.size() == 1 && ((d[0] >= 'A' && d[0] <= 'Z') || (d[0] >= 'a' && d[0] <= 'z'));
  if (!letter) {
    dos::Stop(1, {"The MAILDRIVE setting in " + UpperText(IniPath()) + " is not one drive letter; please correct it."});
  }
  // A mail drive without a link is stopped on where it is first used; the
  // report then names the other way out too.
  dos::SetDriveNote(d[0], "or correct MAILDRIVE in " + UpperText(IniPath()));
}

void FindHomeDir() {
  std::string v = Bounded(dos::GetEnv("KOLVA"));
  // GTPATH's value is taken without testing it: CheckGtPath follows.
  if (!PathExists(v)) v = Bounded(dos::GetEnv("GTPATH"));
  if (v.empty()) {
    const std::string linuxHint = LinuxPathHint();
    dos::Stop(1, {"Sorry KOLVAINI cannot determine the parent of the KOLVA directory.",
                  !linuxHint.empty() ? linuxHint : "Set KOLVA to the suite's parent as a DOS path (KOLVA=C:\\BBS), or GTPATH"});
  }
  if (v.back() == '\\') v.pop_back();
  HomeDir = v;
}

void CheckGtPath() {
  if (dos::GetEnv("GTPATH").empty()) {
    dos::Stop(255, {"It seems that you do not have GTPATH defined, please refer to the GT Power",
                    "documentation for help"});
  }
  const std::string suite = HomeDir + "\\KOLVA";
  if (PathExists(suite)) return;
  const int err = dos::TryMakeDir(suite);
  if (err == 0) return;
  // A home directory given as a Linux path: say so rather than only that
  // the path was not found.
  const std::string linuxHint = LinuxPathHint();
  if (!linuxHint.empty()) throw dos::RuntimeError(err, "make directory " + suite, linuxHint);
  dos::RunError(err, "make directory", suite);
}

void CheckLogPath() {
  const std::string log = ReadIni("GT", "LOGPATH");
  if (!PathExists(log)) {
    dos::Stop(1, {"Your specified LOG directory does not exist",
                  log.empty() ? "GT.CNF gives no log directory (its LO line), and [GT] LOGPATH of " +
                                    UpperText(IniPath()) + " is empty"
                              : "LOGPATH=" + DosPathOnHost(log) + ", from the LO line of GT.CNF: make the "
                                "directory, or correct the LO line"});
  }
}
