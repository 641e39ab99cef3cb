// DOS directory searches, case twins, attribute bytes and packed stamps.
//
// DOS paths, and the errors of TryX and X, as paths.h describes them.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace dos {

enum Attribute : std::uint8_t {
  kAttrReadOnly = 0x01,
  kAttrHidden = 0x02,
  kAttrSystem = 0x04,
  kAttrVolume = 0x08,
  kAttrDirectory = 0x10,
  kAttrArchive = 0x20,
  kAttrAny = 0x3F,  // every kind of entry admitted
};

struct DirEntry {
  std::string name;        // as stored on disk
  std::uint8_t attr = 0;   // DOS attribute byte
  std::uint32_t stamp = 0; // packed DOS date (high word) and time (low word)
  // False for an entry that TryFindFilesToRead reports by its name alone: a
  // regular file whose attribute byte and stamp were not looked at.
  bool examined = true;
};

// True when a search with `attrMask` admits an entry of attribute byte
// `attr`: plain files (read-only and archive included) always; hidden,
// system and directory entries only when the mask has that bit.
bool IsAdmitted(std::uint8_t attr, std::uint8_t attrMask);

// A DOS directory search: the entries of the pattern's directory whose name
// matches its last component (wildcards allowed). As in DOS, plain files
// (read-only and archive included) are always admitted; hidden, system and
// directory entries only when the mask has that bit. "." and ".." are never
// reported. Results are sorted by upper-cased name. A pattern ending in a
// backslash, an invalid drive or a missing directory find nothing. Matches
// that are case twins (see below) end the program through the run-time
// error report (kFileExists).
std::vector<DirEntry> FindFiles(std::string_view pattern, std::uint8_t attrMask);
// The same search, telling a search that could not look from one that found
// nothing: kInvalidDrive for a drive without a link, kAccessDenied for a
// directory that exists but cannot be read, kFileExists for case twins; 0
// otherwise (a missing directory included, which holds no files). `out`
// holds what was found.
int TryFindFiles(std::string_view pattern, std::uint8_t attrMask, std::vector<DirEntry>& out);
// TryFindFiles for a caller that reads every file it finds: an entry that
// the directory's listing shows as a regular file is reported by its name
// alone (examined false), costing no look at the entry. The caller takes
// its attribute byte from the read (Directory::TryReadAll, TryOpenText)
// and leaves it when IsAdmitted refuses it. Links and entries of other or
// unknown types are examined as TryFindFiles examines them.
int TryFindFilesToRead(std::string_view pattern, std::uint8_t attrMask, std::vector<DirEntry>& out);


// Case twins: host entries of one directory whose names differ only in
// letter case. DOS cannot hold them, so every operation that meets them (a
// look-up, a search, a create or a move) fails with kFileExists before it
// changes anything, and the run-time error report names two of them.
// Ends the program through the run-time error report (kFileExists, naming
// two host files) when the pattern matches case twins; else does nothing.
void RefuseCaseTwins(std::string_view pattern);
// Ends the program through the run-time error report (kAccessDenied, "open"
// and the entry's DOS path) when the pattern matches an entry that is
// neither a file nor a directory (a FIFO, a device, a socket, or a link to
// one), which no read may wait for; else does nothing. Only what the
// directory's listing does not show as a regular file is examined.
void RefuseWhatIsNoFile(std::string_view pattern);

// Packs a time as DOS does, in local time: date word (year-1980)*512 +
// month*32 + day, time word hour*2048 + minute*32 + second/2; times before
// 1980 give 1980-01-01 00:00:00, after 2107 the last second of 2107.
std::uint32_t PackDosStamp(std::time_t t);

// Attribute byte of an existing entry (see DirEntry), or an error.
int TryGetAttributes(std::string_view dosPath, std::uint8_t& attr);

}  // namespace dos
