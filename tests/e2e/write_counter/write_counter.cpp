// Preloaded into a program under test (PtyOptions::CountWrites): reports
// every write() and writev() the program makes to its standard output, as
// one record per call (its 8-byte length, then the bytes written) on the
// descriptor named by KOLVA_TEST_WRITE_REPORT_FD, so that a test can count
// how many writes a screen update takes and see what each held. Built
// without sanitizers: it only passes calls on.
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

int ReportFd() {
  static const int fd = [] {
    const char* v = std::getenv("KOLVA_TEST_WRITE_REPORT_FD");
    return v != nullptr ? std::atoi(v) : -1;
  }();
  return fd;
}

void Put(const void* p, std::size_t n) {
  const char* c = static_cast<const char*>(p);
  while (n > 0) {
    const long w = syscall(SYS_write, ReportFd(), c, n);
    if (w <= 0) return;
    c += w;
    n -= static_cast<std::size_t>(w);
  }
}

// `written` bytes of the pieces went out.
void Report(int fd, long written, const struct iovec* iov, int count) {
  if (fd != STDOUT_FILENO || ReportFd() < 0 || written <= 0) return;
  const std::int64_t size = written;
  Put(&size, sizeof size);
  std::size_t left = static_cast<std::size_t>(written);
  for (int i = 0; i < count && left > 0; ++i) {
    const std::size_t n = iov[i].iov_len < left ? iov[i].iov_len : left;
    Put(iov[i].iov_base, n);
    left -= n;
  }
}

}  // namespace

extern "C" ssize_t write(int fd, const void* buf, size_t n) {
  const long r = syscall(SYS_write, fd, buf, n);
  const struct iovec piece = {const_cast<void*>(buf), n};
  Report(fd, r, &piece, 1);
  return r;
}

extern "C" ssize_t writev(int fd, const struct iovec* iov, int count) {
  const long r = syscall(SYS_writev, fd, iov, count);
  Report(fd, r, iov, count);
  return r;
}
