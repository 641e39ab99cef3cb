// Shared internals of the platform's DOS files (not for use outside platform/dos).
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace dos::internal {

// The valid 8.3 names of a host directory, sorted by upper case (from the
// listing cache, read again when the directory changed); nullptr when it
// cannot be read. Valid until the next call.
const std::vector<std::string>* SortedNames(const std::string& hostDir);

// Keeps the listing cache current across one change that the platform makes
// itself: construct before creating, renaming or erasing hostPath, call
// Done after it succeeded. A listing that was current before the change is
// updated in place instead of being read again.
class DirChange {
 public:
  explicit DirChange(const std::string& hostPath);
  void Done(bool added);

 private:
  std::string dir_;
  std::string name_;
  bool tracked_ = false;
};

// How many directory listings were built (read from disk) so far.
long ListingsBuilt();

// The entry of hostDir whose name matches `name` without regard to case
// (exact spelling first); `name` itself when there is none.
// `isDir`, when given, tells whether the entry found is a directory (links
// followed).
std::string ResolveInDirectory(const std::string& hostDir, const std::string& name, bool& exists,
                               bool* isDir = nullptr);

// The host directory behind a drive letter, or kInvalidDrive.
int DriveRoot(char drive, std::string& root);

// The DOS attribute byte of a host entry.
std::uint8_t AttributesOf(const std::string& hostPath, const struct stat& st);

// True when DOS would refuse to change the file: the read-only attribute.
bool IsReadOnlyFile(const struct stat& st);

}  // namespace dos::internal
