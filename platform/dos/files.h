// DOS paths, directory search, attributes, stamps and files on Linux.
//
// Every path here is a DOS path ("C:\BBS\KOLVA\KOLVA.INI", "\X", "A\B").
// Drive letters are Linux directories through the dosdevices links (see
// DosDevicesDir). Names are matched without regard to case, and only valid
// 8.3 names exist for the programs.
//
// Conventions for errors: a function named TryX returns a DOS error code
// (0 = success) and never throws; the plain X ends the program through the
// run-time error report (RuntimeError) when it fails.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace dos {

// ---------------------------------------------------------------- drives, paths

// The directory that holds the drive links "c:", "d:", ... (either case):
// $KOLVA_DOSDEVICES, else $WINEPREFIX/dosdevices, else
// $XDG_CONFIG_HOME/kolva/dosdevices (~/.config/kolva/dosdevices).
std::string DosDevicesDir();

// True for a valid DOS 8.3 name: base of 1-8 characters, optional extension
// of 1-3, none of the characters DOS forbids (space, control characters,
// " * + , / : ; < = > ? [ \ ] | and a second dot).
bool IsValid83Name(std::string_view name);

// DOS wildcard match of one name against one pattern component: base and
// extension are matched separately; "*" matches the rest of its field, "?"
// one character (or none at the field's end). Letter case is ignored.
// "*.*" matches names without extension too.
bool WildcardMatch(std::string_view pattern, std::string_view name);

// Result of mapping a DOS path onto the host.
struct HostPath {
  int error = 0;       // 0, kPathNotFound, kInvalidDrive, kFileNotFound (see below)
  std::string host;    // the Linux path (valid when error is 0)
  bool exists = false; // the last component names an existing entry
  char drive = 'C';    // the drive letter the path is on, upper case
};

// Maps a DOS path to a host path. Every component but the last must exist
// (as a directory, matched without regard to case); the last is resolved to
// the existing entry when there is one, else given in upper case (so a file
// that is created gets its name as DOS makes it). "." and ".." are handled
// as DOS does; ".." never climbs above the drive's root.
// Errors: kInvalidDrive for a drive without a link, kPathNotFound when a
// directory on the way is missing or a component is not a valid 8.3 name,
// kFileExists when a component is held in more than one letter case (case
// twins: DOS cannot hold them, so no one of them is chosen).
HostPath ToHostPath(std::string_view dosPath);

// The message part that names an unmapped drive, for failure reports:
// e.g. "drive D: is not linked in /home/u/.config/kolva/dosdevices".
std::string DriveHint(char drive);

// ---------------------------------------------------------------- search

enum Attribute : std::uint8_t {
  kAttrReadOnly = 0x01,
  kAttrHidden = 0x02,
  kAttrSystem = 0x04,
  kAttrVolume = 0x08,
  kAttrDirectory = 0x10,
  kAttrArchive = 0x20,
  kAttrAny = 0x3F,  // every kind of entry admitted
};

struct DirEntry {
  std::string name;        // as stored on disk
  std::uint8_t attr = 0;   // DOS attribute byte
  std::uint32_t stamp = 0; // packed DOS date (high word) and time (low word)
  std::uint64_t size = 0;
};

// A DOS directory search: the entries of the pattern's directory whose name
// matches its last component (wildcards allowed). As in DOS, plain files
// (read-only and archive included) are always admitted; hidden, system and
// directory entries only when the mask has that bit. "." and ".." are never
// reported. Results are sorted by upper-cased name. A pattern ending in a
// backslash, an invalid drive or a missing directory find nothing. Matches
// that are case twins (see CaseTwin) end the program through the run-time
// error report (kFileExists).
std::vector<DirEntry> FindFiles(std::string_view pattern, std::uint8_t attrMask);
// The same search, telling a search that could not look from one that found
// nothing: kInvalidDrive for a drive without a link, kAccessDenied for a
// directory that exists but cannot be read, kFileExists for case twins; 0
// otherwise (a missing directory included, which holds no files). `out`
// holds what was found.
int TryFindFiles(std::string_view pattern, std::uint8_t attrMask, std::vector<DirEntry>& out);

// Host entries of one directory whose names differ only in letter case:
// DOS cannot hold them, so every operation that meets them (a look-up, a
// search, a create or a move) fails with kFileExists before it changes
// anything, and the run-time error report names two of them.
struct CaseTwin {
  std::string dosName;                 // the DOS name they all stand for (upper case)
  std::vector<std::string> hostNames;  // their names on disk, sorted
};
// The case twins among the entries that match the pattern (wildcards
// allowed), sorted by name; error code as TryFindFiles, and kFileExists
// when a directory on the pattern's way is held twice.
int TryFindCaseTwins(std::string_view pattern, std::vector<CaseTwin>& out);
// Ends the program through the run-time error report (kFileExists, naming
// two host files) when the pattern matches case twins; else does nothing.
void RefuseCaseTwins(std::string_view pattern);

// Packs a time as DOS does, in local time: date word (year-1980)*512 +
// month*32 + day, time word hour*2048 + minute*32 + second/2; times before
// 1980 give 1980-01-01 00:00:00, after 2107 the last second of 2107.
std::uint32_t PackDosStamp(std::time_t t);

// Attribute byte of an existing entry (see DirEntry), or an error.
int TryGetAttributes(std::string_view dosPath, std::uint8_t& attr);
// Sets read-only (owner write bit), hidden/system/archive (user.DOSATTRIB
// where the file system keeps extended attributes; silently not kept where
// it does not).
int TrySetAttributes(std::string_view dosPath, std::uint8_t attr);

// ---------------------------------------------------------------- file system

int TryMakeDir(std::string_view dosPath);
void MakeDir(std::string_view dosPath);
int TryEraseFile(std::string_view dosPath);
void EraseFile(std::string_view dosPath);
// Renames within the same drive; the target must not exist (as in DOS).
int TryRenameFile(std::string_view from, std::string_view to);
void RenameFile(std::string_view from, std::string_view to);

// ---------------------------------------------------------------- text files

// A source of text lines. ReadLine returns false at the end. A line ends at
// CR LF or a lone LF (neither is part of the line); a Ctrl-Z ends the text.
// Lines are returned whole, whatever their length.
class Directory;
struct DirectoryNames;

class LineSource {
 public:
  virtual ~LineSource() = default;
  virtual bool ReadLine(std::string& line) = 0;
};

// Lines from a string in memory (tests, fuzzing).
class StringLineSource : public LineSource {
 public:
  explicit StringLineSource(std::string text);
  bool ReadLine(std::string& line) override;

 private:
  std::string text_;
  std::size_t pos_ = 0;
  bool ended_ = false;
};

// A text file opened for reading. Read errors end the program through the
// run-time error report (100). The file is closed by Close() or on
// destruction.
class TextReader : public LineSource {
 public:
  TextReader();
  ~TextReader() override;
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;

  int TryOpen(std::string_view dosPath);  // error code, 0 on success
  void Open(std::string_view dosPath);    // run-time error on failure
  bool IsOpen() const;
  bool ReadLine(std::string& line) override;
  void Close();
  const std::string& path() const { return path_; }

 private:
  friend class Directory;
  // Takes over an open descriptor; `size`: bytes to read, -1 when unknown.
  void Start(int fd, long long size);
  int fd_ = -1;
  std::string path_;
  std::unique_ptr<char[]> block_;  // the read buffer, allocated at the first open
  std::size_t len_ = 0;            // bytes in block_
  std::size_t pos_ = 0;            // next byte of block_ to hand out
  long long left_ = -1;            // bytes of a regular file not read yet (-1: unknown)
  bool eof_ = false;
};

// A text file opened for writing. Every line ends with CR LF. Output is
// buffered; any failed write, sync or close ends the program through the
// run-time error report (101). Destruction without Close() closes the file
// quietly (used while unwinding after a failure).
class TextWriter {
 public:
  TextWriter();
  ~TextWriter();
  TextWriter(const TextWriter&) = delete;
  TextWriter& operator=(const TextWriter&) = delete;

  // Creates the file anew: an existing file is emptied (not a read-only
  // one, and not a directory: kAccessDenied), never written through: a
  // symbolic link or a second hard link in its place is removed (the entry,
  // never what it points at) and a new file made in its stead.
  int TryCreate(std::string_view dosPath);
  void Create(std::string_view dosPath);
  // Creates a scratch file: whatever stands under its name (a stale scratch
  // file, read-only or not, or a link) is removed first - the entry, never
  // what a link points at - and the file is then created exclusively.
  int TryCreateScratch(std::string_view dosPath);
  // Creates a file that must not exist yet (O_EXCL, no following of a link
  // in its place): kAccessDenied when the name is taken.
  int TryCreateNew(std::string_view dosPath);
  // Opens an existing file for appending: a Ctrl-Z in its last 128 bytes,
  // and what follows it, is removed first, and a text that does not end
  // with a line end gets one, so that the new lines start on a line of
  // their own. kFileNotFound when the file does not exist.
  int TryAppend(std::string_view dosPath);
  void Append(std::string_view dosPath);
  // Opens an existing file for reading and writing in place, changing
  // nothing; the writes go to its end. Refused as TryAppend refuses.
  int TryOpenExisting(std::string_view dosPath);

  bool IsOpen() const;
  // The file's length as written so far (output not yet flushed included).
  long long Length() const;
  // Reads the file's bytes from `offset` to its end (flushing first).
  int TryReadFrom(long long offset, std::string& bytes);
  // Writes `bytes` at `offset`, cuts the file behind them and syncs it: the
  // way back to a consistent length after a failed or interrupted append.
  // Output not yet flushed is dropped. Further writes go to the new end.
  int TryRewriteFrom(long long offset, std::string_view bytes);
  void WriteLine(std::string_view line);
  void Write(std::string_view text);  // no line end
  // Flushes and fsyncs the data to disk.
  void Sync();
  void Close();
  const std::string& path() const { return path_; }

 private:
  friend class Directory;
  friend class WholeFile;
  void FlushBuffer();
  int TryFlushBuffer();  // error code instead of the run-time error
  int fd_ = -1;
  std::string path_;
  std::string buf_;
};

// Rewrites a file through a scratch file in the same directory and an
// atomic rename over the target: until Commit() the target is unchanged;
// after it, the target is the new content, synced to disk. The replaced file
// keeps the target's permissions and user.DOSATTRIB. A ReplaceFile destroyed
// without Commit() removes its scratch file.
class ReplaceFile {
 public:
  // `scratchName` is the scratch file's name in the target's directory
  // (e.g. "TEMP.INI"); an existing scratch file is replaced.
  ReplaceFile(std::string_view targetDosPath, std::string_view scratchName);
  ~ReplaceFile();
  ReplaceFile(const ReplaceFile&) = delete;
  ReplaceFile& operator=(const ReplaceFile&) = delete;

  TextWriter& out() { return out_; }
  void Commit();

 private:
  std::string target_;
  std::string scratch_;
  TextWriter out_;
  bool committed_ = false;
};

// Moves a file to another name, on any drive, as one rename of the host
// file system, replacing an existing target (not a read-only one): the file
// is at every moment whole under one of its two names. kNotSameDevice when
// the two drives are different host file systems (the caller then copies).
int TryMoveFile(std::string_view from, std::string_view to);

// A directory held open for a long run of operations on its own files,
// named by their 8.3 names: each costs only the system calls of the work
// itself, with no path to resolve and no directory to stat again. The names
// are those of the directory when it was opened, kept current by the
// operations made through this object; where a create or a move finds a
// name that another program made meanwhile, it checks that entry as DOS
// would before replacing it. Names that are no valid 8.3 names give
// kPathNotFound.
class Directory {
 public:
  Directory();
  ~Directory();
  Directory(const Directory&) = delete;
  Directory& operator=(const Directory&) = delete;

  // Opens an existing directory ("D:\A\B" or "D:\A\B\"); error code.
  int TryOpen(std::string_view dosDir);
  void Open(std::string_view dosDir);  // run-time error on failure
  bool IsOpen() const { return fd_ >= 0; }
  // The directory's DOS path with its final backslash.
  const std::string& path() const { return dosPath_; }

  // The spelling on disk of the entry `name` (letter case ignored), or an
  // empty string when the directory holds none.
  std::string NameOnDisk(std::string_view name) const;
  // Every operation below names a file by its 8.3 name; a name the
  // directory holds in more than one letter case gives kFileExists (see
  // CaseTwin), and a new name is made in upper case.
  // Opens `name` for writing, as TextWriter::TryCreate does: an existing
  // file is emptied (not a read-only one, and not a directory), never
  // written through a link.
  int TryCreate(std::string_view name, TextWriter& out);
  // Opens `name` for reading.
  int TryOpenText(std::string_view name, TextReader& in);
  // Reads a whole file.
  int TryReadAll(std::string_view name, std::string& bytes);
  // Moves `fromName` of `from` (this directory itself, or another on the
  // same host file system) here as `toName`, as one rename: an existing
  // entry of that name, found in any letter case, is replaced (not a
  // read-only file, and not a directory: kAccessDenied) and keeps its
  // spelling. kNotSameDevice when the two are different file systems.
  int TryMoveIn(Directory& from, std::string_view fromName, std::string_view toName);
  // Erases a file (not a read-only one, and not a directory).
  int TryErase(std::string_view name);
  // Syncs the directory's entry list to disk (after erases and moves).
  int TrySync();

 private:
  friend class WholeFile;
  // The entry's spelling on disk, else `name` as given; kPathNotFound for
  // a name that is no valid 8.3 name.
  int Spelling(std::string_view name, std::string& onDisk) const;
  // kAccessDenied when the entry `onDisk` exists and DOS would not let it
  // be replaced or written; 0 otherwise (also when it does not exist).
  int CheckReplaceable(const std::string& onDisk) const;
  // Removes whatever stands under a scratch name (not a directory), so that
  // it can be created exclusively.
  int RemoveStale(const std::string& onDisk);
  void Added(const std::string& onDisk);
  void Removed(const std::string& onDisk);

  int fd_ = -1;
  std::string dosPath_;
  std::string host_;
  std::unique_ptr<DirectoryNames> names_;
};

// A new file in a Directory that appears under its name only once it is
// complete, so that nothing - a reader, or what a killed run leaves behind
// - ever sees it half written. Where the file system allows, it is written
// without a name and linked in at the end (a killed run then leaves
// nothing at all); elsewhere it is written under a scratch name, which is
// renamed at the end and erased when the file is dropped.
class WholeFile {
 public:
  WholeFile(Directory& dir, std::string_view scratchName);
  ~WholeFile();  // a file begun and not placed is dropped
  WholeFile(const WholeFile&) = delete;
  WholeFile& operator=(const WholeFile&) = delete;

  // Starts the file that is to be called `name`, written through out().
  int TryBegin(std::string_view name);
  TextWriter& out() { return out_; }
  // Writes out the rest, gives the file its name and closes it. An entry of
  // that name is replaced as Directory::TryMoveIn replaces it (not a
  // read-only file or a directory: kAccessDenied, and the entry stays).
  int TryPlace();

 private:
  void Drop();
  int PlaceUnnamed(const std::string& onDisk);
  int PlaceScratch(const std::string& onDisk);

  Directory& dir_;
  std::string scratch_;
  std::string name_;
  TextWriter out_;
  bool begun_ = false;
  bool unnamed_ = false;
};

// An advisory lock on a file, held by one process at a time until the
// object goes or the process ends, however it ends: the kernel drops the
// lock of a killed program, so none is ever left behind. The file is made
// when missing (exclusively; a link in its place is removed, never
// followed), never written, and removed when the lock is given back (a
// killed program leaves it, unlocked); its directory is locked too, so that
// a process that may not make the file there still takes part. Each holder
// also marks its `slot` (1-8), so that a refused taker can tell who holds
// the lock.
class FileLock {
 public:
  FileLock();
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Takes the lock without waiting: 0; kAccessDenied with `heldBy` 0 or
  // more when another holds it (the holder's slot, 0 when it cannot be
  // told); else the error that kept the lock file from being opened
  // (`heldBy` -1).
  int TryTake(std::string_view dosPath, int slot, int& heldBy);
  void Release();

 private:
  int fd_ = -1;     // the lock file
  int dirFd_ = -1;  // the directory that holds it
  std::string host_;
};

// Reads a whole file's bytes (for comparisons and copies); error code.
int TryReadAll(std::string_view dosPath, std::string& bytes);

// What tells whether a file was changed: two states taken before and after
// are equal only when no one wrote, replaced, created or removed the file
// in between (its identity, size and change times, to the nanosecond).
struct FileIdentity {
  bool exists = false;
  std::uint64_t device = 0, inode = 0, size = 0;
  std::int64_t modifiedNs = 0, changedNs = 0;
  bool operator==(const FileIdentity&) const = default;
};
// The file's state now; a missing file (or one on a missing directory or
// drive) gives exists false.
FileIdentity FileIdentityOf(std::string_view dosPath);

// Syncs a directory's entry list to disk (after renames and erases).
void SyncDirectoryOf(std::string_view dosPath);
// Syncs everything written so far on the file system that holds the path
// (one syncfs: the cheap way to make a batch of files durable at once).
// A sync that cannot be made ends the program through the run-time error
// report.
void SyncFileSystemOf(std::string_view dosPath);

// ---------------------------------------------------------------- environment

// The value of an environment variable: the name is matched without regard
// to case, on its first 31 characters; an unset variable reads as empty.
std::string GetEnv(std::string_view name);

// ---------------------------------------------------------------- console

// The console is standard output and standard input.
void ConsoleWrite(std::string_view text);
void ConsoleWriteLine(std::string_view line = {});
// Reads one typed line (without its line end); false when input has ended.
bool ConsoleReadLine(std::string& line);

}  // namespace dos
