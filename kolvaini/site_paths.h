// The home directory and the small path operations of both programs, below
// the start-up (site_config.h), the settings file and the GT Power import,
// which all use them.
#pragma once

#include <string>
#include <string_view>

// The parent of the suite directory (HomeDir + "\KOLVA"), set by FindHomeDir;
// no trailing backslash (unless the value had two).
extern std::string HomeDir;

// True when a directory search admitting every kind of entry finds the name.
// An empty name and a name ending in a backslash find nothing.
bool PathExists(std::string_view name);
// GTPATH upper-cased; stops (exit 1) when it is empty.
std::string GtPath();
// The directory for temporary files: TEMP when it names a plain directory
// (attribute byte exactly 16), else HomeDir + "\KOLVA".
std::string TempDir();
// TempDir() + "\~TMP" + four hex digits + "." + extension. Creates nothing.
std::string TempName(std::string_view extension);
// The four hex digits, upper case (exposed for tests).
std::string HexWord(unsigned value);
// Seeds TempName's generator (InitSiteConfig seeds it from the time of day;
// tests may fix it).
void SeedTempNames(unsigned seed);

// For a message: the DOS path and where it leads on the host,
// "C:\GT\GT.CNF (/srv/bbs/c/GT/GT.CNF)", or the path and the link to make
// when its drive has none.
std::string DosPathOnHost(std::string_view dosPath);
// The line for a KOLVA or GTPATH given as a Linux path ("/home/sysop/gt")
// that names nothing as a DOS path; empty when neither is one.
std::string LinuxPathHint();
