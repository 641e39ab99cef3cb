// Start-up of both programs: the home directory, the environment checks, the
// settings and the GT Power import (the small path operations that the
// settings file and the import use are in site_paths.h).
//
// InitSiteConfig either returns with HomeDir set, the suite directory and
// KOLVA.INI present, IniCache loaded and the [GT] section current, or stops
// the program with its message and exit code.
#pragma once

#include "kolvaini/site_paths.h"

// Runs the whole start-up sequence: seed the generator, FindHomeDir,
// CheckGtPath, EnsureIniFile, LoadIniCache, ImportGtConfig, CheckLogPath.
void InitSiteConfig();
// HomeDir from KOLVA when it names an existing entry, else from GTPATH;
// stops (exit 1) when neither gives a value.
void FindHomeDir();
// Stops (exit 255) when GTPATH is unset; creates the suite directory when it
// is missing.
void CheckGtPath();
// Stops (exit 1) when the GT section's LOGPATH names nothing that exists.
void CheckLogPath();
