// The system calls through which every file operation of the platform layer
// goes. In builds with KOLVA_FAULT_INJECTION, the N-th call (counted over all
// of them) can be made to fail with a chosen errno, so that tests can walk a
// failure through every step of an operation:
//   KOLVA_FAULT_AT=N     fail the N-th call (1-based); N,M,... fail each of
//                        them (up to eight)
//   KOLVA_FAULT_ERRNO=E  with errno E (default ENOSPC)
//   KOLVA_FAULT_COUNT=F  write the number of calls made to file F at exit
//   KOLVA_FAULT_SIGNAL=S instead of failing, the N-th call raises signal S
//                        (9: the program is killed just before that call)
// Only the calls that change or read file contents and names count: open,
// read, pread, write, close, fsync, syncfs, rename, unlink, mkdir,
// ftruncate, link (and their forms relative to an open directory).
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace dos::sys {

int Open(const char* path, int flags, mode_t mode = 0666);
ssize_t Read(int fd, void* buf, std::size_t n);
ssize_t Pread(int fd, void* buf, std::size_t n, off_t offset);
ssize_t Write(int fd, const void* buf, std::size_t n);
int Close(int fd);
int Fsync(int fd);
// Syncs the whole file system that holds the open file `fd`.
int Syncfs(int fd);
int Rename(const char* from, const char* to);
int Unlink(const char* path);
int Mkdir(const char* path, mode_t mode);
int Ftruncate(int fd, off_t length);
// Relative to open directories. RenameAt with RENAME_NOREPLACE in `flags`
// fails with EEXIST instead of replacing; with EINVAL where the file system
// cannot rename so (callers then check and rename plainly).
int OpenAt(int dirFd, const char* name, int flags, mode_t mode = 0666);
int RenameAt(int fromDirFd, const char* from, int toDirFd, const char* to, unsigned flags = 0);
int UnlinkAt(int dirFd, const char* name);
int LinkAt(int fromDirFd, const char* from, int toDirFd, const char* to, int flags);

// How many counted calls were made so far (fault-injection builds; else 0).
long CallCount();

}  // namespace dos::sys
