// DOS file operations on Linux: make, erase, rename and move, whole reads,
// identities, syncs, and the lock file.
#include "platform/dos/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/dos/ascii.h"
#include "platform/dos/errors.h"
#include "platform/dos/internal.h"
#include "platform/dos/paths.h"
#include "platform/dos/sys.h"

namespace dos {

namespace internal {

std::string ParentHost(const std::string& host) {
  size_t cut = host.find_last_of('/');
  if (cut == std::string::npos || cut == 0) return "/";
  return host.substr(0, cut);
}

int CloseAfterError(int fd, bool writing) {
  const int err = ErrorFromErrno(errno, writing);
  ::close(fd);
  return err;
}

int SyncHostDirectory(const std::string& hostDir) {
  int fd = sys::Open(hostDir.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return ErrorFromErrno(errno);
  const bool synced = sys::Fsync(fd) == 0;
  ::close(fd);
  return synced ? kNoError : kDiskWriteError;
}

}  // namespace internal

using internal::ParentHost;
using internal::SyncHostDirectory;

// ---------------------------------------------------------------- file system

int TryMakeDir(std::string_view dosPath) {
  const HostPath h = ToHostPath(dosPath);
  if (h.error) return h.error;
  if (h.exists) return kAccessDenied;
  internal::DirChange change(h.host);
  if (sys::Mkdir(h.host.c_str(), 0777) != 0) return ErrorFromErrno(errno, true);
  change.Done(true);
  return kNoError;
}

void MakeDir(std::string_view dosPath) {
  if (int err = TryMakeDir(dosPath)) RunError(err, "make directory", dosPath);
}

namespace {

int TryErase(std::string_view dosPath, bool readOnlyToo) {
  const HostPath h = ToHostPath(dosPath);
  if (h.error) return h.error;
  if (!h.exists) return kFileNotFound;
  struct stat st {};
  if (lstat(h.host.c_str(), &st) != 0) return kFileNotFound;
  if (S_ISDIR(st.st_mode)) return kAccessDenied;
  if (!readOnlyToo && !S_ISLNK(st.st_mode) && internal::IsReadOnlyFile(st)) return kAccessDenied;
  internal::DirChange change(h.host);
  if (sys::Unlink(h.host.c_str()) != 0) return ErrorFromErrno(errno, true);
  change.Done(false);
  return kNoError;
}

}  // namespace

int TryEraseFile(std::string_view dosPath) { return TryErase(dosPath, false); }

int TryEraseOwnFile(std::string_view dosPath) { return TryErase(dosPath, true); }

void EraseFile(std::string_view dosPath) {
  if (int err = TryEraseFile(dosPath)) RunError(err, "erase", dosPath);
}

int TryMoveFile(std::string_view from, std::string_view to) {
  const HostPath a = ToHostPath(from);
  if (a.error) return a.error;
  const HostPath b = ToHostPath(to);
  if (b.error) return b.error;
  if (!a.exists) return kFileNotFound;
  if (b.exists && a.host != b.host) {
    struct stat st {};
    if (stat(b.host.c_str(), &st) == 0 && (S_ISDIR(st.st_mode) || internal::IsReadOnlyFile(st)))
      return kAccessDenied;
  }
  internal::DirChange gone(a.host), made(b.host);
  if (sys::Rename(a.host.c_str(), b.host.c_str()) != 0) return ErrorFromErrno(errno, true);
  gone.Done(false);
  made.Done(true);
  return kNoError;
}

int TryReadAll(std::string_view dosPath, std::string& bytes) {
  int fd = -1;
  struct stat st {};
  if (int err = internal::OpenRegular(dosPath, fd, st)) return err;
  return internal::ReadAndClose(fd, st, bytes);
}

namespace internal {

FileIdentity IdentityOf(const struct stat& st) {
  FileIdentity id;
  id.exists = true;
  id.directory = S_ISDIR(st.st_mode);
  id.device = st.st_dev;
  id.inode = st.st_ino;
  id.size = static_cast<std::uint64_t>(st.st_size);
  id.modifiedSec = st.st_mtim.tv_sec;
  id.modifiedNsec = st.st_mtim.tv_nsec;
  id.changedSec = st.st_ctim.tv_sec;
  id.changedNsec = st.st_ctim.tv_nsec;
  return id;
}

}  // namespace internal

bool IsLinkedFile(std::string_view dosPath) {
  const HostPath h = ToHostPath(dosPath);
  if (h.error != kNoError || !h.exists) return false;
  struct stat st {};
  if (lstat(h.host.c_str(), &st) != 0) return false;
  return S_ISLNK(st.st_mode) || (S_ISREG(st.st_mode) && st.st_nlink > 1);
}

int TryReadOwnFile(std::string_view dosPath, std::string& bytes, std::size_t maxBytes) {
  bytes.clear();
  const HostPath h = ToHostPath(dosPath);
  if (h.error) return h.error;
  if (!h.exists) return kFileNotFound;
  int fd = sys::Open(h.host.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return errno == ELOOP ? kAccessDenied : ErrorFromErrno(errno);
  struct stat st {};
  if (int err = internal::KeepOnlyRegular(fd, st)) return err;
  if (st.st_nlink != 1 || static_cast<std::uint64_t>(st.st_size) > maxBytes) {
    ::close(fd);
    return st.st_nlink != 1 ? kAccessDenied : kNotEnoughMemory;
  }
  return internal::ReadAndClose(fd, st, bytes, maxBytes);
}

int TryFileIdentity(std::string_view dosPath, FileIdentity& id) {
  id = {};
  const HostPath h = ToHostPath(dosPath);
  if (h.error) return h.error == kPathNotFound || h.error == kFileNotFound ? kNoError : h.error;
  struct stat st {};
  if (!h.exists || ::stat(h.host.c_str(), &st) != 0) return kNoError;
  id = internal::IdentityOf(st);
  return kNoError;
}

FileIdentity FileIdentityOf(std::string_view dosPath) {
  FileIdentity id;
  TryFileIdentity(dosPath, id);
  return id;
}

namespace internal {

int OpenRegular(std::string_view dosPath, int& fd, struct stat& st) {
  const HostPath h = ToHostPath(dosPath);
  if (h.error) return h.error;
  if (!h.exists) return kFileNotFound;
  fd = sys::Open(h.host.c_str(), O_RDONLY | O_NONBLOCK);
  if (fd < 0) return ErrorFromErrno(errno);
  return KeepOnlyRegular(fd, st);
}

int KeepOnlyRegular(int& fd, struct stat& st) {
  int err = kNoError;
  if (::fstat(fd, &st) != 0)
    err = ErrorFromErrno(errno);
  else if (!S_ISREG(st.st_mode))
    err = kAccessDenied;
  if (err != kNoError) {
    ::close(fd);
    fd = -1;
  }
  return err;
}

namespace {
// How often a create looks again when the entry changes under it.
constexpr int kCreateTries = 8;
constexpr int kNewFileFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW;

// Creates `name` exclusively, never through an entry of that name;
// kFileExists when another program made the name in between, so that the
// caller looks at the entry again.
int CreateExclusive(int dirFd, const char* name, int& fd) {
  const int f = sys::OpenAt(dirFd, name, kNewFileFlags, 0666);
  if (f < 0) return errno == EEXIST ? kFileExists : ErrorFromErrno(errno, true);
  fd = f;
  return kNoError;
}
}  // namespace

int OpenEmptied(int dirFd, const char* name, int& fd) {
  for (int tries = 0; tries < kCreateTries; ++tries) {
    struct stat st {};
    if (fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      struct stat target = st;
      if (S_ISLNK(st.st_mode) && fstatat(dirFd, name, &target, 0) != 0) target = st;  // a dangling link
      if (S_ISDIR(target.st_mode) || IsReadOnlyFile(target)) return kAccessDenied;
      if (S_ISREG(st.st_mode) && st.st_nlink == 1) {
        const int f = sys::OpenAt(dirFd, name, O_WRONLY | O_NOFOLLOW);
        if (f < 0) {
          if (errno == ELOOP || errno == ENOENT) continue;  // replaced meanwhile: look again
          return ErrorFromErrno(errno, true);
        }
        struct stat now {};
        if (fstat(f, &now) != 0 || !S_ISREG(now.st_mode) || now.st_nlink != 1) {
          ::close(f);  // linked elsewhere meanwhile: look again
          continue;
        }
        if (now.st_size > 0 && sys::Ftruncate(f, 0) != 0) return internal::CloseAfterError(f, true);
        fd = f;
        return kNoError;
      }
      // A link: the entry goes, what it points at stays as it is.
      if (sys::UnlinkAt(dirFd, name) != 0 && errno != ENOENT) return ErrorFromErrno(errno, true);
    }
    if (int err = CreateExclusive(dirFd, name, fd); err != kFileExists) return err;
  }
  return kAccessDenied;
}

int CreateFresh(int dirFd, const char* name, int& fd) {
  for (int tries = 0; tries < kCreateTries; ++tries) {
    struct stat st {};
    if (fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      if (S_ISDIR(st.st_mode)) return kAccessDenied;
      if (sys::UnlinkAt(dirFd, name) != 0 && errno != ENOENT) return ErrorFromErrno(errno, true);
    }
    if (int err = CreateExclusive(dirFd, name, fd); err != kFileExists) return err;
  }
  return kAccessDenied;
}

int ReadAndClose(int fd, const struct stat& st, std::string& bytes, std::size_t most) {
  // Read through a block on the stack and appended: a short file (most
  // are) costs one allocation of its own size, with no read-sized buffer
  // zeroed and shrunk for each file. Never more than one byte past `most`
  // is read.
  bytes.clear();
  const std::size_t cap = most == SIZE_MAX ? most : most + 1;
  char block[kBufferSize];
  int err = kNoError;
  while (bytes.size() < cap) {
    const std::size_t asked = std::min(sizeof block, cap - bytes.size());
    const ssize_t n = sys::Read(fd, block, asked);
    if (n < 0) {
      err = ErrorFromErrno(errno);
      break;
    }
    bytes.append(block, static_cast<std::size_t>(n));
    if (n == 0 || (static_cast<std::size_t>(n) < asked && bytes.size() >= static_cast<std::uint64_t>(st.st_size)))
      break;  // the end (see TextReader::Fill)
  }
  if (err == kNoError && bytes.size() > most) err = kNotEnoughMemory;
  ::close(fd);  // only read from: its close reports nothing
  return err;
}

}  // namespace internal

void SyncDirectoryOf(std::string_view dosPath) {
  // Callers erase or report done once this returns: a failed sync is
  // reported, never skipped.
  HostPath h = ToHostPath(dosPath);
  if (h.error) RunError(h.error, "sync", dosPath);
  if (int err = SyncHostDirectory(ParentHost(h.host))) RunError(err, "sync", dosPath);
}

void SyncFileSystemOf(std::string_view dosPath) {
  // Callers erase sources once this returns: a sync that cannot be made is
  // reported, never skipped.
  HostPath h = ToHostPath(dosPath);
  if (h.error) RunError(h.error, "sync", dosPath);
  std::string dir = h.exists ? h.host : ParentHost(h.host);
  int fd = sys::Open(dir.c_str(), O_RDONLY);
  if (fd < 0) RunError(ErrorFromErrno(errno), "sync", dosPath);
  if (sys::Syncfs(fd) != 0) {
    ::close(fd);
    RunError(ErrorFromErrno(errno, true), "sync", dosPath);
  }
  ::close(fd);
}

// ---------------------------------------------------------------- lock

namespace {

// Whether the open file `fd` is the one the name `host` stands for now.
bool IsNamedFile(int fd, const std::string& host) {
  struct stat mine {}, named {};
  return fstat(fd, &mine) == 0 && lstat(host.c_str(), &named) == 0 && mine.st_dev == named.st_dev &&
         mine.st_ino == named.st_ino;
}

}  // namespace

FileLock::FileLock() = default;

FileLock::~FileLock() { Release(); }

void FileLock::Release() {
  if (dirFd_ >= 0) ::close(dirFd_);
  dirFd_ = -1;
  if (fd_ < 0) return;
  // The file goes while it is still locked, and only when it is still the
  // one locked: a taker that opened it meanwhile sees it gone and makes a
  // new one (see TryTake), so no two ever hold locks on different files.
  if (IsNamedFile(fd_, host_)) {
    internal::DirChange gone(host_);
    if (::unlink(host_.c_str()) == 0) gone.Done(false);
  }
  ::close(fd_);  // the kernel drops both locks with it
  fd_ = -1;
}

namespace {

// Opens a lock file read-only, never through a link: an entry that is no
// plain file is removed and the file made anew. -1 with errno on failure.
// The lock file is never written, so its calls are not in the fault plan.
int OpenLockFile(const std::string& host) {
  for (int tries = 0; tries < 8; ++tries) {
    struct stat st {};
    if (lstat(host.c_str(), &st) == 0) {
      if (S_ISREG(st.st_mode)) {
        const int fd = ::open(host.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0 || (errno != ELOOP && errno != ENOENT)) return fd;
        continue;
      }
      if (S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return -1;
      }
      internal::DirChange gone(host);
      if (::unlink(host.c_str()) != 0 && errno != ENOENT) return -1;
      gone.Done(false);
    }
    internal::DirChange made(host);
    const int fd = ::open(host.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0) made.Done(true);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EBUSY;
  return -1;
}

// Takes an exclusive flock without waiting: 0, EWOULDBLOCK when another
// holds it, or another errno.
int TakeFlock(int fd) { return flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : errno; }

// A read lock on byte `slot` of an open file or directory (an open-file
// lock: it goes with the descriptor).
struct flock SlotLock(short type, int slot) {
  struct flock l {};
  l.l_type = type;
  l.l_whence = SEEK_SET;
  l.l_start = slot;
  l.l_len = 1;
  return l;
}

}  // namespace

int FileLock::TryTake(std::string_view dosPath, int slot, int& heldBy) {
  Release();
  heldBy = -1;
  const HostPath h = ToHostPath(dosPath);
  if (h.error) return h.error;
  // The directory that holds the lock file is locked as well: a process
  // that cannot make the file there (a directory it may not write) still
  // excludes, and is excluded by, every other holder. The holder's slot is
  // marked on it.
  const int dirFd = ::open(ParentHost(h.host).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return ErrorFromErrno(errno);
  if (const int err = TakeFlock(dirFd)) {
    if (err == EWOULDBLOCK) heldBy = 0;
    for (int s = 1; s <= 8 && err == EWOULDBLOCK; ++s) {
      struct flock probe = SlotLock(F_WRLCK, s);
      if (fcntl(dirFd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK) {
        heldBy = s;
        break;
      }
    }
    ::close(dirFd);
    return err == EWOULDBLOCK ? kAccessDenied : ErrorFromErrno(err);
  }
  struct flock mark = SlotLock(F_RDLCK, slot);
  fcntl(dirFd, F_OFD_SETLK, &mark);  // only names the holder: a failure keeps the lock
  dirFd_ = dirFd;
  for (int tries = 0; tries < 8; ++tries) {
    const int fd = OpenLockFile(h.host);
    if (fd < 0) {
      if (errno == EACCES || errno == EPERM || errno == EROFS) return kNoError;  // the directory lock alone
      const int err = ErrorFromErrno(errno, true);
      Release();
      return err;
    }
    if (const int err = TakeFlock(fd)) {
      ::close(fd);
      Release();
      if (err == EWOULDBLOCK) heldBy = 0;
      return err == EWOULDBLOCK ? kAccessDenied : ErrorFromErrno(err);
    }
    // A holder that ended meanwhile removed the file this one opened: the
    // lock counts only on the file that has the name.
    if (!IsNamedFile(fd, h.host)) {
      ::close(fd);
      continue;
    }
    fd_ = fd;
    host_ = h.host;
    return kNoError;
  }
  Release();
  return kAccessDenied;
}

}  // namespace dos
