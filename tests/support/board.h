// Test boards: a temporary directory with its own drive links, and a way to
// run the real binaries in it. Tests never touch the developer's own files.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

// Places of the boards the converter tests use (the settings name D as the
// mail drive), as DOS paths: the old layout's DstDir and the suite
// directory with their final backslash, and the control file.
inline const std::string kDst = "D:\\MAILIN\\FILEIN\\VUDEDOR\\";
inline const std::string kSuite = "C:\\BBS\\KOLVA\\";
inline const std::string kCtl = kSuite + "VUDEDOR.CTL";

// A scratch board: <root>/dosdevices/{c:,d:} -> <root>/c, <root>/d.
// The constructor points KOLVA_DOSDEVICES of this process at it (for unit
// tests that call the platform layer directly); env() is the environment for
// child processes.
class TempBoard {
 public:
  TempBoard();
  ~TempBoard();
  TempBoard(const TempBoard&) = delete;
  TempBoard& operator=(const TempBoard&) = delete;

  const std::string& root() const { return root_; }
  // The host path of a DOS path, spelled exactly as given ("C:\GT\GT.CNF" ->
  // <root>/c/GT/GT.CNF). No case-insensitive resolution.
  std::string Host(std::string_view dosPath) const;
  // Writes bytes to the file (parent directories created as spelled).
  void Write(std::string_view dosPath, std::string_view bytes) const;
  std::string Read(std::string_view dosPath) const;  // "" when missing
  bool Exists(std::string_view dosPath) const;
  void MakeDir(std::string_view dosPath) const;
  void Remove(std::string_view dosPath) const;       // file or tree
  // The files of a whole DOS directory at once, for the walks that read,
  // write or erase thousands of them after every run: the directory is
  // opened once and each file reached through it. ReadFiles: every regular
  // file in it (not recursive; a link counts as what it points to), name ->
  // bytes, empty when the directory cannot be read. WriteFiles: each name ->
  // bytes, into an existing directory. RemoveFiles: the named files.
  std::map<std::string, std::string> ReadFiles(std::string_view dosDir) const;
  void WriteFiles(std::string_view dosDir, const std::map<std::string, std::string>& files) const;
  void RemoveFiles(std::string_view dosDir, const std::vector<std::string>& names) const;
  // Links a further drive letter to a new directory <root>/<letter>.
  void AddDrive(char letter);
  // Sets a file's modification time (seconds since the epoch).
  void Touch(std::string_view dosPath, long epochSeconds) const;
  // Replaces this board's drives C and D by copies of another board's, as
  // cp -a makes them (bytes, modes, stamps, extended attributes, and the
  // hard links among the copied files), and takes its environment, the
  // model's root in a value replaced by this board's. A walk that starts
  // every step from the same board makes it once and copies it.
  void CopyDrivesFrom(const TempBoard& model);

  // A complete small board: GT Power in C:\GT (GT.CNF with LO C:\GT\LOGS and
  // BB C:\GT\XBS, GTMDIR.BBS, SCHEDULE.BBS, ECHOLIST.BBS), the log directory,
  // C:\BBS as home; env KOLVA=C:\BBS, GTPATH=C:\GT, TEMP=C:\TEMP (existing).
  void StandardBoard();

  // Environment for child processes (KOLVA_DOSDEVICES, HOME, PATH, TERM and
  // whatever a test sets).
  std::map<std::string, std::string>& env() { return env_; }

 private:
  std::string root_;
  std::map<std::string, std::string> env_;
};

// Makes the next temporary boards go to memory (/dev/shm) when that can be
// written, for tests whose figures would otherwise be the disk's syncs;
// Restore (or the end of the object) puts TMPDIR back.
class BoardPlace {
 public:
  explicit BoardPlace(bool inMemory) {
    const char* old = std::getenv("TMPDIR");
    hadOld_ = old != nullptr;
    if (old) old_ = old;
    if (inMemory && access("/dev/shm", W_OK) == 0) setenv("TMPDIR", "/dev/shm", 1);
  }
  ~BoardPlace() { Restore(); }
  BoardPlace(const BoardPlace&) = delete;
  BoardPlace& operator=(const BoardPlace&) = delete;
  void Restore() {
    if (hadOld_) setenv("TMPDIR", old_.c_str(), 1);
    else unsetenv("TMPDIR");
  }

 private:
  bool hadOld_ = false;
  std::string old_;
};

struct RunResult {
  int exitCode = -1;   // exit status, or 128 + signal
  std::string out;     // standard output
  std::string err;     // standard error
};

// build/bin/<name>
std::string BinPath(std::string_view name);

// True when the tests run as root (as CI does): file permissions then do not
// stop the test process itself.
bool RunningAsRoot();

// Makes every file of the board accessible to the unprivileged user that
// RunBinary(..., unprivileged=true) runs as (no-op unless root).
void HandBoardToUnprivileged(const TempBoard& board);

// The path to start `program` from as the unprivileged user: as root, a copy
// (same file name) in a scratch directory that everyone can reach, removed
// when the test process ends, since the build tree may sit where nobody can
// enter (a checkout under /root, mode 700); otherwise `program` itself.
std::string UnprivilegedPath(const std::string& program);

// Runs a binary with exactly the given environment and `input` on standard
// input (then end of input). Bounded by `timeoutSeconds` (killed after).
// `unprivileged`: when the tests run as root, the child runs as nobody
// (uid/gid 65534), from UnprivilegedPath's copy of the binary, so that
// permission bits (chmod 000 files, read-only directories) take effect;
// call HandBoardToUnprivileged first.
RunResult RunBinary(std::string_view name, const std::vector<std::string>& args,
                    const std::map<std::string, std::string>& env, std::string_view input = "",
                    int timeoutSeconds = 30, bool unprivileged = false);

// Splits console output into lines (CR LF or LF).
std::vector<std::string> Lines(std::string_view text);

// A host file's whole bytes ("" when it cannot be read).
std::string ReadText(const std::string& hostPath);

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::string old_;
  bool had_ = false;
};

}  // namespace testsupport
