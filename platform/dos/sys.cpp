#include "platform/dos/sys.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace dos::sys {

namespace {

#ifdef KOLVA_FAULT_INJECTION
struct FaultPlan {
  long failAt[8] = {};  // the calls to fail, in any order; 0 for none
  int err = ENOSPC;
  int signal = 0;
  long calls = 0;
  const char* countFile = nullptr;
  FaultPlan() {
    if (const char* at = std::getenv("KOLVA_FAULT_AT")) {
      // "N" or "N,M,...": a failure and then, say, one of its rollback.
      for (long& n : failAt) {
        char* end = nullptr;
        n = std::strtol(at, &end, 10);
        if (*end != ',') break;
        at = end + 1;
      }
    }
    if (const char* e = std::getenv("KOLVA_FAULT_ERRNO")) err = std::atoi(e);
    if (const char* sig = std::getenv("KOLVA_FAULT_SIGNAL")) signal = std::atoi(sig);
    countFile = std::getenv("KOLVA_FAULT_COUNT");
    if (countFile) std::atexit(WriteCount);
  }
  static void WriteCount();
};

FaultPlan& Plan() {
  static FaultPlan plan;
  return plan;
}

void FaultPlan::WriteCount() {
  FaultPlan& p = Plan();
  if (FILE* f = std::fopen(p.countFile, "w")) {
    std::fprintf(f, "%ld\n", p.calls);
    std::fclose(f);
  }
}

// True when this call is the one to fail (errno is then set).
bool Inject() {
  FaultPlan& p = Plan();
  ++p.calls;
  if (std::find(std::begin(p.failAt), std::end(p.failAt), p.calls) != std::end(p.failAt)) {
    if (p.signal > 0) std::raise(p.signal);
    errno = p.err;
    return true;
  }
  return false;
}
#else
constexpr bool Inject() { return false; }
#endif

}  // namespace

int Open(const char* path, int flags, mode_t mode) {
  if (Inject()) return -1;
  int fd;
  do fd = ::open(path, flags | O_CLOEXEC, mode);
  while (fd < 0 && errno == EINTR);
  return fd;
}

ssize_t Read(int fd, void* buf, std::size_t n) {
  if (Inject()) return -1;
  ssize_t r;
  do r = ::read(fd, buf, n);
  while (r < 0 && errno == EINTR);
  return r;
}

ssize_t Pread(int fd, void* buf, std::size_t n, off_t offset) {
  if (Inject()) return -1;
  ssize_t r;
  do r = ::pread(fd, buf, n, offset);
  while (r < 0 && errno == EINTR);
  return r;
}

ssize_t Write(int fd, const void* buf, std::size_t n) {
  if (Inject()) return -1;
  ssize_t r;
  do r = ::write(fd, buf, n);
  while (r < 0 && errno == EINTR);
  return r;
}

// Not retried on EINTR, unlike the reads: Linux has freed the number by then, and a second close
// could hit a descriptor opened since.
int Close(int fd) {
  if (Inject()) {
    int saved = errno;
    ::close(fd);  // the descriptor is gone either way
    errno = saved;
    return -1;
  }
  return ::close(fd);
}

int Fsync(int fd) {
  if (Inject()) return -1;
  return ::fsync(fd);
}

int Syncfs(int fd) {
  if (Inject()) return -1;
  return ::syncfs(fd);
}

int Rename(const char* from, const char* to) {
  if (Inject()) return -1;
  return ::rename(from, to);
}

int Unlink(const char* path) {
  if (Inject()) return -1;
  return ::unlink(path);
}

int Mkdir(const char* path, mode_t mode) {
  if (Inject()) return -1;
  return ::mkdir(path, mode);
}

int Ftruncate(int fd, off_t length) {
  if (Inject()) return -1;
  return ::ftruncate(fd, length);
}

int OpenAt(int dirFd, const char* name, int flags, mode_t mode) {
  if (Inject()) return -1;
  int fd;
  do fd = ::openat(dirFd, name, flags | O_CLOEXEC, mode);
  while (fd < 0 && errno == EINTR);
  return fd;
}

int RenameAt(int fromDirFd, const char* from, int toDirFd, const char* to, unsigned flags) {
  if (Inject()) return -1;
  return flags ? ::renameat2(fromDirFd, from, toDirFd, to, flags) : ::renameat(fromDirFd, from, toDirFd, to);
}

int UnlinkAt(int dirFd, const char* name) {
  if (Inject()) return -1;
  return ::unlinkat(dirFd, name, 0);
}

int LinkAt(int fromDirFd, const char* from, int toDirFd, const char* to, int flags) {
  if (Inject()) return -1;
  return ::linkat(fromDirFd, from, toDirFd, to, flags);
}

long CallCount() {
#ifdef KOLVA_FAULT_INJECTION
  return Plan().calls;
#else
  return 0;
#endif
}

}  // namespace dos::sys
