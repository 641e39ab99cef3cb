// DOS paths on Linux: drives, 8.3 names, wildcards and the mapping of a DOS
// path onto the host.
//
// Every path here, and in files.h, text_files.h, directory.h and search.h,
// is a DOS path ("C:\BBS\KOLVA\KOLVA.INI", "\X", "A\B").
// Drive letters are Linux directories through the dosdevices links (see
// DosDevicesDir below). Names are matched without regard to case, and
// only valid 8.3 names exist for the programs.
//
// Conventions for errors, there too: a function named TryX returns a DOS
// error code (0 = success) and never throws; the plain X ends the program
// through the run-time error report (RuntimeError) when it fails.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace dos {

// The directory that holds the drive links "c:", "d:", ... (either case):
// $KOLVA_DOSDEVICES, else $WINEPREFIX/dosdevices, else
// $XDG_CONFIG_HOME/kolva/dosdevices (~/.config/kolva/dosdevices).
std::string DosDevicesDir();

// True for a valid DOS 8.3 name: base of 1-8 characters, optional extension
// of 1-3, none of the characters DOS forbids (space, control characters,
// " * + , / : ; < = > ? [ \ ] | and a second dot).
bool IsValid83Name(std::string_view name);

// DOS wildcard match of one name against one pattern component: base and
// extension are matched separately; "*" matches the rest of its field, "?"
// one character (or none at the field's end). Letter case is ignored.
// "*.*" matches names without extension too.
bool WildcardMatch(std::string_view pattern, std::string_view name);

// Result of mapping a DOS path onto the host.
struct HostPath {
  int error = 0;       // 0, kPathNotFound, kInvalidDrive, kFileNotFound (see below)
  std::string host;    // the Linux path (valid when error is 0)
  bool exists = false; // the last component names an existing entry
  char drive = 'C';    // the drive letter the path is on, upper case
};

// Maps a DOS path to a host path. Every component but the last must exist
// (as a directory, matched without regard to case); the last is resolved to
// the existing entry when there is one, else given in upper case (so a file
// that is created gets its name as DOS makes it). "." and ".." are handled
// as DOS does; ".." never climbs above the drive's root.
// Errors: kInvalidDrive for a drive without a link, kPathNotFound when a
// directory on the way is missing or a component is not a valid 8.3 name,
// kFileExists when a component is held in more than one letter case (case
// twins: DOS cannot hold them, so no one of them is chosen).
HostPath ToHostPath(std::string_view dosPath);

// 0 when the DOS path names an existing directory (links followed), by one
// look-up of the path and one stat of what it names; else the look-up's
// error (kInvalidDrive, kFileExists, ...) or kPathNotFound.
int TryFindDirectory(std::string_view dosPath);

// Many directories looked up as TryFindDirectory looks up each, for a run
// that changes none of them meanwhile (a check of a board's settings):
// every directory on the way is resolved once and its names listed once
// (kept in 14 bytes a name), so that a directory asked for costs no system
// call when its parent's listing shows it as a directory, and one stat
// when it is a link (followed) or the listing cannot tell. Case twins are
// found in the listings, as every look-up finds them. A path with "." or
// "..", or a directory on the way that cannot be listed, is looked up by
// TryFindDirectory itself. The answers are those of the directories as
// they were when their parents were first listed.
class DirectoryFinder {
 public:
  DirectoryFinder();
  ~DirectoryFinder();
  DirectoryFinder(const DirectoryFinder&) = delete;
  DirectoryFinder& operator=(const DirectoryFinder&) = delete;
  // TryFindDirectory's answer for `dosPath`.
  int TryFind(std::string_view dosPath);

 private:
  struct Resolved;
  std::unique_ptr<Resolved> resolved_;
};

// The message part that names an unmapped drive, for failure reports:
// e.g. "drive D: is not linked in /home/u/.config/kolva/dosdevices".
std::string DriveHint(char drive);
// A further way out that DriveHint names for one drive (the settings name
// the mail drive: "or correct MAILDRIVE in C:\BBS\KOLVA\KOLVA.INI"); an
// empty note takes it back.
void SetDriveNote(char drive, std::string note);

}  // namespace dos
