// Generations of the settings files a change replaces or erases, kept in
// the suite's BACKUP directory (HomeDir + "\KOLVA\BACKUP", made on first
// use), and the manifest that kfaconv /UNDO reads (converter/undo.h).
//
// A generation is the old version of one file, under an 8.3 name made of
// the file's base name, the first letter of its extension and two digits
// (UTIL.DST -> UTIL.D00, VUDEDOR.CTL -> VUDEDOR.C03). The manifest
// BACKUP.LST (a DOS text file, replaced whole by one rename, unsynced) lists
// the changes, newest last, each with one record per file it touched:
//
//   CHANGE <n> <date> <time> <what the change was, e.g. KFASETUP E UTIL>
//   KEPT <n> <generation> <state after> <DOS path>   the old version kept
//   MADE <n> - <state after> <DOS path>              made by the change
//   WATCH <n> - <state after> <DOS path>             must stay as it was
//
// where the state after is that of the file as the change left it (see
// StateNow; "-" for no file; a file the change made may give the digest
// alone, "#<digest>", see MadeStateText). An undo is allowed only while every file of
// the change still holds those bytes (StillAsLeft), so that undoing one
// change after another works: what an undo puts back is what the change
// before left. Change numbers grow; generation numbers are the first free
// ones and need not follow the changes' order.
//
// Guarantees: keeping a generation never changes a file outside BACKUP
// (but for a run of erases, where the erase itself is the move of the file
// into BACKUP, EraseIntoBackup). A
// file that is about to be erased or renamed over is kept as a hard link
// where the file system allows (no copy), else (and when the file is a
// symbolic link, or has other names) as a copy of its bytes synced to disk
// before the change goes on; a file an editor may rewrite in place is kept
// as a copy, dropped again when the file is left as it was. Every new file
// in BACKUP is created exclusively (never through an existing entry or
// link). At most [KFASETUP] BACKUPS= generations (default 9, at most 99; 0
// keeps none and records nothing) are kept per file, the oldest dropped
// first. A generation that cannot be kept ends the program through the
// run-time error report before the change has touched anything. A
// generation no manifest line names (left by a run that was stopped between
// keeping it and writing the manifest) is erased when the next change
// begins, so that none is left for good and none takes a name; one that a
// journal names is left for the run that settles that journal.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "echodata/formats.h"
#include "platform/dos/directory.h"
#include "platform/dos/files.h"
#include "platform/dos/text_files.h"

// [KFASETUP] BACKUPS=: how many generations are kept per file.
int GenerationLimit();
// HomeDir + "\KOLVA\BACKUP".
std::string BackupDir();
// BackupDir() + "\BACKUP.LST".
std::string ManifestPath();
// False when BACKUP is there and no directory of its own (a link to another
// directory, a file): no generation or manifest is written through it.
// (Another failure to look at it is left to the operation that meets it.)
bool BackupDirIsPlain();
// Stops the program with exit code 1 ("Cannot keep the generations of
// WHAT: DIR is not a plain directory", "Nothing was changed.") when
// generations are kept and BACKUP is no directory of its own. A change
// makes this check when it begins (GenerationChange); a run that changes
// files before it begins one makes it first.
void RefuseNoPlainBackupDir(std::string_view what);

// One change as it happens: the files it will replace, erase or hand to
// an editor are named before, Finish records it once it is done. A change
// dropped without Finish drops what it kept, unless it is dropped while
// the program stops on a failure: then it is recorded as far as it went.
class GenerationChange {
 public:
  // `what` says what the change is, for the manifest and /UNDO's report.
  explicit GenerationChange(std::string what);
  ~GenerationChange();
  GenerationChange(const GenerationChange&) = delete;
  GenerationChange& operator=(const GenerationChange&) = delete;

  // The file is about to be erased (or renamed over): its version now is
  // kept. Nothing when the file does not exist. Returns the generation's
  // name in BACKUP ("" when nothing was kept).
  std::string KeepBeforeReplace(std::string_view dosPath);
  // The same, for a file that is erased at once and whose absence can be
  // recorded before the erase (the change may be finished before the erase
  // is made). Returns the generation's name ("" when nothing was kept).
  std::string KeepBeforeErase(std::string_view dosPath);
  // For a run of erases of files of one directory held open: the name the
  // file `name` is kept under when EraseIntoBackup erases it, a free
  // generation name of it in BACKUP (made and opened on first use), taken
  // for this change; no file is touched. "" when no generations are kept.
  // A journal names it before the erase, so that a stopped run can be
  // taken back.
  std::string NameForErase(std::string_view name);
  // Erases the file `name` of `dir` by moving it into BACKUP as
  // `generation` (from NameForErase) in one rename: what is erased is what
  // is kept, with no moment between the two for another program to change
  // it (one that holds the file open writes into the kept file). A file DOS
  // does not erase (read-only, a directory) is moved back and stays:
  // kAccessDenied. A symbolic link, or one name of a file with others, is
  // moved back and kept as a copy of what it holds (synced) before it is
  // erased: a kept link would keep only the link, which /UNDO refuses to
  // read, and a shared file changes with every write through its other
  // names. kFileNotFound: no such file (nothing kept). A file moved that
  // cannot be moved back (its name taken meanwhile) stays kept, as erased,
  // and is listed by KeptUnderTakenNames. With no generations kept, a plain
  // erase.
  int EraseIntoBackup(dos::Directory& dir, std::string_view name, const std::string& generation);
  // Syncs BACKUP's entry list to disk (after erases into it).
  void SyncBackup();
  // The files EraseIntoBackup moved into BACKUP and could not move back,
  // another file having taken their names meanwhile: {DOS path,
  // generation}. They count as erased, and /UNDO puts them back once the
  // other files are moved away.
  const std::vector<std::pair<std::string, std::string>>& KeptUnderTakenNames() const { return takenNames_; }
  // A file kept by KeepBeforeReplace is to be renamed over by a scratch
  // file ready now (synced; `state` its StateNow): the change records that
  // state, so that it may be finished before the rename. Called once a
  // journal names the rename (a change finished by a stop before this
  // records the file as not replaced).
  void RecordStateAfter(std::string_view dosPath, std::string state);
  // The file is handed to a program that may rewrite it in place: a copy is
  // kept, and dropped at Finish when the file is left as it was. A file that
  // does not exist yet and is there at Finish counts as made by the change.
  void KeepBeforeEdit(std::string_view dosPath);
  // The file must stay as it is now (also: stay absent) for an undo.
  void Watch(std::string_view dosPath);
  // The file did not exist before the change, which made it: an undo
  // erases it (recorded at Finish when it exists then). `state`: the file's
  // state as the maker left it (StateText or MadeStateText of its bytes),
  // which spares Finish a look at every one of a long run of new files
  // (but for a change finished by a failure: a file erased again by the
  // run taking back what it made is not recorded).
  // A file given its state is recorded after the change's other files,
  // and kept compactly (a change may make a hundred thousand).
  void RecordMade(std::string_view dosPath, std::string_view state = {});
  // The file's version before the change was kept already, as the
  // generation `generation` in BACKUP, by a run that stopped before it
  // could record the change: the change, finished now, records it.
  void AdoptKept(std::string_view dosPath, std::string generation);
  // The same for a file the change erased into BACKUP as `generation`:
  // recorded as erased, whatever stands under its name now.
  void AdoptErased(std::string_view dosPath, std::string generation);
  // What the change is called in the manifest.
  const std::string& What() const { return what_; }
  // The newest change of the manifest when this one began (0: none).
  long Base() const { return base_; }
  // The changes of the manifest numbered above `base` that have this
  // change's `what` are this change, recorded in part by a run that
  // stopped before it could finish it: Finish records this change in their
  // place, so that the manifest holds it once. Their generations are not
  // erased (this change records those it still needs).
  void Supersede(long base) { supersede_ = base; }
  // Records the change in the manifest (nothing when it changed no file)
  // and drops the generations beyond the limit.
  void Finish();

 private:
  struct Pending;
  void Drop();
  dos::Directory& Backup();  // BACKUP, made and opened on first use

  std::string what_;
  bool active_ = false;
  bool unwinding_ = false;  // finished while the program stops on a failure
  long base_ = 0;
  long supersede_ = -1;  // none
  std::vector<Pending> pending_;
  std::unique_ptr<dos::Directory> backup_;
  // The names NameForErase took (upper case), not yet in pending_.
  std::vector<std::string> reserved_;
  // The files made with a state given: "<state> <DOS path>\n" each.
  std::string made_;
  std::vector<std::pair<std::string, std::string>> takenNames_;
};

// The generations kept for one echo action of kfasetup (`action` 'D' or
// 'E') on the echo `tag` in the layout `layout`: D keeps the settings file and the message file it erases
// or rewrites; E keeps the control file it rewrites, and copies of the
// files the editor gets. In the old layout the control file's absence is
// watched, so that an undo after a conversion is refused.
class EchoActionGenerations {
 public:
  EchoActionGenerations(char action, std::string_view tag, Layout layout);
  void Finish() { change_.Finish(); }

 private:
  GenerationChange change_;
};

// What /TO_OLD's change is called in the manifest.
inline constexpr std::string_view kToOldChange = "KFACONV /TO_OLD";

// /TO_OLD, just before it erases the control file: keeps it as a change of
// its own.
void KeepControlFileBeforeConversion();

// ---------------------------------------------------------------- manifest

namespace dos {
class LineSource;
}

struct GenerationRecord {
  enum Kind { kKept, kMade, kWatch } kind = kKept;
  long change = 0;          // the change it belongs to
  std::string generation;   // the kept file's name in BACKUP (kKept only)
  std::string after;        // the file's identity as the change left it; "-" for none
  std::string path;         // the file's DOS path
};

struct GenerationManifest {
  struct Change {
    long number = 0;
    std::string what;
    std::string when;  // local time it was recorded, "2027-01-02 17:30:00"; empty in older manifests
  };
  std::vector<Change> changes;           // oldest first
  std::vector<GenerationRecord> records; // in the order written
};

// The manifest's lines as read; lines it does not know are left out.
GenerationManifest ParseManifest(dos::LineSource& lines);
// The manifest on disk; empty when there is none. `backup`: BACKUP held
// open, where the manifest is then read by name.
GenerationManifest ReadManifest(dos::Directory* backup = nullptr);
// Writes the manifest anew: a scratch file renamed over the old one.
// `newestMade`: files made by the newest change, written after its
// records, as "<state after> <DOS path>" lines each ending in LF.
// `backup` as for ReadManifest.
void WriteManifest(const GenerationManifest& manifest, std::string_view newestMade = {},
                   dos::Directory* backup = nullptr);
// The identity of the file as the manifest writes it (its device, inode,
// size and modification time to the nanosecond), or "-" when there is no
// file (or a directory in its place).
std::string IdentityNow(std::string_view dosPath);
// The same, of a state taken already ("-" for no file or a directory).
std::string IdentityText(const dos::FileIdentity& id);
// What a record keeps of a file as a change left it: IdentityNow, "#" and
// the SHA-256 digest of its bytes; "-" when there is no file.
std::string StateNow(std::string_view dosPath);
// The same, of the file `name` of a directory held open.
std::string StateNow(dos::Directory& dir, std::string_view name);
// The same, of a file whose identity and bytes the caller holds already.
std::string StateText(const dos::FileIdentity& id, std::string_view bytes);
// The state of a file a change has just made, written whole from `bytes`:
// "#" and their digest alone. Only the bytes tell whether a file still
// holds what a change left (StillAsLeft), and a new file's identity would
// cost a look at each of a long run of them.
std::string MadeStateText(std::string_view bytes);
// Whether the file still holds what `after` (a record's state after) says:
// the same bytes (the identity may differ: a copy of the board, a put-back
// by /UNDO), or no file for "-". A state without a digest (an older
// manifest) must match the identity. A file that cannot be read does not.
bool StillAsLeft(std::string_view after, std::string_view dosPath);
// Whether `generation` is one of the names a generation of the file gets.
bool IsGenerationOf(std::string_view generation, std::string_view dosPath);
// Erases every file of BACKUP with a generation's name that the manifest
// does not name, that no journal of the suite directory (*.JNL: what a
// stopped run kept and is still to record) names as a blank-separated
// word, and that this process keeps for no pending change.
void SweepUnnamedGenerations(const GenerationManifest& manifest);
// The files of `left` ({generation, DOS path}) that a recorded change
// counts as erased stayed after all: their records go (and a change left
// with nothing to put back), so that an undo puts back only what went,
// and then their generations.
void ForgetErasesLeft(const std::vector<std::pair<std::string, std::string>>& left);
