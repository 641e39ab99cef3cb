// Files named by a Linux path: see host_files.h.
#include "platform/dos/host_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include "platform/dos/ascii.h"
#include "platform/dos/errors.h"
#include "platform/dos/internal.h"
#include "platform/dos/paths.h"
#include "platform/dos/sys.h"

namespace dos {

int TryReadHostFile(const std::string& hostPath, std::string& bytes) {
  bytes.clear();
  // Opened without waiting: a FIFO or a device at the name would hold the
  // read forever; what is no regular file is refused once it is open.
  int fd = sys::Open(hostPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return ErrorFromErrno(errno);
  struct stat st {};
  if (int err = internal::KeepOnlyRegular(fd, st)) return err;
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return internal::ReadAndClose(fd, st, bytes);
}

bool HostEntryExists(const std::string& hostPath) {
  struct stat st {};
  return ::lstat(hostPath.c_str(), &st) == 0;
}

int TryWriteHostFile(const std::string& hostPath, std::string_view bytes, bool replace) {
  if (!replace && HostEntryExists(hostPath)) return kFileExists;
  const std::size_t cut = hostPath.find_last_of('/');
  const std::string dir = cut == std::string::npos ? std::string(".") : cut == 0 ? std::string("/") : hostPath.substr(0, cut);
  // A scratch name of its own in the target's directory, made exclusively.
  std::random_device seed;
  std::string scratch;
  int fd = -1;
  for (int tries = 0; tries < 16 && fd < 0; ++tries) {
    scratch = dir + "/.kolva-" + std::to_string(seed() % 1000000) + ".tmp";
    fd = sys::Open(scratch.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return ErrorFromErrno(errno, true);
  }
  if (fd < 0) return kAccessDenied;
  auto fail = [&](int err) {
    sys::Close(fd);
    (void)sys::Unlink(scratch.c_str());
    return ErrorFromErrno(err, true);
  };
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = sys::Write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) return fail(errno);
    done += static_cast<std::size_t>(n);
  }
  if (sys::Fsync(fd) != 0) return fail(errno);
  if (sys::Close(fd) != 0) {
    const int err = errno;
    (void)sys::Unlink(scratch.c_str());
    return ErrorFromErrno(err, true);
  }
  // A rename replaces; a link never does, so a name taken meanwhile stays
  // as it is.
  const int moved = replace ? sys::Rename(scratch.c_str(), hostPath.c_str())
                            : sys::LinkAt(AT_FDCWD, scratch.c_str(), AT_FDCWD, hostPath.c_str(), 0);
  const int err = moved != 0 ? errno : 0;
  if (!replace || err != 0) (void)sys::Unlink(scratch.c_str());
  if (err != 0) return err == EEXIST ? kFileExists : ErrorFromErrno(err, true);
  const int dirFd = sys::Open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    const int syncErr = sys::Fsync(dirFd) != 0 ? errno : 0;
    sys::Close(dirFd);
    if (syncErr != 0 && syncErr != EINVAL) return ErrorFromErrno(syncErr, true);
  }
  return kNoError;
}

namespace {

// The device and inode of the directory at `hostDir`, links followed.
EntryPlace DirectoryAt(const std::string& hostDir) {
  EntryPlace place;
  struct stat st {};
  if (::stat(hostDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return place;
  place.found = true;
  place.device = st.st_dev;
  place.inode = st.st_ino;
  return place;
}

}  // namespace

bool EntryPlace::SameDirectory(const EntryPlace& other) const {
  return found && other.found && device == other.device && inode == other.inode;
}

bool EntryPlace::Same(const EntryPlace& other) const {
  return SameDirectory(other) && !name.empty() && SameUpperText(name, other.name);
}

EntryPlace HostEntryPlace(const std::string& hostPath) {
  const std::size_t cut = hostPath.find_last_of('/');
  const std::string dir = cut == std::string::npos ? std::string(".") : cut == 0 ? std::string("/") : hostPath.substr(0, cut);
  EntryPlace place = DirectoryAt(dir);
  if (place.found) place.name = cut == std::string::npos ? hostPath : hostPath.substr(cut + 1);
  return place;
}

EntryPlace DosEntryPlace(std::string_view dosPath) {
  const HostPath h = ToHostPath(dosPath);
  if (h.error != kNoError && h.error != kFileNotFound) return {};
  return HostEntryPlace(h.host);
}

EntryPlace DosDirectoryPlace(std::string_view dosPath) {
  const HostPath h = ToHostPath(dosPath);
  if (h.error != kNoError || !h.exists) return {};
  return DirectoryAt(h.host);
}

}  // namespace dos
