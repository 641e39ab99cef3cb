// The journal of a change of many files: see bulk_journal.h.
#include "actions/bulk_journal.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <set>

#include "echodata/formats.h"
#include "echodata/generations.h"
#include "kolvaini/strings.h"
#include "platform/dos/errors.h"
#include "platform/dos/files.h"
#include "platform/dos/text_files.h"

namespace {

constexpr std::string_view kJournalName = "KFASETUP.JNL";
constexpr std::string_view kJournalScratch = "~KFAJNL.TMP";
constexpr std::string_view kEraseWord = "ERASE";
// An erase that keeps no generation, of the file only while it is the one
// named: "ERASEIF <identity> <path>".
constexpr std::string_view kEraseIfWord = "ERASEIF";
constexpr std::string_view kReplaceWord = "REPLACE";
constexpr std::string_view kReadyWord = "READY";
constexpr std::string_view kChangeWord = "CHANGE";

std::string DirOf(const std::string& dosPath) { return dosPath.substr(0, dosPath.find_last_of("\\/:") + 1); }

std::string ScratchPath(const BulkJournalEntry& e) { return DirOf(e.path) + e.scratch; }

std::string NameOf(const BulkJournalEntry& e) { return e.path.substr(DirOf(e.path).size()); }

// A file's identity as the journal writes it: device, inode and size in
// hexadecimal, then the modification and change times (seconds.nanoseconds).
std::string IdentityWord(const dos::FileIdentity& id) {
  char text[160];
  std::snprintf(text, sizeof text, "%llx:%llx:%llx:%lld.%09ld:%lld.%09ld", static_cast<unsigned long long>(id.device),
                static_cast<unsigned long long>(id.inode), static_cast<unsigned long long>(id.size),
                static_cast<long long>(id.modifiedSec), id.modifiedNsec, static_cast<long long>(id.changedSec),
                id.changedNsec);
  return text;
}

// The identity of IdentityWord's text; one that does not read gives none.
dos::FileIdentity IdentityFromWord(const std::string& word) {
  unsigned long long device = 0, inode = 0, size = 0;
  long long mSec = 0, cSec = 0;
  long mNsec = 0, cNsec = 0;
  int used = 0;
  dos::FileIdentity id;
  if (std::sscanf(word.c_str(), "%llx:%llx:%llx:%lld.%ld:%lld.%ld%n", &device, &inode, &size, &mSec, &mNsec, &cSec,
                  &cNsec, &used) != 7 ||
      static_cast<std::size_t>(used) != word.size())
    return id;
  id.exists = true;
  id.device = device;
  id.inode = inode;
  id.size = size;
  id.modifiedSec = mSec;
  id.modifiedNsec = mNsec;
  id.changedSec = cSec;
  id.changedNsec = cNsec;
  return id;
}

// Erases an erased file that keeps no generation: in the directory held
// open, or in `dirs` (opened on first use), only while it is still the
// file `e.before` names; a journal of an older build names none, and the
// file goes as it stands. Returns the error code (kFileExists: it is no
// longer that file, and stays).
int EraseUnkept(const BulkJournalEntry& e, std::map<std::string, std::unique_ptr<dos::Directory>>* dirs) {
  if (!e.before.exists || (e.dir == nullptr && dirs == nullptr)) return dos::TryEraseFile(e.path);
  dos::Directory* dir = e.dir;
  if (dir == nullptr) {
    std::unique_ptr<dos::Directory>& held = (*dirs)[UpperText(DirOf(e.path))];
    if (!held) {
      held = std::make_unique<dos::Directory>();
      (void)held->TryOpen(DirOf(e.path));
    }
    if (!held->IsOpen()) return dos::kPathNotFound;  // gone, and its files with it
    dir = held.get();
  }
  bool changed = false;
  const int err = dir->TryEraseUnchanged(NameOf(e), e.before, changed);
  return err == dos::kNoError && changed ? dos::kFileExists : err;
}

// Renames the scratch files over their files; `settling`: a stopped run
// may have renamed some already, and an erased file that kept no
// generation goes now.
void Apply(const std::vector<BulkJournalEntry>& entries, bool settling) {
  std::map<std::string, std::string> dirs;  // directory -> a file of it, to sync it by
  std::set<dos::Directory*> open;           // directories held open, synced on their descriptors
  std::map<std::string, std::unique_ptr<dos::Directory>> opened;  // opened for the erases, synced too
  for (const BulkJournalEntry& e : entries) {
    if (e.scratch.empty()) {
      if (!settling || !e.generation.empty()) continue;  // erased before the change was recorded
      if (EraseUnkept(e, &opened) == dos::kNoError && !e.before.exists) dirs.emplace(DirOf(e.path), e.path);
      continue;
    }
    if (e.dir != nullptr && !settling) {
      // By name in the directory held open: no path to resolve.
      open.insert(e.dir);
      if (int err = e.dir->TryMoveIn(*e.dir, e.scratch, NameOf(e))) dos::RunError(err, "rename", ScratchPath(e));
      continue;
    }
    dirs.emplace(DirOf(e.path), e.path);
    const int err = dos::TryMoveFile(ScratchPath(e), e.path);
    if (err == dos::kFileNotFound && settling) continue;  // renamed already
    if (err != dos::kNoError) dos::RunError(err, "rename", ScratchPath(e));
  }
  for (dos::Directory* dir : open)
    if (int err = dir->TrySync()) dos::RunError(err, "sync", dir->path());
  for (const auto& [key, dir] : opened)
    if (dir->IsOpen())
      if (int err = dir->TrySync()) dos::RunError(err, "sync", dir->path());
  for (const auto& [dir, file] : dirs) dos::SyncDirectoryOf(file);
}

// Takes back the erases of a change a stopped run did not record: each
// erased file found in BACKUP under its generation name is moved back (or
// copied back, from a BACKUP on another file system).
// One whose name is taken again stays kept, recorded as erased by a change
// of its own (`what`), unless the file there is its twin (a copy made
// before an erase the stop came before: the copy goes).
// Returns the originals kept so ({path, generation}).
std::vector<std::pair<std::string, std::string>> TakeBackErases(const std::vector<BulkJournalEntry>& entries,
                                                                const std::string& what) {
  dos::Directory backup;
  if (backup.TryOpen(BackupDir()) != dos::kNoError) return {};  // none: nothing was moved there
  std::map<std::string, std::unique_ptr<dos::Directory>> dirs;
  std::vector<std::pair<std::string, std::string>> kept;  // {path, generation}
  for (const BulkJournalEntry& e : entries) {
    if (!e.scratch.empty() || e.generation.empty() || backup.NameOnDisk(e.generation).empty()) continue;
    std::unique_ptr<dos::Directory>& dir = dirs[UpperText(DirOf(e.path))];
    if (!dir) {
      dir = std::make_unique<dos::Directory>();
      (void)dir->TryOpen(DirOf(e.path));  // one that is gone keeps its files below
    }
    const std::string name = NameOf(e);
    const bool home = dir->IsOpen();
    const int err = home ? dir->TryMoveInNew(backup, e.generation, name) : dos::kPathNotFound;
    if (err == dos::kNoError) continue;
    if (err == dos::kNotSameDevice) {
      // BACKUP is on another file system: the file was kept as a copy, and
      // goes back as one (not over a name taken meanwhile).
      std::string bytes;
      dos::TextWriter out;
      if (backup.TryReadAll(e.generation, bytes) == dos::kNoError && dir->TryCreateNew(name, out) == dos::kNoError) {
        out.Write(bytes);
        out.Sync();
        out.Close();
        (void)backup.TryRemoveEntry(e.generation);
        continue;
      }
    }
    std::string now, before;
    if (home && dir->TryReadAll(name, now) == dos::kNoError && backup.TryReadAll(e.generation, before) == dos::kNoError &&
        now == before) {
      (void)backup.TryRemoveEntry(e.generation);
      continue;
    }
    kept.emplace_back(e.path, e.generation);
  }
  for (const auto& [path, dir] : dirs)
    if (dir->IsOpen())
      if (int err = dir->TrySync()) dos::RunError(err, "sync", dir->path());
  if (int err = backup.TrySync()) dos::RunError(err, "sync", backup.path());
  if (kept.empty()) return kept;
  GenerationChange change(what.empty() ? std::string("KFASETUP D") : what);
  for (const auto& [path, generation] : kept) change.AdoptErased(path, generation);
  change.Finish();
  return kept;
}

// See SettleBulkJournal: the erases an older build's stopped delete
// recorded and had not all made. `recorded`: {generation, path} of the
// manifest's kept records, upper-cased.
void FinishOlderErases(const std::vector<BulkJournalEntry>& entries,
                       const std::set<std::pair<std::string, std::string>>& recorded) {
  std::vector<std::pair<std::string, std::string>> left;  // {generation, path}
  std::map<std::string, std::string> dirs;                  // directory -> a file of it, to sync it by
  for (const BulkJournalEntry& e : entries) {
    if (!e.scratch.empty() || e.generation.empty() || !recorded.contains({UpperText(e.generation), UpperText(e.path)}))
      continue;
    std::string now, kept;
    if (dos::TryReadAll(e.path, now) != dos::kNoError) continue;  // erased already
    const bool same = dos::TryReadAll(BackupDir() + "\\" + e.generation, kept) == dos::kNoError && now == kept;
    const int err = same ? dos::TryEraseFile(e.path) : dos::kAccessDenied;
    if (err == dos::kNoError)
      dirs.emplace(DirOf(e.path), e.path);
    else if (err != dos::kFileNotFound && err != dos::kPathNotFound)
      left.emplace_back(e.generation, e.path);
  }
  for (const auto& [dir, file] : dirs) dos::SyncDirectoryOf(file);
  ForgetErasesLeft(left);
}

}  // namespace

std::string BulkJournalPath() { return SuiteFilePath(kJournalName); }

BulkJournalEntry ErasedEntry(GenerationChange& change, dos::Directory& dir, std::string_view name,
                             bool withPrevious) {
  BulkJournalEntry e{dir.path() + std::string(name), change.NameForErase(name), {}, &dir, withPrevious};
  if (e.generation.empty())
    if (int err = dir.TryIdentity(name, e.before)) dos::RunError(err, "open", e.path);
  return e;
}

void WriteBulkJournal(const std::vector<BulkJournalEntry>& entries, bool ready, std::string_view what) {
  dos::ReplaceFile journal(BulkJournalPath(), kJournalScratch);
  journal.out().WriteLine(
      "; KFASETUP: a change of many files in progress; the "
      "next start finishes it.");
  if (!what.empty()) journal.out().WriteLine(std::string(kChangeWord) + " " + std::string(what));
  std::string line;
  for (const BulkJournalEntry& e : entries) {
    if (e.scratch.empty() && e.generation.empty() && e.before.exists) {
      journal.out().WriteLine(line.assign(kEraseIfWord).append(1, ' ').append(IdentityWord(e.before)).append(1, ' ').append(e.path));
      continue;
    }
    line.assign(e.scratch.empty() ? kEraseWord : kReplaceWord).append(1, ' ');
    line.append(e.generation.empty() ? std::string_view("-") : std::string_view(e.generation)).append(1, ' ');
    if (!e.scratch.empty()) line.append(e.scratch).append(1, ' ');
    journal.out().WriteLine(line.append(e.path));
  }
  if (ready) journal.out().WriteLine(kReadyWord);
  journal.Commit();
}

std::vector<std::string> EraseBulkJournalled(GenerationChange& change, const std::vector<BulkJournalEntry>& entries) {
  std::set<dos::Directory*> open;
  std::vector<std::string> left;
  bool previousLeft = false;
  for (const BulkJournalEntry& e : entries) {
    if (!e.scratch.empty()) continue;
    const bool skip = e.withPrevious && previousLeft;
    previousLeft = false;
    int err = dos::kAccessDenied;
    if (skip) {
    } else if (e.dir != nullptr && e.generation.empty() && e.before.exists) {
      open.insert(e.dir);
      err = EraseUnkept(e, nullptr);  // no generation kept: only the file named goes
    } else if (e.dir != nullptr) {
      open.insert(e.dir);
      err = change.EraseIntoBackup(*e.dir, NameOf(e), e.generation);
    } else {
      err = dos::TryEraseFile(e.path);  // no directory held: nothing is kept
    }
    if (err != dos::kNoError && err != dos::kFileNotFound && err != dos::kPathNotFound) {
      left.push_back(e.path);
      previousLeft = true;
    }
  }
  for (dos::Directory* dir : open)
    if (int err = dir->TrySync()) dos::RunError(err, "sync", dir->path());
  change.SyncBackup();
  return left;
}

void ApplyBulkJournal(const std::vector<BulkJournalEntry>& entries) { Apply(entries, false); }

void DropBulkJournal(dos::Directory* suite) {
  (void)(suite ? suite->TryErase(kJournalName) : dos::TryEraseFile(BulkJournalPath()));
}

std::string KeptUnderTakenNamesMessage(const std::vector<std::pair<std::string, std::string>>& kept) {
  if (kept.empty()) return {};
  const std::string& path = kept.front().first;
  const std::string name = path.substr(path.find_last_of("\\/:") + 1);
  if (kept.size() == 1) return name + " is kept in BACKUP as " + kept.front().second + ": another file took its name";
  return name + " and " + std::to_string(kept.size() - 1) + " more are kept in BACKUP: other files took their names";
}

std::string SettleBulkJournal() {
  const std::string path = BulkJournalPath();
  (void)dos::TryEraseFile(SuiteFilePath(kJournalScratch));  // a stop while the journal was written
  std::vector<BulkJournalEntry> entries;
  std::string what;
  bool ready = false;
  {
    dos::TextReader in;
    const int err = in.TryOpen(path);
    if (err == dos::kFileNotFound || err == dos::kPathNotFound) return {};
    if (err != dos::kNoError) dos::RunError(err, "open", path);
    std::string line;
    while (in.ReadLine(line)) {
      const std::string word = WordText(line, 1);
      if (word == kReadyWord) ready = true;
      if (word == kChangeWord && WordPos(line, 2) > 0) what = line.substr(static_cast<std::size_t>(WordPos(line, 2) - 1));
      if (word == kEraseIfWord) {
        const int at = WordPos(line, 3);
        BulkJournalEntry e{at > 0 ? line.substr(static_cast<std::size_t>(at - 1)) : std::string(), {}, {}};
        e.before = IdentityFromWord(WordText(line, 2));
        // One whose identity does not read is left alone.
        if (at > 0 && e.before.exists) entries.push_back(std::move(e));
        continue;
      }
      const bool replace = word == kReplaceWord;
      if (!replace && word != kEraseWord) continue;
      const int at = WordPos(line, replace ? 4 : 3);
      if (at == 0) continue;
      BulkJournalEntry e{line.substr(static_cast<std::size_t>(at - 1)), WordText(line, 2),
                         replace ? WordText(line, 3) : std::string()};
      if (e.generation == "-") e.generation.clear();
      entries.push_back(std::move(e));
    }
    in.Close();
  }
  // Every scratch file is written once the journal says so (one that names
  // none, only erases, is ready as it is written). The change is recorded
  // when the manifest keeps one of these generations for its file; one
  // that keeps none has nothing to record.
  if (std::none_of(entries.begin(), entries.end(), [](const BulkJournalEntry& e) { return !e.scratch.empty(); }))
    ready = true;
  std::set<std::pair<std::string, std::string>> recorded;
  for (const GenerationRecord& r : ReadManifest().records)
    if (r.kind == GenerationRecord::kKept) recorded.emplace(UpperText(r.generation), UpperText(r.path));
  bool finish = true;
  for (const BulkJournalEntry& e : entries)
    if (!e.generation.empty()) finish = false;
  for (const BulkJournalEntry& e : entries)
    if (!e.generation.empty() && recorded.contains({UpperText(e.generation), UpperText(e.path)})) finish = true;
  std::string message;
  if (ready && finish) {
    // A journal without the change's name comes from an older build, which
    // recorded the change before it erased the files, each kept as a hard
    // link or a copy: an erase it had not made yet is made now, of a file
    // that still holds what its generation holds (a link shares every
    // write); one that no longer does stays, and is no longer counted as
    // erased.
    if (what.empty()) FinishOlderErases(entries, recorded);
    Apply(entries, true);
  } else {
    for (const BulkJournalEntry& e : entries)
      if (!e.scratch.empty()) (void)dos::TryEraseFile(ScratchPath(e));
    message = KeptUnderTakenNamesMessage(TakeBackErases(entries, what));
  }
  DropBulkJournal();
  return message;
}
