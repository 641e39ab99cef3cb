// Shared internals of the platform's DOS files (not for use outside platform/dos).
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/dos/files.h"
#include "platform/dos/name_index.h"
#include "platform/dos/paths.h"
#include "platform/dos/search.h"

namespace dos::internal {

// The size of a text file's read block and write buffer, and of a whole
// read of a file whose size is not known.
constexpr std::size_t kBufferSize = 64 * 1024;

// The host directory that holds `host` ("/" for a name at the root).
std::string ParentHost(const std::string& host);
// Syncs a host directory's entry list; error code (kDiskWriteError when
// the sync itself fails).
int SyncHostDirectory(const std::string& hostDir);

// The identity (files.h) that a stat gives.
FileIdentity IdentityOf(const struct stat& st);

// The names of a directory (see name_index.h): upper-cased name -> the
// spellings stored, smallest first.
void AddName(NameIndex& names, std::string_view name);
void RemoveName(NameIndex& names, std::string_view name);
// The spelling stored for `name`, letter case ignored: `name` itself when
// it is stored so, else the first; empty when there is none.
std::string_view StoredSpelling(const NameIndex& names, std::string_view name);
// True when the entry holds its name in more than one letter case (case
// twins, which DOS cannot hold): they are noted for the report
// (CaseTwinsHint), `hostDir` being the directory that holds them.
bool HasCaseTwins(const NameEntry& entry, const std::string& hostDir);
// Notes two host entries of one directory whose names differ only in case.
void NoteCaseTwins(const std::string& hostDir, const std::string& a, const std::string& b);
// The report's second line for the case twins noted last.
std::string CaseTwinsHint();

// Hands over the valid 8.3 names of a host directory (`st`: its stat, made
// a moment ago), from the listing cache when it is current, and forgets
// the cached listing: the new holder keeps the names current itself.
// False when the directory cannot be read. `every`, when given: the
// directory is read now, and every name it holds (sorted, 8.3 or not, as
// TryListHostNames gives them) is put there too.
bool TakeNames(const std::string& hostDir, const struct stat& st, NameIndex& names,
               std::vector<std::string>* every = nullptr);
// Drops the cached listing of a host directory (after a change made
// without DirChange), so that the next look-up reads it again.
void ForgetListing(const std::string& hostDir);

// The valid 8.3 names of a host directory, sorted by upper case (from the
// listing cache, read again when the directory changed); nullptr when it
// cannot be read. With `notRegular`, also the names among them that the
// listing does not know to be regular files (see TryFindFilesToRead). Both
// valid until the next call.
const std::vector<std::string>* SortedNames(const std::string& hostDir,
                                            const std::unordered_set<std::string>** notRegular = nullptr);

// Keeps the listing cache current across one change that the platform makes
// itself: construct before creating, renaming or erasing hostPath, call
// Done after it succeeded. A listing that was current before the change is
// updated in place instead of being read again.
class DirChange {
 public:
  explicit DirChange(const std::string& hostPath);
  void Done(bool added);

 private:
  std::string dir_;
  std::string name_;
  bool tracked_ = false;
};

// Opens `name` (relative to `dirFd`, or a path with AT_FDCWD) for writing
// from its start, never through an entry that is not the file's own: a
// plain file of one link is emptied; a symbolic link or a file of several
// links is removed (the entry only) and a new file made exclusively. DOS's
// refusals stay: a directory, a read-only file, or a link to either, give
// kAccessDenied. Error code.
int OpenEmptied(int dirFd, const char* name, int& fd);
// Creates `name` exclusively after removing whatever entry stands under it
// (not a directory): for scratch files, which a stale or planted entry must
// neither block nor redirect. Error code.
int CreateFresh(int dirFd, const char* name, int& fd);

// Closes `fd` after a call on it failed: the error of that call (errno,
// as ErrorFromErrno takes it), which the close cannot change.
int CloseAfterError(int fd, bool writing = false);

// Opening a file for reading never waits: every open for reading adds
// O_NONBLOCK, so that a FIFO or a device at the name (which would hold the
// open or the first read until another program writes) opens at once, and
// then takes this look at what was opened: a regular file stays open with
// its stat in `st` (O_NONBLOCK changes nothing for a regular file's reads);
// anything else (a directory, a FIFO, a device, a socket) is closed and
// refused with kAccessDenied, as DOS refuses what is no file. `fd`: the
// descriptor just opened, -1 afterwards when it was closed.
int KeepOnlyRegular(int& fd, struct stat& st);
// Opens the existing regular file `dosPath` for reading, as KeepOnlyRegular
// leaves it; kFileNotFound when there is none.
int OpenRegular(std::string_view dosPath, int& fd, struct stat& st);

// Reads an open regular file to its end into `bytes` and closes it. `st`:
// its fstat when it was opened; a read that gives less than asked and
// brings the bytes read to the size seen there is the end, without the read
// that would only report it. Error code; kNotEnoughMemory for a file longer
// than `most` bytes (no more than one byte past them is read).
int ReadAndClose(int fd, const struct stat& st, std::string& bytes, std::size_t most = SIZE_MAX);

// How many directory listings were built (read from disk) so far.
long ListingsBuilt();

// The entry of hostDir whose name matches `name` without regard to case
// (exact spelling first); `name` itself when there is none.
// `isDir`, when given, tells whether the entry found is a directory (links
// followed). `twins`, when given, is set when the directory holds the name
// in more than one letter case (noted for the report).
std::string ResolveInDirectory(const std::string& hostDir, const std::string& name, bool& exists,
                               bool* isDir = nullptr, bool* twins = nullptr);

// The host directory behind a drive letter, or kInvalidDrive.
int DriveRoot(char drive, std::string& root);

// The DOS attribute byte of a file open as `fd` (`st`: its fstat), read
// from the descriptor: no path is walked.
std::uint8_t AttributesOfOpen(int fd, const struct stat& st);

// True when DOS would refuse to change the file: the read-only attribute.
bool IsReadOnlyFile(const struct stat& st);

}  // namespace dos::internal
