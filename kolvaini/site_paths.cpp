// The home directory and the path operations: see site_paths.h.
#include "kolvaini/site_paths.h"

#include <random>

#include "kolvaini/strings.h"
#include "platform/dos/environment.h"
#include "platform/dos/errors.h"
#include "platform/dos/paths.h"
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

std::string DosPathOnHost(std::string_view dosPath) {
  const dos::HostPath h = dos::ToHostPath(dosPath);
  if (h.error == dos::kInvalidDrive) return std::string(dosPath) + ", but " + dos::DriveHint(h.drive);
  if (h.error != 0) return std::string(dosPath);
  return std::string(dosPath) + " (" + h.host + ")";
}

std::string LinuxPathHint() {
  for (const char* name : {"KOLVA", "GTPATH"}) {
    const std::string v = dos::GetEnv(name);
    // A DOS path has a drive or starts at a root; "/home/sysop/gt" may be
    // one too (C:\HOME\SYSOP\GT), so only one that names nothing counts.
    const bool linuxLike = (v.starts_with("/") && v.find('/', 1) != std::string::npos) || v.starts_with("~") ||
                           v.starts_with("./");
    if (linuxLike && !PathExists(v)) {
      const std::string links = dos::DosDevicesDir();
      return "KOLVA and GTPATH are DOS paths such as C:\\GT; link the drive in " + links + " (ln -s DIRECTORY " +
             links + "/c:) and give " + name + " as the path on it";
    }
  }
  return {};
}
