// kfaconv /UNDO: see undo.h.
#include "converter/undo.h"

#include <algorithm>
#include <string>
#include <vector>

#include "echodata/generations.h"
#include "platform/dos/console.h"
#include "platform/dos/errors.h"
#include "platform/dos/files.h"
#include "platform/dos/text_files.h"

namespace {

// The scratch file of a put-back, in the file's own directory.
constexpr std::string_view kUndoScratch = "~KFAUNDO.TMP";

std::string DirOf(const std::string& path) {
  const std::size_t cut = path.find_last_of("\\/");
  return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

// One file to put back, as checked before anything changes.
struct PutBack {
  const GenerationRecord* record;
  std::string bytes;  // the kept version (kKept)
  bool done = false;  // already as it was before the change (an undo that stopped half-way)
};

int Refuse(const std::string& what, const std::string& why) {
  dos::ConsoleWriteLine("Cannot undo " + what + ": " + why);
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
    return Refuse(change.what, "a conversion is undone by the other one (KFACONV /TO_NEW)");
  }

  std::vector<PutBack> plan;
  for (const GenerationRecord& r : m.records) {
    if (r.change != change.number) continue;
    PutBack p{&r, {}, false};
    const std::string now = IdentityNow(r.path);
    if (r.kind == GenerationRecord::kKept) {
      const std::string gen = BackupDir() + "\\" + r.generation;
      if (int err = dos::TryReadAll(gen, p.bytes)) {
        return Refuse(change.what, "the kept copy " + gen + " of " + r.path + " cannot be read (error " +
                                       std::to_string(err) + ")");
      }
    }
    if (now != r.after) {
      // Changed since, unless it is what an undo that stopped half-way has
      // put back already.
      std::string bytes;
      if (r.kind == GenerationRecord::kMade && now == "-") {
        p.done = true;
      } else if (r.kind == GenerationRecord::kKept && dos::TryReadAll(r.path, bytes) == 0 && bytes == p.bytes) {
        p.done = true;
      } else {
        return Refuse(change.what, r.path + " has changed since");
      }
    }
    if (r.kind != GenerationRecord::kWatch) plan.push_back(std::move(p));
  }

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
  for (const std::string& g : generations) (void)dos::TryEraseFile(BackupDir() + "\\" + g);
  dos::ConsoleWriteLine("Undone: " + change.what);
  return 0;
}
