// The journal of a change of many files: see bulk_journal.h.
#include "actions/bulk_journal.h"

#include <algorithm>
#include <map>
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

std::string DirOf(const std::string& dosPath) { return dosPath.substr(0, dosPath.find_last_of("\\/:") + 1); }

std::string ScratchPath(const BulkJournalEntry& e) { return DirOf(e.path) + e.scratch; }

// Renames the scratch files and erases the erased files; `settling`: a
// stopped run may have done some of it, and an erase takes only a file
// that still holds its generation's bytes.
std::vector<std::string> Apply(const std::vector<BulkJournalEntry>& entries, bool settling) {
  std::map<std::string, std::string> dirs;  // directory -> a file of it, to sync it by
  std::set<dos::Directory*> open;           // directories held open, synced on their descriptors
  std::vector<std::string> left;
  bool previousLeft = false;
  for (const BulkJournalEntry& e : entries) {
    const bool skip = e.withPrevious && previousLeft;
    previousLeft = false;
    if (e.dir != nullptr && !settling) {
      // By name in the directory held open: no path to resolve.
      open.insert(e.dir);
      const std::string_view name = std::string_view(e.path).substr(DirOf(e.path).size());
      if (!e.scratch.empty()) {
        if (int err = e.dir->TryMoveIn(*e.dir, e.scratch, name)) dos::RunError(err, "rename", ScratchPath(e));
        continue;
      }
      bool changed = false;
      if (!e.kept.exists) continue;  // there was none
      if (skip || e.dir->TryEraseUnchanged(name, e.kept, changed) != dos::kNoError || changed) {
        left.push_back(e.path);
        previousLeft = true;
      }
      continue;
    }
    dirs.emplace(DirOf(e.path), e.path);
    if (!e.scratch.empty()) {
      const int err = dos::TryMoveFile(ScratchPath(e), e.path);
      if (err == dos::kFileNotFound && settling) continue;  // renamed already
      if (err != dos::kNoError) dos::RunError(err, "rename", ScratchPath(e));
      continue;
    }
    if (settling && !e.generation.empty()) {
      std::string now, kept;
      if (dos::TryReadAll(e.path, now) != dos::kNoError) continue;  // erased already
      if (dos::TryReadAll(BackupDir() + "\\" + e.generation, kept) != dos::kNoError || now != kept) {
        left.push_back(e.path);
        continue;
      }
    }
    const int err = dos::TryEraseFile(e.path);
    if (err != dos::kNoError && err != dos::kFileNotFound && err != dos::kPathNotFound) left.push_back(e.path);
  }
  for (dos::Directory* dir : open)
    if (int err = dir->TrySync()) dos::RunError(err, "sync", dir->path());
  for (const auto& [dir, file] : dirs) dos::SyncDirectoryOf(file);
  return left;
}

// The erased files of the change that were left: the change no longer
// records them as erased, so that its undo puts back only what went.
void ForgetLeft(const std::vector<BulkJournalEntry>& entries, const std::vector<std::string>& left) {
  if (left.empty()) return;
  const std::set<std::string> paths(left.begin(), left.end());
  std::vector<std::pair<std::string, std::string>> kept;
  for (const BulkJournalEntry& e : entries)
    if (e.scratch.empty() && !e.generation.empty() && paths.contains(e.path)) kept.emplace_back(e.generation, e.path);
  ForgetErasesLeft(kept);
}

}  // namespace

std::string BulkJournalPath() { return SuiteFilePath(kJournalName); }

void WriteBulkJournal(const std::vector<BulkJournalEntry>& entries, bool ready) {
  dos::ReplaceFile journal(BulkJournalPath(), kJournalScratch);
  journal.out().WriteLine(
      "; KFASETUP: a change of many files in progress; the "
      "next start finishes it.");
  for (const BulkJournalEntry& e : entries) {
    const std::string generation = e.generation.empty() ? "-" : e.generation;
    if (e.scratch.empty())
      journal.out().WriteLine(std::string(kEraseWord) + " " + generation + " " + e.path);
    else
      journal.out().WriteLine(std::string(kReplaceWord) + " " + generation + " " + e.scratch + " " + e.path);
  }
  if (ready) journal.out().WriteLine(kReadyWord);
  journal.Commit();
}

std::vector<std::string> ApplyBulkJournal(const std::vector<BulkJournalEntry>& entries) {
  std::vector<std::string> left = Apply(entries, false);
  ForgetLeft(entries, left);
  return left;
}

void DropBulkJournal() { (void)dos::TryEraseFile(BulkJournalPath()); }

void SettleBulkJournal() {
  const std::string path = BulkJournalPath();
  (void)dos::TryEraseFile(SuiteFilePath(kJournalScratch));  // a stop while the journal was written
  std::vector<BulkJournalEntry> entries;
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
      const bool replace = word == kReplaceWord;
      if (!replace && word != kEraseWord) continue;
      const int at = WordPos(line, replace ? 4 : 3);
      if (at == 0) continue;
      BulkJournalEntry e{line.substr(static_cast<std::size_t>(at - 1)), WordText(line, 2),
                         replace ? WordText(line, 3) : std::string(), nullptr, {}};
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
    // An erase whose generation the manifest no longer records was left,
    // and the change forgotten for it, before the stop: it is not made.
    std::vector<std::pair<std::string, std::string>> forgotten;
    std::erase_if(entries, [&](const BulkJournalEntry& e) {
      if (!e.scratch.empty() || e.generation.empty() || recorded.contains({UpperText(e.generation), UpperText(e.path)}))
        return false;
      forgotten.emplace_back(e.generation, e.path);
      return true;
    });
    ForgetErasesLeft(forgotten);
    ForgetLeft(entries, Apply(entries, true));
  } else {
    for (const BulkJournalEntry& e : entries)
      if (!e.scratch.empty()) (void)dos::TryEraseFile(ScratchPath(e));
  }
  DropBulkJournal();
}
