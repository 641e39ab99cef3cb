// kfaconv /UNDO and /HISTORY: see undo.h.
#include "converter/undo.h"

#include <algorithm>
#include <string>
#include <vector>

#include "echodata/formats.h"
#include "echodata/generations.h"
#include "echodata/new_echo.h"
#include "kolvaini/strings.h"
#include "platform/dos/console.h"
#include "platform/dos/errors.h"
#include "platform/dos/files.h"
#include "platform/dos/host_entries.h"
#include "platform/dos/paths.h"
#include "platform/dos/text_files.h"

namespace {

// The scratch file of a put-back, in the file's own directory.
constexpr std::string_view kUndoScratch = "~KFAUNDO.TMP";

std::string DirOf(const std::string& path) {
  const std::size_t cut = path.find_last_of("\\/");
  return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

std::string KeptPath(const GenerationRecord& r) { return BackupDir() + "\\" + r.generation; }

// Whether the suite writes the file: the echo files and the log in the DST
// directory; the control file, the echo files, the log, the settings and
// the new echoes' template (which /CHECK /FIX mends) in the suite
// directory. Nothing else is put back or erased by an undo.
bool IsSuiteFile(const std::string& path) {
  const std::string upper = UpperText(path);
  const std::size_t cut = upper.find_last_of("\\/");
  if (cut == std::string::npos) return false;
  const std::string dir = upper.substr(0, cut + 1), name = upper.substr(cut + 1);
  if (!dos::IsValid83Name(name)) return false;
  const std::size_t dot = name.find('.');
  const std::string ext = dot == std::string::npos ? std::string() : name.substr(dot + 1);
  const bool echoFile = ext == "MSG" || ext == "BAT";
  if (dir == UpperText(DstDir())) return echoFile || ext == "DST" || name == "VUDEDOR.LOG";
  if (dir == UpperText(SuiteDir() + "\\"))
    return echoFile || name == "VUDEDOR.CTL" || name == "VUDEDOR.LOG" || name == "KOLVA.INI" ||
           name == UpperText(NewEchoTemplatePath().substr(SuiteDir().size() + 1));
  return false;
}

// One file to put back, as checked before anything changes.
struct PutBack {
  const GenerationRecord* record;
  std::string bytes;  // the kept version (kKept)
  bool done = false;  // already as it was before the change (an undo that stopped half-way)
};

// Refuses the undo: the reason, then where the versions before are kept
// (of `file` when it has one, else of every file of the change), so that
// the sysop can take them by hand.
int Refuse(const GenerationManifest& m, const GenerationManifest::Change& change, const std::string& why,
           const std::string& file = {}) {
  dos::ConsoleWriteLine("Cannot undo " + change.what + ": " + why);
  std::vector<const GenerationRecord*> kept;
  for (const GenerationRecord& r : m.records)
    if (r.change == change.number && r.kind == GenerationRecord::kKept && !r.generation.empty()) kept.push_back(&r);
  const auto own = std::find_if(kept.begin(), kept.end(), [&](const GenerationRecord* r) { return r->path == file; });
  if (own != kept.end()) {
    dos::ConsoleWriteLine("The version before is kept as " + KeptPath(**own));
  } else {
    for (const GenerationRecord* r : kept)
      dos::ConsoleWriteLine("The version before of " + r->path + " is kept as " + KeptPath(*r));
  }
  dos::ConsoleWriteLine("Nothing was changed.");
  return 1;
}

}  // namespace

int UndoNewestChange() {
  GenerationManifest m = ReadManifest();
  if (m.changes.empty()) {
    dos::ConsoleWriteLine("Nothing to undo: no generations are kept in " + BackupDir());
    return 1;
  }
  const GenerationManifest::Change change = m.changes.back();
  if (change.what.starts_with("KFACONV /TO_")) {
    return Refuse(m, change, "a conversion is undone by the other one (KFACONV /TO_NEW)");
  }

  // What the manifest may ask for is checked whole first: it is a text file
  // anyone can edit, and an undo writes only the suite's own files from the
  // copies it made itself.
  for (const GenerationRecord& r : m.records) {
    if (r.change != change.number) continue;
    if (!IsSuiteFile(r.path)) return Refuse(m, change, r.path + " is not a file the suite writes");
    if (r.kind == GenerationRecord::kKept && !IsGenerationOf(r.generation, r.path))
      return Refuse(m, change, "\"" + r.generation + "\" is not a kept copy of " + r.path);
  }

  std::vector<PutBack> plan;
  for (const GenerationRecord& r : m.records) {
    if (r.change != change.number) continue;
    PutBack p{&r, {}, false};
    if (r.kind == GenerationRecord::kKept) {
      const std::string gen = KeptPath(r);
      if (int err = dos::TryReadPlainFile(gen, p.bytes)) {
        const std::string why = err == dos::kAccessDenied ? " is not a plain file" : " cannot be read (error " +
                                                                                        std::to_string(err) + ")";
        return Refuse(m, change, "the kept copy " + gen + " of " + r.path + why, r.path);
      }
    }
    if (!StillAsLeft(r.after, r.path)) {
      // Changed since, unless it is what an undo that stopped half-way has
      // put back already.
      std::string bytes;
      if (r.kind == GenerationRecord::kMade && IdentityNow(r.path) == "-") {
        p.done = true;
      } else if (r.kind == GenerationRecord::kKept && dos::TryReadAll(r.path, bytes) == 0 && bytes == p.bytes) {
        p.done = true;
      } else {
        return Refuse(m, change, r.path + " has changed since", r.path);
      }
    }
    if (r.kind != GenerationRecord::kWatch) plan.push_back(std::move(p));
  }
  // The manifest is written anew once the files are back: a BACKUP that is
  // a link refuses the undo before then (a change that only made files has
  // no kept copy whose read would refuse it).
  if (!BackupDirIsPlain()) return Refuse(m, change, BackupDir() + " is not a plain directory");

  for (PutBack& p : plan) {
    const GenerationRecord& r = *p.record;
    if (r.kind == GenerationRecord::kMade) {
      if (!p.done) dos::EraseFile(r.path);
      dos::ConsoleWriteLine("Erased " + r.path + " (made by the change)");
      continue;
    }
    if (!p.done) {
      (void)dos::TryEraseFile(DirOf(r.path) + std::string(kUndoScratch));  // a stale scratch entry, never its target
      dos::ReplaceFile file(r.path, kUndoScratch);
      file.out().Write(p.bytes);
      file.Commit();
    }
    dos::ConsoleWriteLine("Put back " + r.path);
  }

  std::vector<std::string> generations;
  for (const GenerationRecord& r : m.records)
    if (r.change == change.number && !r.generation.empty()) generations.push_back(r.generation);
  std::erase_if(m.records, [&](const GenerationRecord& r) { return r.change == change.number; });
  m.changes.pop_back();
  WriteManifest(m);
  for (const std::string& g : generations) (void)dos::TryEraseOwnFile(BackupDir() + "\\" + g);
  SweepUnnamedGenerations(m);
  dos::ConsoleWriteLine("Undone: " + change.what);
  return 0;
}

int ListHistory() {
  const GenerationManifest m = ReadManifest();
  if (m.changes.empty()) {
    dos::ConsoleWriteLine("No changes are kept in " + BackupDir());
    return 0;
  }
  dos::ConsoleWriteLine("Changes kept in " + BackupDir() + ", newest first; /UNDO takes back the first:");
  for (auto c = m.changes.rbegin(); c != m.changes.rend(); ++c) {
    dos::ConsoleWriteLine();
    dos::ConsoleWriteLine(std::to_string(c->number) + "  " + (c->when.empty() ? "(time not kept)" : c->when) +
                          "  " + c->what);
    for (const GenerationRecord& r : m.records) {
      if (r.change != c->number) continue;
      if (r.kind == GenerationRecord::kKept) {
        dos::ConsoleWriteLine("    " + r.path + (r.after == "-" ? " erased" : " changed") + ", kept as " +
                              KeptPath(r));
      } else if (r.kind == GenerationRecord::kMade) {
        dos::ConsoleWriteLine("    " + r.path + " made");
      }
    }
  }
  return 0;
}
