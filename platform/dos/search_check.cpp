// Directory searches that tell "could not look" from "found nothing".
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dos/errors.h"
#include "platform/dos/files.h"
#include "platform/dos/internal.h"

namespace dos {

int TryFindFiles(std::string_view pattern, std::uint8_t attrMask, std::vector<DirEntry>& out) {
  if (int err = internal::Search(pattern, attrMask, &out, nullptr)) return err;
  if (!out.empty()) return kNoError;
  // The directory part of the pattern, without its final separator; a bare
  // "X:" stands for that drive's root.
  const std::size_t cut = pattern.find_last_of("\\/");
  std::string dir = cut == std::string_view::npos ? std::string(pattern.substr(0, pattern.rfind(':') + 1))
                                                  : std::string(pattern.substr(0, cut));
  if (dir.size() == 2 && dir[1] == ':') dir += "\\";
  const HostPath h = ToHostPath(dir.empty() ? std::string_view("\\") : std::string_view(dir));
  if (h.error == kInvalidDrive) return kInvalidDrive;
  if (h.error || !h.exists) return kNoError;  // a missing directory holds no files
  struct stat st {};
  if (stat(h.host.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && access(h.host.c_str(), R_OK | X_OK) != 0)
    return kAccessDenied;
  return kNoError;
}

}  // namespace dos
