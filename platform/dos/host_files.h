// Files named by a Linux path instead of a DOS one, for the few inputs and
// outputs a sysop gives as host files on the command line (a network's echo
// list fetched into ~/Downloads, a list written for a script). The board's
// own files are always reached through their DOS paths.
//
// Error codes are DOS codes (errors.h); these calls never throw.
#pragma once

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

}  // namespace dos
