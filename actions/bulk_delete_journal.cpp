// The journal of a bulk delete: see bulk_delete_journal.h.
#include "actions/bulk_delete_journal.h"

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

}  // namespace

std::string BulkDeleteJournalPath() { return SuiteFilePath(kJournalName); }

void WriteBulkDeleteJournal(const std::vector<std::pair<std::string, std::string>>& pathAndGeneration) {
  dos::ReplaceFile journal(BulkDeleteJournalPath(), kJournalScratch);
  journal.out().WriteLine("; KFASETUP: a delete of many echoes in progress; the next start finishes it.");
  for (const auto& [path, generation] : pathAndGeneration)
    journal.out().WriteLine(std::string(kEraseWord) + " " + (generation.empty() ? "-" : generation) + " " + path);
  journal.Commit();
}

void DropBulkDeleteJournal() { (void)dos::TryEraseFile(BulkDeleteJournalPath()); }

void SettleBulkDeleteJournal() {
  const std::string path = BulkDeleteJournalPath();
  std::vector<std::pair<std::string, std::string>> entries;  // generation, DOS path
  {
    dos::TextReader in;
    const int err = in.TryOpen(path);
    if (err == dos::kFileNotFound || err == dos::kPathNotFound) return;
    if (err != dos::kNoError) dos::RunError(err, "open", path);
    std::string line;
    while (in.ReadLine(line)) {
      if (WordText(line, 1) != kEraseWord) continue;
      const int at = WordPos(line, 3);
      if (at == 0) continue;
      entries.emplace_back(WordText(line, 2), line.substr(static_cast<std::size_t>(at - 1)));
    }
    in.Close();
  }
  // The change is recorded when the manifest keeps one of these
  // generations for its file.
  std::set<std::pair<std::string, std::string>> recorded;
  for (const GenerationRecord& r : ReadManifest().records)
    if (r.kind == GenerationRecord::kKept) recorded.emplace(UpperText(r.generation), UpperText(r.path));
  bool finish = false;
  for (const auto& [generation, file] : entries)
    if (recorded.contains({UpperText(generation), UpperText(file)})) finish = true;
  if (finish) {
    for (const auto& [generation, file] : entries) {
      if (generation == "-") continue;
      std::string now, kept;
      if (dos::TryReadAll(file, now) != dos::kNoError) continue;  // erased already
      if (dos::TryReadAll(BackupDir() + "\\" + generation, kept) != dos::kNoError || now != kept) continue;
      (void)dos::TryEraseFile(file);
    }
  }
  DropBulkDeleteJournal();
}
