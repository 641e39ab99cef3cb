// kfaconv /IMPORT=FILE [/ONLY=MASK] [/APPLY]: adds the echoes of a
// network's list (FILEBONE.NA, FILEGATE.ZXX or the two-column form, see
// echodata/echo_list_file.h) to the board.
//
// Without /APPLY nothing changes: one report line per entry of the list,
//   FILEBONE.NA(12): add FSX_NODE "Weekly Nodelists (fsxNet, etc.)"
//   FILEBONE.NA(13): skip FSX_LONGNAME1: tag over 8 characters
// then the summary "N to add, M skipped; add them with /APPLY". With /APPLY
// the echoes to add are written in the layout in force, each from the
// template (echodata/new_echo.h): DstFiles in DstDir, or blocks at the end
// of VUDEDOR.CTL, as ONE change of BACKUP.LST, so that one kfaconv /UNDO
// takes the whole import back.
//
// Guarantees: the list is read whole and every entry judged before
// anything changes; a refused list changes nothing. A failure the run sees
// takes back what was made; a stop it cannot see (a kill, a power loss)
// leaves the import journal KFAIMP.JNL in the suite directory, and the
// next run of kfaconv that changes the board finishes the import from it
// first (SettleInterruptedImport), so that the board is as before the
// import or as after it, never half-way, and the change is recorded once.
#pragma once

#include <string>

struct ImportRequest {
  std::string file;  // the list: a DOS path, or a host path when it starts with "/" or "."
  std::string only;  // a DOS wildcard on tags ("FSX_*"); empty for every tag
  bool apply = false;
};

// Returns the exit code: 0, or 1 when the list was refused.
int ImportEchoList(const ImportRequest& request);

// Finishes an import that a stopped run left (nothing when there is
// none). Stops with exit code 255 and a message naming the journal when
// the board was changed since in a way the import cannot be finished
// over.
void SettleInterruptedImport();

// True when an import journal waits to be settled.
bool ImportPending();

// The journal's DOS path.
std::string ImportJournalPath();

// True when `file` names a host file ("/..." or "./...", "../...").
bool IsHostFileName(const std::string& file);
// The whole file: a host file, or a DOS one; a failure ends the program
// through the run-time error report.
std::string ReadListBytes(const std::string& file);
