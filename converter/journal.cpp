// The batch journal: see journal.h.
#include "converter/journal.h"

#include <algorithm>
#include <charconv>

#include "converter/conversion_io.h"
#include "echodata/formats.h"
#include "kolvaini/strings.h"
#include "platform/dos/directory.h"
#include "platform/dos/errors.h"
#include "platform/dos/files.h"
#include "platform/dos/text_files.h"

namespace conversion {

namespace {

constexpr std::string_view kJournalHeader = "KFACONV JOURNAL 1";

}  // namespace

std::string JournalText(const Journal& j) {
  std::string text;
  const auto line = [&text](std::string_view l) {
    text += l;
    text += "\r\n";
  };
  line(kJournalHeader);
  line(std::string("TO_NEW ") + (j.append ? "APPEND " : "REPLACE ") + std::to_string(j.start) + " " +
       std::to_string(j.before));
  for (const std::string& name : j.names) line(name);
  line(kEndLine);
  return text;
}

bool ParseJournal(std::string_view text, Journal& j) {
  dos::StringLineSource lines{std::string(text)};
  std::string line;
  if (!lines.ReadLine(line) || line != kJournalHeader || !lines.ReadLine(line)) return false;
  // TO_NEW <mode> <start> <before>
  std::vector<std::string> words;
  for (int w = 1; w <= 4; ++w) words.push_back(WordText(line, w));
  const auto number = [](const std::string& word, long long& value) {
    const char* end = word.data() + word.size();
    const auto r = std::from_chars(word.data(), end, value);
    return !word.empty() && r.ec == std::errc() && r.ptr == end;
  };
  if (words[0] != "TO_NEW" || (words[1] != "APPEND" && words[1] != "REPLACE") || !number(words[2], j.start) ||
      !number(words[3], j.before) || !WordText(line, 5).empty())
    return false;
  j.append = words[1] == "APPEND";
  while (lines.ReadLine(line)) {
    if (line == kEndLine) return true;
    j.names.push_back(line);
  }
  return false;
}

void WriteJournal(const Journal& j) {
  dos::Directory suite;
  OpenDir(suite, SuiteDir() + "\\");
  dos::WholeFile file(suite, kScratchName);
  BeginWhole(file, suite, std::string(kJournalName));
  file.out().Write(JournalText(j));
  file.out().Sync();
  PlaceWhole(file, suite, std::string(kJournalName));
  dos::SyncDirectoryOf(SuiteFilePath(kJournalName));
}

void EraseJournal() {
  const std::string path = SuiteFilePath(kJournalName);
  dos::EraseFile(path);
  // Named by a file that stays, the suite directory is synced without a
  // look-up of the name just erased.
  dos::SyncDirectoryOf(ControlFilePath());
}

namespace {

// Reads the journal; false when there is none, or when it is not one that
// this program wrote whole (it is then erased, and nothing is settled).
bool ReadJournal(Journal& j) {
  const std::string path = SuiteFilePath(kJournalName);
  std::string bytes;
  if (int err = dos::TryReadAll(path, bytes)) {
    if (err == dos::kFileNotFound) return false;
    dos::RunError(err, "open", path);
  }
  const bool whole = ParseJournal(bytes, j);
  if (!whole) EraseJournal();
  return whole;
}

// A complete block of the batch found in the control file's tail.
struct TailBlock {
  std::size_t name;          // index into the journal's names
  std::size_t begin, end;    // its bytes in the tail
  enum State { kGone, kForward, kDrop } state = kGone;
};

// The complete line at `pos` of `text` (without CR LF), and where the next
// begins; false when no line end follows.
bool NextLine(const std::string& text, std::size_t& pos, std::string_view& line) {
  const std::size_t nl = text.find('\n', pos);
  if (nl == std::string::npos) return false;
  line = std::string_view(text).substr(pos, nl - pos);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  pos = nl + 1;
  return true;
}

// The batch's complete blocks from the start of `tail`, in order; returns
// where the bytes behind the last of them begin.
std::size_t BatchBlocks(const std::string& tail, const std::vector<std::string>& names,
                        std::vector<TailBlock>& out) {
  std::size_t pos = 0, next = 0;
  for (;;) {
    std::size_t at = pos;
    std::string_view line;
    if (!NextLine(tail, at, line)) break;
    std::size_t q = next;
    while (q < names.size() && DstFileTag(names[q]) != line) ++q;
    if (q == names.size()) break;
    bool closed = false;
    while (NextLine(tail, at, line)) {
      if (line == kEndLine) {
        closed = true;
        break;
      }
      if (line.substr(0, kSettingIndent.size()) != kSettingIndent) break;
    }
    if (!closed) break;
    out.push_back({q, pos, at});
    next = q + 1;
    pos = at;
  }
  return pos;
}

// True when `text` holds a complete line that ends a block.
bool HoldsEndLine(const std::string& text) {
  std::size_t pos = 0;
  std::string_view line;
  while (NextLine(text, pos, line))
    if (UpperText(std::string(line)) == kEndLine) return true;
  return false;
}

}  // namespace

void SettleInterruptedBatch() {
  Journal j;
  if (!ReadJournal(j)) return;
  const std::string path = ControlFilePath();
  dos::TextWriter ctl;
  if (int err = ctl.TryOpenExisting(path)) {
    if (err != dos::kFileNotFound) dos::RunError(err, "open", path);
    EraseJournal();
    return;
  }
  const long long size = ctl.Length();
  if (size <= j.before || size < j.start) {
    ctl.Close();
    EraseJournal();
    return;
  }
  std::string tail;
  if (int err = ctl.TryReadFrom(j.start, tail)) dos::RunError(err, "read", path);
  std::vector<TailBlock> blocks;
  const std::size_t blocksEnd = BatchBlocks(tail, j.names, blocks);
  std::string rest = tail.substr(blocksEnd);
  const bool cutRest = j.append && !rest.empty() && !HoldsEndLine(rest);
  if (cutRest) rest.clear();

  const std::string dstDir = DstDir();
  dos::Directory dir;
  const int openErr = dir.TryOpen(dstDir);
  if (openErr != 0 && openErr != dos::kPathNotFound) dos::RunError(openErr, "open", dstDir);
  DstReading reading;
  for (TailBlock& b : blocks) {
    const std::string& name = j.names[b.name];
    if (openErr != 0 || dir.NameOnDisk(name).empty()) continue;  // gone: the block stays
    const bool same = DstBlock(dir, name, DstFileTag(name), reading) == tail.substr(b.begin, b.end - b.begin);
    b.state = same ? TailBlock::kForward : TailBlock::kDrop;
  }

  // Takes every dropped block out of the control file: the part from the
  // first of them is rewritten, synced, with the blocks kept behind it.
  // False when there is none.
  auto dropBlocks = [&] {
    const auto dropped = [](const TailBlock& b) { return b.state == TailBlock::kDrop; };
    const auto first = std::find_if(blocks.begin(), blocks.end(), dropped);
    if (first == blocks.end()) return false;
    std::string kept = tail.substr(0, first->begin);
    std::vector<TailBlock> keptBlocks(blocks.begin(), first);
    for (auto it = first; it != blocks.end(); ++it) {
      if (dropped(*it)) continue;
      TailBlock b = *it;
      b.begin = kept.size();
      kept.append(tail, it->begin, it->end - it->begin);
      b.end = kept.size();
      keptBlocks.push_back(b);
    }
    kept += rest;
    const std::size_t from = first->begin;
    if (int err = ctl.TryRewriteFrom(j.start + static_cast<long long>(from), std::string_view(kept).substr(from)))
      dos::RunError(err, "write", path);
    blocks = std::move(keptBlocks);
    return true;
  };

  // What stays must be on disk before any DstFile goes.
  if (!dropBlocks()) {
    if (cutRest) {
      if (int err = ctl.TryRewriteFrom(j.start + static_cast<long long>(blocksEnd), "")) dos::RunError(err, "write", path);
    } else {
      ctl.Sync();
    }
  }
  bool erased = false;
  for (const TailBlock& b : blocks) {
    if (b.state != TailBlock::kForward) continue;
    if (int err = dir.TryErase(j.names[b.name])) dos::RunError(err, "erase", dstDir + j.names[b.name]);
    erased = true;
  }
  if (erased) {
    if (int err = dir.TrySync()) dos::RunError(err, "sync", dstDir);
  }
  ctl.Close();
  EraseJournal();
}


}  // namespace conversion
