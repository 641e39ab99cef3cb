// The two conversions and MoveTextFile: see convert.h.
//
// Durability is batched: instead of syncing every file, a batch of written
// files is made durable at once (one fsync of the control file, or one
// syncfs of the target's file system), and only then are the batch's
// sources erased. A failure while reading a source settles the batch done so
// far before the run ends, so that what is complete counts as done.
// /TO_NEW describes each batch in the journal first (journal.h).
#include "converter/convert.h"

#include "converter/conversion_io.h"
#include "converter/journal.h"

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <exception>
#include <span>
#include <unordered_map>
#include <string>
#include <vector>

#include "echodata/formats.h"
#include "echodata/generations.h"
#include "kolvaini/settings_file.h"
#include "kolvaini/site_config.h"
#include "kolvaini/strings.h"
#include "platform/dos/directory.h"
#include "platform/dos/errors.h"
#include "platform/dos/files.h"
#include "platform/dos/search.h"
#include "platform/dos/text_files.h"

namespace {

using namespace conversion;

// How many written files make one batch before they are synced and their
// sources erased.
constexpr std::size_t kBatchFiles = 16384;
// /TO_NEW holds a batch's blocks in memory between reading and writing
// them: a batch also ends once its blocks reach this size.
constexpr std::size_t kBatchBytes = std::size_t(32) << 20;

// The files another program changed while the run worked on them: each is
// left where it is, and the run ends with them named.
struct ChangedFiles {
  std::vector<std::string> paths;
  // Stops the run when there is any (run-time error 32: in use).
  void StopIfAny() const {
    if (paths.empty()) return;
    std::string hint = "Another program changed ";
    for (std::size_t i = 0; i < paths.size() && i < 5; ++i) hint += (i ? ", " : "") + paths[i];
    if (paths.size() > 5) hint += " and " + std::to_string(paths.size() - 5) + " more";
    hint += " while the conversion worked on " + std::string(paths.size() == 1 ? "it" : "them") +
            ", so nothing of " + (paths.size() == 1 ? "it" : "them") +
            " was converted and what was changed is kept: run the conversion again.";
    throw dos::RuntimeError(dos::kSharingViolation, "erase " + paths.front(), hint);
  }
};

// Copies the lines of `in` into `to` as `toName`, which appears only once
// the copy is complete. With `sync`, the copy is synced before it gets its
// name.
void CopyLines(dos::LineSource& in, dos::Directory& to, const std::string& toName, bool sync) {
  dos::WholeFile copy(to, kScratchName);
  BeginWhole(copy, to, toName);
  std::string line;
  while (in.ReadLine(line)) copy.out().WriteLine(line);
  if (sync) copy.out().Sync();
  PlaceWhole(copy, to, toName);
}

// Copies the file `name` of `from` line by line into `to` as `toName`
// (CopyLines). The source stays.
// `read`: the source as read.
void CopyTextFile(dos::Directory& from, const std::string& name, dos::Directory& to, const std::string& toName,
                  bool sync, dos::FileIdentity& read) {
  dos::TextReader in;
  if (int err = from.TryOpenText(name, in)) dos::RunError(err, "open", from.path() + name);
  read = in.opened();
  CopyLines(in, to, toName, sync);
}

// True when copying the text line by line would give the same bytes: every
// line ends in CR LF (a lone CR inside a line is kept by the copy as well)
// and no Ctrl-Z cuts the text short. Reads `in` a block at a time, as far
// as it takes to decide, so that a large file is never held whole.
bool IsDosText(dos::TextReader& in) {
  bool any = false;  // a byte was read
  char last = 0;     // the byte before the block
  std::string_view block;
  while (in.ReadBlock(block)) {
    if (in.BlockHoldsCtrlZ()) return false;
    for (std::size_t nl = block.find('\n'); nl != std::string_view::npos; nl = block.find('\n', nl + 1))
      if (nl == 0 ? !any || last != '\r' : block[nl - 1] != '\r') return false;
    any = true;
    last = block.back();
  }
  return !any || last == '\n';
}

// MoveTextFile within open directories, for a source that exists and that
// `attrMask` admits (one it does not admit stays where it is). A source that
// is DOS text already is renamed into place, which gives exactly the bytes
// a line-by-line copy would, at once and whole (a rename never leaves the
// file half in either place); the copy is made when the text needs its line
// ends mended or cut at a Ctrl-Z, when the source is read-only (it could not
// be erased, so the copy ends with the erase's failure, as it always has),
// or when the two drives are different file systems. `in`: a reader to use,
// whose buffer serves one file after another. True when a copy was written
// and the source is still to be erased, once the copy is durable; false
// when nothing is left to do (renamed, or not admitted). `read`: the
// source as it was read for the copy, which it must still be when it is
// erased.
bool MoveOne(dos::Directory& from, const std::string& name, dos::Directory& to, const std::string& toName,
             std::uint8_t attrMask, bool sync, dos::TextReader& in, dos::FileIdentity& read) {
  std::uint8_t attr = 0;
  if (from.TryOpenText(name, in, &attr) != 0) {
    // The copy opens it again, and reports why it cannot.
    CopyTextFile(from, name, to, toName, sync, read);
    return true;
  }
  read = in.opened();
  if (!dos::IsAdmitted(attr, attrMask)) {
    in.Close();
    return false;
  }
  if (!(attr & dos::kAttrReadOnly) && IsDosText(in) && to.TryMoveIn(from, name, toName) == 0) {
    in.Close();
    return false;
  }
  in.Rewind();
  CopyLines(in, to, toName, sync);
  in.Close();
  return true;
}

// Sources whose copies are written but not yet known to be on disk.
struct MoveBatch {
  dos::Directory& from;
  // Names in `from`, to erase once the copies are durable, with each as read.
  std::vector<std::pair<std::string, dos::FileIdentity>> sources;
  ChangedFiles& changed;
};

// Erases the source `name` of `from` while it is still the file copied;
// one that another program changed since is left, and noted.
void EraseSource(dos::Directory& from, const std::string& name, const dos::FileIdentity& read,
                 ChangedFiles& changed) {
  bool now = false;
  if (int err = from.TryEraseUnchanged(name, read, now)) dos::RunError(err, "erase", from.path() + name);
  if (now) changed.paths.push_back(from.path() + name);
}

void SettleMoves(MoveBatch& batch, dos::Directory& to) {
  if (batch.sources.empty()) return;
  dos::SyncFileSystemOf(to.path());
  for (const auto& [name, read] : batch.sources) EraseSource(batch.from, name, read, batch.changed);
  batch.sources.clear();
}

// MoveTextFile within open directories, for a file found to exist: the
// copy is synced, the directory entry too, and only then is the source
// erased.
void MoveFound(dos::Directory& from, const std::string& name, dos::Directory& to, const std::string& toName,
               ChangedFiles& changed) {
  dos::TextReader in;
  dos::FileIdentity read;
  const bool settle = MoveOne(from, name, to, toName, dos::kAttrAny, true, in, read);
  if (int err = to.TrySync()) dos::RunError(err, "sync", to.path() + toName);
  if (!settle) return;
  EraseSource(from, name, read, changed);
}

// The files of `dir` matching `pattern` that MoveTextFiles moves. Each is
// read before it moves, so the search leaves the look at its attributes to
// that read.
std::vector<dos::DirEntry> FilesToMove(const std::string& dir, std::string_view pattern) {
  std::vector<dos::DirEntry> found;
  const std::string search = dir + std::string(pattern);
  if (int err = dos::TryFindFilesToRead(search, kPlainFiles, found); err == dos::kFileExists)
    dos::RunError(err, "search", search);
  return found;
}

// Moves the message files and the log of one directory into another, as
// MoveTextFile moves each: the plain files among `found` (FilesToMove of
// `fromDir`), under the name found on disk, and the log `logName` when it
// exists, before the message files when `logFirst`, else after them. The
// log is looked for before anything moves. `to` and `from`: the target and
// the source directory when the caller holds them open already, else null.
// `changed`: gets the sources another program changed while they were
// copied, which are left.
void MoveTextFiles(const std::string& fromDir, const std::vector<dos::DirEntry>& found, std::string_view logName,
                   bool logFirst, const std::string& toDir, ChangedFiles& changed, dos::Directory* to = nullptr,
                   dos::Directory* from = nullptr) {
  const std::string log(logName);
  const bool hasLog = from ? !from->NameOnDisk(log).empty() : PathExists(fromDir + log);
  if (found.empty() && !hasLog) return;
  dos::Directory ownFrom, ownTo;
  if (!from) {
    OpenDir(ownFrom, fromDir);
    from = &ownFrom;
  }
  if (!to) {
    OpenDir(ownTo, toDir);
    to = &ownTo;
  }
  if (hasLog && logFirst) MoveFound(*from, log, *to, log, changed);
  MoveBatch batch{*from, {}, changed};
  dos::TextReader in;  // one read buffer for every file
  dos::FileIdentity read;
  for (std::size_t k = 0; k < found.size(); ++k) {
    const dos::DirEntry& e = found[k];
    try {
      if (!MoveOne(*from, e.name, *to, e.name, kPlainFiles, false, in, read)) continue;
    } catch (const dos::RuntimeError&) {
      // The earlier moves are complete: finish them before the run ends.
      SettleMoves(batch, *to);
      throw;
    }
    batch.sources.emplace_back(e.name, read);
    if (batch.sources.size() >= kBatchFiles) SettleMoves(batch, *to);
  }
  SettleMoves(batch, *to);
  if (hasLog && !logFirst) MoveFound(*from, log, *to, log, changed);
}

// ---------------------------------------------------------------- /TO_NEW

// Lines with their numbers, for a report that names a line.
class NumberedLines : public dos::LineSource {
 public:
  explicit NumberedLines(dos::LineSource& in) : in_(in) {}
  bool ReadLine(std::string& line) override {
    if (!in_.ReadLine(line)) return false;
    ++number_;
    return true;
  }
  // The number of the line read last (1 for the first).
  std::size_t number() const { return number_; }

 private:
  dos::LineSource& in_;
  std::size_t number_ = 0;
};

// The control file opened for adding blocks at its end.
//
// Normally it is appended to. When its readers would not see the new
// blocks - a Ctrl-Z end mark further than the last 128 bytes from the end,
// which appending does not remove - the whole file is rewritten instead
// through TEMP.CTL: the text its readers see, the new blocks, then the
// Ctrl-Z and whatever stood behind it, so that no byte of the old file is
// lost and the new blocks are read. The same is done when its name is a
// symbolic link or a file with a second hard link: the replace makes it a
// file of its own, and nothing outside the board changes through it. In
// that mode nothing is durable before the final replace, so no source may
// be erased before Finish.
class ControlSink {
 public:
  // Stops with "Sorry! I cannot open VUDEDOR.CTL" when the file can be
  // neither read and appended to, nor created. Before anything changes,
  // refuses a DstFile of `dstFiles` whose tag has a block already
  // (run-time error 80, naming both).
  void Open(const std::string& dstDir, const std::vector<dos::DirEntry>& dstFiles) {
    const std::string path = ControlFilePath();
    std::string bytes;
    const int readErr = dos::TryReadAll(path, bytes);
    if (readErr == dos::kFileNotFound) {
      // Only a file that does not exist is created: an existing one that
      // cannot be opened must not be emptied.
      if (int err = append_.TryCreateNew(path)) CannotOpen(err, path);
      created_ = true;
      return;
    }
    if (readErr != 0) CannotOpen(readErr, path);

    oldSize_ = static_cast<long long>(bytes.size());
    const std::size_t z = bytes.find(kCtrlZ);
    const std::size_t appendCut = bytes.size() > 128 ? bytes.size() - 128 : 0;
    std::string visible = bytes.substr(0, z);
    const bool openBlock = ReadTags(visible, dstDir, dstFiles);
    const bool linked = dos::IsLinkedFile(path);
    if ((z != std::string::npos && z < appendCut) || linked) {
      if (z != std::string::npos) hiddenTail_ = bytes.substr(z);
      replace_ = std::make_unique<dos::ReplaceFile>(path, kControlScratchName);
      if (!visible.empty() && visible.back() != '\n') visible += "\r\n";
      replace_->out().Write(visible);
    } else if (int err = append_.TryAppend(path)) {
      CannotOpen(err, path);
    }
    // A last block without its end line would swallow the new blocks (a
    // second tag line inside a block is ignored by every reader): close it.
    if (openBlock) out().WriteLine(kEndLine);
  }

  // With nothing to add: makes sure the control file exists (created
  // empty when it does not) and can be appended to, reading and changing
  // none of it; stops as Open does.
  static void OpenUnchanged() {
    const std::string path = ControlFilePath();
    dos::TextWriter ctl;
    const int err = ctl.TryOpenExisting(path);
    if (err == dos::kFileNotFound) {
      if (int e = ctl.TryCreateNew(path)) CannotOpen(e, path);
      ctl.Sync();
      dos::SyncDirectoryOf(path);
    } else if (err != 0) {
      CannotOpen(err, path);
    }
    ctl.Close();
  }

  void Write(std::string_view text) { out().Write(text); }
  // True when what was written so far can be made durable now (append
  // mode); false while everything waits for the replace of Finish.
  bool CanSettle() const { return !replace_; }
  // The length of the file being written (the new one in replace mode).
  long long Length() const { return replace_ ? replace_->out().Length() : append_.Length(); }
  // The old file's length on disk in replace mode.
  long long OldSize() const { return oldSize_; }
  // The old text from its Ctrl-Z on, kept behind the blocks in replace mode.
  const std::string& HiddenTail() const { return hiddenTail_; }
  void Sync() {
    if (replace_) return;
    append_.Sync();
    if (created_) {
      // A new file's directory entry must be on disk as well as its data.
      dos::SyncDirectoryOf(append_.path());
      created_ = false;
    }
  }
  // Append mode: cuts the file back to `length`, synced. Replace mode,
  // after Finish: takes the bytes from `length` up to the old hidden tail
  // out of the new file. Error code.
  int TryCutBack(long long length) {
    if (!replaced_) return append_.TryRewriteFrom(length, "");
    dos::TextWriter ctl;
    if (int err = ctl.TryOpenExisting(ControlFilePath())) return err;
    return ctl.TryRewriteFrom(length, hiddenTail_);  // synced; the close cannot lose it
  }
  // Replace mode: writes the old hidden tail and replaces the control file.
  void Finish() {
    if (!replace_) return;
    replace_->out().Write(hiddenTail_);
    replace_->Commit();
    replace_.reset();
    replaced_ = true;
  }
  void Close() {
    if (append_.IsOpen()) append_.Close();
  }

 private:
  // A full disk (or no inode left) is said as such; any other failure as
  // the program always said it.
  [[noreturn]] static void CannotOpen(int err, const std::string& path) {
    if (err == dos::kDiskWriteError) dos::RunError(err, "create", path);
    dos::Stop(255, {"Sorry! I cannot open VUDEDOR.CTL"});
  }

  // Walks the blocks of the text its readers see: refuses a DstFile whose
  // tag (as a DstFile of the block would be named) has a block already,
  // and tells whether the text ends inside a block.
  static bool ReadTags(const std::string& text, const std::string& dstDir, const std::vector<dos::DirEntry>& dstFiles) {
    std::unordered_map<std::string, std::size_t> dstTags;  // upper-cased tag -> index in dstFiles
    dstTags.reserve(dstFiles.size());
    for (std::size_t i = 0; i < dstFiles.size(); ++i) dstTags.emplace(DstFileTag(dstFiles[i].name), i);
    dos::StringLineSource source(text);
    NumberedLines lines(source);
    BlockReader reader(lines);
    BlockEvent ev;
    bool open = false;
    while (reader.Next(ev)) {
      if (ev.kind == BlockEvent::kTag && !dstTags.empty()) {
        const auto hit = dstTags.find(UpperText(ev.text.substr(0, kTagChars)));
        if (hit != dstTags.end()) {
          const std::string dst = dstDir + dstFiles[hit->second].name;
          throw dos::RuntimeError(dos::kFileExists, "create " + ControlFilePath(),
                                  dst + " and " + ControlFilePath() + "(" + std::to_string(lines.number()) +
                                      ") are both the settings of " + Shown(UpperText(ev.text.substr(0, kTagChars))) +
                                      ", so nothing was changed: keep one of the two, then run again.");
        }
      }
      // Only the closing event at the end of the input has an empty text.
      open = ev.kind == BlockEvent::kEnd && ev.text.empty();
    }
    return open;
  }

  dos::TextWriter& out() { return replace_ ? replace_->out() : append_; }

  dos::TextWriter append_;
  bool created_ = false;   // append_ was created by this run (its entry not yet synced)
  bool replaced_ = false;  // replace mode, and the replace is done
  long long oldSize_ = 0;  // the old file's length
  std::unique_ptr<dos::ReplaceFile> replace_;
  std::string hiddenTail_;
};

// A DstFile read for the batch: its block's place in the batch's text and
// the file as read.
struct ReadDst {
  std::size_t file;          // index into the batch's DstFiles
  std::size_t begin, end;    // its block in the batch's text
  dos::FileIdentity read;
};

// Appends one batch of DstFiles (a part of the search result for every
// DstFile of DstDir: hidden and system ones are known only once read, and
// stay): each is read into its block, the batch is described in the
// journal, written, made durable, and then each DstFile still as read is
// erased. `first`: the first file's block when it was read already, and
// known to be converted, with the file as read. Returns how many of
// `dstFiles` the batch took (it ends early at kBatchBytes). A DstFile that
// another program changed meanwhile is not erased, its block is taken out
// again, and it is added to `changed`.
std::size_t AppendDstBatch(ControlSink& ctl, dos::Directory& dir, std::span<const dos::DirEntry> dstFiles,
                           std::string* firstBlock, const dos::FileIdentity* firstRead, ChangedFiles& changed) {
  Journal j;
  j.control = ControlFilePath();
  j.from = dir.path();
  j.append = ctl.CanSettle();
  std::string text;            // the batch's blocks
  std::vector<ReadDst> reads;  // the DstFiles whose blocks are in `text`, in order
  reads.reserve(dstFiles.size());
  std::exception_ptr failure;  // a read that failed: the batch ends before it
  std::size_t taken = 0;
  DstReading reading;
  for (; taken < dstFiles.size() && (text.size() < kBatchBytes || !j.append); ++taken) {
    const std::string& name = dstFiles[taken].name;
    dos::FileIdentity read;
    if (taken == 0 && firstBlock) {
      text += *firstBlock;
      read = *firstRead;
    } else {
      std::uint8_t attr = 0;
      const std::string* block = nullptr;
      try {
        block = &DstBlock(dir, name, DstFileTag(name), reading, &attr);
      } catch (const dos::RuntimeError&) {
        // This DstFile and the later ones stay; the earlier ones are done
        // (in replace mode nothing is: the replace does not happen).
        failure = std::current_exception();
        if (!j.append) std::rethrow_exception(failure);
        break;
      }
      if (!dos::IsAdmitted(attr, kPlainFiles)) continue;
      read = reading.in.opened();
      text += *block;
    }
    const std::size_t begin = reads.empty() ? 0 : reads.back().end;
    reads.push_back({taken, begin, text.size(), read});
    j.blocks.push_back({text.size() - begin, Crc32(std::string_view(text).substr(begin)), name});
  }
  if (reads.empty()) {
    if (failure) std::rethrow_exception(failure);
    return taken;
  }

  std::size_t erased = 0;  // DstFiles erased, in order
  bool grown = false;      // the control file may hold blocks of the batch
  bool skipped = false;    // a DstFile changed meanwhile is left
  try {
    j.start = ctl.Length();
    if (j.append) {
      // Output still buffered (a line end or END closing the old text) is
      // written before any block, so a stop that loses it has written no
      // block either.
      j.before = j.start;
      WriteJournal(j);
      grown = true;
      ctl.Write(text);
      ctl.Sync();
    } else {
      j.before = ctl.OldSize();
      j.tailLength = static_cast<long long>(ctl.HiddenTail().size());
      j.tailSum = Crc32(ctl.HiddenTail());
      ctl.Write(text);
      WriteJournal(j);
      ctl.Finish();
      grown = true;
    }
    for (std::size_t k = 0; k < reads.size(); ++k) {
      const std::string& name = dstFiles[reads[k].file].name;
      bool now = false;
      if (int err = dir.TryEraseUnchanged(name, reads[k].read, now)) dos::RunError(err, "erase", dir.path() + name);
      if (now) {
        changed.paths.push_back(dir.path() + name);
        skipped = true;
      } else if (!skipped) {
        erased = k + 1;
      }
    }
    if (int err = dir.TrySync()) dos::RunError(err, "sync", dir.path());
  } catch (const dos::RuntimeError&) {
    // Back to exactly the blocks of the DstFiles erased. When that cannot
    // be done either, or a DstFile was left among erased ones, the journal
    // stays for the next run to settle.
    if (grown && !skipped &&
        ctl.TryCutBack(j.start + static_cast<long long>(erased > 0 ? reads[erased - 1].end : 0)) == 0) {
      try {
        EraseJournal();
      } catch (const dos::RuntimeError&) {
      }
    }
    throw;
  }
  if (skipped) {
    // The journal describes the batch: settling it takes out the blocks of
    // the DstFiles left (they give other blocks now) and keeps the others.
    ctl.Close();
    SettleInterruptedBatch();
  } else {
    EraseJournal();
  }
  if (failure) std::rethrow_exception(failure);
  return taken;
}

// Converts the DstFiles found (TryFindFilesToRead) into blocks of the control
// file. The control file is opened only once one of them is known to be
// converted: hidden and system DstFiles stay, and when every file found is
// one, the control file is left as it is. Nothing changes before every
// DstFile's tag is known to be free in the control file.
void AppendDstBlocks(dos::Directory& dir, const std::string& dstDir, const std::vector<dos::DirEntry>& found) {
  std::string firstBlock;
  dos::FileIdentity firstRead;
  std::size_t first = 0;
  DstReading reading;
  for (; first < found.size(); ++first) {
    std::uint8_t attr = 0;
    firstBlock = DstBlock(dir, found[first].name, DstFileTag(found[first].name), reading, &attr);
    firstRead = reading.in.opened();
    if (dos::IsAdmitted(attr, kPlainFiles)) break;
  }
  if (first == found.size()) {
    ControlSink::OpenUnchanged();
    return;
  }
  const std::span<const dos::DirEntry> dstFiles = std::span(found).subspan(first);
  ControlSink ctl;
  ctl.Open(dstDir, found);
  ChangedFiles changed;
  for (std::size_t from = 0; from < dstFiles.size() && changed.paths.empty();) {
    // In replace mode nothing is durable before the replace: one batch.
    const std::size_t batch = ctl.CanSettle() ? kBatchFiles : dstFiles.size();
    from += AppendDstBatch(ctl, dir, dstFiles.subspan(from, std::min(batch, dstFiles.size() - from)),
                           from == 0 ? &firstBlock : nullptr, &firstRead, changed);
    if (!ctl.CanSettle()) break;
  }
  ctl.Close();
  changed.StopIfAny();
}

// Refuses, before anything changes, a DstFile that no control file can
// hold: one whose tag is the end line's word (in any letter case), which
// every reader takes for the end of a block.
void RefuseEndTags(const std::string& dstDir, const std::vector<dos::DirEntry>& found) {
  for (const dos::DirEntry& e : found)
    if (IsEndLine(DstFileTag(e.name)))
      throw dos::RuntimeError(dos::kPathNotFound, "read " + dstDir + e.name,
                              dstDir + e.name + ": \"" + DstFileTag(e.name) +
                                  "\" is not a file echo tag (the control file ends a block with it), so "
                                  "nothing was changed: rename the file, then run again.");
}

// ---------------------------------------------------------------- /TO_OLD

// Splits the control file into DstFiles by the block reading rules. Each
// DstFile gets its name only at its block's end, so a DstFile never exists
// half written.
void SplitBlocks(dos::LineSource& lines, dos::Directory& dir) {
  const std::string& dstDir = dir.path();
  dos::WholeFile dst(dir, kScratchName);
  std::string name;
  BlockReader reader(lines);
  BlockEvent ev;
  while (reader.Next(ev)) {
    switch (ev.kind) {
      case BlockEvent::kTag: {
        // A DOS file name keeps 8 characters of its base; anything that is
        // not a plain name inside DstDir (a path, a drive, a wildcard) would
        // write elsewhere, and ends the run before anything is erased.
        const std::string base = ev.text.substr(0, kTagChars);
        name = EchoFileName(base, kDstExt);
        if (!IsValidTagName(base)) dos::RunError(dos::kPathNotFound, "create", dstDir + name);
        BeginWhole(dst, dir, name);
        break;
      }
      case BlockEvent::kSetting:
        dst.out().WriteLine(ev.text);
        break;
      case BlockEvent::kEnd:
        PlaceWhole(dst, dir, name);
        break;
      case BlockEvent::kIgnored:
        break;
    }
  }
}

// Checks, before anything changes, what the split of the control file
// `text` would meet: text behind a Ctrl-Z (no reader sees it, and the
// erase of the control file would lose it), a tag that cannot name a
// DstFile (run-time error 3, as its create would give), two blocks that
// would make one DstFile (80). Each refusal names the control file's line.
void CheckSplit(const std::string& text, const std::string& dstDir) {
  const std::string control = ControlFilePath();
  const auto at = [&](std::size_t line) { return control + "(" + std::to_string(line) + ")"; };
  std::unordered_map<std::string, std::size_t> tags;  // DstFile name -> line of its block
  dos::StringLineSource source(text);
  NumberedLines lines(source);
  BlockReader reader(lines);
  BlockEvent ev;
  while (reader.Next(ev)) {
    if (ev.kind != BlockEvent::kTag) continue;
    // A DOS file name keeps 8 characters of its base; anything that is not
    // a plain name inside DstDir (a path, a drive, a wildcard) would write
    // elsewhere.
    const std::string base = ev.text.substr(0, kTagChars);
    const std::string name = EchoFileName(base, kDstExt);
    if (!IsValidTagName(base))
      throw dos::RuntimeError(dos::kPathNotFound, "create " + Shown(dstDir + name),
                              at(lines.number()) + ": \"" + Shown(ev.text) + "\" is not a file echo tag");
    const auto [it, added] = tags.emplace(UpperText(name), lines.number());
    if (!added)
      throw dos::RuntimeError(dos::kFileExists, "create " + dstDir + UpperText(name),
                              at(lines.number()) + ": \"" + Shown(ev.text) + "\" makes the same DST file as the block of " +
                                  at(it->second) + ", so nothing was changed: keep one of the two, then run again.");
  }
  if (const std::size_t z = text.find(kCtrlZ); z != std::string::npos) {
    const std::size_t more = text.find_first_not_of(std::string_view(" \t\r\n\x1A"), z);
    if (more != std::string::npos) {
      const std::size_t line = 1 + static_cast<std::size_t>(std::count(text.begin(), text.begin() + more, '\n'));
      throw dos::RuntimeError(dos::kAccessDenied, "erase " + control,
                              at(line) + ": text follows the Ctrl-Z that ends the file; no reader sees it, "
                                         "and nothing was changed: move it before the Ctrl-Z or take it out, "
                                         "then run again.");
    }
  }
}

// DOS cannot hold two names that differ only in letter case: where either
// conversion reads, moves or writes, such twins end it before it changes
// anything (a look-up half-way would end it with part of the work done).
// So does a FIFO or a device among the files it reads, which no read may
// wait for.
void RefuseCaseTwinsIn(std::initializer_list<std::string> patterns) {
  for (const std::string& pattern : patterns) {
    dos::RefuseCaseTwins(pattern);
    dos::RefuseWhatIsNoFile(pattern);
  }
}

// The control file and the DstDir's files.
void RefuseCaseTwinsInDstDir(const std::string& dstDir) {
  RefuseCaseTwinsIn({ControlFilePath(), dstDir + EveryFileOf(kDstExt), dstDir + EveryFileOf(kMsgExt),
                     dstDir + std::string(kLogFileName)});
}

// The suite directory's message files and log, which the message files and
// the log of the other directory would replace.
void RefuseCaseTwinsInSuite() {
  const std::string suite = SuiteDir() + "\\";
  RefuseCaseTwinsIn({suite + EveryFileOf(kMsgExt), suite + std::string(kLogFileName)});
}

void RefuseCaseTwins(const std::string& dstDir) {
  RefuseCaseTwinsInDstDir(dstDir);
  RefuseCaseTwinsInSuite();
}

}  // namespace

void MoveTextFile(std::string_view source, std::string_view target) {
  const std::string fromDir = DirOf(source);
  const std::string fromName(source.substr(fromDir.size()));
  const std::string toDir = DirOf(target);
  const std::string toName(target.substr(toDir.size()));
  dos::Directory from, to;
  if (int err = from.TryOpen(fromDir)) dos::RunError(err, "open", source);
  OpenDir(to, toDir);
  ChangedFiles changed;
  MoveFound(from, fromName, to, toName, changed);
  changed.StopIfAny();
}

void ConvertToNew() {
  const std::string suite = SuiteDir();
  if (!PathExists(suite) && dos::TryMakeDir(suite) != 0) {
    dos::Stop(255, {"Sorry! I cannot create the \"KOLVA\" directory"});
  }
  SettleInterruptedBatch();
  // A mail drive without a link, or a DstDir that cannot be read, is no
  // empty directory: say so before the control file is touched, instead of
  // reporting a conversion that moved nothing.
  const std::string dstDir = DstDir();
  RefuseCaseTwinsInDstDir(dstDir);
  std::vector<dos::DirEntry> found;
  const std::string dstFiles = dstDir + EveryFileOf(kDstExt);
  // Every DstFile found is read, so the search leaves the look at its
  // attributes to that read.
  if (int err = dos::TryFindFilesToRead(dstFiles, kPlainFiles, found)) dos::RunError(err, "search", dstFiles);
  // The message files that move, found from the same listing of the DstDir
  // (the conversion below changes only its DstFiles).
  const std::vector<dos::DirEntry> messages = FilesToMove(dstDir, EveryFileOf(kMsgExt));
  // The suite directory's names matter only when something is converted or
  // moves in: a run with nothing to do does not read a suite directory of
  // tens of thousands of message files.
  if (!found.empty() || !messages.empty() || PathExists(dstDir + std::string(kLogFileName))) RefuseCaseTwinsInSuite();
  // The DstDir held open from the conversion to the moves: its names stay
  // current through the erases made there.
  dos::Directory dst;
  if (found.empty()) {
    // Nothing to convert: the control file is neither read nor changed.
    ControlSink::OpenUnchanged();
  } else {
    RefuseEndTags(dstDir, found);
    OpenDir(dst, dstDir);
    AppendDstBlocks(dst, dstDir, found);
  }

  ChangedFiles changed;
  MoveTextFiles(dstDir, messages, kLogFileName, false, suite + "\\", changed, nullptr, dst.IsOpen() ? &dst : nullptr);
  changed.StopIfAny();
}

void ConvertToOld() {
  std::string dstDir = DstDir();
  RefuseCaseTwins(dstDir);
  // The control file is kept just before its erase, the last step: BACKUP
  // is checked before the first.
  RefuseNoPlainBackupDir(kToOldChange);
  const std::string dirName = dstDir.substr(0, dstDir.size() - 1);
  if (!PathExists(dirName) && dos::TryMakeDir(dirName) != 0) {
    dos::Stop(255, {"Sorry!, I cannot create " + dirName});
  }
  // A /TO_NEW batch that a stopped run left is settled first, so that the
  // control file split holds each of its blocks once.
  if (PathExists(SuiteDir())) SettleInterruptedBatch();
  const std::string control = ControlFilePath();
  // The control file is read whole, and checked, before anything changes;
  // it is erased only while it is still the file read.
  const dos::FileIdentity read = dos::FileIdentityOf(control);
  std::string text;
  if (!read.exists || read.directory || dos::TryReadAll(control, text) != 0)
    dos::Stop(255, {"You do not appear to have a copy of VUDEDOR.CTL"});
  CheckSplit(text, dstDir);
  // DstDir is held open from the split to the last move: its names stay
  // current through the changes made there.
  dos::Directory dst;
  OpenDir(dst, dstDir);
  {
    dos::StringLineSource ctl(std::move(text));
    SplitBlocks(ctl, dst);
  }
  // Every DstFile is on disk before anything else moves.
  dos::SyncFileSystemOf(dstDir);

  ChangedFiles changed;
  const std::string suite = SuiteDir() + "\\";
  MoveTextFiles(suite, FilesToMove(suite, EveryFileOf(kMsgExt)), kLogFileName, true, dstDir, changed, &dst);

  // The control file goes last: until it is erased, a rerun splits it again
  // (giving the same DstFiles) and moves what is still to move, so a stopped
  // run is finished by the next one. (The erase is not synced: should a
  // power loss bring the file back, a rerun finishes the same way.)
  if (!(dos::FileIdentityOf(control) == read)) changed.paths.push_back(control);
  changed.StopIfAny();
  KeepControlFileBeforeConversion();
  dos::EraseFile(control);
}
