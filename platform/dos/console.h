// The console (standard output and input) and the environment, as the DOS
// programs see them.
//
// Every path here is a DOS path ("C:\BBS\KOLVA\KOLVA.INI", "\X", "A\B").
// Drive letters are Linux directories through the dosdevices links (see
// DosDevicesDir, paths.h). Names are matched without regard to case, and
// only valid 8.3 names exist for the programs.
//
// Conventions for errors: a function named TryX returns a DOS error code
// (0 = success) and never throws; the plain X ends the program through the
// run-time error report (RuntimeError) when it fails.
#pragma once

#include <string>
#include <string_view>

namespace dos {

// ---------------------------------------------------------------- environment

// The value of an environment variable: the name is matched without regard
// to case, on its first 31 characters; an unset variable reads as empty.
std::string GetEnv(std::string_view name);

// ---------------------------------------------------------------- console

// The console is standard output and standard input.
void ConsoleWrite(std::string_view text);
void ConsoleWriteLine(std::string_view line = {});
// Reads one typed line (without its line end); false when input has ended.
bool ConsoleReadLine(std::string& line);

}  // namespace dos
