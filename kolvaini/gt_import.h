// Brings the [GT] section of KOLVA.INI up to date with GT Power's GT.CNF,
// GTMDIR.BBS and SCHEDULE.BBS; asks once for the mail drive.
//
// Each file's stamp is kept in the section (CNFDATE, GTMDIRDATE,
// SCHEDULEDATE); a file is read again only when its stamp changed or a value
// taken from it is missing, so an ordinary start reads none of them (three
// directory searches only). The stamps are written last, so an import that
// stops half-way runs again at the next start.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/text_files.h"

void ImportGtConfig();

// The text form of a packed DOS stamp: signed 32-bit decimal.
std::string FileStamp(std::uint32_t packed);

// One GT.CNF line that counts: the GT key it sets and its value.
struct GtCnfLine {
  std::string key;    // "SYSOPMSG", "LOGPATH" or "XBSPATH"
  std::string value;  // the line from its fourth character
};

// Pure readers of GT Power's files, for tests and fuzzing.
struct GtCnfValues {
  // Each in file order: every "SM"/"LO"/"BB" line's value (from column 4).
  std::vector<std::string> sysopMsg, logPath, xbsPath;
  // Every such line, in file order (the order in which they are written).
  std::vector<GtCnfLine> lines;
};
GtCnfValues ReadGtCnf(dos::LineSource& lines);
// The first qualifying netmail directory; false when no line qualifies.
bool ReadGtMdir(dos::LineSource& lines, std::string& netmail);
// The last NET and NODE numbers (raw text after the keyword).
void ReadSchedule(dos::LineSource& lines, std::string& node, std::string& net);
// "0" prefixed until the text has at least three characters.
std::string PadNumber(std::string_view number);
// The drive letter of a typed mail-drive answer: one letter, alone or as a
// drive is written ("d", "D:", "D:\"), blanks around it allowed
// (upper-cased); 0 when the answer is anything else, so that it is asked
// again.
char MailDriveLetter(std::string_view answer);
