// A directory held open for a long run of operations on its own files, and
// new files in it that appear only once they are whole.
//
// DOS paths, and the errors of TryX and X, as paths.h describes them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/files.h"
#include "platform/dos/text_files.h"

struct stat;

namespace dos {

namespace internal {
struct NameEntry;
class NameIndex;
}  // namespace internal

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
  // `every`, when given, gets every name the directory holds, as
  // TryListHostNames gives them (sorted, 8.3 names or not), from the same
  // reading of it: a caller that needs both lists the directory once.
  int TryOpen(std::string_view dosDir, std::vector<std::string>* every = nullptr);
  void Open(std::string_view dosDir);  // run-time error on failure
  bool IsOpen() const { return fd_ >= 0; }
  // The directory's DOS path with its final backslash.
  const std::string& path() const { return dosPath_; }

  // The spelling on disk of the entry `name` (letter case ignored), or an
  // empty string when the directory holds none.
  std::string NameOnDisk(std::string_view name) const;
  // Every operation below names a file by its 8.3 name; a name the
  // directory holds in more than one letter case gives kFileExists (case
  // twins: see search.h), and a new name is made in upper case.
  // Opens `name` for writing, as TextWriter::TryCreate does: an existing
  // file is emptied (not a read-only one, and not a directory), never
  // written through a link.
  int TryCreate(std::string_view name, TextWriter& out);
  // Creates `name`, which must not exist yet (O_EXCL, no link followed):
  // kAccessDenied when the name is taken, as TextWriter::TryCreateNew.
  int TryCreateNew(std::string_view name, TextWriter& out);
  // The state of the entry `name` now (see FileIdentity; a missing entry
  // gives exists false and no error). `readOnly`, when given, tells
  // whether DOS would refuse to write or erase the file (from the same look).
  int TryIdentity(std::string_view name, FileIdentity& id, bool* readOnly = nullptr) const;
  // Opens `name` for reading. With `attr`, also gives the file's DOS
  // attribute byte, taken from the open file.
  int TryOpenText(std::string_view name, TextReader& in, std::uint8_t* attr = nullptr);
  // Reads a whole file; `attr` as for TryOpenText.
  int TryReadAll(std::string_view name, std::string& bytes, std::uint8_t* attr = nullptr);
  // Moves `fromName` of `from` (this directory itself, or another on the
  // same host file system) here as `toName`, as one rename: an existing
  // entry of that name, found in any letter case, is replaced (not a
  // read-only file, and not a directory: kAccessDenied) and keeps its
  // spelling. kNotSameDevice when the two are different file systems.
  int TryMoveIn(Directory& from, std::string_view fromName, std::string_view toName);
  // What an entry is, from one look at it that follows no link.
  enum class EntryKind {
    kOwnFile,       // a regular file of its own (one name), not read-only
    kReadOnlyFile,  // a regular file DOS would not write or erase
    kLinkedFile,    // a symbolic link, or one name of a file with others
    kOther,         // a directory, a FIFO, a device
  };
  // Moves `fromName` of `from` (this directory itself, or another on the
  // same host file system) here under the new name `toName`, as one rename
  // that replaces nothing: kFileNotFound when `from` holds no such name,
  // kAccessDenied when `toName` is taken (in any letter case, or by what
  // another program made meanwhile), kNotSameDevice when the two are
  // different file systems. Then `kind`, when given, gets what the entry
  // moved is, from a look at it under its new name.
  int TryMoveInNew(Directory& from, std::string_view fromName, std::string_view toName, EntryKind* kind = nullptr);
  // Erases a file (not a read-only one, and not a directory).
  int TryErase(std::string_view name);
  // Removes the entry `name` whatever its DOS attributes (not a directory):
  // for an entry this program has just made and takes back, such as a link.
  int TryRemoveEntry(std::string_view name);
  // Erases a file as TryErase does, but only while it is still the file
  // `asRead` describes (TextReader::opened): one that another program has
  // written, replaced or removed since is left, with `changed` set.
  int TryEraseUnchanged(std::string_view name, const FileIdentity& asRead, bool& changed);
  // Syncs the directory's entry list to disk (after erases and moves).
  int TrySync();

 private:
  friend class WholeFile;
  // The entry's spelling on disk, else `name` as given; kPathNotFound for
  // a name that is no valid 8.3 name.
  // `entry`, when given, is set to the entry of the names when the
  // directory holds the name.
  int Spelling(std::string_view name, std::string& onDisk, internal::NameEntry** entry = nullptr) const;
  // Opens `name` for reading without waiting (what is no regular file is
  // refused): its spelling in `onDisk`, the open file's stat in `st`, and
  // its attribute byte in `attr` when given.
  int OpenToRead(std::string_view name, std::string& onDisk, int& fd, struct stat& st, std::uint8_t* attr);
  // Readies `out` for `name` in this directory (see TextWriter::Restart)
  // and gives the name's spelling and entry as Spelling does.
  int BeginWrite(std::string_view name, TextWriter& out, std::string& onDisk, internal::NameEntry*& stored) const;
  // kAccessDenied when the entry `onDisk` exists and DOS would not let it
  // be replaced or written; 0 otherwise (also when it does not exist).
  int CheckReplaceable(const std::string& onDisk) const;
  // Erases the entry `onDisk`, whose own look (links not followed) is
  // `st`, unless DOS would refuse: a directory, a read-only file.
  int EraseLooked(const std::string& onDisk, const struct stat& st);
  // Removes whatever stands under a scratch name (not a directory), so that
  // it can be created exclusively.
  int RemoveStale(const std::string& onDisk);
  void Added(const std::string& onDisk);
  void Removed(const std::string& onDisk);

  int fd_ = -1;
  std::string dosPath_;
  std::string host_;
  std::unique_ptr<internal::NameIndex> names_;  // the names, kept current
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
  // `taken`: the directory holds the name already.
  int PlaceUnnamed(const std::string& onDisk, bool taken);
  int PlaceScratch(const std::string& onDisk);

  Directory& dir_;
  std::string scratch_;
  std::string name_;
  TextWriter out_;
  bool begun_ = false;
  bool unnamed_ = false;
};

}  // namespace dos
