// The main menu's key handler: D deletes a carried echo, E / e / Enter opens
// an echo's settings, message file and batch file in the sysop's editor
// (first asking for a name on the add row).
//
// Guarantees:
// - Slot 3 holds the screen as it was when the key came, for the span of one
//   key; every way back to the list shows it again and frees it.
// - A tag that is not a usable DOS base name (from a row or typed) touches no
//   file: nothing is created, erased or started.
// - In the new layout the echo's settings are never only in a scratch file:
//   the edited block replaces the old one in one atomic rewrite of the
//   control file. The work files are created exclusively (never through a
//   link or over a file someone else made) under fresh temporary names.
#include "actions/echo_key_handler.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "actions/bulk_journal.h"
#include "actions/child_runner.h"
#include "actions/editor_files.h"
#include "echodata/bulk_edit.h"
#include "echodata/control_file.h"
#include "echodata/echo_table.h"
#include "echodata/formats.h"
#include "echodata/generations.h"
#include "echodata/new_echo.h"
#include "kolvaini/settings_file.h"
#include "kolvaini/site_config.h"
#include "kolvaini/strings.h"
#include "platform/dos/directory.h"
#include "platform/dos/environment.h"
#include "platform/dos/errors.h"
#include "platform/dos/files.h"
#include "platform/dos/paths.h"
#include "platform/dos/search.h"
#include "platform/dos/text_files.h"
#include "setup/echo_catalogue.h"
#include "setup/input_field.h"
#include "setup/main_menu.h"
#include "setup/screen_kit.h"

namespace {

constexpr int kActionSlot = 3;  // the screen as it was when the key came
constexpr int kBareSlot = 2;    // the main screen without list and panel

constexpr std::string_view kPreparing = "Preparing to edit DST file";
constexpr std::string_view kAddPrompt = "The name of the .DST file to create? ";

// The scratch name of a new DstFile while its first lines are written.
constexpr std::string_view kNewDstScratchName = "~KFANEW.TMP";

// The scratch files of a change of many files, ready before the journal
// names them: the control file's, and the DstFiles' (numbered).
constexpr std::string_view kStagedControlName = "~KFACTL.TMP";

std::string StagedDstName(std::size_t i) {
  std::string digits = std::to_string(i + 1);
  return "~KF" + std::string(digits.size() < 5 ? 5 - digits.size() : 0, '0') + digits + ".TMP";
}

// How many temporary names are tried before a failed exclusive create is
// taken as a real failure (a directory we cannot write, a full disk).
constexpr int kTempNameTries = 64;

std::string SuiteFile(std::string_view tag, std::string_view ext) {
  return SuiteFilePath(EchoFileName(tag, ext));
}

std::string DirOf(const std::string& dosPath) { return dosPath.substr(0, dosPath.find_last_of("\\/:") + 1); }

// Makes a change of many files through the journal (bulk_journal.h): the
// replaced files in `entries` are kept already, the erased ones have their
// generation names. The journal names them before `stage` writes the
// scratch files of the replaced ones, and again, marked ready, once they
// are all written. Then the erased files are moved into BACKUP, the change
// records each replaced file with the state of its scratch file and is
// finished, and only then are the renames made. A run that stops at any moment leaves the
// board as before or, once the next start has settled the journal, as
// after; a failure before the erases leaves no scratch file. Returns the
// paths of erased files left (see EraseBulkJournalled).
std::vector<std::string> MakeJournalledChange(GenerationChange& change, const std::vector<BulkJournalEntry>& entries,
                                              const std::function<void()>& stage) {
  try {
    WriteBulkJournal(entries, false, change.What());
    stage();
    WriteBulkJournal(entries, true, change.What());
  } catch (...) {
    for (const BulkJournalEntry& e : entries)
      if (!e.scratch.empty()) (void)dos::TryEraseFile(DirOf(e.path) + e.scratch);
    DropBulkJournal();
    throw;
  }
  std::vector<std::string> left = EraseBulkJournalled(change, entries);
  for (const BulkJournalEntry& e : entries)
    if (!e.scratch.empty())
      change.RecordStateAfter(e.path, e.dir ? StateNow(*e.dir, e.scratch) : StateNow(DirOf(e.path) + e.scratch));
  change.Finish();
  ApplyBulkJournal(entries);
  // The journal is in the suite directory: by name there when a file of
  // the change is.
  const std::string suite = UpperText(SuiteDir() + "\\");
  const auto held = std::find_if(entries.begin(), entries.end(),
                                 [&](const BulkJournalEntry& e) { return e.dir && UpperText(e.dir->path()) == suite; });
  DropBulkJournal(held == entries.end() ? nullptr : held->dir);
  return left;
}

// ------------------------------------------------------------------ screen

void DiscardWaitingKeys() {
  while (KeyWaiting()) GetKey();
}

// Writes over the text in the message box, which stays: from column 27,
// row 11, in yellow on black, at the cursor (a long text runs over the box's
// right side).
void OverwriteMessage(std::string_view text) {
  PlaceCursor(27, 11);
  SetTextColour(kYellow, kBlack);
  WriteText(text);
}

// The message box, empty, with the text in it.
void ShowMessage(std::string_view text) {
  FillBox(25, 10, 54, 12, kWhite, kBlack, kSingle);
  OverwriteMessage(text);
}

// A message that waits for any key.
void ShowMessageAndWait(std::string_view text) {
  ShowMessage(text);
  DiscardWaitingKeys();
  GetKey();
  DiscardWaitingKeys();
}

// A box centred on the screen from row 10, wide enough for the longest of
// the lines (cut to the screen), the lines in yellow on black from its
// third column. Returns the column just after the first line's text.
int ShowLinesBox(const std::vector<std::string>& lines) {
  std::size_t longest = 0;
  for (const std::string& line : lines) longest = std::max(longest, line.size());
  longest = std::min<std::size_t>(longest, kScreenCols - 4);
  const int width = static_cast<int>(longest) + 4;
  const int x1 = (kScreenCols - width) / 2 + 1;
  const int rows = static_cast<int>(lines.size());
  FillBox(x1, 10, x1 + width - 1, 11 + rows, kWhite, kBlack, kSingle);
  for (int i = 0; i < rows; ++i)
    FastWrite(x1 + 2, 11 + i, MakeAttr(kYellow, kBlack), lines[static_cast<std::size_t>(i)].substr(0, longest));
  return x1 + 2 + static_cast<int>(std::min(lines.front().size(), longest));
}

// The text cut into lines of at most `width` characters, at blanks where
// there are any.
std::vector<std::string> WrapText(std::string_view text, std::size_t width) {
  std::vector<std::string> lines;
  while (text.size() > width) {
    std::size_t cut = text.substr(0, width + 1).rfind(' ');
    if (cut == std::string_view::npos || cut == 0) cut = width;
    lines.emplace_back(text.substr(0, cut));
    text.remove_prefix(cut);
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  }
  if (!text.empty() || lines.empty()) lines.emplace_back(text);
  return lines;
}

// A message that waits for any key, in a box wide enough for it (the
// message box when the text fits there), centred on the screen; a text too
// long for one row of the screen is wrapped.
void ShowWideMessageAndWait(std::string_view text) {
  constexpr int kBoxInside = 28;  // the message box's text width
  if (static_cast<int>(text.size()) <= kBoxInside) {
    ShowMessageAndWait(text);
    return;
  }
  ShowLinesBox(WrapText(text, kScreenCols - 6));
  DiscardWaitingKeys();
  GetKey();
  DiscardWaitingKeys();
}

// A yes/no question in the box; only y and Y say yes. Keys typed ahead are
// dropped, so they never answer it.
bool AskYes(std::string_view question) {
  ShowMessage(question);
  CursorOn();
  DiscardWaitingKeys();
  const std::uint8_t answer = GetKey();
  CursorOff();
  DiscardWaitingKeys();
  return answer == 'y' || answer == 'Y';
}

// A yes/no question in a box wide enough for it and the notes below it.
bool AskYesWide(const std::string& question, const std::vector<std::string>& notes) {
  std::vector<std::string> lines{question};
  lines.insert(lines.end(), notes.begin(), notes.end());
  const int end = ShowLinesBox(lines);
  PlaceCursor(end + 1 <= kScreenCols ? end + 1 : kScreenCols, 11);
  CursorOn();
  DiscardWaitingKeys();
  const std::uint8_t answer = GetKey();
  CursorOff();
  DiscardWaitingKeys();
  return answer == 'y' || answer == 'Y';
}

// Back to the list: the screen as it was, slot 3 freed.
void LeaveAction() {
  RestoreScreen(kActionSlot);
  DisposeScreen(kActionSlot);
}

// The key goes back as a blank, which the list ignores.
void CancelAction(std::uint8_t& key) {
  key = ' ';
  LeaveAction();
}

// Asks whether the echo's settings file is to be created. Yes: the box says
// it is preparing again. No: the action is cancelled (back to the list).
bool AgreeToCreate(std::string_view tag, std::uint8_t& key) {
  if (!AskYes("Create " + std::string(tag) + ".DST? (y/n)")) {
    CancelAction(key);
    return false;
  }
  OverwriteMessage(kPreparing);
  return true;
}

// The message for a row whose name cannot name a DOS file: in the new
// layout such a tag line can stand in the control file (typed by hand);
// in the old layout no DstFile can have such a name, so it is not carried.
std::string NoFileNameMessage(std::string_view tag) {
  if (LayoutMode == Layout::kControlFile && FindEchoEntry(tag) != nullptr)
    return "FA/" + std::string(tag) + " cannot name a DOS file: correct its tag line in VUDEDOR.CTL";
  return "You do not carry FA/" + std::string(tag) + "!";
}

// Why a name typed on the add row cannot be an echo's, or empty when it can.
std::string RefusalOfNewName(std::string_view tag) {
  if (UpperText(tag) == "END") return "END cannot name an echo: it ends every block of VUDEDOR.CTL";
  if (!IsValidTagName(tag))
    return std::string(tag) + " is not an echo name: 1 to 8 characters of a DOS file name, no dot";
  return {};
}

// DOS cannot hold two names that differ only in letter case: an echo whose
// files are held so ends the program through the run-time error report,
// which names both, before the action changes anything.
void RefuseCaseTwinsOf(const std::string& tag) {
  const std::string dir = LayoutMode == Layout::kDstFiles ? DstDir() : SuiteDir() + "\\";
  for (std::string_view ext : {kDstExt, kMsgExt, kBatExt}) dos::RefuseCaseTwins(dir + EchoFileName(tag, ext));
}

// ------------------------------------------------------------------ the editor

// Runs the sysop's editor on `files` (the DOS paths, separated by blanks):
// the EDITOR command of KOLVA.INI, and while the program it names cannot
// be found, the commands of $VISUAL and then $EDITOR of the environment.
// Returns the status of the last run; when none could run, the sysop is
// told which commands were tried and where the setting is.
int RunEditorOn(std::string_view files) {
  const std::string configured = ReadIni("KFASETUP", "EDITOR");
  std::vector<std::pair<std::string, std::string>> commands{{"EDITOR", configured}};
  for (const char* name : {"VISUAL", "EDITOR"}) {
    std::string value(dos::TrimBlanks(dos::GetEnv(name)));
    if (!value.empty()) commands.emplace_back(std::string("$") + name, value);
  }
  std::string tried;
  int status = 0;
  for (const auto& [where, command] : commands) {
    status = RunWithSwap(command + " " + std::string(files), TempName("KFA"));
    const bool notFound = status == dos::kFileNotFound || status == dos::kPathNotFound || status == dos::kInvalidDrive;
    if (!tried.empty()) tried += ", ";
    tried += where == "EDITOR" ? WordText(command, 1) : where + " (" + WordText(command, 1) + ")";
    if (!notFound) break;
  }
  if (status != 0) {
    // The flow goes on as if the editor had run, but the sysop is told
    // what could not be run and where it is set.
    ShowWideMessageAndWait("Cannot run " + tried + ": set EDITOR in [KFASETUP] of KOLVA.INI");
  }
  return status;
}

// ------------------------------------------------------------------ work files

// Creates a new file under a fresh temporary name, never reusing a name that
// is taken (and never writing through a link put in its place).
std::string CreateWorkFile(dos::TextWriter& out) {
  int code = 0;
  std::string name;
  for (int i = 0; i < kTempNameTries; ++i) {
    name = TempName("KFA");
    code = out.TryCreateNew(name);
    if (code == dos::kNoError) return name;
    if (code != dos::kAccessDenied) break;  // only a taken name is worth another draw
  }
  dos::RunError(code, "create", name);
}

// Writes the new settings file's first lines (NewEchoLines): from the
// sysop's template NEWECHO.DST when there is one, else the help comments
// around the MT line when HELP is TRUE, or the MT line alone. The
// description is the echo list's, else the network list's (FILEBONE=).
void WriteNewSettings(dos::TextWriter& out, std::string_view tag) {
  std::string description;
  if (const EchoListEntry* entry = FindEchoListEntry("FA/" + std::string(tag))) {
    description = entry->Description;
  } else if (const EchoListFileEntry* network = FindNetworkListEntry(tag)) {
    description = network->description;  // the network's list (FILEBONE=), whole
  }
  for (const std::string& line :
       NewEchoLines(ReadNewEchoTemplate(), tag, description, ReadIni("KFASETUP", "HELP") == "TRUE"))
    out.WriteLine(line);
}

// The two work files of an edit in the new layout: W, the settings the
// editor works on, and B, which carries the block out of and back into the
// control file. When the program stops half-way (a failed file operation),
// B goes, and so does W while it holds nothing but a copy of what the
// control file still has; once the editor has run, W is left in TEMP, as it
// may hold the only copy of the sysop's edits.
struct WorkFiles {
  std::string work;        // W; empty until created
  std::string block;       // B while it exists
  bool editorRan = false;  // W may hold edits the control file has not got

  WorkFiles() = default;
  WorkFiles(const WorkFiles&) = delete;
  WorkFiles& operator=(const WorkFiles&) = delete;
  ~WorkFiles() {
    if (std::uncaught_exceptions() == 0) return;
    if (!block.empty()) (void)dos::TryEraseFile(block);
    if (!work.empty() && !editorRan) (void)dos::TryEraseFile(work);
  }
};

// The echo's block as plain setting lines in W (CopySettingLines): the tag
// line and END are left out.
void CopyBlockToWorkFile(std::string_view tag, WorkFiles& files) {
  {
    dos::TextWriter reserve;  // the name is ours before the block is copied into it
    files.block = CreateWorkFile(reserve);
    reserve.Close();
  }
  ExtractEchoBlock(tag, files.block);

  dos::TextReader in;
  in.Open(files.block);
  dos::TextWriter out;
  files.work = CreateWorkFile(out);
  CopySettingLines(in, out);
  in.Close();
  out.Close();
  dos::EraseFile(files.block);
  files.block.clear();
}

void WriteBackWork(std::string_view tag, WorkFiles& files);

// W written back as the echo's block (EchoBlockText), which then takes the place of the old block at the end of
// the control file in one replace. Lines are carried whole. When that
// fails (a full disk), W stays, and the report says where it is: the
// sysop's edits exist nowhere else.
void WriteBackWorkFile(std::string_view tag, WorkFiles& files) {
  try {
    WriteBackWork(tag, files);
  } catch (const dos::RuntimeError& err) {
    if (files.work.empty()) throw;
    const dos::HostPath host = dos::ToHostPath(files.work);
    std::string hint = "The edited settings of " + std::string(tag) + " are kept in " + files.work;
    if (!host.error) hint += " (" + host.host + ")";
    hint += ": make room, then press E again and bring them back from there.";
    if (!err.hint().empty()) hint = err.hint() + " " + hint;
    throw dos::RuntimeError(err.code(), err.place(), hint);
  }
}

void WriteBackWork(std::string_view tag, WorkFiles& files) {
  dos::TextReader in;
  in.Open(files.work);
  dos::TextWriter out;
  files.block = CreateWorkFile(out);
  out.Write(EchoBlockText(tag, in));
  in.Close();
  out.Close();
  ReplaceEchoBlock(tag, files.block);
  dos::EraseFile(files.work);
  files.work.clear();
  dos::EraseFile(files.block);
  files.block.clear();
}

// ------------------------------------------------------------------ the branches

void DeleteEcho(std::uint8_t& key, int row) {
  const std::string dstDir = DstDir();
  const std::string tag = EchoNameOfItem(row);
  SaveScreen(kActionSlot);
  RestoreScreen(kBareSlot);

  // A name that cannot be a file's touches no file: nothing is erased on
  // its account.
  if (!IsValidTagName(tag)) {
    ShowWideMessageAndWait(NoFileNameMessage(tag));
    CancelAction(key);
    return;
  }
  if (FindEchoEntry(tag) == nullptr) {
    ShowMessageAndWait("You do not carry FA/" + tag + "!");
    CancelAction(key);
    return;
  }
  RefuseCaseTwinsOf(tag);
  if (!AskYes("Delete " + tag + ".DST? (y/n)")) {
    CancelAction(key);
    return;
  }
  OverwriteMessage("Erasing DST and MSG file");
  FlushScreen();  // shown while a slow drive erases
  EchoActionGenerations generations('D', tag, LayoutMode);
  // A file that is already gone does not stop the delete, nor does a message
  // file that stays. A DstFile that is there and cannot be erased (read-only,
  // access denied) would keep the echo carried, so the sysop is told and the
  // echo stays in the table.
  if (LayoutMode == Layout::kDstFiles) {
    const int err = dos::TryEraseFile(dstDir + EchoFileName(tag, kDstExt));
    if (err != dos::kNoError && err != dos::kFileNotFound && err != dos::kPathNotFound) {
      ShowMessageAndWait("Cannot erase " + EchoFileName(tag, kDstExt));
      CancelAction(key);
      return;
    }
    (void)dos::TryEraseFile(dstDir + EchoFileName(tag, kMsgExt));
  } else {
    RemoveEchoBlock(tag);
    (void)dos::TryEraseFile(SuiteFile(tag, kMsgExt));
  }
  generations.Finish();
  DropEchoEntry(tag);
  LeaveAction();  // the key stays D: the list finds no row whose letter is D
}

// D with rows tagged: every tagged carried echo goes, as one change of the
// generations; the rows that are not carried (or whose tag names no file)
// are left out and counted in the question. A DstFile that cannot be
// erased keeps its echo carried, and the sysop is told.
void DeleteTaggedEchoes(std::uint8_t& key, const std::vector<std::string>& tagged) {
  SaveScreen(kActionSlot);
  RestoreScreen(kBareSlot);

  std::vector<std::string> carried;
  std::size_t notCarried = 0;
  std::size_t noFileName = 0;
  for (const std::string& tag : tagged) {
    if (FindEchoEntry(tag) == nullptr)
      ++notCarried;
    else if (!IsValidTagName(tag))
      ++noFileName;
    else
      carried.push_back(tag);
  }
  if (carried.empty()) {
    ShowWideMessageAndWait("None of the " + std::to_string(tagged.size()) + " tagged rows is a carried echo");
    CancelAction(key);
    return;
  }
  for (const std::string& tag : carried) RefuseCaseTwinsOf(tag);

  std::vector<std::string> notes;
  if (notCarried > 0)
    notes.push_back(std::to_string(notCarried) + (notCarried == 1 ? " tagged row is" : " tagged rows are") +
                    " not carried and left out");
  if (noFileName > 0)
    notes.push_back(std::to_string(noFileName) + " tagged " + (noFileName == 1 ? "tag names" : "tags name") +
                    " no DOS file and " + (noFileName == 1 ? "is" : "are") + " left out");
  const std::string count = std::to_string(carried.size());
  if (!AskYesWide("Delete " + count + (carried.size() == 1 ? " carried echo? (y/n)" : " carried echoes? (y/n)"),
                  notes)) {
    CancelAction(key);
    return;
  }
  ShowMessage("Erasing DST and MSG files");
  FlushScreen();

  std::vector<std::string> gone;
  std::vector<std::string> refused;
  std::vector<std::pair<std::string, std::string>> taken;  // kept: other files took their names
  {
    GenerationChange change("KFASETUP D " + count + " ECHOES");
    // Many files go: each gets its generation name, the control file's new
    // content is ready, and the journal names them all before anything is
    // changed. Each file then goes by one move into BACKUP, by name in its
    // directory, held open through the loop.
    std::vector<BulkJournalEntry> entries;
    dos::Directory dir;
    // Names the file `name` of `dir` for the journal; false when there is
    // none (nothing to erase).
    auto erase = [&](const std::string& name, bool withPrevious = false) {
      if (dir.NameOnDisk(name).empty()) return false;
      entries.push_back(ErasedEntry(change, dir, name, withPrevious));
      return true;
    };
    if (LayoutMode == Layout::kDstFiles) {
      dir.Open(DstDir());
      change.Watch(ControlFilePath());  // the old layout holds only while there is no control file
      for (const std::string& tag : carried) {
        // A message file that stays does not stop the delete; it stays
        // too when its DstFile does.
        const bool dst = erase(EchoFileName(tag, kDstExt));
        (void)erase(EchoFileName(tag, kMsgExt), dst);
        gone.push_back(tag);
      }
      // A DstFile DOS does not erase (read-only) stays, with its message
      // file, and keeps its echo carried; the change in BACKUP.LST does not
      // count them as erased.
      for (const std::string& path : MakeJournalledChange(change, entries, [] {})) {
        const std::string name = path.substr(dir.path().size());
        if (!UpperText(name).ends_with(kDstExt)) continue;
        const std::string tag = name.substr(0, name.size() - kDstExt.size());
        std::erase_if(gone, [&](const std::string& t) { return UpperText(t) == UpperText(tag); });
        refused.push_back(name);
      }
    } else {
      // The control file is in the suite directory too: its scratch file
      // is looked at and renamed by name there.
      const std::string control = ControlFilePath();
      entries.push_back({control, change.KeepBeforeReplace(control), std::string(kStagedControlName), &dir});
      dir.Open(SuiteDir());
      for (const std::string& tag : carried) (void)erase(EchoFileName(tag, kMsgExt));
      MakeJournalledChange(change, entries, [&] { StageEchoBlocks(carried, {}, kStagedControlName); });
      gone = carried;
    }
    taken = change.KeptUnderTakenNames();
  }
  // A DstFile moved into BACKUP whose name another file took before it
  // could be moved back: that file carries the echo now.
  std::vector<std::string> stay;
  if (LayoutMode == Layout::kDstFiles)
    for (const auto& [path, generation] : taken) {
      const std::string name = path.substr(DirOf(path).size());
      if (!UpperText(name).ends_with(kDstExt)) continue;
      stay.push_back(name.substr(0, name.size() - kDstExt.size()));
      std::erase_if(gone, [&](const std::string& t) { return UpperText(t) == UpperText(stay.back()); });
    }
  for (const std::string& tag : gone) DropEchoEntry(tag);
  for (const std::string& tag : stay) ReloadEchoEntry(tag);
  if (!refused.empty()) {
    std::string text = "Cannot erase " + refused.front();
    if (refused.size() > 1) text += " and " + std::to_string(refused.size() - 1) + " more DST files";
    ShowWideMessageAndWait(text);
  }
  if (!taken.empty()) ShowWideMessageAndWait(KeptUnderTakenNamesMessage(taken));
  LeaveAction();
  UntagAll();  // the tags were used up
  key = ' ';
}

// The settings of the echoes in `tags` (carried, valid names) as they are
// stored now, in the order given: the setting lines of their blocks (every
// block of a tag, as an edit copies them out), or the lines of their
// DstFiles, with blanks removed at both ends.
std::vector<BulkEcho> StoredSettings(const std::vector<std::string>& tags) {
  std::vector<BulkEcho> echoes;
  echoes.reserve(tags.size());
  if (LayoutMode == Layout::kDstFiles) {
    const std::string dir = DstDir();
    std::string line;
    for (const std::string& tag : tags) {
      BulkEcho echo{tag, {}};
      dos::TextReader in;
      if (in.TryOpen(dir + EchoFileName(tag, kDstExt)) == dos::kNoError) {
        while (in.ReadLine(line)) echo.lines.emplace_back(dos::TrimBlanks(line));
        in.Close();
      }
      echoes.push_back(std::move(echo));
    }
    return echoes;
  }
  std::unordered_map<std::string, std::size_t> at;  // upper-cased tag -> index
  for (const std::string& tag : tags) {
    at.emplace(UpperText(tag), echoes.size());
    echoes.push_back({tag, {}});
  }
  dos::TextReader in;
  in.Open(ControlFilePath());
  std::string line;
  BulkEcho* into = nullptr;  // the block being read, when it is one of ours
  bool inside = false;
  while (in.ReadLine(line)) {
    if (!inside) {
      if (line.empty() || line[0] == ' ') continue;
      inside = true;
      const auto found = at.find(UpperText(line));
      into = found == at.end() ? nullptr : &echoes[found->second];
      continue;
    }
    if (IsEndLine(line)) {
      inside = false;
      into = nullptr;
    } else if (into != nullptr && (line.empty() || line[0] == ' ')) {
      into->lines.emplace_back(dos::TrimBlanks(line));
    }
  }
  in.Close();
  return echoes;
}

// Writes the text as the work file's whole content (the work file is ours,
// in TEMP; a scratch file beside it and a rename).
void RewriteWorkFile(const std::string& work, std::string_view text) {
  dos::ReplaceFile fresh(work, "~KFABULK.TMP");
  fresh.out().Write(text);
  fresh.Commit();
}

// Stores the changed echoes in the layout in force, as one change of the
// generations: one replace of the control file, or one replace of each
// changed DstFile, through the journal.
void StoreChangedEchoes(const std::vector<BulkEcho>& changed) {
  GenerationChange change("KFASETUP E " + std::to_string(changed.size()) +
                          (changed.size() == 1 ? " ECHO" : " ECHOES"));
  // Each file is kept and its new content made ready, and the journal names
  // them all before any is renamed (the set of DstFiles is then as atomic
  // as the one control file).
  std::vector<BulkJournalEntry> entries;
  if (LayoutMode == Layout::kDstFiles) {
    const std::string dir = DstDir();
    change.Watch(ControlFilePath());
    for (const BulkEcho& echo : changed) {
      const std::string dst = dir + EchoFileName(echo.tag, kDstExt);
      entries.push_back({dst, change.KeepBeforeReplace(dst), StagedDstName(entries.size()), nullptr});
    }
    MakeJournalledChange(change, entries, [&] {
      for (std::size_t i = 0; i < changed.size(); ++i) {
        dos::ReplaceFile fresh(entries[i].path, entries[i].scratch);
        for (const std::string& line : changed[i].lines) fresh.out().WriteLine(line);
        fresh.Stage();
      }
    });
  } else {
    const std::string control = ControlFilePath();
    entries.push_back({control, change.KeepBeforeReplace(control), std::string(kStagedControlName), nullptr});
    std::vector<std::string> tags;
    std::string blocks;
    for (const BulkEcho& echo : changed) {
      tags.push_back(echo.tag);
      blocks += BulkEchoBlock(echo);
    }
    MakeJournalledChange(change, entries, [&] { StageEchoBlocks(tags, blocks, kStagedControlName); });
  }
}

// E with rows tagged: one work file holds the tagged carried echoes as
// blocks; after the editor it is checked, and while it has faults it goes
// back to the editor with each fault marked above its line. Once it is
// clean, the echoes whose settings changed are stored as one change; the
// others are not touched. A file left as it was gives up.
void EditTaggedEchoes(std::uint8_t& key, const std::vector<std::string>& tagged) {
  SaveScreen(kActionSlot);
  RestoreScreen(kBareSlot);
  key = ' ';

  std::vector<std::string> carried;
  std::size_t leftOut = 0;
  for (const std::string& tag : tagged) {
    if (FindEchoEntry(tag) != nullptr && IsValidTagName(tag))
      carried.push_back(tag);
    else
      ++leftOut;
  }
  if (carried.empty()) {
    ShowWideMessageAndWait("None of the " + std::to_string(tagged.size()) + " tagged rows is a carried echo");
    LeaveAction();
    return;
  }
  for (const std::string& tag : carried) RefuseCaseTwinsOf(tag);
  // Before the editor: the edits are stored as a change only after it.
  RefuseNoPlainBackupDir("KFASETUP E " + std::to_string(carried.size()) + (carried.size() == 1 ? " ECHO" : " ECHOES"));
  ShowMessage(kPreparing);

  const std::vector<BulkEcho> stored = StoredSettings(carried);
  WorkFiles files;
  {
    dos::TextWriter out;
    files.work = CreateWorkFile(out);
    out.Write(BulkEditText(stored, leftOut));
    out.Close();
  }

  SetSwapMessages(false);
  std::string shown;  // the work file as the editor got it
  if (int err = dos::TryReadAll(files.work, shown)) dos::RunError(err, "read", files.work);
  bool marked = false;  // the file holds fault marks of ours
  std::string outcome;
  for (;;) {
    const EditorFiles edited({files.work});
    files.editorRan = true;
    if (RunEditorOn(files.work) != 0) {
      outcome = "Nothing stored: the editor did not run";
      break;
    }
    edited.MendLineEnds();
    std::string text;
    if (int err = dos::TryReadAll(files.work, text)) dos::RunError(err, "read", files.work);
    if (marked && text == shown) {
      outcome = "Nothing stored: the faults were left as they were";
      break;
    }
    const BulkEditRead read = ReadBulkEdit(text, carried);
    if (!read.faults.empty()) {
      shown = WithErrorLines(text, read.faults);
      RewriteWorkFile(files.work, shown);
      marked = true;
      continue;
    }
    // Clean: the blocks whose lines differ from what is stored now.
    std::unordered_map<std::string, const BulkEcho*> before;
    for (const BulkEcho& echo : stored) before.emplace(UpperText(echo.tag), &echo);
    std::vector<BulkEcho> changed;
    for (const BulkEcho& echo : read.echoes) {
      const BulkEcho* old = before.at(UpperText(echo.tag));
      if (echo.lines != old->lines) changed.push_back({old->tag, echo.lines});
    }
    if (!changed.empty()) StoreChangedEchoes(changed);
    for (const BulkEcho& echo : changed) ReloadEchoEntry(echo.tag);
    outcome = changed.empty() ? std::string("No echo changed: nothing stored")
                              : std::to_string(changed.size()) + " of " + std::to_string(carried.size()) +
                                    (carried.size() == 1 ? " echo" : " echoes") + " changed and stored";
    break;
  }
  dos::EraseFile(files.work);
  files.work.clear();
  LeaveAction();
  ShowMenuMessage(outcome);
}

void EditEcho(std::uint8_t& key, int row) {
  const std::string dstDir = DstDir();
  std::string tag = EchoNameOfItem(row);
  SaveScreen(kActionSlot);
  RestoreScreen(kBareSlot);

  if (row == static_cast<int>(EchoCatalogue.size())) {
    InputFieldSettings.PromptFg = kYellow;
    InputFieldSettings.PromptBg = kBlack;
    InputFieldSettings.FieldFg = kWhite;
    InputFieldSettings.FieldBg = kBlack;
    std::string typed;
    ReadInputField(15, 10, 8, kAddPrompt, kSingle, typed);
    tag = typed;
    if (tag.empty() || tag.find(' ') != std::string::npos) {
      CancelAction(key);
      return;
    }
    RestoreScreen(kBareSlot);
    if (const std::string why = RefusalOfNewName(tag); !why.empty()) {
      ShowWideMessageAndWait(why);
      CancelAction(key);
      return;
    }
    FocusEchoAfterChange(tag);
  }
  // Neither a typed name nor a row may name a file outside the echo's
  // directories.
  if (!IsValidTagName(tag)) {
    ShowWideMessageAndWait(NoFileNameMessage(tag));
    CancelAction(key);
    return;
  }
  RefuseCaseTwinsOf(tag);

  ShowMessage(kPreparing);
  EchoActionGenerations generations('E', tag, LayoutMode);
  WorkFiles files;  // new layout
  if (LayoutMode == Layout::kDstFiles) {
    const std::string dst = dstDir + EchoFileName(tag, kDstExt);
    if (!PathExists(dst)) {
      if (!AgreeToCreate(tag, key)) return;
      // The new DstFile appears whole or not at all: it is written under a
      // scratch name beside it (one that no search for *.DST finds) and
      // renamed into place, so a failed write never leaves a cut-off
      // settings file that would count as a carried echo.
      dos::ReplaceFile fresh(dst, kNewDstScratchName);
      WriteNewSettings(fresh.out(), tag);
      fresh.Commit();
    }
  } else if (ControlFileHasEcho(tag)) {
    CopyBlockToWorkFile(tag, files);
  } else {
    if (!AgreeToCreate(tag, key)) return;
    dos::TextWriter settings;  // goes before `files`, which may erase W on a stop
    files.work = CreateWorkFile(settings);
    WriteNewSettings(settings, tag);
    settings.Close();
  }

  SetSwapMessages(false);
  std::vector<std::string> handed;
  if (LayoutMode == Layout::kDstFiles)
    handed = {dstDir + EchoFileName(tag, kDstExt), dstDir + EchoFileName(tag, kMsgExt), dstDir + EchoFileName(tag, kBatExt)};
  else
    handed = {files.work, SuiteFile(tag, kMsgExt), SuiteFile(tag, kBatExt)};
  const EditorFiles edited(handed);
  files.editorRan = true;
  RunEditorOn(handed[0] + " " + handed[1] + " " + handed[2]);
  edited.MendLineEnds();

  if (LayoutMode != Layout::kDstFiles) WriteBackWorkFile(tag, files);
  generations.Finish();
  LeaveAction();
  ReloadEchoEntry(tag);
  key = ' ';  // Enter would end the list
}

}  // namespace

void InitEchoActions() {
  InitChildRunner();
  // Shown on the first screen, until the first key.
  if (const std::string message = SettleBulkJournal(); !message.empty()) ShowMenuMessage(message);
}

void EchoKeyHandler(std::uint8_t& key, int row) {
  if (key == 'd' || key == 'D') {
    if (const std::vector<std::string> tagged = TaggedEchoes(); !tagged.empty())
      DeleteTaggedEchoes(key, tagged);
    else
      DeleteEcho(key, row);
  }
  else if (key == kKeyEnter || key == 'e' || key == 'E') {
    const std::vector<std::string> tagged = TaggedEchoes();
    if (!tagged.empty() && row != static_cast<int>(EchoCatalogue.size()))
      EditTaggedEchoes(key, tagged);
    else
      EditEcho(key, row);
  }
}
