// Generations of replaced settings files: see generations.h.
#include "echodata/generations.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <exception>
#include <set>
#include <unordered_map>

#include "echodata/digest.h"
#include "echodata/formats.h"
#include "kolvaini/settings_file.h"
#include "kolvaini/strings.h"
#include "platform/dos/ascii.h"
#include "platform/dos/errors.h"
#include "platform/dos/files.h"
#include "platform/dos/host_entries.h"
#include "platform/dos/paths.h"
#include "platform/dos/search.h"
#include "platform/dos/text_files.h"

namespace {

constexpr int kDefaultGenerations = 9;
// Two digits name a file's generations: at most 99 are kept, so that the
// one being made while 99 stand still finds a free name.
constexpr int kMostGenerations = 99;
constexpr int kGenerationNames = 100;

constexpr std::string_view kManifestName = "BACKUP.LST";
constexpr std::string_view kManifestScratch = "~BACKUP.TMP";
constexpr std::string_view kNoFile = "-";

constexpr std::string_view kKindNames[] = {"KEPT", "MADE", "WATCH"};

std::string BaseName(std::string_view dosPath) {
  const std::size_t cut = dosPath.find_last_of("\\/:");
  return std::string(cut == std::string_view::npos ? dosPath : dosPath.substr(cut + 1));
}

// The generation name with the number `n` (0-99) for a file: its base name
// (at most 8 characters), the first letter of its extension (X when it has
// none) and the two digits.
std::string GenerationName(std::string_view dosPath, int n) {
  const std::string name = UpperText(BaseName(dosPath));
  const std::size_t dot = name.find('.');
  const std::string base = name.substr(0, std::min<std::size_t>(dot, 8));
  const char letter = dot != std::string::npos && dot + 1 < name.size() ? name[dot + 1] : 'X';
  std::string out = base + "." + letter;
  out += static_cast<char>('0' + n / 10);
  out += static_cast<char>('0' + n % 10);
  return out;
}

// The generations this process has kept for changes not yet in the
// manifest (upper case): a sweep of unnamed generations leaves them.
std::set<std::string>& PendingNames() {
  static std::set<std::string> names;
  return names;
}

// What stops a change whose generations would go to a BACKUP that is no
// directory of its own, before the change has touched anything.
std::vector<std::string> NoPlainBackupDir(std::string_view what) {
  return {"Cannot keep the generations of " + std::string(what) + ": " + BackupDir() + " is not a plain directory",
          "Nothing was changed."};
}

// Makes BACKUP when it is missing; when it is there and no directory of its
// own, stops with `refusal` before anything is written there.
void MakeSureOfBackupDir(std::vector<std::string> refusal) {
  bool plain = false;
  const int err = dos::TryCheckPlainDirectory(BackupDir(), plain);
  if (err == dos::kPathNotFound || err == dos::kFileNotFound) {
    dos::MakeDir(BackupDir());
    return;
  }
  if (err != dos::kNoError) dos::RunError(err, "open", BackupDir());
  if (!plain) dos::Stop(1, std::move(refusal));
}

// Writes a copy of `bytes` as a new file; false when the name is taken.
bool TryCopyAs(const std::string& bytes, const std::string& target, bool sync) {
  dos::TextWriter out;
  const int err = out.TryCreateNew(target);
  if (err == dos::kAccessDenied) return false;
  if (err != 0) dos::RunError(err, "create", target);
  out.Write(bytes);
  if (sync) out.Sync();
  out.Close();
  return true;
}

// Keeps the file's version now under a free generation name and returns
// that name. `link`: the file is about to be erased or renamed over, so a
// hard link to it is as good as a copy; else (or where no link can be
// made) the bytes are copied, and with `link` the copy is synced, since the
// original goes.
std::string KeepGeneration(std::string_view dosPath, bool link, std::string_view what) {
  MakeSureOfBackupDir(NoPlainBackupDir(what));
  const std::string dir = BackupDir() + "\\";
  // A file that is a link (or one of several names of its file) is kept as
  // a copy of what it holds: a hard link to the link would keep only the
  // link, which /UNDO refuses to read, and one to a shared file would
  // change with every write through its other names.
  bool copy = !link || dos::IsLinkedFile(dosPath);
  std::string bytes;
  bool read = false;
  std::string target;
  for (int n = 0; n < kGenerationNames; ++n) {
    const std::string name = GenerationName(dosPath, n);
    target = dir + name;
    if (!copy) {
      // A link needs no sync of its own: its data is the old file's, on
      // disk already, and the manifest that names it is synced after it.
      const int err = dos::TryLinkFile(dosPath, target);
      if (err == 0) {
        PendingNames().insert(name);
        return name;
      }
      if (err == dos::kAccessDenied) continue;  // the name is taken
      if (err != dos::kNotSameDevice) dos::RunError(err, "link", target);
      copy = true;
    }
    if (!read) {
      if (int err = dos::TryReadAll(dosPath, bytes)) dos::RunError(err, "read", dosPath);
      read = true;
    }
    if (TryCopyAs(bytes, target, link)) {
      PendingNames().insert(name);
      return name;
    }
  }
  dos::RunError(dos::kAccessDenied, "create", target);
}

void EraseGeneration(const std::string& name) {
  PendingNames().erase(UpperText(name));
  if (!name.empty()) (void)dos::TryEraseOwnFile(BackupDir() + "\\" + name);
}

// The local time now as the manifest writes it: "2027-01-02 17:30:00".
std::string TimeNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (localtime_r(&now, &local) == nullptr) return {};
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

bool AllDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "2027-01-02" and "17:30:00": the two words of a change's time.
bool IsTimeWords(const std::string& date, const std::string& time) {
  return date.size() == 10 && date[4] == '-' && date[7] == '-' && AllDigits(date.substr(0, 4)) &&
         AllDigits(date.substr(5, 2)) && AllDigits(date.substr(8, 2)) && time.size() == 8 && time[2] == ':' &&
         time[5] == ':' && AllDigits(time.substr(0, 2)) && AllDigits(time.substr(3, 2)) && AllDigits(time.substr(6, 2));
}

bool Records(const GenerationRecord& r) { return r.kind != GenerationRecord::kWatch; }

}  // namespace

// ---------------------------------------------------------------- places

int GenerationLimit() {
  const std::string value(dos::TrimBlanks(ReadIni("KFASETUP", "BACKUPS")));
  if (value.empty() || value.size() > 4 || value.find_first_not_of("0123456789") != std::string::npos)
    return kDefaultGenerations;
  return std::min(std::stoi(value), kMostGenerations);
}

std::string BackupDir() { return SuiteFilePath("BACKUP"); }

std::string ManifestPath() { return BackupDir() + "\\" + std::string(kManifestName); }

bool BackupDirIsPlain() {
  bool plain = false;
  return dos::TryCheckPlainDirectory(BackupDir(), plain) != dos::kNoError || plain;
}

void RefuseNoPlainBackupDir(std::string_view what) {
  if (GenerationLimit() > 0 && !BackupDirIsPlain()) dos::Stop(1, NoPlainBackupDir(what));
}

std::string IdentityNow(std::string_view dosPath) {
  dos::FileIdentity id;
  if (const int err = dos::TryFileIdentity(dosPath, id)) dos::RunError(err, "open", dosPath);
  return IdentityText(id);
}

std::string IdentityText(const dos::FileIdentity& id) {
  if (!id.exists || id.directory) return std::string(kNoFile);
  // Device, inode, size and modification time in seconds and nanoseconds,
  // in hexadecimal but for the nanoseconds: the form the manifest keeps.
  char text[128];
  std::snprintf(text, sizeof text, "%llx:%llx:%llx:%llx.%09ld", static_cast<unsigned long long>(id.device),
                static_cast<unsigned long long>(id.inode), static_cast<unsigned long long>(id.size),
                static_cast<unsigned long long>(id.modifiedSec), id.modifiedNsec);
  return text;
}

std::string StateText(const dos::FileIdentity& id, std::string_view bytes) {
  const std::string text = IdentityText(id);
  return text == kNoFile ? text : text + "#" + ContentDigest(bytes);
}

std::string MadeStateText(std::string_view bytes) { return "#" + ContentDigest(bytes); }

std::string StateNow(std::string_view dosPath) {
  const std::string id = IdentityNow(dosPath);
  if (id == kNoFile) return id;
  std::string bytes;
  if (int err = dos::TryReadAll(dosPath, bytes)) dos::RunError(err, "read", dosPath);
  return id + "#" + ContentDigest(bytes);
}

std::string StateNow(dos::Directory& dir, std::string_view name) {
  dos::FileIdentity id;
  if (int err = dir.TryIdentity(name, id)) dos::RunError(err, "open", dir.path() + std::string(name));
  if (!id.exists || id.directory) return std::string(kNoFile);
  std::string bytes;
  if (int err = dir.TryReadAll(name, bytes)) dos::RunError(err, "read", dir.path() + std::string(name));
  return StateText(id, bytes);
}

bool StillAsLeft(std::string_view after, std::string_view dosPath) {
  const std::string id = IdentityNow(dosPath);
  if (id == kNoFile || after == kNoFile) return id == after;
  const std::size_t mark = after.find('#');
  if (mark == std::string_view::npos) return id == after;  // a manifest that kept no digest
  std::string bytes;
  return dos::TryReadAll(dosPath, bytes) == 0 && ContentDigest(bytes) == after.substr(mark + 1);
}

bool IsGenerationOf(std::string_view generation, std::string_view dosPath) {
  for (int n = 0; n < kGenerationNames; ++n)
    if (UpperText(generation) == GenerationName(dosPath, n)) return true;
  return false;
}

void SweepUnnamedGenerations(const GenerationManifest& manifest) {
  std::vector<std::string> names;
  if (dos::TryListHostNames(BackupDir(), names) != 0) return;
  std::set<std::string> named;
  for (const GenerationRecord& r : manifest.records)
    if (!r.generation.empty()) named.insert(UpperText(r.generation));
  std::vector<std::string> unnamed;
  for (const std::string& name : names) {
    const std::string upper = UpperText(name);
    // A generation's name: 8.3, its extension one character and two digits.
    const std::size_t dot = upper.find('.');
    if (!dos::IsValid83Name(upper) || dot == std::string::npos || upper.size() - dot != 4 ||
        !AllDigits(upper.substr(dot + 2)))
      continue;
    if (!named.count(upper) && !PendingNames().count(upper)) unnamed.push_back(upper);
  }
  // Nearly every change finds none: the suite directory, which may hold
  // tens of thousands of message files, is listed only when there is one.
  if (unnamed.empty()) return;
  // A journal of the suite directory (*.JNL) names what a stopped run kept
  // and is still to record: each of its blank-separated words is spared.
  std::vector<std::string> suiteNames;
  if (dos::TryListHostNames(SuiteDir(), suiteNames) == 0) {
    for (const std::string& name : suiteNames) {
      const std::string upper = UpperText(name);
      if (!upper.ends_with(".JNL") || !dos::IsValid83Name(upper)) continue;
      std::string text;
      if (dos::TryReadPlainFile(SuiteFilePath(upper), text) != 0) continue;
      std::size_t at = 0;
      while ((at = text.find_first_not_of(" \t\r\n", at)) != std::string::npos) {
        const std::size_t end = std::min(text.find_first_of(" \t\r\n", at), text.size());
        if (end - at <= 12) named.insert(UpperText(text.substr(at, end - at)));
        at = end;
      }
    }
  }
  for (const std::string& upper : unnamed)
    if (!named.count(upper)) (void)dos::TryEraseOwnFile(BackupDir() + "\\" + upper);
}

// ---------------------------------------------------------------- manifest

void ForgetErasesLeft(const std::vector<std::pair<std::string, std::string>>& left) {
  if (left.empty()) return;
  std::set<std::pair<std::string, std::string>> names;
  for (const auto& [generation, path] : left) names.emplace(UpperText(generation), UpperText(path));
  GenerationManifest m = ReadManifest();
  std::set<long> touched;
  std::erase_if(m.records, [&](const GenerationRecord& r) {
    if (r.kind != GenerationRecord::kKept || r.after != kNoFile ||
        !names.contains({UpperText(r.generation), UpperText(r.path)}))
      return false;
    touched.insert(r.change);
    return true;
  });
  if (!touched.empty()) {
    std::erase_if(m.changes, [&](const GenerationManifest::Change& c) {
      return touched.contains(c.number) &&
             std::none_of(m.records.begin(), m.records.end(),
                          [&](const GenerationRecord& r) { return r.change == c.number && Records(r); });
    });
    std::erase_if(m.records, [&](const GenerationRecord& r) {
      return std::none_of(m.changes.begin(), m.changes.end(),
                          [&](const GenerationManifest::Change& c) { return c.number == r.change; });
    });
    WriteManifest(m);
  }
  // Once no manifest names them: a stop before this leaves them for the
  // sweep of unnamed generations.
  for (const auto& [generation, path] : left) EraseGeneration(generation);
}

GenerationManifest ParseManifest(dos::LineSource& lines) {
  GenerationManifest m;
  std::string line;
  while (lines.ReadLine(line)) {
    const std::string kind = WordText(line, 1);
    const std::string number = WordText(line, 2);
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos || number.size() > 9) continue;
    const long n = std::stol(number);
    if (kind == "CHANGE") {
      // CHANGE <n> [<date> <time>] <what>: older manifests keep no time.
      GenerationManifest::Change c{n, {}, {}};
      int whatWord = 3;
      if (IsTimeWords(WordText(line, 3), WordText(line, 4))) {
        c.when = WordText(line, 3) + " " + WordText(line, 4);
        whatWord = 5;
      }
      const int at = WordPos(line, whatWord);
      if (at > 0) c.what = line.substr(static_cast<std::size_t>(at - 1));
      m.changes.push_back(std::move(c));
      continue;
    }
    const auto known = std::find(std::begin(kKindNames), std::end(kKindNames), kind);
    const int at = WordPos(line, 5);
    if (known == std::end(kKindNames) || at == 0) continue;
    GenerationRecord r;
    r.kind = static_cast<GenerationRecord::Kind>(known - std::begin(kKindNames));
    r.change = n;
    r.generation = WordText(line, 3);
    if (r.generation == kNoFile) r.generation.clear();
    r.after = WordText(line, 4);
    r.path = line.substr(static_cast<std::size_t>(at - 1));
    m.records.push_back(std::move(r));
  }
  return m;
}

GenerationManifest ReadManifest(dos::Directory* backup) {
  dos::TextReader in;
  const int err = backup ? backup->TryOpenText(kManifestName, in) : in.TryOpen(ManifestPath());
  if (err == dos::kFileNotFound || err == dos::kPathNotFound) return {};
  if (err != 0) dos::RunError(err, "open", ManifestPath());
  GenerationManifest m = ParseManifest(in);
  in.Close();
  return m;
}

namespace {

void WriteManifestLines(dos::TextWriter& out, const GenerationManifest& manifest, std::string_view newestMade) {
  out.WriteLine("; Generations of the board's settings files, kept by KFASETUP and KFACONV.");
  out.WriteLine("; Newest change last; KFACONV /UNDO puts back the files of the newest one.");
  for (const GenerationManifest::Change& c : manifest.changes) {
    out.WriteLine("CHANGE " + std::to_string(c.number) + " " + (c.when.empty() ? std::string() : c.when + " ") +
                  c.what);
    for (const GenerationRecord& r : manifest.records) {
      if (r.change != c.number) continue;
      out.WriteLine(std::string(kKindNames[r.kind]) + " " + std::to_string(r.change) + " " +
                    (r.generation.empty() ? std::string(kNoFile) : r.generation) + " " + r.after + " " + r.path);
    }
    if (&c != &manifest.changes.back()) continue;
    const std::string prefix = "MADE " + std::to_string(c.number) + " - ";
    for (std::size_t at = 0; at < newestMade.size();) {
      const std::size_t end = newestMade.find('\n', at);
      out.Write(prefix);
      out.WriteLine(newestMade.substr(at, end - at));
      at = end + 1;
    }
  }
}

}  // namespace

void WriteManifest(const GenerationManifest& manifest, std::string_view newestMade, dos::Directory* backup) {
  // The manifest replaces the old one by a rename, so that a reader sees
  // the old or the new one whole, but it is not synced on its own: the
  // syncs of the change itself come before it, and a manifest a crash
  // loses (or leaves empty) only forgets changes, which an undo then finds
  // no longer matching the files and refuses. A stale scratch entry goes
  // first (the entry itself, never what a link in its place points at),
  // and the scratch file is made exclusively.
  const std::string scratch = BackupDir() + "\\" + std::string(kManifestScratch);
  dos::TextWriter out;
  if (backup) {
    // BACKUP held open is the directory made sure of when it was opened.
    (void)backup->TryErase(kManifestScratch);
    if (int err = backup->TryCreateNew(kManifestScratch, out)) dos::RunError(err, "create", scratch);
  } else {
    // A change may have made files and kept none.
    MakeSureOfBackupDir({"Cannot write " + ManifestPath() + ": " + BackupDir() + " is not a plain directory"});
    (void)dos::TryEraseFile(scratch);
    if (int err = out.TryCreateNew(scratch)) dos::RunError(err, "create", scratch);
  }
  try {
    WriteManifestLines(out, manifest, newestMade);
    out.Close();
    const int err = backup ? backup->TryMoveIn(*backup, kManifestScratch, kManifestName)
                           : dos::TryMoveFile(scratch, ManifestPath());
    if (err) dos::RunError(err, "rename", scratch);
  } catch (...) {
    (void)(backup ? backup->TryErase(kManifestScratch) : dos::TryEraseFile(scratch));
    throw;
  }
}

// ---------------------------------------------------------------- a change

struct GenerationChange::Pending {
  // kErased: moved into BACKUP by EraseIntoBackup (or adopted as such), so
  // recorded whatever happens after.
  enum Mode { kReplace, kErase, kEdit, kWatch, kMade, kAdopted, kErased } mode = kReplace;
  std::string path;
  std::string generation;  // the name in BACKUP; empty when nothing was kept
  std::string before;      // the identity before the change; "-" for no file
  std::string after;       // kReplace: the state the scratch file to be renamed holds
                           // (StateText), "" to look at Finish
};

GenerationChange::GenerationChange(std::string what) : what_(std::move(what)), active_(GenerationLimit() > 0) {
  if (!active_) return;
  // A BACKUP that is no directory of its own refuses the change before it
  // begins: a change that only makes files writes the manifest last.
  RefuseNoPlainBackupDir(what_);
  // Generations a stopped run left without a manifest line go first, so
  // that they neither take the names of new ones nor stay for good.
  const GenerationManifest m = ReadManifest();
  for (const GenerationManifest::Change& c : m.changes) base_ = std::max(base_, c.number);
  SweepUnnamedGenerations(m);
}

GenerationChange::~GenerationChange() {
  if (!active_) return;
  if (std::uncaught_exceptions() > 0) {
    // The program stops half-way: what was changed so far can still be
    // undone. Nothing may escape a destructor while unwinding.
    try {
      unwinding_ = true;
      Finish();
    } catch (...) {
    }
  } else {
    Drop();
  }
}

std::string GenerationChange::KeepBeforeReplace(std::string_view dosPath) {
  if (!active_) return {};
  Pending p{Pending::kReplace, std::string(dosPath), {}, IdentityNow(dosPath), {}};
  if (p.before == kNoFile) return {};
  p.generation = KeepGeneration(dosPath, true, what_);
  pending_.push_back(std::move(p));
  return pending_.back().generation;
}

std::string GenerationChange::KeepBeforeErase(std::string_view dosPath) {
  if (!active_) return {};
  std::string generation = KeepBeforeReplace(dosPath);
  if (!pending_.empty() && pending_.back().path == dosPath) pending_.back().mode = Pending::kErase;
  return generation;
}

dos::Directory& GenerationChange::Backup() {
  if (!backup_) {
    MakeSureOfBackupDir(NoPlainBackupDir(what_));
    auto dir = std::make_unique<dos::Directory>();
    dir->Open(BackupDir());
    backup_ = std::move(dir);
  }
  return *backup_;
}

std::string GenerationChange::NameForErase(std::string_view name) {
  if (!active_) return {};
  dos::Directory& backup = Backup();
  for (int n = 0; n < kGenerationNames; ++n) {
    std::string candidate = GenerationName(name, n);
    if (!backup.NameOnDisk(candidate).empty() || PendingNames().contains(candidate)) continue;
    PendingNames().insert(candidate);
    reserved_.push_back(candidate);
    return candidate;
  }
  dos::RunError(dos::kAccessDenied, "create", backup.path() + GenerationName(name, 0));
}

int GenerationChange::EraseIntoBackup(dos::Directory& dir, std::string_view name, const std::string& generation) {
  if (!active_ || generation.empty()) return dir.TryErase(name);
  dos::Directory& backup = Backup();
  std::string path = dir.path() + std::string(name);
  using Kind = dos::Directory::EntryKind;
  Kind kind = Kind::kOwnFile;
  const int err = backup.TryMoveInNew(dir, name, generation, &kind);
  if (err != dos::kNoError && err != dos::kNotSameDevice) return err;
  if (err == dos::kNoError && kind != Kind::kOwnFile) {
    if (dir.TryMoveInNew(backup, generation, name) != dos::kNoError) {
      // Its name was taken meanwhile: it stays kept, and counts as erased.
      takenNames_.emplace_back(path, generation);
      pending_.push_back({Pending::kErased, std::move(path), generation, {}, {}});
      return dos::kNoError;
    }
    if (kind != Kind::kLinkedFile) return dos::kAccessDenied;
  }
  if (err == dos::kNotSameDevice || kind == Kind::kLinkedFile) {
    // A copy of what the file holds (a link followed), synced, since the
    // original goes; a read-only file (or one a link points at) stays.
    std::string bytes;
    if (int e = dir.TryReadAll(name, bytes)) return e;
    dos::FileIdentity id;
    bool readOnly = false;
    if (int e = dir.TryIdentity(name, id, &readOnly)) return e;
    if (readOnly) return dos::kAccessDenied;
    dos::TextWriter out;
    if (int e = backup.TryCreateNew(generation, out)) dos::RunError(e, "create", backup.path() + generation);
    out.Write(bytes);
    out.Sync();
    out.Close();
    if (int e = dir.TryErase(name)) {
      (void)backup.TryRemoveEntry(generation);
      return e;
    }
  }
  pending_.push_back({Pending::kErased, std::move(path), generation, {}, {}});
  return dos::kNoError;
}

void GenerationChange::SyncBackup() {
  if (backup_)
    if (int err = backup_->TrySync()) dos::RunError(err, "sync", backup_->path());
}

void GenerationChange::RecordStateAfter(std::string_view dosPath, std::string state) {
  if (!active_) return;
  for (auto p = pending_.rbegin(); p != pending_.rend(); ++p)
    if (p->mode == Pending::kReplace && p->path == dosPath) {
      p->after = std::move(state);
      return;
    }
}

void GenerationChange::KeepBeforeEdit(std::string_view dosPath) {
  if (!active_) return;
  Pending p{Pending::kEdit, std::string(dosPath), {}, IdentityNow(dosPath), {}};
  if (p.before != kNoFile) p.generation = KeepGeneration(dosPath, false, what_);
  pending_.push_back(std::move(p));
}

void GenerationChange::Watch(std::string_view dosPath) {
  if (!active_) return;
  pending_.push_back({Pending::kWatch, std::string(dosPath), {}, IdentityNow(dosPath), {}});
}

void GenerationChange::RecordMade(std::string_view dosPath, std::string_view state) {
  if (!active_) return;
  if (state.empty())
    pending_.push_back({Pending::kMade, std::string(dosPath), {}, std::string(kNoFile), {}});
  else
    made_.append(state).append(1, ' ').append(dosPath).append(1, '\n');
}

void GenerationChange::AdoptKept(std::string_view dosPath, std::string generation) {
  if (!active_ || generation.empty()) return;
  pending_.push_back({Pending::kAdopted, std::string(dosPath), std::move(generation), {}, {}});
}

void GenerationChange::AdoptErased(std::string_view dosPath, std::string generation) {
  if (!active_ || generation.empty()) return;
  pending_.push_back({Pending::kErased, std::string(dosPath), std::move(generation), {}, {}});
}

void GenerationChange::Drop() {
  // A file erased into BACKUP is its only copy: it is left for the sweep
  // of unnamed generations.
  for (const Pending& p : pending_)
    if (p.mode != Pending::kErased) EraseGeneration(p.generation);
  for (const std::string& name : reserved_) PendingNames().erase(name);
  reserved_.clear();
  pending_.clear();
  made_.clear();
  active_ = false;
}

void GenerationChange::Finish() {
  if (!active_) return;
  active_ = false;
  std::vector<GenerationRecord> records;
  std::vector<std::string> dropped;  // generations to erase once the manifest is written
  for (Pending& p : pending_) {
    GenerationRecord r;
    r.path = p.path;
    r.generation = p.generation;
    // A file still to be renamed over gets the state of what replaces it.
    const std::string given = p.mode == Pending::kReplace ? p.after : std::string();
    const std::string idAfter = p.mode == Pending::kErase || p.mode == Pending::kErased ? std::string(kNoFile)
                                : !given.empty()      ? given.substr(0, given.find('#'))
                                                      : IdentityNow(p.path);
    switch (p.mode) {
      case Pending::kReplace:
        // Not replaced after all (a stop half-way, an erase that failed):
        // a hard link would share every later change of the file. A file
        // still to be renamed over is not, when the stop came first.
        if (idAfter == p.before || (unwinding_ && !given.empty() && IdentityNow(p.path) == p.before)) {
          dropped.push_back(p.generation);
          continue;
        }
        r.kind = GenerationRecord::kKept;
        break;
      case Pending::kErase:
        if (unwinding_ && IdentityNow(p.path) == p.before) {  // the stop came before the erase
          dropped.push_back(p.generation);
          continue;
        }
        r.kind = GenerationRecord::kKept;
        break;
      case Pending::kEdit:
        if (idAfter == p.before) {  // left as it was (or still not there)
          dropped.push_back(p.generation);
          continue;
        }
        r.kind = p.before == kNoFile ? GenerationRecord::kMade : GenerationRecord::kKept;
        break;
      case Pending::kWatch:
        r.kind = GenerationRecord::kWatch;
        break;
      case Pending::kMade:
        if (idAfter == kNoFile) continue;  // not made after all
        r.kind = GenerationRecord::kMade;
        break;
      case Pending::kAdopted:
      case Pending::kErased:
        r.kind = GenerationRecord::kKept;
        break;
    }
    // What the change left: the identity, and the digest of the bytes, which
    // still tells after a copy of the board or a put-back by /UNDO.
    r.after = !given.empty() ? given : idAfter == kNoFile ? idAfter : StateNow(p.path);
    records.push_back(std::move(r));
  }
  for (const Pending& p : pending_) PendingNames().erase(UpperText(p.generation));
  for (const std::string& name : reserved_) PendingNames().erase(name);
  reserved_.clear();
  pending_.clear();
  // The made files given their states, as "<state> <path>" lines; a failed
  // run may have erased some of them again, taking back what it made.
  if (unwinding_) {
    std::string left;
    for (std::size_t at = 0; at < made_.size();) {
      const std::size_t end = made_.find('\n', at);
      const std::string_view line = std::string_view(made_).substr(at, end + 1 - at);
      at = end + 1;
      if (IdentityNow(line.substr(line.find(' ') + 1, line.size() - line.find(' ') - 2)) != kNoFile) left += line;
    }
    made_ = std::move(left);
  }
  const bool none = made_.empty() && std::none_of(records.begin(), records.end(), Records);
  if (none && supersede_ < 0) {
    for (const std::string& g : dropped) EraseGeneration(g);
    return;
  }
  GenerationManifest m = ReadManifest(backup_.get());
  // A part of this change that a stopped run recorded goes: this records
  // the whole of it.
  std::set<long> superseded;
  for (const GenerationManifest::Change& c : m.changes)
    if (supersede_ >= 0 && c.number > supersede_ && c.what == what_) superseded.insert(c.number);
  const bool replaced = !superseded.empty();
  if (replaced) {
    std::erase_if(m.changes, [&](const GenerationManifest::Change& c) { return superseded.count(c.number) != 0; });
    std::erase_if(m.records, [&](const GenerationRecord& r) { return superseded.count(r.change) != 0; });
  }
  if (none) {
    if (replaced) WriteManifest(m, {}, backup_.get());
    for (const std::string& g : dropped) EraseGeneration(g);
    return;
  }

  long number = 1;
  for (const GenerationManifest::Change& c : m.changes) number = std::max(number, c.number + 1);
  m.changes.push_back({number, what_, TimeNow()});
  std::set<std::string> touched;
  for (GenerationRecord& r : records) {
    r.change = number;
    if (r.kind == GenerationRecord::kKept) touched.insert(UpperText(r.path));
    m.records.push_back(std::move(r));
  }

  // The oldest generations of each file kept now go beyond the limit.
  const std::size_t limit = static_cast<std::size_t>(GenerationLimit());
  // The kept records of each file touched now, found in one pass (a change
  // of many files must not compare every file with every record).
  std::unordered_map<std::string, std::vector<std::size_t>> keptOf;  // upper-cased path -> indices
  keptOf.reserve(touched.size());
  for (const std::string& path : touched) keptOf[path];
  for (std::size_t i = 0; i < m.records.size(); ++i) {
    if (m.records[i].kind != GenerationRecord::kKept) continue;
    const auto at = keptOf.find(UpperText(m.records[i].path));
    if (at != keptOf.end()) at->second.push_back(i);
  }
  for (auto& [path, kept] : keptOf) {
    // oldest change first
    std::stable_sort(kept.begin(), kept.end(),
                     [&](std::size_t a, std::size_t b) { return m.records[a].change < m.records[b].change; });
    for (std::size_t k = 0; k + limit < kept.size(); ++k) {
      dropped.push_back(m.records[kept[k]].generation);
      m.records[kept[k]].generation.clear();
    }
  }
  // A kept record without its generation cannot be put back: it goes, and
  // so does a change left with nothing to put back.
  std::erase_if(m.records, [](const GenerationRecord& r) {
    return r.kind == GenerationRecord::kKept && r.generation.empty();
  });
  std::erase_if(m.changes, [&](const GenerationManifest::Change& c) {
    return !(c.number == number && !made_.empty()) &&
           std::none_of(m.records.begin(), m.records.end(),
                        [&](const GenerationRecord& r) { return r.change == c.number && Records(r); });
  });
  std::erase_if(m.records, [&](const GenerationRecord& r) {
    return std::none_of(m.changes.begin(), m.changes.end(),
                        [&](const GenerationManifest::Change& c) { return c.number == r.change; });
  });
  WriteManifest(m, made_, backup_.get());
  made_.clear();
  for (const std::string& g : dropped) EraseGeneration(g);
}

// ---------------------------------------------------------------- the callers

EchoActionGenerations::EchoActionGenerations(char action, std::string_view tag, Layout layout)
    : change_(std::string("KFASETUP ") + action + " " + std::string(tag)) {
  const std::string t(tag);
  if (layout == Layout::kDstFiles) {
    const std::string dir = DstDir();
    if (action == 'D') {
      change_.KeepBeforeReplace(dir + EchoFileName(t, kDstExt));
      change_.KeepBeforeReplace(dir + EchoFileName(t, kMsgExt));
    } else {
      for (std::string_view ext : {kDstExt, kMsgExt, kBatExt}) change_.KeepBeforeEdit(dir + EchoFileName(t, ext));
    }
    // The old layout holds only while there is no control file.
    change_.Watch(ControlFilePath());
    return;
  }
  change_.KeepBeforeReplace(ControlFilePath());
  if (action == 'D') {
    change_.KeepBeforeReplace(SuiteFilePath(EchoFileName(t, kMsgExt)));
  } else {
    for (std::string_view ext : {kMsgExt, kBatExt}) change_.KeepBeforeEdit(SuiteFilePath(EchoFileName(t, ext)));
  }
}

void KeepControlFileBeforeConversion() {
  GenerationChange change{std::string(kToOldChange)};
  change.KeepBeforeErase(ControlFilePath());
  change.Finish();
}
