// Start-up of both programs: the home directory, the environment checks, the
// settings and the GT Power import; and the small path operations.
#pragma once

#include <string>
#include <string_view>

// The parent of the suite directory (HomeDir + "\KOLVA"), set by FindHomeDir.
extern std::string HomeDir;

// Runs the whole start-up sequence; returns with HomeDir set and IniCache
// loaded, or stops the program.
void InitSiteConfig();
void FindHomeDir();
void CheckGtPath();
void CheckLogPath();

// True when a directory search admitting every kind of entry finds the name.
bool PathExists(std::string_view name);
// GTPATH upper-cased; stops (exit 1) when it is empty.
std::string GtPath();
// The directory for temporary files: TEMP when it names a plain directory
// (attribute byte exactly 16), else HomeDir + "\KOLVA".
std::string TempDir();
// TempDir() + "\~TMP" + four hex digits + "." + extension.
std::string TempName(std::string_view extension);
// The four hex digits, upper case (exposed for tests).
std::string HexWord(unsigned value);
