// The journal of a change of many files: see bulk_journal.h.
#include "actions/bulk_journal.h"

#include <algorithm>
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
constexpr std::string_view kReplaceWord = "REPLACE";
constexpr std::string_view kReadyWord = "READY";
constexpr std::string_view kChangeWord = "CHANGE";

std::string DirOf(const std::string& dosPath) { return dosPath.substr(0, dosPath.find_last_of("\\/:") + 1); }

std::string ScratchPath(const BulkJournalEntry& e) { return DirOf(e.path) + e.scratch; }

std::string NameOf(const BulkJournalEntry& e) { return e.path.substr(DirOf(e.path).size()); }

// Renames the scratch files over their files; `settling`: a stopped run
// may have renamed some already, and an erased file that kept no
// generation goes now.
void Apply(const std::vector<BulkJournalEntry>& entries, bool settling) {
  std::map<std::string, std::string> dirs;  // directory -> a file of it, to sync it by
  std::set<dos::Directory*> open;           // directories held open, synced on their descriptors
  for (const BulkJournalEntry& e : entries) {
    if (e.scratch.empty()) {
      if (!settling || !e.generation.empty()) continue;  // erased before the change was recorded
      const int err = dos::TryEraseFile(e.path);
      if (err == dos::kNoError) dirs.emplace(DirOf(e.path), e.path);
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
  for (const auto& [dir, file] : dirs) dos::SyncDirectoryOf(file);
}

// Takes back the erases of a change a stopped run did not record: each
// erased file found in BACKUP under its generation name is moved back (or
// copied back, from a BACKUP on another file system).
// One whose name is taken again stays kept, recorded as erased by a change
// of its own (`what`), unless the file there is its twin (a copy made
// before an erase the stop came before: the copy goes).
void TakeBackErases(const std::vector<BulkJournalEntry>& entries, const std::string& what) {
  dos::Directory backup;
  if (backup.TryOpen(BackupDir()) != dos::kNoError) return;  // none: nothing was moved there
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
  if (kept.empty()) return;
  GenerationChange change(what.empty() ? std::string("KFASETUP D") : what);
  for (const auto& [path, generation] : kept) change.AdoptErased(path, generation);
  change.Finish();
}

}  // namespace

std::string BulkJournalPath() { return SuiteFilePath(kJournalName); }

void WriteBulkJournal(const std::vector<BulkJournalEntry>& entries, bool ready, std::string_view what) {
  dos::ReplaceFile journal(BulkJournalPath(), kJournalScratch);
  journal.out().WriteLine(
      "; KFASETUP: a change of many files in progress; the "
      "next start finishes it.");
  if (!what.empty()) journal.out().WriteLine(std::string(kChangeWord) + " " + std::string(what));
  std::string line;
  for (const BulkJournalEntry& e : entries) {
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

void SettleBulkJournal() {
  const std::string path = BulkJournalPath();
  (void)dos::TryEraseFile(SuiteFilePath(kJournalScratch));  // a stop while the journal was written
  std::vector<BulkJournalEntry> entries;
  std::string what;
  bool ready = false;
  {
    dos::TextReader in;
    const int err = in.TryOpen(path);
    if (err == dos::kFileNotFound || err == dos::kPathNotFound) return;
    if (err != dos::kNoError) dos::RunError(err, "open", path);
    std::string line;
    while (in.ReadLine(line)) {
      const std::string word = WordText(line, 1);
      if (word == kReadyWord) ready = true;
      if (word == kChangeWord && WordPos(line, 2) > 0) what = line.substr(static_cast<std::size_t>(WordPos(line, 2) - 1));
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
  if (ready && finish) {
    Apply(entries, true);
  } else {
    for (const BulkJournalEntry& e : entries)
      if (!e.scratch.empty()) (void)dos::TryEraseFile(ScratchPath(e));
    TakeBackErases(entries, what);
  }
  DropBulkJournal();
}
