// The drive links of the dosdevices directory (DosDevicesDir, paths.h), made
// from the configuration of the DOS emulator that runs the board:
//
//  - DOSBox and DOSBox-X: the "mount X PATH" lines of [autoexec] (a file
//    without an [autoexec] section is read whole, as an autoexec). Quoted
//    paths, "~" and options ("-t dir", "-freesize 1000") are understood;
//    "imgmount" and "-t cdrom", "-t floppy", "-t overlay" name drives that
//    are no plain directory, so they cannot be linked.
//  - dosemu2: "lredir X: LINUX\FS\PATH" (or "\\linux\fs", or a plain host
//    path; lredir2 alike) of its autoexec or userhook, and $_lredir_paths of
//    .dosemurc, which lists the host paths an lredir may use (no letters).
//    A drive line it cannot read ($_hdimage, an lredir without a letter or
//    with a DOS variable) is named as not understood.
//
// A relative path is taken from the configuration file's directory.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dos {

// One drive line of an emulator's configuration.
struct ConfiguredDrive {
  int line = 0;           // 1-based line number in the configuration
  std::string text;       // the line as written (without its line end)
  char letter = 0;        // upper-case drive letter; 0 when the line gives none
  std::string directory;  // the host directory, "~" and relative paths resolved
  std::string problem;    // why it cannot be linked; empty when it can
  bool note = false;      // a remark that names no drive ($_lredir_paths): no failure
};

// The drive lines of a configuration's text. `home` replaces a leading "~";
// `baseDir` is where relative paths start.
std::vector<ConfiguredDrive> ParseEmulatorDrives(std::string_view text, const std::string& home,
                                                 const std::string& baseDir);

// Reads the configuration `file` (a host path), makes one link per drive in
// the dosdevices directory in use (made when missing) and prints a line for
// each ("C: -> /home/sysop/bbs/c"). A link that exists and points elsewhere
// is kept unless `replace`; a directory that does not exist is reported and
// linked only with `replace`; an entry that is no link is never touched.
// Returns 0 when every drive was linked, 1 otherwise (also when the file
// cannot be read or names no drive).
int LinkDrivesFrom(const std::string& file, bool replace);

}  // namespace dos
