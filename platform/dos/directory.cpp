// A directory held open for a run of operations on its files: see
// directory.h.
//
// Every operation works relative to the directory's descriptor, so no path
// is walked again, and the directory's names are kept here, so no look-up
// needs a listing or a stat of the directory. The shared listing cache is
// told of every change (it forgets the directory), so that the rest of the
// platform never trusts a listing older than one of these changes.
#include "platform/dos/directory.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/dos/ascii.h"
#include "platform/dos/errors.h"
#include "platform/dos/files.h"
#include "platform/dos/internal.h"
#include "platform/dos/paths.h"
#include "platform/dos/sys.h"
#include "platform/dos/text_files.h"

namespace dos {

Directory::Directory() = default;

Directory::~Directory() {
  if (fd_ >= 0) ::close(fd_);
}

int Directory::TryOpen(std::string_view dosDir, std::vector<std::string>* every) {
  if (every) every->clear();
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  std::string_view dir = dosDir;
  while (!dir.empty() && (dir.back() == '\\' || dir.back() == '/')) dir.remove_suffix(1);
  dosPath_.assign(dir);
  dosPath_ += '\\';
  HostPath h = ToHostPath(dir.empty() ? std::string_view("\\") : dir);
  if (h.error) return h.error;
  if (!h.exists) return kPathNotFound;
  int fd = sys::Open(h.host.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return errno == ENOTDIR || errno == ENOENT ? kPathNotFound : ErrorFromErrno(errno);
  struct stat st {};
  auto names = std::make_unique<internal::NameIndex>();
  if (fstat(fd, &st) != 0 || !internal::TakeNames(h.host, st, *names, every)) {
    ::close(fd);
    if (every) every->clear();
    return kAccessDenied;
  }
  fd_ = fd;
  host_ = std::move(h.host);
  names_ = std::move(names);
  return kNoError;
}

void Directory::Open(std::string_view dosDir) {
  if (int err = TryOpen(dosDir)) RunError(err, "open", dosDir);
}

std::string Directory::NameOnDisk(std::string_view name) const {
  if (!names_) return {};
  return std::string(internal::StoredSpelling(*names_, name));
}

int Directory::Spelling(std::string_view name, std::string& onDisk, internal::NameEntry** entry) const {
  if (entry) *entry = nullptr;
  if (fd_ < 0) return kFileNotOpen;
  if (!IsValid83Name(name)) return kPathNotFound;
  // One look-up serves the case twins, the spelling and the caller.
  internal::NameEntry* found = names_->Find(name);
  if (!found || found->spellings.empty()) {
    onDisk.assign(name);  // into the caller's string: no new one per name
    UpperInPlace(onDisk);
    return kNoError;
  }
  if (internal::HasCaseTwins(*found, host_)) return kFileExists;
  onDisk = found->spellings.front();
  if (entry) *entry = found;
  return kNoError;
}

int Directory::RemoveStale(const std::string& onDisk) {
  struct stat st {};
  if (fstatat(fd_, onDisk.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return kNoError;
  if (S_ISDIR(st.st_mode)) return kAccessDenied;
  if (sys::UnlinkAt(fd_, onDisk.c_str()) != 0 && errno != ENOENT) return ErrorFromErrno(errno, true);
  Removed(onDisk);
  return kNoError;
}

int Directory::CheckReplaceable(const std::string& onDisk) const {
  struct stat st {};
  if (fstatat(fd_, onDisk.c_str(), &st, 0) != 0) return kNoError;
  return S_ISDIR(st.st_mode) || internal::IsReadOnlyFile(st) ? kAccessDenied : kNoError;
}

void Directory::Added(const std::string& onDisk) {
  internal::AddName(*names_, onDisk);
  internal::ForgetListing(host_);
}

void Directory::Removed(const std::string& onDisk) {
  internal::RemoveName(*names_, onDisk);
  internal::ForgetListing(host_);
}

int Directory::BeginWrite(std::string_view name, TextWriter& out, std::string& onDisk,
                          internal::NameEntry*& stored) const {
  out.Restart(dosPath_);
  out.path_.append(name);
  if (int err = Spelling(name, onDisk, &stored)) return err;
  out.path_.assign(dosPath_).append(onDisk);
  return kNoError;
}

int Directory::TryCreate(std::string_view name, TextWriter& out) {
  std::string n;
  internal::NameEntry* stored = nullptr;
  if (int err = BeginWrite(name, out, n, stored)) return err;
  int fd = -1;
  if (stored == nullptr) {
    // A new name: created exclusively, which also tells when another
    // program has made it meanwhile.
    fd = sys::OpenAt(fd_, n.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
    if (fd < 0 && errno != EEXIST) return ErrorFromErrno(errno, true);
  }
  if (fd < 0) {
    if (int err = internal::OpenEmptied(fd_, n.c_str(), fd)) return err;
  }
  Added(n);
  out.fd_ = fd;
  return kNoError;
}

int Directory::TryCreateNew(std::string_view name, TextWriter& out) {
  std::string n;
  internal::NameEntry* stored = nullptr;
  if (int err = BeginWrite(name, out, n, stored)) return err;
  if (stored != nullptr) return kAccessDenied;
  const int fd = sys::OpenAt(fd_, n.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
  if (fd < 0) return errno == EEXIST ? kAccessDenied : ErrorFromErrno(errno, true);
  Added(n);
  out.fd_ = fd;
  return kNoError;
}

int Directory::TryIdentity(std::string_view name, FileIdentity& id, bool* readOnly) const {
  id = {};
  if (readOnly) *readOnly = false;
  std::string n;
  if (int err = Spelling(name, n)) return err == kPathNotFound ? kNoError : err;
  struct stat st {};
  if (::fstatat(fd_, n.c_str(), &st, 0) != 0) return kNoError;
  id = internal::IdentityOf(st);
  if (readOnly) *readOnly = internal::IsReadOnlyFile(st);
  return kNoError;
}

int Directory::OpenToRead(std::string_view name, std::string& onDisk, int& fd, struct stat& st,
                          std::uint8_t* attr) {
  if (int err = Spelling(name, onDisk)) return err;
  fd = sys::OpenAt(fd_, onDisk.c_str(), O_RDONLY | O_NONBLOCK);
  if (fd < 0) return ErrorFromErrno(errno);
  if (int err = internal::KeepOnlyRegular(fd, st)) return err;
  if (attr) *attr = internal::AttributesOfOpen(fd, st);
  return kNoError;
}

int Directory::TryOpenText(std::string_view name, TextReader& in, std::uint8_t* attr) {
  in.Close();
  in.path_.assign(dosPath_).append(name);
  std::string n;
  int fd = -1;
  struct stat st {};
  if (int err = OpenToRead(name, n, fd, st, attr)) return err;
  in.opened_ = internal::IdentityOf(st);
  in.path_.assign(dosPath_).append(n);
  in.Start(fd);
  return kNoError;
}

int Directory::TryReadAll(std::string_view name, std::string& bytes, std::uint8_t* attr) {
  std::string n;
  int fd = -1;
  struct stat st {};
  if (int err = OpenToRead(name, n, fd, st, attr)) return err;
  return internal::ReadAndClose(fd, st, bytes);
}

int Directory::TryMoveIn(Directory& from, std::string_view fromName, std::string_view toName) {
  std::string src, dst;
  internal::NameEntry* target = nullptr;
  if (int err = from.Spelling(fromName, src)) return err;
  if (int err = Spelling(toName, dst, &target)) return err;
  if (&from == this && src == dst) return kNoError;  // already so named
  int r = -1;
  if (target == nullptr) {
    // A name not in the directory: the rename must not replace anything,
    // or it would replace what another program made meanwhile unchecked.
    r = sys::RenameAt(from.fd_, src.c_str(), fd_, dst.c_str(), RENAME_NOREPLACE);
    if (r != 0 && errno != EEXIST && errno != EINVAL) return ErrorFromErrno(errno, true);
  }
  if (r != 0) {
    if (int err = CheckReplaceable(dst)) return err;
    if (sys::RenameAt(from.fd_, src.c_str(), fd_, dst.c_str()) != 0) return ErrorFromErrno(errno, true);
  }
  from.Removed(src);
  Added(dst);
  return kNoError;
}

int Directory::TryMoveInNew(Directory& from, std::string_view fromName, std::string_view toName, EntryKind* kind) {
  std::string src, dst;
  internal::NameEntry* source = nullptr;
  internal::NameEntry* target = nullptr;
  if (int err = from.Spelling(fromName, src, &source)) return err;
  if (source == nullptr) return kFileNotFound;
  if (int err = Spelling(toName, dst, &target)) return err;
  if (target != nullptr) return kAccessDenied;
  if (sys::RenameAt(from.fd_, src.c_str(), fd_, dst.c_str(), RENAME_NOREPLACE) != 0) {
    if (errno == ENOENT) return kFileNotFound;
    if (errno == EEXIST) return kAccessDenied;
    if (errno == EXDEV) return kNotSameDevice;
    if (errno != EINVAL) return ErrorFromErrno(errno, true);
    // A file system without the flag: the new name is looked at first.
    struct stat st {};
    if (fstatat(fd_, dst.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return kAccessDenied;
    if (sys::RenameAt(from.fd_, src.c_str(), fd_, dst.c_str()) != 0)
      return errno == ENOENT ? kFileNotFound : errno == EXDEV ? kNotSameDevice : ErrorFromErrno(errno, true);
  }
  from.Removed(src);
  Added(dst);
  if (kind == nullptr) return kNoError;
  struct stat st {};
  if (fstatat(fd_, dst.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    *kind = EntryKind::kOther;  // gone again at once: nothing known of it
  } else if (S_ISLNK(st.st_mode)) {
    *kind = EntryKind::kLinkedFile;
  } else if (!S_ISREG(st.st_mode)) {
    *kind = EntryKind::kOther;
  } else if (internal::IsReadOnlyFile(st)) {
    *kind = EntryKind::kReadOnlyFile;
  } else {
    *kind = st.st_nlink > 1 ? EntryKind::kLinkedFile : EntryKind::kOwnFile;
  }
  return kNoError;
}

int Directory::TryRemoveEntry(std::string_view name) {
  std::string n;
  if (int err = Spelling(name, n)) return err;
  if (sys::UnlinkAt(fd_, n.c_str()) != 0) return errno == EISDIR ? kAccessDenied : ErrorFromErrno(errno, true);
  Removed(n);
  return kNoError;
}

int Directory::TryErase(std::string_view name) {
  std::string n;
  if (int err = Spelling(name, n)) return err;
  struct stat st {};
  if (fstatat(fd_, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return ErrorFromErrno(errno);
  return EraseLooked(n, st);
}

int Directory::EraseLooked(const std::string& onDisk, const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return kAccessDenied;
  if (!S_ISLNK(st.st_mode) && internal::IsReadOnlyFile(st)) return kAccessDenied;
  if (sys::UnlinkAt(fd_, onDisk.c_str()) != 0) return ErrorFromErrno(errno, true);
  Removed(onDisk);
  return kNoError;
}

int Directory::TryEraseUnchanged(std::string_view name, const FileIdentity& asRead, bool& changed) {
  changed = false;
  std::string n;
  if (int err = Spelling(name, n)) return err;
  // The file as a reader would open it now (a link followed, as the read
  // followed it). The entry's own look serves both the comparison and the
  // erase's checks unless the entry is a symbolic link.
  struct stat st {};
  if (fstatat(fd_, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    changed = true;
    return kNoError;
  }
  struct stat target = st;
  if (S_ISLNK(st.st_mode) && fstatat(fd_, n.c_str(), &target, 0) != 0) {
    changed = true;
    return kNoError;
  }
  if (!(internal::IdentityOf(target) == asRead)) {
    changed = true;
    return kNoError;
  }
  return EraseLooked(n, st);
}

int Directory::TrySync() {
  if (fd_ < 0) return kFileNotOpen;
  return sys::Fsync(fd_) == 0 ? kNoError : kDiskWriteError;
}

namespace {

// Whether files can be written unnamed and linked in later: the file
// system must know O_TMPFILE (learnt at the first try), and /proc must be
// there to name the open file to linkat.
bool& UnnamedFilesWork() {
  static bool works = ::access("/proc/self/fd", X_OK) == 0;
  return works;
}

// Links the unnamed file open as `fd` into `dirFd` as `name`, through its
// /proc/self/fd entry (a link of the descriptor itself needs privileges
// before Linux 6.10); -1 with errno on failure.
int LinkUnnamed(int fd, int dirFd, const char* name) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  return sys::LinkAt(AT_FDCWD, self.c_str(), dirFd, name, AT_SYMLINK_FOLLOW);
}

}  // namespace

WholeFile::WholeFile(Directory& dir, std::string_view scratchName) : dir_(dir), scratch_(scratchName) {}

WholeFile::~WholeFile() { Drop(); }

void WholeFile::Drop() {
  if (!begun_) return;
  begun_ = false;
  out_.buf_.clear();
  if (out_.fd_ >= 0) {
    ::close(out_.fd_);
    out_.fd_ = -1;
  }
  // An unnamed file is gone with its descriptor; a scratch file is erased.
  if (!unnamed_) dir_.TryErase(scratch_);
}

int WholeFile::TryBegin(std::string_view name) {
  Drop();
  name_.assign(name);
  unnamed_ = false;
  // The unnamed file is opened first and the name looked up after; a name
  // the directory cannot take still fails as before.
  const bool tryUnnamed = UnnamedFilesWork();
  int fd = -1;
  if (tryUnnamed) fd = sys::OpenAt(dir_.fd_, ".", O_WRONLY | O_TMPFILE, 0666);
  const int openErrno = errno;
  std::string onDisk;
  if (int err = dir_.Spelling(name, onDisk)) {
    if (fd >= 0) ::close(fd);
    return err;
  }
  if (fd >= 0) {
    out_.path_.assign(dir_.path()).append(onDisk);
    out_.buf_.clear();
    out_.fd_ = fd;
    unnamed_ = true;
    begun_ = true;
    return kNoError;
  }
  if (tryUnnamed) {
    if (openErrno != EOPNOTSUPP && openErrno != EISDIR && openErrno != EINVAL) return ErrorFromErrno(openErrno, true);
    UnnamedFilesWork() = false;  // this file system has no unnamed files
  }
  std::string scratch;
  if (int err = dir_.Spelling(scratch_, scratch)) return err;
  if (int err = dir_.RemoveStale(scratch)) return err;
  if (int err = dir_.TryCreate(scratch_, out_)) return err;
  begun_ = true;
  return kNoError;
}

int WholeFile::TryPlace() {
  if (!begun_) return kFileNotOpen;
  std::string onDisk;
  internal::NameEntry* stored = nullptr;
  if (int err = dir_.Spelling(name_, onDisk, &stored)) return err;
  if (int err = out_.TryFlushBuffer()) {
    Drop();
    return err;
  }
  const int err = unnamed_ ? PlaceUnnamed(onDisk, stored != nullptr) : PlaceScratch(onDisk);
  Drop();
  return err;
}

int WholeFile::PlaceUnnamed(const std::string& onDisk, bool taken) {
  if (!taken) {
    // A name not in the directory: linking never replaces anything.
    if (LinkUnnamed(out_.fd_, dir_.fd_, onDisk.c_str()) == 0) {
      dir_.Added(onDisk);
      const int fd = out_.fd_;
      out_.fd_ = -1;
      begun_ = false;
      return sys::Close(fd) == 0 ? kNoError : kDiskWriteError;
    }
    if (errno != EEXIST) return ErrorFromErrno(errno, true);
  }
  // The name is taken: the file gets the scratch name, and the one rename
  // replaces the entry, so that the name never stands empty.
  std::string scratch;
  if (int err = dir_.Spelling(scratch_, scratch)) return err;
  if (int err = dir_.RemoveStale(scratch)) return err;
  if (LinkUnnamed(out_.fd_, dir_.fd_, scratch_.c_str()) != 0) return ErrorFromErrno(errno, true);
  dir_.Added(scratch_);
  unnamed_ = false;  // from here on, a failure leaves the scratch file to erase
  return PlaceScratch(onDisk);
}

int WholeFile::PlaceScratch(const std::string& onDisk) {
  const int fd = out_.fd_;
  out_.fd_ = -1;
  if (sys::Close(fd) != 0) return kDiskWriteError;
  if (int err = dir_.TryMoveIn(dir_, scratch_, onDisk)) return err;
  begun_ = false;
  return kNoError;
}

}  // namespace dos
