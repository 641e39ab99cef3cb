// The two conversions and MoveTextFile: see convert.h.
//
// Durability is batched: instead of syncing every file, a batch of written
// files is made durable at once (one fsync of the control file, or one
// syncfs of the target's file system), and only then are the batch's
// sources erased. A failure while reading a source settles the batch done so
// far before the run ends, so that what is complete counts as done.
#include "converter/convert.h"

#include <memory>
#include <string>
#include <vector>

#include "echodata/formats.h"
#include "echodata/generations.h"
#include "kolvaini/settings_file.h"
#include "kolvaini/site_config.h"
#include "kolvaini/strings.h"
#include "platform/dos/errors.h"
#include "platform/dos/files.h"

namespace {

// Plain files only: directories, hidden and system entries are left alone.
constexpr std::uint8_t kPlainFiles = dos::kAttrReadOnly | dos::kAttrArchive;
// How many written files make one batch before they are synced and their
// sources erased.
constexpr std::size_t kBatchFiles = 16384;
// The scratch name in a target directory (matches none of *.DST, *.MSG and
// VUDEDOR.LOG, so no search of ours ever picks it up).
constexpr std::string_view kScratchName = "~KFACONV.TMP";
constexpr char kCtrlZ = '\x1A';

// The directory part of a DOS path, with its final backslash.
std::string DirOf(std::string_view path) {
  const std::size_t cut = path.find_last_of("\\/");
  return cut == std::string_view::npos ? std::string() : std::string(path.substr(0, cut + 1));
}

// Opens the directory of a DOS path that ends in a backslash.
void OpenDir(dos::Directory& dir, const std::string& dosDir) {
  if (int err = dir.TryOpen(dosDir)) dos::RunError(err, "open", dosDir);
}

void BeginWhole(dos::WholeFile& file, dos::Directory& dir, const std::string& name) {
  if (int err = file.TryBegin(name)) dos::RunError(err, "create", dir.path() + name);
}

// Gives the complete file its name `name` in `dir`, replacing an existing
// entry of that name at once, so that the name never stands empty; one
// found under another letter case keeps its spelling on disk. DOS cannot
// erase a read-only file or a directory, so neither can be replaced: that
// failure is reported as the erase it stands for.
void PlaceWhole(dos::WholeFile& file, dos::Directory& dir, const std::string& name) {
  if (int err = file.TryPlace()) {
    const std::string onDisk = dir.NameOnDisk(name);
    if (!onDisk.empty() && err == dos::kAccessDenied) dos::RunError(err, "erase", dir.path() + onDisk);
    dos::RunError(err, "create", dir.path() + name);
  }
}

// Copies the file `name` of `from` line by line into `to` as `toName`,
// which appears only once the copy is complete. The source stays. With
// `sync`, the copy is synced before it gets its name.
void CopyTextFile(dos::Directory& from, const std::string& name, dos::Directory& to, const std::string& toName,
                  bool sync) {
  dos::TextReader in;
  if (int err = from.TryOpenText(name, in)) dos::RunError(err, "open", from.path() + name);
  dos::WholeFile copy(to, kScratchName);
  BeginWhole(copy, to, toName);
  std::string line;
  while (in.ReadLine(line)) copy.out().WriteLine(line);
  in.Close();
  if (sync) copy.out().Sync();
  PlaceWhole(copy, to, toName);
}

// True when copying the bytes line by line would give the same bytes: every
// line ends in CR LF (a lone CR inside a line is kept by the copy as well)
// and no Ctrl-Z cuts the text short.
bool IsDosText(const std::string& bytes) {
  if (bytes.find(kCtrlZ) != std::string::npos) return false;
  if (!bytes.empty() && bytes.back() != '\n') return false;
  for (std::size_t nl = bytes.find('\n'); nl != std::string::npos; nl = bytes.find('\n', nl + 1))
    if (nl == 0 || bytes[nl - 1] != '\r') return false;
  return true;
}

// Moves a source that is DOS text already by renaming it into place, which
// gives exactly the bytes a line-by-line copy would, at once and whole (a
// rename never leaves the file half in either place). False when the copy
// is needed: the text needs its line ends mended or cut at a Ctrl-Z, the
// source is read-only, or the two drives are different file systems.
bool MoveWhole(dos::Directory& from, const std::string& name, std::uint8_t attr, dos::Directory& to,
               const std::string& toName) {
  // A read-only source cannot be erased, so it cannot be moved either: the
  // copy then ends with the erase's failure, as it always has.
  if (attr & dos::kAttrReadOnly) return false;
  std::string bytes;
  if (from.TryReadAll(name, bytes) != 0 || !IsDosText(bytes)) return false;
  return to.TryMoveIn(from, name, toName) == 0;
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

// MoveTextFile for every plain file of `fromDir` matching `pattern`, into
// `toDir` under the name found on disk. Both directories end in a backslash.
void MoveMatching(const std::string& fromDir, std::string_view pattern, const std::string& toDir) {
  const std::vector<dos::DirEntry> found = dos::FindFiles(fromDir + std::string(pattern), kPlainFiles);
  if (found.empty()) return;
  dos::Directory from, to;
  OpenDir(from, fromDir);
  OpenDir(to, toDir);
  MoveBatch batch{from, {}};
  for (const dos::DirEntry& e : found) {
    try {
      if (MoveWhole(from, e.name, e.attr, to, e.name)) continue;
      CopyTextFile(from, e.name, to, e.name, false);
    } catch (const dos::RuntimeError&) {
      // The earlier moves are complete: finish them before the run ends.
      SettleMoves(batch, to);
      throw;
    }
    batch.sources.push_back(e.name);
    if (batch.sources.size() >= kBatchFiles) SettleMoves(batch, to);
  }
  SettleMoves(batch, to);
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

  void Write(std::string_view text) { out().Write(text); }
  // True when what was written so far can be made durable now.
  bool CanSettle() const { return !replace_; }
  void Sync() {
    if (replace_) return;
    append_.Sync();
    if (created_) {
      // A new file's directory entry must be on disk as well as its data.
      dos::SyncDirectoryOf(append_.path());
      created_ = false;
    }
  }
  void Finish() {
    if (replace_) {
      replace_->out().Write(hiddenTail_);
      replace_->Commit();
      replace_.reset();
    } else {
      Sync();
      append_.Close();
    }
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
  bool created_ = false;  // append_ was created by this run (its entry not yet synced)
  std::unique_ptr<dos::ReplaceFile> replace_;
  std::string hiddenTail_;
};

// One DstFile as its block.
std::string DstBlock(dos::Directory& dir, const std::string& name, std::string_view tag) {
  dos::TextReader in;
  if (int err = dir.TryOpenText(name, in)) dos::RunError(err, "open", dir.path() + name);
  std::string block = EchoBlockText(tag, in);
  in.Close();
  return block;
}

// `dstFiles`: the search result for every DstFile of DstDir.
void AppendDstBlocks(ControlSink& ctl, const std::string& dstDir, const std::vector<dos::DirEntry>& dstFiles) {
  if (dstFiles.empty()) {
    ctl.Finish();
    return;
  }
  dos::Directory dir;
  OpenDir(dir, dstDir);
  std::vector<std::string> written;  // DstFiles whose blocks are written, not yet erased
  auto erase = [&] {
    for (const std::string& name : written)
      if (int err = dir.TryErase(name)) dos::RunError(err, "erase", dstDir + name);
    written.clear();
  };
  auto settle = [&] {
    if (!ctl.CanSettle()) return;
    ctl.Sync();
    erase();
  };
  for (const dos::DirEntry& e : dstFiles) {
    std::string block;
    try {
      block = DstBlock(dir, e.name, DstFileTag(e.name));
    } catch (const dos::RuntimeError&) {
      // This DstFile and the later ones stay; the earlier ones are done.
      settle();
      throw;
    }
    ctl.Write(block);
    written.push_back(e.name);
    if (written.size() >= kBatchFiles) settle();
  }
  ctl.Finish();
  erase();
}

// ---------------------------------------------------------------- /TO_OLD

// Splits the control file into DstFiles by the block reading rules. Each
// DstFile gets its name only at its block's end, so a DstFile never exists
// half written.
void SplitBlocks(dos::LineSource& lines, const std::string& dstDir) {
  dos::Directory dir;
  OpenDir(dir, dstDir);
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
void RefuseCaseTwins(const std::string& dstDir) {
  const std::string suite = SuiteDir() + "\\";
  for (const std::string& pattern : {ControlFilePath(), dstDir + EveryFileOf(kDstExt), dstDir + EveryFileOf(kMsgExt), suite + EveryFileOf(kMsgExt),
                                     dstDir + std::string(kLogFileName), suite + std::string(kLogFileName)})
    dos::RefuseCaseTwins(pattern);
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
  std::uint8_t attr = 0;
  if (dos::TryGetAttributes(source, attr) == 0 && MoveWhole(from, fromName, attr, to, toName)) {
    dos::SyncDirectoryOf(target);
    return;
  }
  CopyTextFile(from, fromName, to, toName, true);
  dos::SyncDirectoryOf(target);
  if (int err = from.TryErase(fromName)) dos::RunError(err, "erase", source);
}

void ConvertToNew() {
  const std::string suite = SuiteDir();
  if (!PathExists(suite) && dos::TryMakeDir(suite) != 0) {
    dos::Stop(255, {"Sorry! I cannot create the \"KOLVA\" directory"});
  }
  // A mail drive without a link, or a DstDir that cannot be read, is no
  // empty directory: say so before the control file is touched, instead of
  // reporting a conversion that moved nothing.
  const std::string dstDir = DstDir();
  RefuseCaseTwins(dstDir);
  std::vector<dos::DirEntry> found;
  const std::string dstFiles = dstDir + EveryFileOf(kDstExt);
  if (int err = dos::TryFindFiles(dstFiles, kPlainFiles, found)) dos::RunError(err, "search", dstFiles);
  ControlSink ctl;
  ctl.Open();
  AppendDstBlocks(ctl, dstDir, found);

  MoveMatching(dstDir, EveryFileOf(kMsgExt), suite + "\\");
  const std::string log = dstDir + std::string(kLogFileName);
  if (PathExists(log)) MoveTextFile(log, SuiteFilePath(kLogFileName));
}

void ConvertToOld() {
  std::string dstDir = DstDir();
  RefuseCaseTwins(dstDir);
  const std::string dirName = dstDir.substr(0, dstDir.size() - 1);
  if (!PathExists(dirName) && dos::TryMakeDir(dirName) != 0) {
    dos::Stop(255, {"Sorry!, I cannot create " + dirName});
  }
  const std::string control = ControlFilePath();
  {
    dos::TextReader ctl;
    if (ctl.TryOpen(control) != 0) dos::Stop(255, {"You do not appear to have a copy of VUDEDOR.CTL"});
    SplitBlocks(ctl, dstDir);
    ctl.Close();
  }
  // Every DstFile is on disk before the control file goes.
  dos::SyncFileSystemOf(dstDir);
  KeepControlFileBeforeConversion();
  dos::EraseFile(control);

  const std::string log = SuiteFilePath(kLogFileName);
  if (PathExists(log)) MoveTextFile(log, dstDir + std::string(kLogFileName));
  MoveMatching(SuiteDir() + "\\", EveryFileOf(kMsgExt), dstDir);
}
