#include "platform/command/command_processor.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dos/ascii.h"
#include "platform/dos/environment.h"
#include "platform/dos/errors.h"
#include "platform/dos/paths.h"

namespace {

// Used when PATH is unset, as the C library's own exec*p calls do.
constexpr const char* kDefaultPath = "/usr/local/bin:/usr/bin:/bin";

// DOS's "invalid format" answer of the program loader.
constexpr int kInvalidFormat = 11;

bool HasDrive(std::string_view word) {
  return word.size() >= 2 && word[1] == ':' &&
         ((word[0] >= 'A' && word[0] <= 'Z') || (word[0] >= 'a' && word[0] <= 'z'));
}

// A word the child should get as a host path: "X:..." or anything with a
// backslash. Forward slashes alone do not count: "/C" and "-x" are options.
bool IsDosPathWord(std::string_view word) {
  return HasDrive(word) || word.find('\\') != std::string_view::npos;
}

std::vector<std::string> SplitWords(std::string_view text) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    std::size_t start = i;
    while (i < text.size() && text[i] != ' ') ++i;
    if (i > start) words.emplace_back(text.substr(start, i - start));
  }
  return words;
}

// The names a program word may have on the host, best first: the word
// itself, then, for a DOS program extension, the name without it.
std::vector<std::string> CandidateNames(std::string_view word) {
  std::vector<std::string> names{std::string(word)};
  std::size_t dot = word.rfind('.');
  if (dot != std::string_view::npos && dot > 0) {
    std::string_view ext = word.substr(dot + 1);
    if (dos::SameUpperText(ext, "EXE") || dos::SameUpperText(ext, "COM") || dos::SameUpperText(ext, "BAT"))
      names.emplace_back(word.substr(0, dot));
  }
  return names;
}

bool IsRegularFile(const std::string& hostPath) {
  struct stat st {};
  return stat(hostPath.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsExecutable(const std::string& hostPath) { return access(hostPath.c_str(), X_OK) == 0; }

// What a search for a program found.
struct Found {
  std::string path;         // host path of the best match, empty when none
  bool executable = false;  // the match may be run by this process
};

// Looks for the program in one host directory. Matches are regular files
// whose name equals a candidate without regard to case; an exact spelling
// beats a case-insensitive one, an earlier candidate beats a later one, and
// an executable match beats one that is not.
Found FindInDirectory(const std::string& dir, const std::vector<std::string>& names) {
  const std::string prefix = dir.empty() || dir.back() == '/' ? dir : dir + "/";
  // The common case costs one stat: the name as spelled is there.
  const std::string exact = prefix + names.front();
  if (IsRegularFile(exact) && IsExecutable(exact)) return {exact, true};

  Found best;
  int bestRank = -1;
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return best;
  while (dirent* e = readdir(d)) {
    std::string_view name = e->d_name;
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (!dos::SameUpperText(name, names[i])) continue;
      const std::string path = prefix + std::string(name);
      if (!IsRegularFile(path)) break;
      const bool exec = IsExecutable(path);
      // Lower is better: executable first, then candidate order, then spelling.
      const int rank = (exec ? 0 : 100) + static_cast<int>(i) * 2 + (name == names[i] ? 0 : 1);
      if (bestRank < 0 || rank < bestRank || (rank == bestRank && path < best.path)) {
        best = {path, exec};
        bestRank = rank;
      }
      break;
    }
  }
  closedir(d);
  return best;
}

bool IsDirectory(const std::string& hostPath) {
  struct stat st {};
  return stat(hostPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The host directory an absolute host path names, each component matched
// without regard to letter case where its spelling is not there (settings
// come back upper-cased: /USR/BIN is /usr/bin). A component that matches
// two entries in different letter cases only is not resolved. Empty when
// there is no such directory.
std::string CaselessHostDirectory(std::string_view path) {
  std::string dir = "/";
  std::size_t pos = 0;
  while (pos < path.size()) {
    const std::size_t slash = path.find('/', pos);
    const std::string_view part = path.substr(pos, slash == std::string_view::npos ? path.npos : slash - pos);
    pos = slash == std::string_view::npos ? path.size() : slash + 1;
    if (part.empty() || part == ".") continue;
    const std::string prefix = dir == "/" ? dir : dir + "/";
    std::string next = prefix + std::string(part);
    if (part != ".." && !IsDirectory(next)) {
      DIR* d = opendir(dir.c_str());
      if (!d) return {};
      int matches = 0;
      while (dirent* e = readdir(d)) {
        if (!dos::SameUpperText(e->d_name, part) || !IsDirectory(prefix + e->d_name)) continue;
        next = prefix + e->d_name;
        ++matches;
      }
      closedir(d);
      if (matches != 1) return {};
    }
    dir = std::move(next);
  }
  return dir;
}

// A search's answer: 0 and the program's host path, or the DOS error.
int FoundProgram(const Found& f, std::string& hostPath) {
  if (f.path.empty()) return dos::kFileNotFound;
  if (!f.executable) return dos::kAccessDenied;
  hostPath = f.path;
  return 0;
}

// Finds the program that a command's first word names. Returns 0 and the
// host path, or a DOS error code.
int FindProgram(const std::string& word, std::string& hostPath) {
  const bool hasPath = HasDrive(word) || word.find_first_of("\\/") != std::string::npos;
  if (hasPath) {
    // A host path that exists is taken as one; everything else is DOS.
    if (word[0] == '/' && IsRegularFile(word)) return FoundProgram({word, IsExecutable(word)}, hostPath);
    // A host path in another letter case: its directories and the program
    // are looked up as DOS names are.
    if (word[0] == '/' && word.find('\\') == std::string::npos) {
      const std::size_t cut = word.find_last_of('/');
      const std::string dir = CaselessHostDirectory(std::string_view(word).substr(0, cut));
      const std::string name = word.substr(cut + 1);
      if (!dir.empty() && !name.empty()) return FoundProgram(FindInDirectory(dir, CandidateNames(name)), hostPath);
    }
    std::size_t sep = word.find_last_of("\\/");
    std::string dosDir = sep == std::string::npos ? word.substr(0, 2) : word.substr(0, sep + 1);
    std::string name = sep == std::string::npos ? word.substr(2) : word.substr(sep + 1);
    if (name.empty()) return dos::kFileNotFound;
    dos::HostPath dir = dos::ToHostPath(dosDir.size() == 2 ? dosDir + "\\" : dosDir);
    if (dir.error != 0) return dir.error;
    if (!IsDirectory(dir.host)) return dos::kPathNotFound;
    return FoundProgram(FindInDirectory(dir.host, CandidateNames(name)), hostPath);
  }

  const std::vector<std::string> names = CandidateNames(word);
  const char* pathEnv = std::getenv("PATH");
  std::string path = pathEnv ? pathEnv : kDefaultPath;
  bool deniedSeen = false;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t colon = path.find(':', start);
    if (colon == std::string::npos) colon = path.size();
    std::string dir = path.substr(start, colon - start);
    start = colon + 1;
    // An empty entry would mean the current directory; a program is never
    // taken from wherever the setup program happens to run.
    if (dir.empty()) continue;
    Found f = FindInDirectory(dir, names);
    if (f.path.empty()) continue;
    if (f.executable) {
      hostPath = f.path;
      return 0;
    }
    deniedSeen = true;
  }
  return deniedSeen ? dos::kAccessDenied : dos::kFileNotFound;
}

// The host program COMSPEC names, when it names an existing executable one
// (as a host path or as a DOS path); empty otherwise.
std::string ComspecProgram() {
  const std::string comspec = dos::GetEnv("COMSPEC");
  if (comspec.empty()) return {};
  if (comspec[0] == '/' && IsRegularFile(comspec) && IsExecutable(comspec)) return comspec;
  dos::HostPath hp = dos::ToHostPath(comspec);
  if (hp.error == 0 && hp.exists && IsRegularFile(hp.host) && IsExecutable(hp.host)) return hp.host;
  return {};
}

int StartErrorFromErrno(int err) {
  switch (err) {
    case ENOENT: return dos::kFileNotFound;
    case ENOEXEC: return kInvalidFormat;
    case E2BIG:
    case ENOMEM:
    case EAGAIN: return dos::kNotEnoughMemory;
    default: {
      int code = dos::ErrorFromErrno(err);
      return code == dos::kDiskReadError ? dos::kAccessDenied : code;
    }
  }
}

// Starts argv[0] with argv and waits for it to end. The exec's failure comes
// back through a close-on-exec pipe, so that a program that cannot be started
// is reported as such instead of as a child that ended at once.
int StartAndWait(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return StartErrorFromErrno(errno);

  std::fflush(stdout);
  std::fflush(stderr);
  pid_t pid = fork();
  if (pid < 0) {
    int err = errno;
    close(pipeFds[0]);
    close(pipeFds[1]);
    return StartErrorFromErrno(err);
  }
  if (pid == 0) {
    // Child: only async-signal-safe calls from here on. Every signal gets
    // its default action (ignored ones stay ignored across exec otherwise)
    // and nothing is blocked.
    close(pipeFds[0]);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // execv, not execvp: no search of our own making is repeated, and a file
    // that is not a program is never handed to /bin/sh.
    execv(argv[0], argv.data());
    int err = errno;
    ssize_t ignored = write(pipeFds[1], &err, sizeof err);
    (void)ignored;
    _exit(127);
  }

  close(pipeFds[1]);
  int execErr = 0;
  ssize_t n;
  do {
    n = read(pipeFds[0], &execErr, sizeof execErr);
  } while (n < 0 && errno == EINTR);
  close(pipeFds[0]);

  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (n == static_cast<ssize_t>(sizeof execErr)) return StartErrorFromErrno(execErr);
  return 0;
}

}  // namespace

int RunCommandProcessor(std::string_view tail) {
  // The tail is "/C " + command; what follows "/C" is the command.
  std::string_view command = tail;
  if (command.size() >= 2 && command[0] == '/' && dos::UpperChar(command[1]) == 'C') command.remove_prefix(2);
  if (!command.empty() && command[0] == ' ') command.remove_prefix(1);

  const std::string comspec = ComspecProgram();
  if (!comspec.empty()) return StartAndWait({comspec, "/C", std::string(command)});

  std::vector<std::string> words = SplitWords(command);
  // An empty command: a command processor would start and end at once.
  if (words.empty()) return 0;

  std::vector<std::string> args;
  args.reserve(words.size());
  std::string program;
  if (int rc = FindProgram(words[0], program); rc != 0) return rc;
  args.push_back(program);
  for (std::size_t i = 1; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (IsDosPathWord(w)) {
      dos::HostPath hp = dos::ToHostPath(w);
      // A path that leads nowhere on the host (no such drive or directory)
      // is passed as written; the child reports it in its own way.
      args.push_back(hp.error == 0 ? hp.host : w);
    } else {
      args.push_back(w);
    }
  }
  return StartAndWait(args);
}

InterruptsIgnored::InterruptsIgnored() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &oldInt_);
  sigaction(SIGQUIT, &ignore, &oldQuit_);
}

InterruptsIgnored::~InterruptsIgnored() {
  sigaction(SIGINT, &oldInt_, nullptr);
  sigaction(SIGQUIT, &oldQuit_, nullptr);
}
