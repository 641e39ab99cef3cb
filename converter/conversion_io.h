// What the conversions and the batch journal share: the scratch name in a
// target directory, the opening of directories and
// whole files with their failures reported, and the reading of DstFiles
// into blocks.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "echodata/formats.h"
#include "platform/dos/directory.h"
#include "platform/dos/search.h"
#include "platform/dos/text_files.h"

namespace conversion {

// The scratch name in a target directory (matches none of *.DST, *.MSG and
// VUDEDOR.LOG, so no search of ours ever picks it up).
inline constexpr std::string_view kScratchName = "~KFACONV.TMP";

// The directory part of a DOS path, with its final backslash.
std::string DirOf(std::string_view path);
// Opens the directory of a DOS path that ends in a backslash.
void OpenDir(dos::Directory& dir, const std::string& dosDir);
// Starts the whole file `name` of `dir`.
void BeginWhole(dos::WholeFile& file, dos::Directory& dir, const std::string& name);
// Gives the complete file its name `name` in `dir`, replacing an existing
// entry of that name at once, so that the name never stands empty; one
// found under another letter case keeps its spelling on disk. DOS cannot
// erase a read-only file or a directory, so neither can be replaced: that
// failure is reported as the erase it stands for.
void PlaceWhole(dos::WholeFile& file, dos::Directory& dir, const std::string& name);

// `text` as a report shows it: control bytes and bytes 0x80-0x9F (CSI
// among them) become '?', so that a name taken from a file never drives
// the terminal.
std::string Shown(std::string_view text);

// The CRC-32 (IEEE 802.3, as zip and PNG use it) of `bytes`, continuing
// from `crc` (0 to start): the journal's check that bytes in the control
// file are exactly the ones a run wrote.
std::uint32_t Crc32(std::string_view bytes, std::uint32_t crc = 0);

// What reading one DstFile after another reuses: the reader's buffer, the
// line and the block.
struct DstReading {
  dos::TextReader in;
  std::string line;
  std::string block;
};

// One DstFile as its block (held in `r` until the next); with `attr`, also
// its attribute byte.
const std::string& DstBlock(dos::Directory& dir, const std::string& name, std::string_view tag, DstReading& r,
                            std::uint8_t* attr = nullptr);

}  // namespace conversion
