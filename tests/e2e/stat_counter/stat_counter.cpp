// Preloaded into a program under test (PtyOptions::Preload): counts the
// program's stat(), lstat() and fstatat() calls on files of the name given
// by KOLVA_TEST_STAT_NAME (the last part of the path, exact spelling), by
// appending one byte per call to the file named by KOLVA_TEST_STAT_REPORT,
// so that a test can read how many such calls each key took. Built without
// sanitizers: it only counts and passes calls on.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

bool Watched(const char* path) {
  static const char* const name = std::getenv("KOLVA_TEST_STAT_NAME");
  if (name == nullptr || *name == '\0' || path == nullptr) return false;
  const char* slash = std::strrchr(path, '/');
  return std::strcmp(slash != nullptr ? slash + 1 : path, name) == 0;
}

void Count(const char* path) {
  if (!Watched(path)) return;
  static const int fd = [] {
    const char* report = std::getenv("KOLVA_TEST_STAT_REPORT");
    if (report == nullptr) return -1;
    return static_cast<int>(syscall(SYS_openat, AT_FDCWD, report, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
  }();
  if (fd >= 0) (void)syscall(SYS_write, fd, "s", 1);
}

template <typename Fn>
Fn Next(const char* symbol) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, symbol));
}

}  // namespace

extern "C" int stat(const char* path, struct stat* buf) noexcept {
  static const auto next = Next<int (*)(const char*, struct stat*)>("stat");
  Count(path);
  return next(path, buf);
}

extern "C" int lstat(const char* path, struct stat* buf) noexcept {
  static const auto next = Next<int (*)(const char*, struct stat*)>("lstat");
  Count(path);
  return next(path, buf);
}

extern "C" int fstatat(int dirFd, const char* path, struct stat* buf, int flags) noexcept {
  static const auto next = Next<int (*)(int, const char*, struct stat*, int)>("fstatat");
  Count(path);
  return next(dirFd, path, buf, flags);
}
