// kfaconv /EXPORT=FILE [/APPLY] and kfaconv /LIST: the carried echoes
// written out, as a network's list and for scripts.
#pragma once

#include <string>

// Writes the carried echoes as a FILEBONE.NA list ("Area TAG  0  !  MT",
// sorted by tag, a DOS text file; FILE a DOS path, or a host path when it
// starts with "/" or "."), which /IMPORT reads back into the same echoes.
// An existing FILE is replaced only with `replace` (/APPLY); else the run
// says so and returns 1. A FILE that stands for one of the board's own
// files (the settings of either layout, the suite's files, BACKUP, GT
// Power's files and the lists KOLVA.INI names), there or not, by any path
// or letter case, is refused the same way, with or without /APPLY.
// Returns the exit code.
int ExportEchoList(const std::string& file, bool replace);

// Prints a header line, then one tab-separated line per carried echo: tag,
// MT, FD, UD, DF, NG, DE (as the readers keep each value; empty when the
// key is absent), and whether the echo list names it (yes or no). Text is
// in the console's character set. Returns 0.
int ListEchoes();
