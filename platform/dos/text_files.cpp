// DOS text files on Linux: the line sources, the reader and writer, and
// the replace through a scratch file.
#include "platform/dos/text_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/dos/errors.h"
#include "platform/dos/files.h"
#include "platform/dos/internal.h"
#include "platform/dos/paths.h"
#include "platform/dos/sys.h"

namespace dos {

namespace {

using internal::kBufferSize;
using internal::ParentHost;
using internal::SyncHostDirectory;

std::string ParentDos(std::string_view dosPath) {
  size_t cut = dosPath.find_last_of("\\/");
  if (cut == std::string_view::npos) {
    if (dosPath.size() >= 2 && dosPath[1] == ':') return std::string(dosPath.substr(0, 2)) + "\\";
    return "\\";
  }
  return std::string(dosPath.substr(0, cut + 1));
}

}  // namespace

// ---------------------------------------------------------------- line sources

StringLineSource::StringLineSource(std::string text) : text_(std::move(text)) {}

bool StringLineSource::ReadLine(std::string& line) {
  line.clear();
  if (ended_ || pos_ >= text_.size()) return false;
  // The line end, then a Ctrl-Z before it: two bounded scans of the line
  // (find_first_of of a set would test the set for every byte).
  const char* from = text_.data() + pos_;
  const std::size_t left = text_.size() - pos_;
  const char* nl = std::char_traits<char>::find(from, left, '\n');
  const std::size_t span = nl ? static_cast<std::size_t>(nl - from) : left;
  const char* z = std::char_traits<char>::find(from, span, kCtrlZ);
  size_t end = z ? pos_ + static_cast<std::size_t>(z - from) : nl ? pos_ + span : std::string::npos;
  if (end == std::string::npos) {
    line.assign(text_, pos_, std::string::npos);
    pos_ = text_.size();
  } else if (text_[end] == kCtrlZ) {
    line.assign(text_, pos_, end - pos_);
    ended_ = true;
    // A CR just before the Ctrl-Z ends its line as CR LF would.
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
      return true;
    }
    if (line.empty()) return false;
  } else {
    line.assign(text_, pos_, end - pos_);
    pos_ = end + 1;
  }
  if (!line.empty() && line.back() == '\r' && (end != std::string::npos && text_[end] == '\n')) line.pop_back();
  return true;
}

TextReader::TextReader() = default;

TextReader::~TextReader() { Close(); }

int TextReader::TryOpen(std::string_view dosPath) {
  Close();
  path_.assign(dosPath);
  int fd = -1;
  struct stat st {};
  if (int err = internal::OpenRegular(dosPath, fd, st)) return err;
  Start(fd);
  opened_ = internal::IdentityOf(st);
  return kNoError;
}

void TextReader::Open(std::string_view dosPath) {
  if (int err = TryOpen(dosPath)) RunError(err, "open", dosPath);
}

void TextReader::Start(int fd) {
  fd_ = fd;
  if (!block_) block_.reset(new char[kBufferSize]);
  len_ = pos_ = 0;
  got_ = 0;
  eof_ = false;
  lineNo_ = 0;
}

bool TextReader::Fill() {
  if (eof_) return false;
  ssize_t n = sys::Read(fd_, block_.get(), kBufferSize);
  if (n < 0) {
    len_ = pos_ = 0;
    RunError(ErrorFromErrno(errno) == kAccessDenied ? kAccessDenied : kDiskReadError, "read", path_);
  }
  if (n == 0) {
    eof_ = true;
    return false;
  }
  len_ = static_cast<std::size_t>(n);
  pos_ = 0;
  // Only regular files are read here, and a read of one gives less than
  // asked at the file's end: when it also brings the bytes read to the size
  // the open saw, the read that would only report the end is not made. (A
  // read cut short before that size, which some file systems may give, is
  // followed by another.)
  got_ += len_;
  if (len_ < kBufferSize && got_ >= opened_.size) eof_ = true;
  return true;
}

bool TextReader::BlockHoldsCtrlZ() const { return std::memchr(block_.get(), kCtrlZ, len_) != nullptr; }

bool TextReader::ReadBlock(std::string_view& block) {
  if (fd_ < 0) return false;
  if (pos_ >= len_ && !Fill()) return false;
  block = std::string_view(block_.get() + pos_, len_ - pos_);
  pos_ = len_;
  return true;
}

void TextReader::Rewind() {
  if (fd_ < 0) return;
  if (::lseek(fd_, 0, SEEK_SET) != 0) RunError(kDiskReadError, "read", path_);
  Start(fd_);
}

bool TextReader::IsOpen() const { return fd_ >= 0; }

bool TextReader::ReadLine(std::string& line) {
  line.clear();
  if (fd_ < 0) return false;
  bool any = false;  // something of this line was seen
  ++lineNo_;
  // A CR may still follow the limit's last byte (it is the line end's).
  auto check = [&] {
    if (longest_ && line.size() > longest_ + 1) LineTooLong();
  };
  for (;;) {
    if (pos_ >= len_ && !Fill()) break;
    const char* start = block_.get() + pos_;
    std::size_t avail = len_ - pos_;
    const void* nl = std::memchr(start, '\n', avail);
    // Only the part before the line end can hold the Ctrl-Z that ends the
    // text.
    std::size_t scan = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - start) : avail;
    if (const void* z = std::memchr(start, kCtrlZ, scan)) {
      std::size_t len = static_cast<std::size_t>(static_cast<const char*>(z) - start);
      line.append(start, len);
      any = any || len > 0;
      // A CR just before the Ctrl-Z ends its line as CR LF would.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (longest_ && line.size() > longest_) LineTooLong();
      // A Ctrl-Z ends the text for every reader.
      eof_ = true;
      pos_ = len_;
      break;
    }
    if (nl) {
      std::size_t len = static_cast<const char*>(nl) - start;
      line.append(start, len);
      pos_ += len + 1;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (longest_ && line.size() > longest_) LineTooLong();
      return true;
    }
    line.append(start, avail);
    any = any || avail > 0;
    pos_ = len_;
    check();
  }
  if (longest_ && line.size() > longest_) LineTooLong();
  // The last line of a text without a final line end.
  return any;
}

void TextReader::LineTooLong() const {
  throw RuntimeError(kDiskReadError, "read " + path_,
                     path_ + "(" + std::to_string(lineNo_) + "): the line is too long.");
}

void TextReader::Close() {
  if (fd_ >= 0) {
    ::close(fd_);  // only read from: its close reports nothing
    fd_ = -1;
  }
}

// ---------------------------------------------------------------- writers

TextWriter::TextWriter() = default;

TextWriter::~TextWriter() {
  if (fd_ >= 0) {
    // Best effort: a writer dropped without Close (unwinding after a
    // failure) still hands over what it holds, but reports nothing.
    std::size_t done = 0;
    while (done < buf_.size()) {
      ssize_t n = ::write(fd_, buf_.data() + done, buf_.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::close(fd_);
  }
}

void TextWriter::Restart(std::string_view path) {
  if (fd_ >= 0) Close();
  path_.assign(path);
  buf_.clear();
}

namespace {
// Resolves `dosPath` and opens it for writing with `open` (one of the
// link-safe creates), keeping the directory's listing cache current.
int CreateAtPath(std::string_view dosPath, int (*open)(int, const char*, int&), int& fd) {
  const HostPath h = ToHostPath(dosPath);
  if (h.error) return h.error;
  internal::DirChange change(h.host);
  if (int err = open(AT_FDCWD, h.host.c_str(), fd)) return err;
  change.Done(true);
  return kNoError;
}
}  // namespace

int TextWriter::TryCreate(std::string_view dosPath) {
  Restart(dosPath);
  return CreateAtPath(dosPath, internal::OpenEmptied, fd_);
}

int TextWriter::TryCreateScratch(std::string_view dosPath) {
  Restart(dosPath);
  return CreateAtPath(dosPath, internal::CreateFresh, fd_);
}

void TextWriter::Create(std::string_view dosPath) {
  if (int err = TryCreate(dosPath)) RunError(err, "create", dosPath);
}

int TextWriter::TryCreateNew(std::string_view dosPath) {
  Restart(dosPath);
  const HostPath h = ToHostPath(dosPath);
  if (h.error) return h.error;
  if (h.exists) return kAccessDenied;
  internal::DirChange change(h.host);
  int fd = sys::Open(h.host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
  if (fd < 0) return ErrorFromErrno(errno, true);
  change.Done(true);
  fd_ = fd;
  return kNoError;
}

namespace {
// Opens the existing file `dosPath` for reading and writing, as DOS allows
// it: not a directory, not a read-only file; what is no regular file (a
// FIFO, a device) is refused without waiting for it. `st`: the open file's
// stat.
int OpenExistingFile(std::string_view dosPath, int& fd, struct stat& st) {
  const HostPath h = ToHostPath(dosPath);
  if (h.error) return h.error;
  if (!h.exists) return kFileNotFound;
  if (stat(h.host.c_str(), &st) == 0 && (S_ISDIR(st.st_mode) || internal::IsReadOnlyFile(st))) return kAccessDenied;
  fd = sys::Open(h.host.c_str(), O_RDWR | O_NONBLOCK, 0666);
  if (fd < 0) return ErrorFromErrno(errno, true);
  return internal::KeepOnlyRegular(fd, st);
}
}  // namespace

int TextWriter::TryAppend(std::string_view dosPath) {
  Restart(dosPath);
  int fd = -1;
  struct stat st {};
  if (int err = OpenExistingFile(dosPath, fd, st)) return err;
  off_t size = st.st_size;
  // The last bytes decide where the new text starts: before a Ctrl-Z end
  // mark, and on a line of its own.
  off_t tailStart = size > 128 ? size - 128 : 0;
  std::string tail(static_cast<std::size_t>(size - tailStart), '\0');
  if (!tail.empty()) {
    ssize_t n = sys::Pread(fd, tail.data(), tail.size(), tailStart);
    if (n < 0) return internal::CloseAfterError(fd);
    tail.resize(static_cast<std::size_t>(n));
  }
  size_t z = tail.find(kCtrlZ);
  if (z != std::string::npos) {
    size = tailStart + static_cast<off_t>(z);
    tail.resize(z);
    if (sys::Ftruncate(fd, size) != 0) return internal::CloseAfterError(fd, true);
  }
  if (lseek(fd, size, SEEK_SET) < 0) return internal::CloseAfterError(fd);
  fd_ = fd;
  if (size > 0 && (tail.empty() || tail.back() != '\n')) buf_ = "\r\n";
  return kNoError;
}

int TextWriter::TryOpenExisting(std::string_view dosPath) {
  Restart(dosPath);
  int fd = -1;
  struct stat st {};
  if (int err = OpenExistingFile(dosPath, fd, st)) return err;
  if (lseek(fd, 0, SEEK_END) < 0) return internal::CloseAfterError(fd);
  fd_ = fd;
  return kNoError;
}

long long TextWriter::Length() const {
  if (fd_ < 0) return 0;
  const off_t at = lseek(fd_, 0, SEEK_CUR);
  return at < 0 ? 0 : static_cast<long long>(at) + static_cast<long long>(buf_.size());
}

int TextWriter::TryRewriteFrom(long long offset, std::string_view bytes) {
  if (fd_ < 0) return kFileNotOpen;
  buf_.clear();
  if (lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) return ErrorFromErrno(errno);
  buf_.assign(bytes);
  if (int err = TryFlushBuffer()) return err;
  const off_t end = static_cast<off_t>(offset + static_cast<long long>(bytes.size()));
  if (sys::Ftruncate(fd_, end) != 0) return ErrorFromErrno(errno, true);
  if (sys::Fsync(fd_) != 0) return kDiskWriteError;
  return kNoError;
}

bool TextWriter::IsOpen() const { return fd_ >= 0; }

void TextWriter::Write(std::string_view text) {
  if (fd_ < 0) RunError(kFileNotOpen, "write", path_);
  buf_.append(text);
  if (buf_.size() >= kBufferSize) FlushBuffer();
}

void TextWriter::WriteLine(std::string_view line) {
  if (fd_ < 0) RunError(kFileNotOpen, "write", path_);
  buf_.append(line);
  buf_.append("\r\n", 2);
  if (buf_.size() >= kBufferSize) FlushBuffer();
}

int TextWriter::TryFlushBuffer() {
  std::size_t done = 0;
  while (done < buf_.size()) {
    ssize_t n = sys::Write(fd_, buf_.data() + done, buf_.size() - done);
    if (n <= 0) {
      int err = n < 0 ? ErrorFromErrno(errno, true) : kDiskWriteError;
      buf_.clear();
      return err == kAccessDenied ? err : kDiskWriteError;
    }
    done += static_cast<std::size_t>(n);
  }
  buf_.clear();
  return kNoError;
}

void TextWriter::FlushBuffer() {
  if (int err = TryFlushBuffer()) RunError(err, "write", path_);
}

void TextWriter::Sync() {
  if (fd_ < 0) return;
  FlushBuffer();
  if (sys::Fsync(fd_) != 0) RunError(kDiskWriteError, "write", path_);
}

void TextWriter::Close() {
  if (fd_ < 0) return;
  int fd = fd_;
  try {
    FlushBuffer();
  } catch (...) {
    fd_ = -1;
    ::close(fd);
    throw;
  }
  fd_ = -1;
  if (sys::Close(fd) != 0) RunError(kDiskWriteError, "close", path_);
}

// ---------------------------------------------------------------- replace

ReplaceFile::ReplaceFile(std::string_view targetDosPath, std::string_view scratchName)
    : target_(targetDosPath), scratch_(ParentDos(targetDosPath) + std::string(scratchName)) {
  // A target held twice in different letter case cannot be replaced.
  if (ToHostPath(target_).error == kFileExists) RunError(kFileExists, "create", target_);
  if (int err = out_.TryCreateScratch(scratch_)) RunError(err, "create", scratch_);
}

ReplaceFile::~ReplaceFile() {
  if (committed_ || staged_) return;
  if (out_.IsOpen()) {
    try {
      out_.Close();
    } catch (...) {
    }
  }
  HostPath h = ToHostPath(scratch_);
  if (!h.error && h.exists) {
    internal::DirChange change(h.host);
    if (::unlink(h.host.c_str()) == 0) change.Done(false);
  }
}

void ReplaceFile::Stage() {
  HostPath s, t;
  Prepare(s, t);
  staged_ = true;
}

void ReplaceFile::Prepare(HostPath& s, HostPath& t) {
  out_.Sync();
  out_.Close();
  s = ToHostPath(scratch_);
  t = ToHostPath(target_);
  if (s.error) RunError(s.error, "rename", scratch_);
  if (t.error) RunError(t.error, "rename", target_);
  if (t.exists) {
    struct stat st {};
    if (stat(t.host.c_str(), &st) == 0) {
      // DOS cannot erase a read-only file, so it cannot be replaced either.
      if (internal::IsReadOnlyFile(st)) RunError(kAccessDenied, "erase", target_);
      chmod(s.host.c_str(), st.st_mode & 07777);
      char attr[256];
      ssize_t n = getxattr(t.host.c_str(), "user.DOSATTRIB", attr, sizeof attr);
      if (n > 0) setxattr(s.host.c_str(), "user.DOSATTRIB", attr, static_cast<size_t>(n), 0);
    }
  }
}

void ReplaceFile::Commit() {
  HostPath s, t;
  Prepare(s, t);
  internal::DirChange gone(s.host), made(t.host);
  if (sys::Rename(s.host.c_str(), t.host.c_str()) != 0) RunError(ErrorFromErrno(errno, true), "rename", scratch_);
  gone.Done(false);
  made.Done(true);
  committed_ = true;
  if (int err = SyncHostDirectory(ParentHost(t.host))) RunError(err, "sync", target_);
}

}  // namespace dos
