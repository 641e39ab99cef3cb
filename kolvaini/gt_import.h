// Brings the [GT] section of KOLVA.INI up to date with GT Power's GT.CNF,
// GTMDIR.BBS and SCHEDULE.BBS; asks once for the mail drive.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos/files.h"

void ImportGtConfig();

// The text form of a packed DOS stamp: signed 32-bit decimal.
std::string FileStamp(std::uint32_t packed);

// Pure readers of GT Power's files, for tests and fuzzing.
struct GtCnfValues {
  // Each in file order: every "SM"/"LO"/"BB" line's value (from column 4).
  std::vector<std::string> sysopMsg, logPath, xbsPath;
};
GtCnfValues ReadGtCnf(dos::LineSource& lines);
// The first qualifying netmail directory; false when no line qualifies.
bool ReadGtMdir(dos::LineSource& lines, std::string& netmail);
// The last NET and NODE numbers (raw text after the keyword).
void ReadSchedule(dos::LineSource& lines, std::string& node, std::string& net);
