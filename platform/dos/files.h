// Operations on DOS files and directories by path: making, erasing,
// renaming and moving, whole reads, a file's identity, syncs and file locks.
//
// DOS paths, and the errors of TryX and X, as paths.h describes them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace dos {

// ---------------------------------------------------------------- file system

int TryMakeDir(std::string_view dosPath);
void MakeDir(std::string_view dosPath);
int TryEraseFile(std::string_view dosPath);
void EraseFile(std::string_view dosPath);
// Erases the file as TryEraseFile does, but whatever its DOS attributes
// (still not a directory): for a file the suite keeps for itself, such as
// a generation in BACKUP, which as a hard link shares the read-only mark
// of the file it keeps.
int TryEraseOwnFile(std::string_view dosPath);
// Moves a file to another name, on any drive, as one rename of the host
// file system, replacing an existing target (not a read-only one): the file
// is at every moment whole under one of its two names. kNotSameDevice when
// the two drives are different host file systems (the caller then copies).
int TryMoveFile(std::string_view from, std::string_view to);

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
  bool directory = false;
  std::uint64_t device = 0, inode = 0, size = 0;
  std::int64_t modifiedSec = 0, changedSec = 0;
  long modifiedNsec = 0, changedNsec = 0;
  bool operator==(const FileIdentity&) const = default;
};
// The entry's state now. A missing entry, or one on a missing directory,
// gives exists false and 0 (no error); kInvalidDrive, or kFileExists for
// case twins on the way, are errors (exists false).
int TryFileIdentity(std::string_view dosPath, FileIdentity& id);
// The same, with a failure taken as no file.
FileIdentity FileIdentityOf(std::string_view dosPath);

// True when the entry is a symbolic link, or a file with more than one
// hard link: writing through its name would change a file elsewhere too.
bool IsLinkedFile(std::string_view dosPath);

// Reads a whole file that must be a regular file of its own: kFileNotFound
// when there is none; kAccessDenied for a symbolic link, a file with a
// second hard link, a directory or any other kind of entry (opened without
// following a link and without waiting on a pipe); kNotEnoughMemory for
// one longer than `maxBytes`; else 0 or the read's error.
int TryReadOwnFile(std::string_view dosPath, std::string& bytes, std::size_t maxBytes);

// Syncs a directory's entry list to disk (after renames and erases).
void SyncDirectoryOf(std::string_view dosPath);
// Syncs everything written so far on the file system that holds the path
// (one syncfs: the cheap way to make a batch of files durable at once).
// A sync that cannot be made ends the program through the run-time error
// report.
void SyncFileSystemOf(std::string_view dosPath);

}  // namespace dos
