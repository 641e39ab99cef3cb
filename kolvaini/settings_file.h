// KOLVA.INI, the suite's settings file: HomeDir + "\KOLVA\KOLVA.INI".
// Every read comes from the in-memory IniCache; every write rewrites the file
// (through a scratch file and an atomic replace) and reloads the cache.
//
// Guarantees: KOLVA.INI is never half-written (a failed write leaves it as it
// was, and TEMP.INI is removed); a write that would not change a byte leaves
// the file untouched; lines the library does not replace are copied whole,
// whatever their length.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/text_files.h"

// One cached line: upper-cased, cut to 90 characters, not trimmed.
struct IniLine {
  std::string text;
};

// The longest cached line.
constexpr std::size_t kIniLineLength = 90;

// The lines of KOLVA.INI as at the last LoadIniCache (blank lines left out).
extern std::vector<IniLine> IniCache;

// HomeDir + "\KOLVA\KOLVA.INI".
std::string IniPath();

// The value of the last matching entry of the section, upper-cased; empty when
// absent. The section header must be exactly "[" + section + "]" (any case);
// the key is a prefix test on the line. No I/O.
std::string ReadIni(std::string_view section, std::string_view key);
// Entry is a whole line "KEY=value". Replaces every key line of the section,
// or adds the entry at the end of the section (a new section at the end of
// the file). Rewrites KOLVA.INI through TEMP.INI and reloads the cache; ends
// the program through the run-time error report when a file operation fails.
void WriteIni(std::string_view section, std::string_view entry);
// Builds IniCache from the file; stops (exit 1) when it cannot be opened.
void LoadIniCache();
void FreeIniCache();
// Creates an empty KOLVA.INI when there is none.
void EnsureIniFile();
// The missing-information notice, at most once per import.
void MissingInfoNotice();
void ResetMissingInfoNotice();

// The pure parts, for tests and fuzzing:
// the cache lines built from a file's lines;
std::vector<IniLine> BuildIniCache(dos::LineSource& lines);
// ReadIni over given cache lines;
std::string ReadIniFrom(const std::vector<IniLine>& cache, std::string_view section,
                        std::string_view key);
// the lines WriteIni writes, given the file's lines.
std::vector<std::string> RewriteIniLines(dos::LineSource& lines, std::string_view section,
                                         std::string_view entry);
