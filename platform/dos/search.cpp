// DOS directory search, attribute bytes and packed stamps.
#include "platform/dos/search.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "platform/dos/ascii.h"
#include "platform/dos/errors.h"
#include "platform/dos/internal.h"
#include "platform/dos/paths.h"

namespace dos {

namespace {

constexpr const char* kDosAttrXattr = "user.DOSATTRIB";

// File systems that keep no extended attributes, by device: a file on one
// of them holds no user.DOSATTRIB, so it is not asked for again.
std::vector<dev_t>& DevicesWithoutAttributes() {
  static std::vector<dev_t> devices;
  return devices;
}

bool KeepsNoAttributes(dev_t dev) {
  const std::vector<dev_t>& devices = DevicesWithoutAttributes();
  return std::find(devices.begin(), devices.end(), dev) != devices.end();
}

// The attribute byte in user.DOSATTRIB ("0x22" and the like) as read into
// `buf` (`n`: getxattr's result), or -1.
int ParseDosAttributes(char (&buf)[64], ssize_t n, dev_t dev) {
  // Asked only for a device not known yet: one answer of ENOTSUP notes it.
  if (n < 0 && errno == ENOTSUP) DevicesWithoutAttributes().push_back(dev);
  if (n <= 2) return -1;
  buf[n] = '\0';
  if (buf[0] != '0' || (buf[1] != 'x' && buf[1] != 'X')) return -1;
  char* end = nullptr;
  long v = std::strtol(buf + 2, &end, 16);
  if (end == buf + 2 || v < 0) return -1;
  return static_cast<int>(v & 0xFF);
}

// The attribute byte kept in user.DOSATTRIB of the entry `st` describes, or -1.
int StoredDosAttributes(const std::string& hostPath, const struct stat& st) {
  if (KeepsNoAttributes(st.st_dev)) return -1;
  char buf[64];
  return ParseDosAttributes(buf, getxattr(hostPath.c_str(), kDosAttrXattr, buf, sizeof buf - 1), st.st_dev);
}

int StoredDosAttributes(int fd, const struct stat& st) {
  if (KeepsNoAttributes(st.st_dev)) return -1;
  char buf[64];
  return ParseDosAttributes(buf, fgetxattr(fd, kDosAttrXattr, buf, sizeof buf - 1), st.st_dev);
}

// The attribute byte from the entry's mode and its stored attributes.
std::uint8_t CombineAttributes(const struct stat& st, bool dirReadOnly, int stored) {
  std::uint8_t attr = 0;
  const bool dir = S_ISDIR(st.st_mode);
  if (dir) {
    attr |= kAttrDirectory;
    if (dirReadOnly) attr |= kAttrReadOnly;
  } else if (!(st.st_mode & S_IWUSR)) {
    attr |= kAttrReadOnly;
  }
  if (stored >= 0) {
    attr |= static_cast<std::uint8_t>(stored & (kAttrHidden | kAttrSystem | kAttrArchive));
  } else if (!dir) {
    attr |= kAttrArchive;
  }
  return attr;
}

// The DOS attribute byte of a host entry.
std::uint8_t AttributesOf(const std::string& hostPath, const struct stat& st) {
  const bool dirReadOnly =
      S_ISDIR(st.st_mode) && (!(st.st_mode & S_IWUSR) || access(hostPath.c_str(), W_OK) != 0);
  return CombineAttributes(st, dirReadOnly, StoredDosAttributes(hostPath, st));
}

bool HasWildcard(std::string_view s) { return s.find_first_of("*?") != std::string_view::npos; }

// Splits a search pattern into its directory part and its last component.
void SplitPattern(std::string_view pattern, std::string_view& dir, std::string_view& last) {
  size_t cut = pattern.find_last_of("\\/");
  if (cut == std::string_view::npos) {
    // "C:NAME" or "NAME": the drive's root.
    if (pattern.size() >= 2 && pattern[1] == ':') {
      dir = pattern.substr(0, 2);
      last = pattern.substr(2);
    } else {
      dir = {};
      last = pattern;
    }
    return;
  }
  dir = pattern.substr(0, cut + 1);
  last = pattern.substr(cut + 1);
}

}  // namespace

bool IsAdmitted(std::uint8_t attr, std::uint8_t attrMask) {
  std::uint8_t special = attr & (kAttrHidden | kAttrSystem | kAttrDirectory | kAttrVolume);
  return (special & ~attrMask) == 0;
}

namespace internal {

bool IsReadOnlyFile(const struct stat& st) { return !S_ISDIR(st.st_mode) && !(st.st_mode & S_IWUSR); }

std::uint8_t AttributesOfOpen(int fd, const struct stat& st) {
  // Only files are read through a descriptor here (a directory is refused
  // before); one that is a directory counts as read-only, as one that
  // cannot be told writable.
  return CombineAttributes(st, true, StoredDosAttributes(fd, st));
}

}  // namespace internal

std::uint32_t PackDosStamp(std::time_t t) {
  struct tm tmv {};
  if (!localtime_r(&t, &tmv)) return (0u << 9 | 1u << 5 | 1u) << 16;
  int year = tmv.tm_year + 1900;
  if (year < 1980) return (0u << 9 | 1u << 5 | 1u) << 16;
  if (year > 2107) return ((127u << 9 | 12u << 5 | 31u) << 16) | (23u << 11 | 59u << 5 | 29u);
  std::uint32_t date = static_cast<std::uint32_t>((year - 1980) << 9 | (tmv.tm_mon + 1) << 5 | tmv.tm_mday);
  std::uint32_t time = static_cast<std::uint32_t>(tmv.tm_hour << 11 | tmv.tm_min << 5 | tmv.tm_sec / 2);
  return date << 16 | time;
}

namespace {

// A directory search (see FindFiles) into `found`: kFileExists when names
// that match are held in more than one letter case. Without `found`, only
// the names are looked at (no entry is examined). With `deferRegular`,
// entries that the listing shows as regular files are reported unexamined
// (see TryFindFilesToRead).
int Search(std::string_view pattern, std::uint8_t attrMask, std::vector<DirEntry>* found,
           bool deferRegular = false) {
  std::vector<DirEntry> unused;
  std::vector<DirEntry>& out = found ? *found : unused;
  out.clear();
  std::string_view dirPart, last;
  SplitPattern(pattern, dirPart, last);
  if (last.empty()) return kNoError;
  HostPath dir = ToHostPath(dirPart);
  if (dir.error == kFileExists) return kFileExists;
  if (dir.error || !dir.exists) return kNoError;
  // A wildcard search looks at its entries relative to the directory, so
  // that a large one costs no walk of its path per entry.
  struct DirFd {
    int fd = -1;
    ~DirFd() {
      if (fd >= 0) ::close(fd);
    }
  } dirFd;
  auto report = [&](const std::string& name) {
    std::string host = (dir.host == "/" ? "" : dir.host) + "/" + name;
    struct stat st {};
    const int got = dirFd.fd >= 0 ? fstatat(dirFd.fd, name.c_str(), &st, 0) : stat(host.c_str(), &st);
    if (got != 0) return;  // a broken link or a loop is no entry
    DirEntry e;
    e.name = name;
    e.attr = AttributesOf(host, st);
    if (!IsAdmitted(e.attr, attrMask)) return;
    e.stamp = PackDosStamp(st.st_mtime);
    out.push_back(std::move(e));
  };
  if (!HasWildcard(last)) {
    // One name: resolve it through the cache instead of scanning.
    if (!IsValid83Name(last)) return kNoError;
    bool exists = false, twin = false;
    std::string name = internal::ResolveInDirectory(dir.host, std::string(last), exists, nullptr, &twin);
    if (twin) return kFileExists;
    if (exists && found) report(name);
    return kNoError;
  }
  const std::unordered_set<std::string>* notRegular = nullptr;
  const std::vector<std::string>* listing = internal::SortedNames(dir.host, &notRegular);
  if (!listing) return kNoError;
  // The matches, by their place in the listing: nothing below reads the
  // listing cache again, so the listing stays as it is while they are used.
  std::vector<const std::string*> names;
  for (const auto& n : *listing)
    if (WildcardMatch(last, n)) names.push_back(&n);
  // The listing is sorted by upper case: twins stand side by side.
  for (std::size_t i = 1; i < names.size(); ++i) {
    if (!SameUpperText(*names[i - 1], *names[i])) continue;
    internal::NoteCaseTwins(dir.host, *names[i - 1], *names[i]);
    return kFileExists;
  }
  if (!found) return kNoError;
  out.reserve(names.size());
  for (const std::string* name : names) {
    const std::string& n = *name;
    if (deferRegular && (notRegular->empty() || !notRegular->count(n))) {
      // What the listing knows to be a regular file is reported by its
      // name: the caller reads it anyway, and takes the rest from the open
      // file.
      DirEntry e;
      e.name = n;
      e.examined = false;
      out.push_back(std::move(e));
      continue;
    }
    if (dirFd.fd < 0) dirFd.fd = ::open(dir.host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    report(n);
  }
  return kNoError;
}

// A search that tells "could not look" from "found nothing".
int TrySearch(std::string_view pattern, std::uint8_t attrMask, std::vector<DirEntry>& out, bool deferRegular) {
  if (int err = Search(pattern, attrMask, &out, deferRegular)) return err;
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

}  // namespace

std::vector<DirEntry> FindFiles(std::string_view pattern, std::uint8_t attrMask) {
  std::vector<DirEntry> out;
  if (Search(pattern, attrMask, &out) == kFileExists) RunError(kFileExists, "search", pattern);
  return out;
}

int TryFindFiles(std::string_view pattern, std::uint8_t attrMask, std::vector<DirEntry>& out) {
  return TrySearch(pattern, attrMask, out, false);
}

int TryFindFilesToRead(std::string_view pattern, std::uint8_t attrMask, std::vector<DirEntry>& out) {
  return TrySearch(pattern, attrMask, out, true);
}

void RefuseCaseTwins(std::string_view pattern) {
  // Only the names are looked at: no entry is examined.
  if (Search(pattern, kAttrAny, nullptr) == kFileExists) RunError(kFileExists, "search", pattern);
}

void RefuseWhatIsNoFile(std::string_view pattern) {
  std::string_view dirPart, last;
  SplitPattern(pattern, dirPart, last);
  if (last.empty()) return;
  const HostPath dir = ToHostPath(dirPart);
  if (dir.error || !dir.exists) return;
  const std::string base = dir.host == "/" ? "" : dir.host;
  auto refuse = [&](const std::string& name) {
    struct stat st {};
    if (::stat((base + "/" + name).c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
      RunError(kAccessDenied, "open", std::string(dirPart) + name);
  };
  if (!HasWildcard(last)) {
    if (!IsValid83Name(last)) return;
    bool exists = false;
    const std::string name = internal::ResolveInDirectory(dir.host, std::string(last), exists);
    if (exists) refuse(name);
    return;
  }
  const std::unordered_set<std::string>* notRegular = nullptr;
  const std::vector<std::string>* listing = internal::SortedNames(dir.host, &notRegular);
  if (!listing || notRegular->empty()) return;
  for (const std::string& n : *listing)
    if (notRegular->count(n) && WildcardMatch(last, n)) refuse(n);
}

int TryGetAttributes(std::string_view dosPath, std::uint8_t& attr) {
  HostPath h = ToHostPath(dosPath);
  if (h.error) return h.error;
  struct stat st {};
  if (!h.exists || stat(h.host.c_str(), &st) != 0) return kFileNotFound;
  attr = AttributesOf(h.host, st);
  return kNoError;
}

}  // namespace dos
