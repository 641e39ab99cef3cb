// Start-up of both programs: the home directory, the environment checks, the
// settings and the GT Power import (the small path operations that the
// settings file and the import use are in site_paths.h).
//
// InitSiteConfig either returns with HomeDir set, the suite directory and
// KOLVA.INI present, IniCache loaded and the [GT] section current, or stops
// the program with its message and exit code.
#pragma once

#include "kolvaini/site_paths.h"

// The two programs of the suite, as the board lock names them.
enum class BoardUser { kSetup = 1, kConverter = 2 };

// Runs the whole start-up sequence: seed the generator, FindHomeDir,
// CheckGtPath, EnsureIniFile, LockBoard, LoadIniCache, ImportGtConfig,
// CheckMailDrive, CheckLogPath.
void InitSiteConfig(BoardUser user);
// Takes the board lock (KOLVA.LCK in the suite directory) for the rest of
// the run, so that the suite's programs never change one board at once;
// stops (exit 1) when another program of the suite holds it. A program
// that ends, killed or not, leaves no lock behind.
void LockBoard(BoardUser user);
// Gives the board lock back (tests).
void UnlockBoard();
// The mail drive: the [GT] MAILDRIVE setting without the blanks around it.
std::string MailDrive();
// Stops (exit 1) when MailDrive() is not one drive letter, before anything
// is made on it.
void CheckMailDrive();
// HomeDir from KOLVA when it names an existing entry, else from GTPATH;
// stops (exit 1) when neither gives a value.
void FindHomeDir();
// Stops (exit 255) when GTPATH is unset; creates the suite directory when it
// is missing.
void CheckGtPath();
// Stops (exit 1) when the GT section's LOGPATH names nothing that exists.
void CheckLogPath();
