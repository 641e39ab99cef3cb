// Host names and hard links: see host_entries.h.
#include "platform/dos/host_entries.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "platform/dos/errors.h"
#include "platform/dos/internal.h"
#include "platform/dos/paths.h"
#include "platform/dos/sys.h"

namespace dos {

namespace {

// Opens a host directory only when it is a directory of its own: O_NOFOLLOW
// fails on a link at the last component (ELOOP), O_DIRECTORY on what is no
// directory (ENOTDIR); both give kAccessDenied and set `notOwn`. Returns the
// descriptor (>= 0) or minus the error code.
int OpenOwnDirectory(const std::string& hostDir, bool& notOwn) {
  const int fd = sys::Open(hostDir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  notOwn = fd < 0 && (errno == ELOOP || errno == ENOTDIR);
  if (fd >= 0) return fd;
  return -(notOwn ? static_cast<int>(kAccessDenied) : ErrorFromErrno(errno));
}

// The error of a failed hard link (linkat's errno): kNotSameDevice where
// none can be made (another file system, or one without them), kAccessDenied
// for a new name that is taken.
int LinkError(int err) {
  switch (err) {
    case EXDEV:
    case EPERM:
    case EMLINK:
    case EOPNOTSUPP:
      return kNotSameDevice;
    case EEXIST:
      return kAccessDenied;
    default:
      return ErrorFromErrno(err, true);
  }
}

}  // namespace

// Both functions turn DOS paths into host paths through ToHostPath and hand back DOS error codes.
// Listing reads the directory itself rather than the listing cache, so that names DOS cannot see
// come through. Linking adds an entry, and so wraps its system call in a DirChange that keeps the
// cache in step.
int TryListHostNames(std::string_view dosDir, std::vector<std::string>& names) {
  names.clear();
  // "D:\A\B\" loses its last separator, while "D:\" is three characters long and keeps the one
  // that makes it a root.
  std::string dir(dosDir);
  while (dir.size() > 3 && (dir.back() == '\\' || dir.back() == '/')) dir.pop_back();
  HostPath h = ToHostPath(dir);
  if (h.error) return h.error;
  if (!h.exists) return kPathNotFound;
  DIR* d = ::opendir(h.host.c_str());
  if (d == nullptr) return errno == ENOTDIR ? kPathNotFound : ErrorFromErrno(errno);
  while (const dirent* e = ::readdir(d)) {
    const std::string_view name(e->d_name);
    if (name == "." || name == "..") continue;
    names.emplace_back(name);
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());
  return kNoError;
}

int TryLinkFile(std::string_view from, std::string_view to) {
  HostPath a = ToHostPath(from);
  if (a.error) return a.error;
  if (!a.exists) return kFileNotFound;
  HostPath b = ToHostPath(to);
  if (b.error) return b.error;
  if (b.exists) return kAccessDenied;
  internal::DirChange made(b.host);
  // linkat without AT_SYMLINK_FOLLOW links the entry itself, and fails with
  // EEXIST on any entry of the new name, a dangling link included.
  if (sys::LinkAt(AT_FDCWD, a.host.c_str(), AT_FDCWD, b.host.c_str(), 0) != 0) return LinkError(errno);
  made.Done(true);
  return kNoError;
}

int TryReadPlainFile(std::string_view dosPath, std::string& bytes) {
  bytes.clear();
  HostPath h = ToHostPath(dosPath);
  if (h.error) return h.error;
  if (!h.exists) return kFileNotFound;
  const std::size_t cut = h.host.find_last_of('/');
  const std::string dir = cut == 0 ? std::string("/") : h.host.substr(0, cut), name = h.host.substr(cut + 1);
  // Neither the directory that holds the file nor the file may be a link
  // (O_NOFOLLOW: ELOOP). O_NONBLOCK keeps the open of a FIFO from waiting
  // for a writer.
  bool notOwn = false;
  const int dirFd = OpenOwnDirectory(dir, notOwn);
  if (dirFd < 0) return -dirFd;
  int fd = sys::OpenAt(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
  const int openErr = errno;
  sys::Close(dirFd);
  if (fd < 0) return openErr == ELOOP ? kAccessDenied : ErrorFromErrno(openErr);
  struct stat st {};
  if (int err = internal::KeepOnlyRegular(fd, st)) return err;
  return internal::ReadAndClose(fd, st, bytes);
}

int TryCheckPlainDirectory(std::string_view dosDir, bool& plain) {
  plain = false;
  const HostPath h = ToHostPath(dosDir);
  if (h.error) return h.error;
  if (!h.exists) return kPathNotFound;
  bool notOwn = false;
  const int fd = OpenOwnDirectory(h.host, notOwn);
  if (fd < 0) return notOwn ? kNoError : -fd;
  sys::Close(fd);
  plain = true;
  return kNoError;
}

}  // namespace dos
