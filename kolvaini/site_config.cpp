// Start-up of both programs and the path operations: see site_config.h.
#include "kolvaini/site_config.h"

#include <chrono>
#include <random>

#include "kolvaini/gt_import.h"
#include "kolvaini/settings_file.h"
#include "kolvaini/strings.h"
#include "platform/dos/ascii.h"
#include "platform/dos/console.h"
#include "platform/dos/errors.h"
#include "platform/dos/files.h"
#include "platform/dos/search.h"

std::string HomeDir;

namespace {

// TempName's generator; seeded once at start-up.
std::minstd_rand tempNameRandom;

// A draw uniformly below 32767 (0 to 32766).
unsigned Draw() {
  std::uniform_int_distribution<unsigned> below(0, 32766);
  return below(tempNameRandom);
}

bool HasWildcard(std::string_view name) { return name.find_first_of("*?") != std::string_view::npos; }

}  // namespace

void SeedTempNames(unsigned seed) { tempNameRandom.seed(seed); }

void InitSiteConfig(BoardUser user) {
  const auto sinceMidnight = std::chrono::system_clock::now().time_since_epoch() % std::chrono::days(1);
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
  return std::string(dos::TrimBlanks(v, " \t"));
}

void CheckMailDrive() {
  const std::string d = MailDrive();
  const bool letter = d.size() == 1 && ((d[0] >= 'A' && d[0] <= 'Z') || (d[0] >= 'a' && d[0] <= 'z'));
  if (!letter) {
    dos::Stop(1, {"The MAILDRIVE setting in " + UpperText(IniPath()) + " is not one drive letter; please correct it."});
  }
}

void FindHomeDir() {
  std::string v = Bounded(dos::GetEnv("KOLVA"));
  // GTPATH's value is taken without testing it: CheckGtPath follows.
  if (!PathExists(v)) v = Bounded(dos::GetEnv("GTPATH"));
  if (v.empty()) dos::Stop(1, {"Sorry KOLVAINI cannot determine the parent of the KOLVA directory."});
  if (v.back() == '\\') v.pop_back();
  HomeDir = v;
}

void CheckGtPath() {
  if (dos::GetEnv("GTPATH").empty()) {
    dos::Stop(255, {"It seems that you do not have GTPATH defined, please refer to the GT Power",
                    "documentation for help"});
  }
  const std::string suite = HomeDir + "\\KOLVA";
  if (!PathExists(suite)) dos::MakeDir(suite);
}

void CheckLogPath() {
  if (!PathExists(ReadIni("GT", "LOGPATH"))) dos::Stop(1, {"Your specified LOG directory does not exist"});
}

bool PathExists(std::string_view name) {
  if (name.empty() || name.back() == '\\') return false;
  return !dos::FindFiles(name, dos::kAttrAny).empty();
}

std::string GtPath() {
  std::string p = UpperText(Bounded(dos::GetEnv("GTPATH")));
  if (p.empty()) dos::Stop(1, {"GTPATH is not set in the DOS Environment!"});
  return p;
}

std::string TempDir() {
  const std::string t = UpperText(Bounded(dos::GetEnv("TEMP")));
  // A wildcard would match some directory but make no usable file names.
  if (!t.empty() && t.back() != '\\' && !HasWildcard(t)) {
    for (const dos::DirEntry& e : dos::FindFiles(t, dos::kAttrAny)) {
      if (e.attr == dos::kAttrDirectory) return t;
    }
  }
  return HomeDir + "\\KOLVA";
}

std::string HexWord(unsigned value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out(4, '0');
  for (int i = 3; i >= 0; --i) {
    out[static_cast<std::size_t>(i)] = kDigits[value & 0xF];
    value >>= 4;
  }
  return out;
}

std::string TempName(std::string_view extension) {
  const unsigned sum = Draw() + Draw();
  return TempDir() + "\\~TMP" + HexWord(sum) + "." + std::string(extension);
}
