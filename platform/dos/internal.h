// Shared internals of the platform's DOS files (not for use outside platform/dos).
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace dos::internal {

struct DirListingView {
  const std::vector<std::string>* names = nullptr;                     // valid 8.3 names, sorted by upper case
  const std::unordered_map<std::string, std::string>* byUpper = nullptr;  // upper-cased -> as stored
};

// The cached listing of a host directory (rebuilt when it changed); nullptr
// when it cannot be read. Valid until the next call.
const DirListingView* ListDirectory(const std::string& hostDir);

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
