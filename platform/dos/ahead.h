// Calls made ahead, on a second thread, for a long run of file operations
// of the main thread: the opens of the files that it reads next (with a look
// at each: stat, and its stored DOS attributes; a small one is read whole),
// or of the unnamed files that it writes next. Such calls change nothing that anyone can see on
// disk (an unnamed file has no name until the main thread links it in), so
// every change is still made by the main thread, in its own order, and a
// run stopped at any point leaves what it left before. What the thread
// found is handed over in order; a result that cannot be used (a failed
// call, above all) is simply not taken, and the main thread makes the call
// itself, so results and errors are those of the plain calls.
//
// A run of a few files is not worth a thread; nor is a machine with one
// processor, a process allowed few descriptors, or a run whose calls are
// counted for fault injection (sys::FaultsPlanned). See AheadPays.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace dos::internal {

// What was found ahead for one file.
struct FileAhead {
  int fd = -1;  // -1: nothing found; the main thread makes the call itself
  struct stat st {};
  // What fgetxattr gave for user.DOSATTRIB (its result and errno) when it
  // was asked.
  bool attrAsked = false;
  ssize_t attrLength = -1;
  int attrErrno = 0;
  char attr[64];
  // A small regular file's bytes, read whole (else empty, and nothing read).
  std::string bytes;
};

// True when this run may do work ahead at all, for a run of `files` files.
bool AheadPays(std::size_t files);

class Ahead {
 public:
  // How many results may wait for the main thread.
  static constexpr std::size_t kDepth = 64;

  // A regular file up to this size is read whole ahead.
  static constexpr std::size_t kSmallFile = 4096;

  // Opens `names` of the directory `dirFd` for reading, in order, with
  // `openFlags` (O_RDONLY and the like; without O_NOATIME again where that
  // is refused), refusing directories; with `askAttributes`, also reads each
  // one's user.DOSATTRIB; and reads a small file whole.
  Ahead(int dirFd, std::vector<std::string> names, int openFlags, bool askAttributes);
  // Opens unnamed files for writing in the directory `dirFd`, without end.
  explicit Ahead(int dirFd);
  // Stops the thread and closes every descriptor not taken.
  ~Ahead();
  Ahead(const Ahead&) = delete;
  Ahead& operator=(const Ahead&) = delete;

  // False when no thread could be started: nothing is then done ahead.
  bool running() const { return thread_.joinable(); }
  // The files to read, and the index of the next one to take.
  const std::vector<std::string>& names() const { return names_; }
  std::size_t next() const { return taken_.load(std::memory_order_relaxed); }
  // Whether every file to read was taken.
  bool finished() const { return !unnamed_ && next() >= names_.size(); }
  // The next result, waited for as needed; false once all are taken. The
  // caller owns its descriptor.
  bool Take(FileAhead& out);

 private:
  void Start();
  void Run();
  void Work(std::size_t i, FileAhead& slot);

  const int dirFd_;
  const bool unnamed_;
  const std::vector<std::string> names_;
  int openFlags_ = 0;
  const bool askAttributes_ = false;

  FileAhead slots_[kDepth];
  // Written by the thread (done_) and by the main thread (taken_); each
  // side sleeps only when the other has nothing for it, and is woken only
  // when it sleeps, and then only once a batch is ready for it (a wake-up
  // per file would keep the two in step, each waiting for the other).
  std::atomic<std::size_t> done_{0};
  std::atomic<std::size_t> taken_{0};
  std::atomic<bool> stop_{false};
  std::atomic<bool> mainWaits_{false};
  std::atomic<std::size_t> wanted_{0};  // done_ that wakes the main thread
  std::atomic<bool> threadWaits_{false};
  std::mutex mutex_;
  std::condition_variable ready_;  // a result is done
  std::condition_variable room_;   // results were taken
  std::thread thread_;
};

}  // namespace dos::internal
