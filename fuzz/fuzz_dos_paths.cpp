// DOS path parsing and wildcard matching: no path ever resolves outside the
// drive's root, whatever it is made of.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/dos/paths.h"
#include "platform/dos/search.h"

namespace {
std::string root;
std::string driveRoot;  // the C: drive's real directory
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Under TMPDIR, which scripts/fuzz.sh points at a scratch directory of its own.
  const char* tmp = getenv("TMPDIR");
  std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/kolva-fuzz-XXXXXX";
  root = mkdtemp(tmpl.data());
  mkdir((root + "/dosdevices").c_str(), 0755);
  mkdir((root + "/c").c_str(), 0755);
  mkdir((root + "/c/BBS").c_str(), 0755);
  mkdir((root + "/c/BBS/KOLVA").c_str(), 0755);
  symlink((root + "/c").c_str(), (root + "/dosdevices/c:").c_str());
  setenv("KOLVA_DOSDEVICES", (root + "/dosdevices").c_str(), 1);
  char* real = realpath((root + "/c").c_str(), nullptr);
  driveRoot = real;
  free(real);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  size_t cut = text.find('\0');
  std::string a = text.substr(0, cut);
  std::string b = cut == std::string::npos ? std::string() : text.substr(cut + 1);
  dos::WildcardMatch(a, b);
  dos::IsValid83Name(a);
  dos::HostPath h = dos::ToHostPath(a);
  if (h.error == 0 && h.drive == 'C' && h.host.rfind(driveRoot, 0) != 0) abort();
  dos::FindFiles(a, dos::kAttrAny);
  return 0;
}
