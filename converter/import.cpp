// kfaconv /IMPORT: see import.h.
//
// The import journal. Before the first change, the whole import is
// described in KFAIMP.JNL in the suite directory, created whole (it
// appears under its name only once complete) and synced with its
// directory entry:
//
//   KFACONV IMPORT JOURNAL 3
//   CHANGE <what BACKUP.LST is to call the change>
//   AFTER <the newest change of BACKUP.LST before the import, 0: none>
//   DST                                         the old layout, or
//   CTL <identity before> <generation> <size> <checksum>
//   NEWECHO PLAIN | NEWECHO HELP | NEWECHO TEMPLATE   what the new echoes
//       are made from: the MT= line alone, the help comments around it,
//       or the template lines that follow, each behind four spaces
//   ECHO <tag> <description>                    one line per new echo
//   END OF JOURNAL
//
// Each new echo's lines are made from the journal (echodata/new_echo.h),
// by the importing run and by one that finishes it alike. In the old
// layout the new DstFiles are then made, each created exclusively and
// written whole as the journal is gone through, its record for BACKUP.LST
// (the digest of the bytes written) taken as it is written; then one sync
// of the drive, the change is recorded, and the journal is erased. In the
// new layout the control file's version before is kept as a generation
// (named in the journal), and the control file is replaced at once by its
// old text with the new blocks behind it, whose size and checksum the
// journal holds; then the change is recorded and the journal erased.
//
// A run that finds the journal finishes the import before anything else:
//  - old layout: each DstFile of the journal that is missing is made; one
//    that is there must hold exactly the journal's lines (it was made by
//    the stopped run); then the change is recorded with every one of them;
//  - new layout: a control file with the journal's size and checksum was
//    replaced already; one that is still the file the journal saw before
//    (its identity) is replaced now; then the change is recorded with the
//    generation the stopped run kept;
//  - either way, a change of BACKUP.LST numbered above AFTER under the
//    import's name was recorded by the stopped run as far as it went (a
//    failure it could not take back, a stop between recording the change
//    and erasing the journal): the import is recorded once, in its place;
//  - anything else (a file changed since by someone else) stops the run
//    before any change, naming the file and the journal.
// A failure the importing run sees takes back what it made, and erases
// the journal; so does a failure before the control file is replaced.
#include "converter/import.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "converter/board_echoes.h"
#include "echodata/echo_list_file.h"
#include "echodata/formats.h"
#include "echodata/generations.h"
#include "echodata/new_echo.h"
#include "kolvaini/settings_file.h"
#include "kolvaini/site_config.h"
#include "kolvaini/strings.h"
#include "platform/dos/console.h"
#include "platform/dos/directory.h"
#include "platform/dos/errors.h"
#include "platform/dos/files.h"
#include "platform/dos/host_files.h"
#include "platform/dos/paths.h"
#include "platform/dos/text_files.h"

namespace {

constexpr std::string_view kJournalName = kImportJournalName;
constexpr std::string_view kJournalHeader = "KFACONV IMPORT JOURNAL 3";
constexpr std::string_view kJournalEnd = "END OF JOURNAL";
// The scratch name of a new file in DstDir and in the suite directory
// (matches none of *.DST, *.MSG and VUDEDOR.LOG).
constexpr std::string_view kScratchName = "~KFAIMP.TMP";
constexpr char kCtrlZ = '\x1A';

// A new echo: its tag (upper case) and the list's description.
struct NewEcho {
  std::string tag;
  std::string description;
};

struct Journal {
  std::string what;
  long after = 0;  // the newest change of BACKUP.LST before the import
  Layout layout = Layout::kDstFiles;
  std::string before;      // new layout: the control file's identity before the import
  std::string generation;  // new layout: its version before, kept in BACKUP ("-": none)
  std::string size;        // new layout: the control file's size after the import
  std::string sum;         // new layout: and its checksum
  // What the new echoes' lines are made from: the template, or without
  // one the [KFASETUP] HELP setting.
  std::optional<std::vector<std::string>> templateLines;
  bool help = false;
  std::vector<NewEcho> echoes;
};

// FNV-1a, 64 bits, in hexadecimal: enough to tell the control file the
// import writes from any other.
std::string Checksum(std::string_view bytes) {
  std::uint64_t h = 14695981039346656037ULL;
  for (const char c : bytes) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ULL;
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
  return text;
}

// The new echo's DstFile text.
void DstText(const Journal& j, const NewEcho& e, std::string& out) {
  out.clear();
  AppendNewEchoText(j.templateLines, e.tag, e.description, j.help, out);
}

// The blocks of the new echoes, as the control file holds them.
std::string BlocksText(const Journal& j) {
  std::string out, dst, block, line;
  for (const NewEcho& e : j.echoes) {
    DstText(j, e, dst);
    dos::StringLineSource lines(dst);
    EchoBlockText(e.tag, lines, block, line);
    out += block;
  }
  return out;
}

// True when the text's last block has no end line (the readers would take
// blocks appended behind it as its own lines).
bool EndsInsideBlock(const std::string& text) {
  dos::StringLineSource lines(text);
  BlockReader reader(lines);
  BlockEvent ev;
  bool open = false;
  while (reader.Next(ev)) {
    if (ev.kind == BlockEvent::kTag) open = true;
    // Only the reader's own closing of a block at the end of the input has
    // an empty text: an end line is never empty.
    if (ev.kind == BlockEvent::kEnd) open = ev.text.empty();
  }
  return open;
}

// The control file's text with `blocks` added where its readers see them:
// behind its last line (a last block without END gets one first), before a
// Ctrl-Z. What follows a Ctrl-Z is kept behind the new blocks unless it is
// nothing but the end mark and blank space.
std::string AppendedControlText(const std::string& old, const std::string& blocks) {
  const std::size_t z = old.find(kCtrlZ);
  std::string text = old.substr(0, z);
  std::string tail = z == std::string::npos ? std::string() : old.substr(z);
  if (tail.find_first_not_of(std::string("\x1A\r\n \t", 5)) == std::string::npos) tail.clear();
  if (!text.empty() && text.back() != '\n') text += "\r\n";
  if (EndsInsideBlock(text)) {
    text += kEndLine;
    text += "\r\n";
  }
  return text + blocks + tail;
}

// ---------------------------------------------------------------- the journal

// Writes the journal's text to `out`, piece by piece.
void WriteJournalText(const Journal& j, dos::TextWriter& out) {
  out.WriteLine(kJournalHeader);
  out.WriteLine("CHANGE " + j.what);
  out.WriteLine("AFTER " + std::to_string(j.after));
  if (j.layout == Layout::kDstFiles) {
    out.WriteLine("DST");
  } else {
    out.WriteLine("CTL " + j.before + " " + (j.generation.empty() ? "-" : j.generation) + " " + j.size + " " + j.sum);
  }
  if (j.templateLines) {
    out.WriteLine("NEWECHO TEMPLATE");
    for (const std::string& line : *j.templateLines) {
      out.Write(kSettingIndent);
      out.WriteLine(line);
    }
  } else {
    out.WriteLine(j.help ? "NEWECHO HELP" : "NEWECHO PLAIN");
  }
  for (const NewEcho& e : j.echoes) {
    out.Write("ECHO ");
    out.Write(e.tag);
    if (!e.description.empty()) {
      out.Write(" ");
      out.Write(e.description);
    }
    out.WriteLine({});
  }
  out.WriteLine(kJournalEnd);
}

// False when the bytes are no whole journal.
bool ParseJournal(const std::string& bytes, Journal& j) {
  dos::StringLineSource lines(bytes);
  std::string line;
  if (!lines.ReadLine(line) || line != kJournalHeader) return false;
  if (!lines.ReadLine(line) || !line.starts_with("CHANGE ")) return false;
  j.what = line.substr(7);
  if (!lines.ReadLine(line) || !line.starts_with("AFTER ") || line.size() > 15 || line.size() == 6 ||
      line.find_first_not_of("0123456789", 6) != std::string::npos)
    return false;
  j.after = std::stol(line.substr(6));
  if (!lines.ReadLine(line)) return false;
  if (line == "DST") {
    j.layout = Layout::kDstFiles;
  } else if (line.starts_with("CTL ") && !WordText(line, 5).empty() && WordText(line, 6).empty()) {
    j.layout = Layout::kControlFile;
    j.before = WordText(line, 2);
    j.generation = WordText(line, 3);
    if (j.generation == "-") j.generation.clear();
    j.size = WordText(line, 4);
    j.sum = WordText(line, 5);
  } else {
    return false;
  }
  if (!lines.ReadLine(line)) return false;
  if (line == "NEWECHO TEMPLATE") {
    j.templateLines.emplace();
  } else if (line == "NEWECHO HELP" || line == "NEWECHO PLAIN") {
    j.help = line == "NEWECHO HELP";
  } else {
    return false;
  }
  while (lines.ReadLine(line)) {
    if (j.templateLines && j.echoes.empty() && line.starts_with(kSettingIndent)) {
      j.templateLines->push_back(line.substr(kSettingIndent.size()));
      continue;
    }
    if (line == kJournalEnd) return true;
    if (!line.starts_with("ECHO ")) return false;
    const std::size_t blank = line.find(' ', 5);
    NewEcho e{line.substr(5, blank - 5), blank == std::string::npos ? std::string() : line.substr(blank + 1)};
    if (!TagProblem(e.tag).empty() || UpperText(e.tag) != e.tag) return false;
    j.echoes.push_back(std::move(e));
  }
  return false;
}

void SyncSuiteDir(dos::Directory& suite) {
  if (int err = suite.TrySync()) dos::RunError(err, "sync", suite.path());
}

void WriteJournal(const Journal& j) {
  dos::Directory suite;
  suite.Open(SuiteDir());
  dos::WholeFile file(suite, kScratchName);
  const std::string name(kJournalName);
  if (int err = file.TryBegin(name)) dos::RunError(err, "create", suite.path() + name);
  WriteJournalText(j, file.out());
  file.out().Sync();
  if (int err = file.TryPlace()) dos::RunError(err, "create", suite.path() + name);
  SyncSuiteDir(suite);
}

void EraseJournal() {
  dos::Directory suite;
  suite.Open(SuiteDir());
  const std::string name(kJournalName);
  if (int err = suite.TryErase(name); err != 0 && err != dos::kFileNotFound)
    dos::RunError(err, "erase", suite.path() + name);
  SyncSuiteDir(suite);
}

// The board was changed since an import stopped: nothing is done.
[[noreturn]] void StopOverChange(const std::string& path) {
  dos::Stop(255, {"An import stopped before it was finished, and " + path + " has changed since.",
                  "Check it, then erase " + ImportJournalPath() + " and run the import again."});
}

// ---------------------------------------------------------------- writing

// Makes the journal's DstFiles, each created exclusively under its name
// (the journal tells what a stop may leave cut short). `settling`: a file
// already there that holds exactly the journal's lines was made by the
// stopped run and counts as made; one that holds the first part of them
// (nothing included) was cut short by the stop and is written again
// whole; one holding anything else stops the run. Otherwise a name found
// taken (made by another program since the list was judged) is a failure.
// `made`: how many of the journal's echoes, from the first, were made
// here (not settling: each of them).
void WriteDstFiles(const Journal& j, GenerationChange& change, bool settling, std::size_t& made) {
  const std::string dstDir = DstDir();
  dos::Directory dir;
  dir.Open(dstDir);
  dos::TextWriter out;
  std::string bytes, there, path;
  for (const NewEcho& e : j.echoes) {
    const std::string name = EchoFileName(e.tag, kDstExt);
    DstText(j, e, bytes);
    path.assign(dstDir).append(name);
    if (const std::string onDisk = settling ? dir.NameOnDisk(name) : std::string(); !onDisk.empty()) {
      if (dir.TryReadAll(onDisk, there) != 0 || !std::string_view(bytes).starts_with(there))
        StopOverChange(dstDir + onDisk);
      if (there.size() < bytes.size()) {
        dos::WholeFile whole(dir, kScratchName);
        if (int err = whole.TryBegin(onDisk)) dos::RunError(err, "create", dstDir + onDisk);
        whole.out().Write(bytes);
        if (int err = whole.TryPlace()) dos::RunError(err, "create", dstDir + onDisk);
      }
      change.RecordMade(dstDir + onDisk, MadeStateText(bytes));
      continue;
    }
    if (int err = dir.TryCreateNew(name, out)) {
      // The name taken (by another program, since the list was judged).
      if (err == dos::kAccessDenied && !dir.NameOnDisk(name).empty()) err = dos::kFileExists;
      dos::RunError(err, "create", path);
    }
    ++made;
    out.Write(bytes);
    out.Close();
    change.RecordMade(path, MadeStateText(bytes));
  }
  // Every new file is on disk before the change is recorded.
  dos::SyncFileSystemOf(dstDir);
}

void ReplaceControlFile(const std::string& text) {
  dos::ReplaceFile out(ControlFilePath(), kControlScratchName);
  out.out().Write(text);
  out.Commit();
}

void ApplyToDstFiles(Journal& j) {
  const std::string dstDir = DstDir();
  const std::string dirName = dstDir.substr(0, dstDir.size() - 1);
  GenerationChange change(j.what);
  j.after = change.Base();
  if (!PathExists(dirName)) dos::MakeDir(dirName);
  WriteJournal(j);
  std::size_t made = 0;
  try {
    WriteDstFiles(j, change, false, made);
  } catch (const dos::RuntimeError&) {
    // Back to the board as it was; when that fails too, the journal stays
    // and the next run finishes the import instead.
    dos::Directory dir;
    if (dir.TryOpen(dstDir) == 0) {
      bool undone = true;
      for (std::size_t i = 0; i < made; ++i)
        undone = dir.TryErase(EchoFileName(j.echoes[i].tag, kDstExt)) == 0 && undone;
      if (undone && dir.TrySync() == 0) {
        try {
          EraseJournal();
        } catch (const dos::RuntimeError&) {
        }
      }
    }
    throw;
  }
  change.Finish();
  EraseJournal();
}

void ApplyToControlFile(Journal& j) {
  const std::string ctl = ControlFilePath();
  std::string old;
  if (int err = dos::TryReadAll(ctl, old)) dos::RunError(err, "read", ctl);
  j.before = IdentityNow(ctl);
  const std::string text = AppendedControlText(old, BlocksText(j));
  j.size = std::to_string(text.size());
  j.sum = Checksum(text);
  GenerationChange change(j.what);
  j.after = change.Base();
  j.generation = change.KeepBeforeReplace(ctl);
  try {
    WriteJournal(j);
    ReplaceControlFile(text);
  } catch (const dos::RuntimeError&) {
    // Not replaced: nothing to finish, and the journal goes (the kept
    // generation goes with the change). Replaced after all (a failed sync
    // after the rename): the change is recorded now, once; should that
    // fail too, the journal stays for the next run to finish.
    try {
      if (IdentityNow(ctl) != j.before) change.Finish();
      EraseJournal();
    } catch (const dos::RuntimeError&) {
    }
    throw;
  }
  change.Finish();
  EraseJournal();
}

// ---------------------------------------------------------------- the report

std::string BaseNameOf(const std::string& file) {
  const std::size_t cut = file.find_last_of("\\/:");
  return cut == std::string::npos ? file : file.substr(cut + 1);
}

std::string Plural(std::size_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

}  // namespace

std::string ImportJournalPath() { return SuiteFilePath(kJournalName); }

bool ImportPending() { return PathExists(ImportJournalPath()); }

bool IsHostFileName(const std::string& file) { return file.starts_with("/") || file.starts_with("."); }

std::string ReadListBytes(const std::string& file) {
  std::string bytes;
  const int err = IsHostFileName(file) ? dos::TryReadHostFile(file, bytes) : dos::TryReadAll(file, bytes);
  if (err != 0) dos::RunError(err, "open", file);
  return bytes;
}

void SettleInterruptedImport() {
  const std::string path = ImportJournalPath();
  std::string bytes;
  const int err = dos::TryReadAll(path, bytes);
  if (err == dos::kFileNotFound || err == dos::kPathNotFound) return;
  if (err != 0) dos::RunError(err, "open", path);
  Journal j;
  if (!ParseJournal(bytes, j)) {
    dos::Stop(255, {path + " is not a whole import journal: an import may have stopped half-way.",
                    "Check the echoes it names against the board, then erase it."});
  }
  GenerationChange change(j.what);
  change.Supersede(j.after);
  if (j.layout == Layout::kDstFiles) {
    std::size_t made = 0;
    WriteDstFiles(j, change, true, made);
  } else {
    const std::string ctl = ControlFilePath();
    std::string now;
    if (dos::TryReadAll(ctl, now) != 0) StopOverChange(ctl);
    if (std::to_string(now.size()) != j.size || Checksum(now) != j.sum) {
      // Not replaced yet, unless the file changed since: its version now
      // is kept afresh (the stopped run's generation may be gone).
      if (IdentityNow(ctl) != j.before) StopOverChange(ctl);
      const std::string text = AppendedControlText(now, BlocksText(j));
      if (std::to_string(text.size()) != j.size || Checksum(text) != j.sum) StopOverChange(ctl);
      change.KeepBeforeReplace(ctl);
      ReplaceControlFile(text);
    } else if (!j.generation.empty() && PathExists(BackupDir() + "\\" + j.generation)) {
      change.AdoptKept(ctl, j.generation);
    }
  }
  change.Finish();
  EraseJournal();
  dos::ConsoleWriteLine("Finished an import that had stopped: " + j.what + " (" +
                        Plural(j.echoes.size(), "echo", "echoes") + ")");
}

int ImportEchoList(const ImportRequest& request) {
  const std::string name = BaseNameOf(request.file);
  const std::string bytes = ReadListBytes(request.file);
  dos::StringLineSource source(bytes);
  EchoListFile list = ReadEchoListFile(source);
  if (list.refused()) {
    dos::ConsoleWriteLine(name + "(" + std::to_string(list.refusedLine) + "): refused: \"" +
                          dos::ConsoleText(list.refusedText) + "\": " + list.why);
    dos::ConsoleWriteLine("The list was not imported; nothing was changed.");
    return 1;
  }
  if (request.apply) {
    SettleInterruptedImport();
  } else if (ImportPending()) {
    dos::ConsoleWriteLine("note: an import that stopped waits in " + ImportJournalPath() +
                          "; /APPLY finishes it first.");
  }

  const Layout layout = LayoutInForce();
  std::unordered_set<std::string> carried;
  for (std::string& tag : CarriedTags(layout)) carried.insert(std::move(tag));
  std::unordered_map<std::string, int> seen;  // upper-cased tag -> the line that named it first
  Journal j;
  j.what = "KFACONV /IMPORT " + UpperText(name);
  j.layout = layout;
  j.templateLines = ReadNewEchoTemplate();
  j.help = !j.templateLines && ReadIni("KFASETUP", "HELP") == "TRUE";
  j.echoes.reserve(list.entries.size());
  std::size_t skipped = 0;
  // The report goes out in pieces, each once it is this long.
  constexpr std::size_t kReportPiece = 1 << 16;
  std::string report;
  for (EchoListFileEntry& e : list.entries) {
    if (report.size() >= kReportPiece) {
      dos::ConsoleWrite(report);
      report.clear();
    }
    report += name + "(" + std::to_string(e.line) + "): ";
    const std::string tag = UpperText(e.tag);
    std::string skip;
    if (!request.only.empty() && !dos::WildcardMatch(request.only, e.tag)) {
      report += "skip: not in /ONLY\n";
      ++skipped;
      continue;
    }
    if (std::string problem = TagProblem(e.tag); !problem.empty()) {
      skip = problem;
    } else if (const auto [it, fresh] = seen.try_emplace(tag, e.line); !fresh) {
      skip = "same tag as line " + std::to_string(it->second);
    } else if (carried.contains(tag)) {
      skip = "already carried";
    }
    if (!skip.empty()) {
      report += "skip " + dos::ConsoleText(e.tag) + ": " + skip + "\n";
      ++skipped;
      continue;
    }
    report += "add " + dos::ConsoleText(tag) + " \"" + dos::ConsoleText(e.description) + "\"\n";
    j.echoes.push_back({tag, std::move(e.description)});
  }
  dos::ConsoleWrite(report);
  const std::string counts = std::to_string(j.echoes.size());
  if (!request.apply) {
    dos::ConsoleWriteLine(counts + " to add, " + std::to_string(skipped) + " skipped; add them with /APPLY");
    return 0;
  }
  if (!j.echoes.empty()) {
    if (layout == Layout::kDstFiles) ApplyToDstFiles(j);
    else ApplyToControlFile(j);
  }
  dos::ConsoleWriteLine(counts + " added, " + std::to_string(skipped) + " skipped" +
                        (j.echoes.empty() ? "; nothing was changed." : "; kfaconv /UNDO takes them back."));
  return 0;
}
