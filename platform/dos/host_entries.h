// What the host file system holds beyond the view DOS has of it: every name
// of a directory (those DOS cannot see included), a second name for a file
// (a hard link), and whether a name is a plain file of its own. For the
// board check and for keeping generations of replaced files.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dos {

// Every entry name of a DOS directory ("D:\A\B" or "D:\A\B\") as the host
// stores it, "." and ".." left out, names that are no valid 8.3 names and
// names that differ only in letter case included; sorted by byte value.
// Error code (kInvalidDrive, kPathNotFound, kAccessDenied); a directory that
// does not exist gives kPathNotFound.
int TryListHostNames(std::string_view dosDir, std::vector<std::string>& names);

// Makes `to` a second name of the existing file `from` (a hard link). The
// new name is made exclusively: kAccessDenied when an entry of that name
// exists (a link in its place is never followed). kNotSameDevice when the
// two are on different host file systems, or the file system keeps no hard
// links (the caller then copies).
int TryLinkFile(std::string_view from, std::string_view to);

// Reads a whole file only when the name itself is a regular file in a
// directory that is no link either: a symbolic link at the name or at its
// directory is never followed, and a FIFO, a device or a directory is
// refused without waiting on it; all give kAccessDenied. Otherwise as
// TryReadAll. (So a file at a drive's root, whose directory is the drive's
// link, is refused too.)
int TryReadPlainFile(std::string_view dosPath, std::string& bytes);

// Whether an existing entry is a directory of its own, the check
// TryReadPlainFile makes of a file's directory: 0 with `plain` true for
// one, false for a symbolic link (to a directory or to anything else) or
// what is no directory; kPathNotFound when there is no entry; else the
// error of the look-up or the open (kAccessDenied for a directory this
// process may not read). (A drive's root is its drive's link: not plain.)
int TryCheckPlainDirectory(std::string_view dosDir, bool& plain);

}  // namespace dos
