// Calls made ahead on a second thread: see ahead.h.
#include "platform/dos/ahead.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <system_error>

#include "platform/dos/sys.h"

namespace dos::internal {

namespace {

// Below this many files a run costs less than starting the thread.
constexpr std::size_t kAheadMinimum = 64;

// Only with a second processor to run on, and with descriptors to spare:
// up to kDepth files opened ahead per run must never leave the main thread
// short of one.
bool AheadAllowed() {
  if (sys::FaultsPlanned()) return false;
  cpu_set_t cpus;
  if (sched_getaffinity(0, sizeof cpus, &cpus) != 0 || CPU_COUNT(&cpus) < 2) return false;
  rlimit files{};
  return getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur >= 512;
}

}  // namespace

bool AheadPays(std::size_t files) { return files >= kAheadMinimum && AheadAllowed(); }

Ahead::Ahead(int dirFd, std::vector<std::string> names, int openFlags, bool askAttributes)
    : dirFd_(dirFd), unnamed_(false), names_(std::move(names)), openFlags_(openFlags), askAttributes_(askAttributes) {
  Start();
}

Ahead::Ahead(int dirFd) : dirFd_(dirFd), unnamed_(true) { Start(); }

void Ahead::Start() {
  // The thread takes no signal: each reaches the main thread, which holds
  // them back where it must (FatalSignalsHeld) and runs the exit procedures.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &old);
  try {
    thread_ = std::thread([this] { Run(); });
    pthread_setname_np(thread_.native_handle(), "opens ahead");  // as ps -L and /proc show it
  } catch (const std::system_error&) {
    // No thread: everything is done by the main thread.
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

Ahead::~Ahead() {
  if (thread_.joinable()) {
    stop_.store(true);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      room_.notify_one();
    }
    thread_.join();
  }
  for (std::size_t i = taken_.load(); i < done_.load(); ++i)
    if (slots_[i % kDepth].fd >= 0) ::close(slots_[i % kDepth].fd);
}

void Ahead::Run() {
  for (std::size_t i = 0; unnamed_ || i < names_.size(); ++i) {
    if (i - taken_.load() >= kDepth) {
      // Full: sleep until half the results are taken.
      std::unique_lock<std::mutex> lock(mutex_);
      threadWaits_.store(true);
      room_.wait(lock, [&] { return stop_.load() || i - taken_.load() <= kDepth / 2; });
      threadWaits_.store(false);
    }
    if (stop_.load()) return;
    Work(i, slots_[i % kDepth]);
    done_.store(i + 1);
    if (mainWaits_.load() && i + 1 >= wanted_.load()) {
      std::lock_guard<std::mutex> lock(mutex_);
      ready_.notify_one();
    }
  }
}

void Ahead::Work(std::size_t i, FileAhead& slot) {
  slot.fd = -1;
  slot.attrAsked = false;
  slot.bytes.clear();
  if (unnamed_) {
    slot.fd = sys::OpenAtAhead(dirFd_, ".", O_WRONLY | O_TMPFILE, 0666);
    return;
  }
  const char* name = names_[i].c_str();
  int fd = sys::OpenAtAhead(dirFd_, name, openFlags_);
  if (fd < 0 && errno == EPERM && (openFlags_ & O_NOATIME)) {
    // A file of another owner: this one and the rest are opened plainly.
    openFlags_ &= ~O_NOATIME;
    fd = sys::OpenAtAhead(dirFd_, name, openFlags_);
  }
  if (fd < 0) return;
  if (fstat(fd, &slot.st) != 0 || S_ISDIR(slot.st.st_mode)) {
    ::close(fd);
    return;
  }
  if (askAttributes_) {
    slot.attrAsked = true;
    slot.attrLength = fgetxattr(fd, "user.DOSATTRIB", slot.attr, sizeof slot.attr - 1);
    slot.attrErrno = errno;
  }
  if (S_ISREG(slot.st.st_mode) && slot.st.st_size > 0 && static_cast<std::size_t>(slot.st.st_size) <= kSmallFile) {
    // Read as the main thread would read it: up to the size it had at the
    // open. A file that changed meanwhile is left to the main thread.
    const auto size = static_cast<std::size_t>(slot.st.st_size);
    try {
      slot.bytes.resize(size);
    } catch (const std::bad_alloc&) {
      ::close(fd);
      return;
    }
    if (sys::ReadAhead(fd, slot.bytes.data(), size) != static_cast<ssize_t>(size)) {
      ::close(fd);
      return;
    }
  }
  slot.fd = fd;
}

bool Ahead::Take(FileAhead& out) {
  const std::size_t t = taken_.load(std::memory_order_relaxed);
  if (finished() || !running()) return false;
  if (done_.load() <= t) {
    // Woken once a batch is done (or the last file).
    const std::size_t batch = kDepth / 4;
    wanted_.store(unnamed_ ? t + batch : std::min(t + batch, names_.size()));
    std::unique_lock<std::mutex> lock(mutex_);
    mainWaits_.store(true);
    ready_.wait(lock, [&] { return done_.load() >= wanted_.load(); });
    mainWaits_.store(false);
  }
  FileAhead& slot = slots_[t % kDepth];
  out.fd = slot.fd;
  out.st = slot.st;
  out.attrAsked = slot.attrAsked;
  out.attrLength = slot.attrLength;
  out.attrErrno = slot.attrErrno;
  std::memcpy(out.attr, slot.attr, sizeof out.attr);
  out.bytes.swap(slot.bytes);
  slot.fd = -1;
  taken_.store(t + 1);
  if (threadWaits_.load() && done_.load() - (t + 1) <= kDepth / 2) {
    std::lock_guard<std::mutex> lock(mutex_);
    room_.notify_one();
  }
  return true;
}

}  // namespace dos::internal
