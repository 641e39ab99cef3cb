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
#include <memory>
#include <span>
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
void CopyTextFile(dos::Directory& from, const std::string& name, dos::Directory& to, const std::string& toName,
                  bool sync) {
  dos::TextReader in;
  if (int err = from.TryOpenText(name, in)) dos::RunError(err, "open", from.path() + name);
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
// when nothing is left to do (renamed, or not admitted).
bool MoveOne(dos::Directory& from, const std::string& name, dos::Directory& to, const std::string& toName,
             std::uint8_t attrMask, bool sync, dos::TextReader& in) {
  std::uint8_t attr = 0;
  if (from.TryOpenText(name, in, &attr) != 0) {
    // The copy opens it again, and reports why it cannot.
    CopyTextFile(from, name, to, toName, sync);
    return true;
  }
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
  std::vector<std::string> sources;  // names in `from`, to erase once the copies are durable
};

void SettleMoves(MoveBatch& batch, dos::Directory& to) {
  if (batch.sources.empty()) return;
  dos::SyncFileSystemOf(to.path());
  for (const std::string& name : batch.sources)
    if (int err = batch.from.TryErase(name)) dos::RunError(err, "erase", batch.from.path() + name);
  batch.sources.clear();
}

// MoveTextFile within open directories, for a file found to exist: the
// copy is synced, the directory entry too, and only then is the source
// erased.
void MoveFound(dos::Directory& from, const std::string& name, dos::Directory& to, const std::string& toName) {
  dos::TextReader in;
  const bool settle = MoveOne(from, name, to, toName, dos::kAttrAny, true, in);
  if (int err = to.TrySync()) dos::RunError(err, "sync", to.path() + toName);
  if (!settle) return;
  if (int err = from.TryErase(name)) dos::RunError(err, "erase", from.path() + name);
}

// Moves the message files and the log of one directory into another, as
// MoveTextFile moves each: every plain file of `fromDir` matching `pattern`,
// under the name found on disk, and the log `logName` when it exists, before
// the message files when `logFirst`, else after them. Both are looked for
// before anything moves. `to`: the target directory when the caller holds
// it open already, else null.
void MoveTextFiles(const std::string& fromDir, std::string_view pattern, std::string_view logName, bool logFirst,
                   const std::string& toDir, dos::Directory* to = nullptr) {
  // Each source is read before it moves, so the search leaves the look at
  // its attributes to that read.
  std::vector<dos::DirEntry> found;
  const std::string search = fromDir + std::string(pattern);
  if (int err = dos::TryFindFilesToRead(search, kPlainFiles, found); err == dos::kFileExists)
    dos::RunError(err, "search", search);
  const std::string log(logName);
  const bool hasLog = PathExists(fromDir + log);
  if (found.empty() && !hasLog) return;
  dos::Directory from, ownTo;
  OpenDir(from, fromDir);
  if (!to) {
    OpenDir(ownTo, toDir);
    to = &ownTo;
  }
  if (hasLog && logFirst) MoveFound(from, log, *to, log);
  MoveBatch batch{from, {}};
  dos::TextReader in;  // one read buffer for every file
  for (std::size_t k = 0; k < found.size(); ++k) {
    const dos::DirEntry& e = found[k];
    if (k + 1 < found.size()) {
      from.Expect(found[k + 1].name);
      to->Expect(found[k + 1].name);
    }
    try {
      if (!MoveOne(from, e.name, *to, e.name, kPlainFiles, false, in)) continue;
    } catch (const dos::RuntimeError&) {
      // The earlier moves are complete: finish them before the run ends.
      SettleMoves(batch, *to);
      throw;
    }
    batch.sources.push_back(e.name);
    if (batch.sources.size() >= kBatchFiles) SettleMoves(batch, *to);
  }
  SettleMoves(batch, *to);
  if (hasLog && !logFirst) MoveFound(from, log, *to, log);
}

// ---------------------------------------------------------------- /TO_NEW

// The control file opened for adding blocks at its end.
//
// Normally it is appended to. When its readers would not see the new
// blocks - a Ctrl-Z end mark further than the last 128 bytes from the end,
// which appending does not remove - the whole file is rewritten instead
// through TEMP.CTL: the text its readers see, the new blocks, then the
// Ctrl-Z and whatever stood behind it, so that no byte of the old file is
// lost and the new blocks are read. In that mode nothing is durable before
// the final replace, so no source may be erased before Finish.
class ControlSink {
 public:
  // Stops with "Sorry! I cannot open VUDEDOR.CTL" when the file can be
  // neither read and appended to, nor created.
  void Open() {
    const std::string path = ControlFilePath();
    std::string bytes;
    const int readErr = dos::TryReadAll(path, bytes);
    if (readErr == dos::kFileNotFound) {
      // Only a file that does not exist is created: an existing one that
      // cannot be opened must not be emptied.
      if (append_.TryCreateNew(path) != 0) CannotOpen();
      created_ = true;
      return;
    }
    if (readErr != 0) CannotOpen();

    oldSize_ = static_cast<long long>(bytes.size());
    const std::size_t z = bytes.find(kCtrlZ);
    const std::size_t appendCut = bytes.size() > 128 ? bytes.size() - 128 : 0;
    std::string visible = bytes.substr(0, z);
    const bool openBlock = EndsInsideBlock(visible);
    if (z != std::string::npos && z < appendCut) {
      hiddenTail_ = bytes.substr(z);
      replace_ = std::make_unique<dos::ReplaceFile>(path, kControlScratchName);
      if (!visible.empty() && visible.back() != '\n') visible += "\r\n";
      replace_->out().Write(visible);
    } else if (append_.TryAppend(path) != 0) {
      CannotOpen();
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
      if (ctl.TryCreateNew(path) != 0) CannotOpen();
      ctl.Sync();
      dos::SyncDirectoryOf(path);
    } else if (err != 0) {
      CannotOpen();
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
  [[noreturn]] static void CannotOpen() { dos::Stop(255, {"Sorry! I cannot open VUDEDOR.CTL"}); }

  static bool EndsInsideBlock(const std::string& text) {
    dos::StringLineSource lines(text);
    BlockReader reader(lines);
    BlockEvent ev;
    bool open = false;
    // Only the closing event at the end of the input has an empty text.
    while (reader.Next(ev)) open = ev.kind == BlockEvent::kEnd && ev.text.empty();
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

// `dstFiles`: one batch of the search result for every DstFile of DstDir
// (FindFilesToRead: hidden and system ones are known only once read, and
// stay). `firstBlock`: the block of the batch's first file when it was read
// already, and known to be converted.
void AppendDstBatch(ControlSink& ctl, dos::Directory& dir, std::span<const dos::DirEntry> dstFiles,
                    std::string* firstBlock) {
  Journal j;
  j.append = ctl.CanSettle();
  j.names.reserve(dstFiles.size());
  for (const dos::DirEntry& e : dstFiles) j.names.push_back(e.name);
  std::vector<std::size_t> written;  // the names whose blocks are written, in order
  std::vector<long long> ends;       // where each block written ends
  written.reserve(dstFiles.size());
  ends.reserve(dstFiles.size());
  std::size_t erased = 0;            // blocks written whose DstFiles are erased
  bool grown = false;                // the control file may hold blocks of the batch
  auto erase = [&](std::size_t upTo) {
    for (; erased < upTo; ++erased) {
      if (erased + 1 < upTo) dir.Expect(j.names[written[erased + 1]]);
      const std::string& name = j.names[written[erased]];
      if (int err = dir.TryErase(name)) dos::RunError(err, "erase", dir.path() + name);
    }
    if (upTo == 0) return;
    if (int err = dir.TrySync()) dos::RunError(err, "sync", dir.path());
  };
  try {
    if (j.append) {
      // Output still buffered (a line end or END closing the old text) is
      // written before any block, so a stop that loses it has written no
      // block either.
      j.start = j.before = ctl.Length();
      WriteJournal(j);
      grown = true;
    } else {
      j.start = ctl.Length();
      j.before = ctl.OldSize();
    }
    long long at = j.start;
    DstReading reading;
    std::string block;
    for (std::size_t i = 0; i < dstFiles.size(); ++i) {
      if (i + 1 < dstFiles.size()) dir.Expect(j.names[i + 1]);
      if (i == 0 && firstBlock) {
        block = std::move(*firstBlock);
      } else {
        std::uint8_t attr = 0;
        try {
          block = DstBlock(dir, j.names[i], DstFileTag(j.names[i]), reading, &attr);
        } catch (const dos::RuntimeError&) {
          // This DstFile and the later ones stay; the earlier ones are done.
          if (j.append) {
            ctl.Sync();
            erase(written.size());
          }
          throw;
        }
        if (!dos::IsAdmitted(attr, kPlainFiles)) continue;
      }
      ctl.Write(block);
      at += static_cast<long long>(block.size());
      written.push_back(i);
      ends.push_back(at);
    }
    if (j.append) {
      ctl.Sync();
    } else {
      WriteJournal(j);
      ctl.Finish();
      grown = true;
    }
    erase(written.size());
    EraseJournal();
  } catch (const dos::RuntimeError&) {
    // Back to exactly the blocks of the DstFiles erased. When that cannot
    // be done either, the journal stays for the next run to settle.
    if (grown && ctl.TryCutBack(erased > 0 ? ends[erased - 1] : j.start) == 0) {
      try {
        EraseJournal();
      } catch (const dos::RuntimeError&) {
      }
    }
    throw;
  }
}

// Converts the DstFiles found (FindFilesToRead) into blocks of the control
// file. The control file is opened only once one of them is known to be
// converted: hidden and system DstFiles stay, and when every file found is
// one, the control file is left as it is.
void AppendDstBlocks(const std::string& dstDir, const std::vector<dos::DirEntry>& found) {
  dos::Directory dir;
  OpenDir(dir, dstDir);
  std::string firstBlock;
  std::size_t first = 0;
  DstReading reading;
  for (; first < found.size(); ++first) {
    std::uint8_t attr = 0;
    firstBlock = DstBlock(dir, found[first].name, DstFileTag(found[first].name), reading, &attr);
    if (dos::IsAdmitted(attr, kPlainFiles)) break;
  }
  if (first == found.size()) {
    ControlSink::OpenUnchanged();
    return;
  }
  const std::span<const dos::DirEntry> dstFiles = std::span(found).subspan(first);
  ControlSink ctl;
  ctl.Open();
  // In replace mode nothing is durable before the replace: one batch.
  const std::size_t batch = ctl.CanSettle() ? kBatchFiles : dstFiles.size();
  for (std::size_t from = 0; from < dstFiles.size(); from += batch)
    AppendDstBatch(ctl, dir, dstFiles.subspan(from, std::min(batch, dstFiles.size() - from)),
                   from == 0 ? &firstBlock : nullptr);
  ctl.Close();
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
        const std::string base = ev.text.substr(0, 8);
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

// DOS cannot hold two names that differ only in letter case: where either
// conversion reads, moves or writes, such twins end it before it changes
// anything (a look-up half-way would end it with part of the work done).
// So does a FIFO or a device among the files it reads, which no read may
// wait for.
void RefuseCaseTwins(const std::string& dstDir) {
  const std::string suite = SuiteDir() + "\\";
  for (const std::string& pattern : {ControlFilePath(), dstDir + EveryFileOf(kDstExt), dstDir + EveryFileOf(kMsgExt), suite + EveryFileOf(kMsgExt),
                                     dstDir + std::string(kLogFileName), suite + std::string(kLogFileName)}) {
    dos::RefuseCaseTwins(pattern);
    dos::RefuseWhatIsNoFile(pattern);
  }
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
  MoveFound(from, fromName, to, toName);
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
  RefuseCaseTwins(dstDir);
  std::vector<dos::DirEntry> found;
  const std::string dstFiles = dstDir + EveryFileOf(kDstExt);
  // Every DstFile found is read, so the search leaves the look at its
  // attributes to that read.
  if (int err = dos::TryFindFilesToRead(dstFiles, kPlainFiles, found)) dos::RunError(err, "search", dstFiles);
  if (found.empty()) {
    // Nothing to convert: the control file is neither read nor changed.
    ControlSink::OpenUnchanged();
  } else {
    AppendDstBlocks(dstDir, found);
  }

  MoveTextFiles(dstDir, EveryFileOf(kMsgExt), kLogFileName, false, suite + "\\");
}

void ConvertToOld() {
  std::string dstDir = DstDir();
  RefuseCaseTwins(dstDir);
  const std::string dirName = dstDir.substr(0, dstDir.size() - 1);
  if (!PathExists(dirName) && dos::TryMakeDir(dirName) != 0) {
    dos::Stop(255, {"Sorry!, I cannot create " + dirName});
  }
  // A /TO_NEW batch that a stopped run left is settled first, so that the
  // control file split holds each of its blocks once.
  if (PathExists(SuiteDir())) SettleInterruptedBatch();
  const std::string control = ControlFilePath();
  // DstDir is held open from the split to the last move: its names stay
  // current through the changes made there.
  dos::Directory dst;
  {
    dos::TextReader ctl;
    if (ctl.TryOpen(control) != 0) dos::Stop(255, {"You do not appear to have a copy of VUDEDOR.CTL"});
    OpenDir(dst, dstDir);
    SplitBlocks(ctl, dst);
    ctl.Close();
  }
  // Every DstFile is on disk before anything else moves.
  dos::SyncFileSystemOf(dstDir);

  MoveTextFiles(SuiteDir() + "\\", EveryFileOf(kMsgExt), kLogFileName, true, dstDir, &dst);

  // The control file goes last: until it is erased, a rerun splits it again
  // (giving the same DstFiles) and moves what is still to move, so a stopped
  // run is finished by the next one. (The erase is not synced: should a
  // power loss bring the file back, a rerun finishes the same way.)
  KeepControlFileBeforeConversion();
  dos::EraseFile(control);
}
