// Files named by a Linux path instead of a DOS one, for the few inputs and
// outputs a sysop gives as host files on the command line (a network's echo
// list fetched into ~/Downloads, a list written for a script). The board's
// own files are always reached through their DOS paths.
//
// Error codes are DOS codes (errors.h); these calls never throw.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace dos {

// Reads the whole regular file at `hostPath` (links followed, as a shell
// would); kAccessDenied for a directory or any other entry that is no
// regular file, which is never opened in a way that could wait.
int TryReadHostFile(const std::string& hostPath, std::string& bytes);
// True when an entry (of any kind) stands at `hostPath`.
bool HostEntryExists(const std::string& hostPath);
// Writes `bytes` as the file `hostPath`: through a scratch file in the same
// directory, synced, then renamed over the target, so that the target is
// never half written. With `replace` false an existing target is left as it
// is (kFileExists).
int TryWriteHostFile(const std::string& hostPath, std::string_view bytes, bool replace);

// Where a name stands: the directory that holds its entry (device and
// inode, links followed) and the last component as given. Two paths name
// the same directory entry, however they were spelled and whichever drive
// link or host path led there, when their places are Same(): the names are
// compared without regard to case, as DOS resolves them (a host name in
// another case would be a case twin of the entry DOS reads).
struct EntryPlace {
  bool found = false;  // false when the holding directory cannot be reached
  std::uint64_t device = 0, inode = 0;
  std::string name;
  bool Same(const EntryPlace& other) const;
  // The same holding directory, whatever the name.
  bool SameDirectory(const EntryPlace& other) const;
};
// The place of a host path ("/a/b/NAME", "./NAME"; "NAME" alone is in the
// current directory).
EntryPlace HostEntryPlace(const std::string& hostPath);
// The place of a DOS path, resolved as every DOS path is.
EntryPlace DosEntryPlace(std::string_view dosPath);
// The place of what a DOS path names as a directory holding entries: its
// device and inode (links followed), no name. found false when there is no
// such directory.
EntryPlace DosDirectoryPlace(std::string_view dosPath);

}  // namespace dos
