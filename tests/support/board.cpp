#include "tests/support/board.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace fs = std::filesystem;

namespace testsupport {

namespace {

std::string MakeTempRoot() {
  std::string tmpl = (fs::temp_directory_path() / "kolva-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so it needs the string's own writable buffer.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  return tmpl;
}

// The whole of an open file ("" when fd is -1), which it closes.
std::string ReadAndClose(int fd) {
  if (fd < 0) return {};
  std::string out;
  struct stat st {};
  if (fstat(fd, &st) == 0 && st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  close(fd);
  return out;
}

// Writes all of bytes to an open file, which it closes; false on a failure.
bool WriteAndClose(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      close(fd);
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return close(fd) == 0;
}

}  // namespace

TempBoard::TempBoard() : root_(MakeTempRoot()) {
  fs::create_directories(root_ + "/dosdevices");
  AddDrive('c');
  AddDrive('d');
  // This changes the test process itself, so constructing a second board redirects it there; env_
  // keeps each board's own value for its children.
  setenv("KOLVA_DOSDEVICES", (root_ + "/dosdevices").c_str(), 1);
  env_["KOLVA_DOSDEVICES"] = root_ + "/dosdevices";
  env_["HOME"] = root_;
  env_["PATH"] = "/usr/local/bin:/usr/bin:/bin";
  env_["TERM"] = "xterm-256color";
  env_["LANG"] = "C.UTF-8";
}

TempBoard::~TempBoard() {
  std::error_code ec;
  // Make everything removable again (tests chmod files and directories).
  for (auto it = fs::recursive_directory_iterator(root_, fs::directory_options::skip_permission_denied, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // A directory gets its permissions back before increment descends into it. Links are skipped
    // because fs::permissions would follow them to their target.
    if (!it->is_symlink(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(root_, ec);
}

void TempBoard::AddDrive(char letter) {
  std::string dir = root_ + "/" + std::string(1, static_cast<char>(std::tolower(letter)));
  fs::create_directories(dir);
  std::string link = root_ + "/dosdevices/" + std::string(1, static_cast<char>(std::tolower(letter))) + ":";
  std::error_code ec;
  // Clearing an earlier link lets the same letter be added twice, since creating a link over an
  // existing name throws. Only the link goes; the drive's directory keeps its files.
  fs::remove(link, ec);
  fs::create_directory_symlink(dir, link);
}

std::string TempBoard::Host(std::string_view dosPath) const {
  std::string p(dosPath);
  char drive = 'c';
  if (p.size() >= 2 && p[1] == ':') {
    drive = static_cast<char>(std::tolower(static_cast<unsigned char>(p[0])));
    p = p.substr(2);
  }
  std::replace(p.begin(), p.end(), '\\', '/');
  const std::size_t first = p.find_first_not_of('/');
  std::string out = root_;
  out += '/';
  out += drive;
  if (first != std::string::npos) {
    out += '/';
    out.append(p, first);
  }
  return out;
}

// Plain system calls: the kill tests write and read back thousands of files
// per case, where a stream and a directory walk for each cost more than
// the programs' own runs.
void TempBoard::Write(std::string_view dosPath, std::string_view bytes) const {
  const std::string h = Host(dosPath);
  int fd = open(h.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0 && errno == ENOENT) {
    fs::create_directories(fs::path(h).parent_path());
    fd = open(h.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  }
  if (fd < 0 || !WriteAndClose(fd, bytes)) throw std::runtime_error("cannot write " + h);
}

std::string TempBoard::Read(std::string_view dosPath) const { return ReadText(Host(dosPath)); }

bool TempBoard::Exists(std::string_view dosPath) const {
  std::error_code ec;
  // symlink_status looks at the entry itself, so a link whose target is gone still counts as
  // existing.
  return fs::exists(fs::symlink_status(Host(dosPath), ec));
}

void TempBoard::MakeDir(std::string_view dosPath) const { fs::create_directories(Host(dosPath)); }

std::map<std::string, std::string> TempBoard::ReadFiles(std::string_view dosDir) const {
  std::map<std::string, std::string> out;
  const int dirFd = open(Host(dosDir).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return out;
  DIR* dir = fdopendir(dirFd);
  if (!dir) {
    close(dirFd);
    return out;
  }
  while (const dirent* e = readdir(dir)) {
    if (e->d_type != DT_REG) {
      struct stat st {};
      if (e->d_type != DT_LNK && e->d_type != DT_UNKNOWN) continue;
      if (fstatat(dirFd, e->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
    }
    out.emplace(e->d_name, ReadAndClose(openat(dirFd, e->d_name, O_RDONLY | O_CLOEXEC)));
  }
  closedir(dir);
  return out;
}

void TempBoard::WriteFiles(std::string_view dosDir, const std::map<std::string, std::string>& files) const {
  const std::string h = Host(dosDir);
  const int dirFd = open(h.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) throw std::runtime_error("cannot open " + h);
  for (const auto& [name, bytes] : files) {
    const int fd = openat(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0 || !WriteAndClose(fd, bytes)) {
      close(dirFd);
      throw std::runtime_error("cannot write " + h + "/" + name);
    }
  }
  close(dirFd);
}

void TempBoard::RemoveFiles(std::string_view dosDir, const std::vector<std::string>& names) const {
  const int dirFd = open(Host(dosDir).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return;
  for (const std::string& name : names) unlinkat(dirFd, name.c_str(), 0);
  close(dirFd);
}

void TempBoard::Remove(std::string_view dosPath) const {
  std::error_code ec;
  fs::remove_all(Host(dosPath), ec);
}

void TempBoard::Touch(std::string_view dosPath, long epochSeconds) const {
  struct utimbuf t {};
  t.actime = epochSeconds;
  t.modtime = epochSeconds;
  utime(Host(dosPath).c_str(), &t);
}

void TempBoard::CopyDrivesFrom(const TempBoard& model) {
  const std::string command = "rm -rf '" + root_ + "/c' '" + root_ + "/d' && cp -a '" + model.root_ + "/c' '" +
                              model.root_ + "/d' '" + root_ + "/'";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("cannot copy the drives of " + model.root_);
  env_ = model.env_;
  for (auto& [name, value] : env_)
    for (std::size_t at; (at = value.find(model.root_)) != std::string::npos;) value.replace(at, model.root_.size(), root_);
}

void TempBoard::StandardBoard() {
  Write("C:\\GT\\GT.CNF",
        "; GT Power configuration (only a few lines matter here)\r\n"
        "SM Sysop\r\n"
        "LO C:\\GT\\LOGS\r\n"
        "BB C:\\GT\\XBS\r\n");
  Write("C:\\GT\\GTMDIR.BBS", "0 NETMAIL ~C:\\GT\\NETMAIL\\,X\r\n1 ~$C:\\GT\\MSGS\\NET\\,X\r\n");
  Write("C:\\GT\\SCHEDULE.BBS", "NET 250\r\nNODE 12\r\n");
  Write("C:\\GT\\ECHOLIST.BBS", "");
  MakeDir("C:\\GT\\LOGS");
  MakeDir("C:\\GT\\XBS");
  MakeDir("C:\\BBS");
  MakeDir("C:\\TEMP");
  // These values are DOS paths and go only into env_, for child processes; the test process does
  // not get them.
  env_["KOLVA"] = "C:\\BBS";
  env_["GTPATH"] = "C:\\GT";
  env_["TEMP"] = "C:\\TEMP";
}

bool RunningAsRoot() { return geteuid() == 0; }

std::string UnprivilegedPath(const std::string& program) {
  if (geteuid() != 0) return program;
  // One scratch directory per test process, holding each program once.
  struct Copies {
    std::string dir;
    std::map<std::string, std::string> made;
    ~Copies() {
      std::error_code ec;
      if (!dir.empty()) fs::remove_all(dir, ec);
    }
  };
  // Static, so the copies serve the whole process and the destructor removes them at its normal
  // exit.
  static Copies copies;
  if (auto it = copies.made.find(program); it != copies.made.end()) return it->second;
  if (copies.dir.empty()) {
    copies.dir = MakeTempRoot();
    // mkdtemp makes the directory with mode 700, which the unprivileged user could not enter.
    fs::permissions(copies.dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
  }
  const std::string copy = copies.dir + "/" + fs::path(program).filename().string();
  fs::copy_file(program, copy, fs::copy_options::overwrite_existing);
  fs::permissions(copy, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  copies.made[program] = copy;
  return copy;
}

// Covers only what exists at the time of the call; files a test adds later still belong to root.
// lchown changes a link itself, not its target.
void HandBoardToUnprivileged(const TempBoard& board) {
  if (geteuid() != 0) return;
  // The board's parent (the temp directory) must be passable too.
  if (lchown(board.root().c_str(), 65534, 65534) != 0) return;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(board.root(), ec); it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (lchown(it->path().c_str(), 65534, 65534) != 0) continue;
  }
}

std::string BinPath(std::string_view name) { return std::string(KOLVA_BIN_DIR) + "/" + std::string(name); }

// Starts argv[0] with the given environment, its standard input, output and
// error on the pipes' ends; as nobody (uid/gid 65534) when dropRoot. vfork:
// the child only makes system calls until it execs. A fork copies the test
// process's page tables, and under AddressSanitizer (its shadow memory and a
// big test program) that cost more than most runs it starts (15 ms a start
// against under 2). A function of its own, so that nothing of the caller's
// frame is live across the vfork.
static pid_t StartChild(char* const* argv, char* const* envp, const int (&inPipe)[2], const int (&outPipe)[2],
                        const int (&errPipe)[2], bool dropRoot) {
  const pid_t pid = vfork();
  if (pid == 0) {
    dup2(inPipe[0], 0);
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    close(inPipe[0]);
    close(inPipe[1]);
    close(outPipe[0]);
    close(outPipe[1]);
    close(errPipe[0]);
    close(errPipe[1]);
    // The raw calls: glibc's setgid and setuid would hand the change to
    // every thread of the test process, whose memory this child shares.
    if (dropRoot && (syscall(SYS_setgid, 65534) != 0 || syscall(SYS_setuid, 65534) != 0)) _exit(126);
    execve(argv[0], argv, envp);
    _exit(127);
  }
  return pid;
}

RunResult RunBinary(std::string_view name, const std::vector<std::string>& args,
                    const std::map<std::string, std::string>& env, std::string_view input,
                    int timeoutSeconds, bool unprivileged) {
  int inPipe[2], outPipe[2], errPipe[2];
  if (pipe(inPipe) || pipe(outPipe) || pipe(errPipe)) throw std::runtime_error("pipe");
  std::string path = unprivileged ? UnprivilegedPath(BinPath(name)) : BinPath(name);
  std::vector<std::string> envStrings;
  for (const auto& [k, v] : env) envStrings.push_back(k + "=" + v);
  std::vector<char*> argv{path.data()};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);
  const pid_t pid = StartChild(argv.data(), envp.data(), inPipe, outPipe, errPipe, unprivileged && geteuid() == 0);
  if (pid < 0) throw std::runtime_error("vfork");
  close(inPipe[0]);
  close(outPipe[1]);
  close(errPipe[1]);
  signal(SIGPIPE, SIG_IGN);
  std::string in(input);
  size_t written = 0;
  if (in.empty()) {
    close(inPipe[1]);
    inPipe[1] = -1;
  }
  RunResult r;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  bool outOpen = true, errOpen = true;
  while (outOpen || errOpen) {
    std::vector<pollfd> fds;
    if (outOpen) fds.push_back({outPipe[0], POLLIN, 0});
    if (errOpen) fds.push_back({errPipe[0], POLLIN, 0});
    if (inPipe[1] >= 0) fds.push_back({inPipe[1], POLLOUT, 0});
    int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                    deadline - std::chrono::steady_clock::now()).count());
    if (left <= 0) {
      kill(pid, SIGKILL);
      break;
    }
    if (poll(fds.data(), fds.size(), left) < 0) continue;
    for (auto& p : fds) {
      if (!p.revents) continue;
      if (p.fd == inPipe[1]) {
        ssize_t n = write(inPipe[1], in.data() + written, in.size() - written);
        if (n > 0) written += static_cast<size_t>(n);
        if (n < 0 || written == in.size()) {
          close(inPipe[1]);
          inPipe[1] = -1;
        }
        continue;
      }
      char buf[65536];
      ssize_t n = read(p.fd, buf, sizeof buf);
      if (n <= 0) {
        if (p.fd == outPipe[0]) outOpen = false;
        else errOpen = false;
        continue;
      }
      (p.fd == outPipe[0] ? r.out : r.err).append(buf, static_cast<size_t>(n));
    }
  }
  if (inPipe[1] >= 0) close(inPipe[1]);
  close(outPipe[0]);
  close(errPipe[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

// A line at a time, not a character: the kill tests split megabytes of
// files after every run, and this code is built without optimisation.
std::vector<std::string> Lines(std::string_view text) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t nl = text.find('\n', pos);
    if (nl == std::string_view::npos) {
      out.emplace_back(text.substr(pos));  // the last line, unended, as it is
      break;
    }
    const std::size_t end = nl > pos && text[nl - 1] == '\r' ? nl - 1 : nl;
    out.emplace_back(text.substr(pos, end - pos));
    pos = nl + 1;
  }
  return out;
}

std::string ReadText(const std::string& hostPath) { return ReadAndClose(open(hostPath.c_str(), O_RDONLY | O_CLOEXEC)); }

// Keeps the name pointer, not a copy, so the name must outlive the object. had_ tells a variable
// set to "" from an unset one, which the destructor removes again.
ScopedEnv::ScopedEnv(const char* name, const std::string& value) : name_(name) {
  if (const char* old = std::getenv(name)) old_ = old, had_ = true;
  setenv(name, value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
  if (had_)
    setenv(name_, old_.c_str(), 1);
  else
    unsetenv(name_);
}

}  // namespace testsupport
