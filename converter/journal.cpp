// The batch journal: see journal.h.
#include "converter/journal.h"

#include <charconv>
#include <cstdio>

#include "converter/conversion_io.h"
#include "echodata/formats.h"
#include "kolvaini/strings.h"
#include "platform/dos/directory.h"
#include "platform/dos/errors.h"
#include "platform/dos/files.h"
#include "platform/dos/text_files.h"

namespace conversion {

namespace {

constexpr std::string_view kJournalHeader = "KFACONV JOURNAL 2";
constexpr std::string_view kOldJournalHeader = "KFACONV JOURNAL 1";
constexpr std::string_view kJournalEnd = "END OF JOURNAL";

// The lines of a journal's text, each ending in CR LF.
class JournalLines {
 public:
  explicit JournalLines(std::string_view text) : text_(text) {}
  // The next line without its CR LF; false when no complete line is left.
  bool Next(std::string_view& line) {
    const std::size_t end = text_.find("\r\n", pos_);
    if (end == std::string_view::npos) return false;
    line = text_.substr(pos_, end - pos_);
    pos_ = end + 2;
    return true;
  }
  bool AtEnd() const { return pos_ == text_.size(); }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

// The words of a line parted by single spaces; false when a word is empty.
bool Words(std::string_view line, std::size_t count, std::vector<std::string_view>& words) {
  words.clear();
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t sp = i + 1 < count ? line.find(' ') : std::string_view::npos;
    words.push_back(line.substr(0, sp));
    if (words.back().empty()) return false;
    if (sp == std::string_view::npos) return i + 1 == count;
    line.remove_prefix(sp + 1);
  }
  return true;
}

template <typename T>
bool Number(std::string_view word, T& value, int base = 10) {
  if (word.empty() || (base == 16 && word.size() != 8)) return false;
  const auto r = std::from_chars(word.data(), word.data() + word.size(), value, base);
  return r.ec == std::errc() && r.ptr == word.data() + word.size();
}

bool HasControlBytes(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) < 0x20) return true;
  return false;
}

// Stops the run on a journal that cannot be read: nothing has been changed.
[[noreturn]] void Unreadable(int code, std::string_view operation, const std::string& why) {
  const std::string path = SuiteFilePath(kJournalName);
  throw dos::RuntimeError(code, std::string(operation) + " " + path,
                          "The journal of a stopped conversion cannot be read (" + why +
                              "), so nothing was changed: check that each echo has one block in " +
                              ControlFilePath() + " or one DST file in " + DstDir() +
                              " (kfaconv /CHECK), then erase " + path + " and run again.");
}

// Stops the run on a control file that is not what the stopped run left.
[[noreturn]] void ControlFileChanged(const std::string& ctl, std::size_t at) {
  std::size_t line = 1;
  for (std::size_t i = 0; i < at && i < ctl.size(); ++i) line += ctl[i] == '\n';
  const std::string path = ControlFilePath();
  throw dos::RuntimeError(dos::kAccessDenied, "write " + path,
                          path + "(" + std::to_string(line) + ") was changed after the conversion that " +
                              SuiteFilePath(kJournalName) +
                              " describes stopped, so nothing was changed: take that change back and run "
                              "again, or erase the journal and remove the blocks whose DST files are still in " +
                              DstDir() + ".");
}

// A block of the batch found in the control file's tail.
struct FoundBlock {
  std::size_t block;        // index into the journal's blocks
  std::size_t begin, end;   // its bytes in the control file
  enum State { kGone, kForward, kDrop } state = kGone;
  dos::FileIdentity read;   // kForward: the DstFile as read
};

// Replaces the control file with `ctl` up to the batch, the found blocks
// that are not dropped, and `behind`.
void RewriteControlFile(const std::string& ctl, std::size_t start, const std::vector<FoundBlock>& found,
                        std::string_view behind) {
  dos::ReplaceFile out(ControlFilePath(), kControlScratchName);
  out.out().Write(std::string_view(ctl).substr(0, start));
  for (const FoundBlock& b : found)
    if (b.state != FoundBlock::kDrop) out.out().Write(std::string_view(ctl).substr(b.begin, b.end - b.begin));
  out.out().Write(behind);
  out.Commit();
}

}  // namespace

std::string JournalText(const Journal& j) {
  std::string text;
  const auto line = [&text](std::string_view l) {
    text += l;
    text += "\r\n";
  };
  line(kJournalHeader);
  line("CONTROL " + j.control);
  line("FROM " + j.from);
  line(std::string("TO_NEW ") + (j.append ? "APPEND " : "REPLACE ") + std::to_string(j.start) + " " +
       std::to_string(j.before) + " " + std::to_string(j.tailLength) + " " + [&] {
         char hex[9];
         std::snprintf(hex, sizeof hex, "%08X", j.tailSum);
         return std::string(hex);
       }());
  for (const JournalBlock& b : j.blocks) {
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08X", b.sum);
    line(std::to_string(b.length) + " " + hex + " " + b.name);
  }
  line(kJournalEnd);
  return text;
}

bool ParseJournal(std::string_view text, Journal& j, std::string& why) {
  j = Journal{};
  JournalLines lines(text);
  std::string_view line;
  std::vector<std::string_view> w;
  if (!lines.Next(line) || line != kJournalHeader) {
    why = line == kOldJournalHeader ? "it was written by an earlier version" : "it is no journal of this program";
    return false;
  }
  why = "it is cut short";
  if (!lines.Next(line)) return false;
  if (line.substr(0, 8) != "CONTROL " || line.size() == 8 || HasControlBytes(line)) return why = "it is damaged", false;
  j.control = line.substr(8);
  if (!lines.Next(line)) return false;
  if (line.substr(0, 5) != "FROM " || line.size() == 5 || HasControlBytes(line)) return why = "it is damaged", false;
  j.from = line.substr(5);
  if (!lines.Next(line)) return false;
  if (!Words(line, 6, w) || w[0] != "TO_NEW" || (w[1] != "APPEND" && w[1] != "REPLACE") || !Number(w[2], j.start) ||
      !Number(w[3], j.before) || !Number(w[4], j.tailLength) || !Number(w[5], j.tailSum, 16) || j.start < 0 ||
      j.before < 0 || j.tailLength < 0 || (w[1] == "APPEND" && j.tailLength != 0))
    return why = "it is damaged", false;
  j.append = w[1] == "APPEND";
  while (lines.Next(line)) {
    if (line == kJournalEnd) {
      if (lines.AtEnd()) return true;
      return why = "something follows its end", false;
    }
    JournalBlock b;
    if (!Words(line, 3, w) || !Number(w[0], b.length) || b.length == 0 || !Number(w[1], b.sum, 16) ||
        HasControlBytes(w[2]))
      return why = "it is damaged", false;
    b.name = w[2];
    j.blocks.push_back(std::move(b));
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

void SettleInterruptedBatch() {
  const std::string journalPath = SuiteFilePath(kJournalName);
  std::string text;
  switch (const int err = dos::TryReadOwnFile(journalPath, text, kMaxJournalBytes)) {
    case dos::kNoError:
      break;
    case dos::kFileNotFound:
      return;
    case dos::kAccessDenied:
      Unreadable(err, "open", "it is a link, a directory or no file of its own");
    case dos::kNotEnoughMemory:
      Unreadable(dos::kDiskReadError, "read", "it is longer than any journal of a batch");
    default:
      dos::RunError(err, "open", journalPath);
  }
  Journal j;
  std::string why;
  if (!ParseJournal(text, j, why)) Unreadable(dos::kDiskReadError, "read", why);
  if (UpperText(j.control) != UpperText(ControlFilePath()) || UpperText(j.from) != UpperText(DstDir()))
    Unreadable(dos::kDiskReadError, "read", "it describes the files of " + j.control + " and " + j.from);

  const std::string path = ControlFilePath();
  std::string ctl;
  if (int err = dos::TryReadAll(path, ctl)) {
    if (err != dos::kFileNotFound) dos::RunError(err, "open", path);
    EraseJournal();
    return;
  }
  const auto size = static_cast<long long>(ctl.size());
  if (size <= j.before) {  // nothing of the batch reached it
    EraseJournal();
    return;
  }
  if (size < j.start) ControlFileChanged(ctl, ctl.size());
  const auto start = static_cast<std::size_t>(j.start);
  const std::string_view tail = std::string_view(ctl).substr(start);

  // The batch's blocks, in order, each exactly as the journal gives it.
  std::vector<FoundBlock> found;
  std::size_t pos = 0, next = 0;
  while (pos < tail.size()) {
    std::size_t k = next;
    for (; k < j.blocks.size(); ++k) {
      const JournalBlock& b = j.blocks[k];
      if (b.length <= tail.size() - pos && Crc32(tail.substr(pos, b.length)) == b.sum) break;
    }
    if (k == j.blocks.size()) break;
    found.push_back({k, start + pos, start + pos + j.blocks[k].length, FoundBlock::kGone, {}});
    pos += j.blocks[k].length;
    next = k + 1;
  }
  const std::string_view rest = tail.substr(pos);

  const std::string dstDir = DstDir();
  dos::Directory dir;
  const int openErr = dir.TryOpen(dstDir);
  if (openErr != 0 && openErr != dos::kPathNotFound) dos::RunError(openErr, "open", dstDir);
  const auto exists = [&](const std::string& name) { return openErr == 0 && !dir.NameOnDisk(name).empty(); };
  DstReading reading;
  bool cut = false;  // the rest is a block cut short, to be taken off
  if (j.append) {
    if (!rest.empty()) {
      // Only the beginning of the next block of the batch, as its DstFile
      // still gives it, was written by the stopped run.
      if (next == j.blocks.size() || rest.size() >= j.blocks[next].length || !exists(j.blocks[next].name))
        ControlFileChanged(ctl, start + pos);
      const JournalBlock& b = j.blocks[next];
      const std::string& block = DstBlock(dir, b.name, DstFileTag(b.name), reading);
      if (block.compare(0, rest.size(), rest) != 0) ControlFileChanged(ctl, start + pos);
      cut = true;
    }
  } else if (rest.size() != static_cast<std::size_t>(j.tailLength) || Crc32(rest) != j.tailSum) {
    ControlFileChanged(ctl, start + pos);
  }

  bool drop = false;
  for (FoundBlock& b : found) {
    const std::string& name = j.blocks[b.block].name;
    if (!exists(name)) continue;  // gone: the block stays
    const std::string& block = DstBlock(dir, name, DstFileTag(name), reading);
    if (block == std::string_view(ctl).substr(b.begin, b.end - b.begin)) {
      b.state = FoundBlock::kForward;
      b.read = reading.in.opened();
    } else {
      b.state = FoundBlock::kDrop;
      drop = true;
    }
  }

  // What stays must be on disk before any DstFile goes.
  const std::string_view behind = j.append ? std::string_view() : rest;
  if (drop || cut)
    RewriteControlFile(ctl, start, found, behind);
  else
    dos::SyncFileSystemOf(path);
  bool erased = false, changed = false;
  for (FoundBlock& b : found) {
    if (b.state != FoundBlock::kForward) continue;
    const std::string& name = j.blocks[b.block].name;
    bool now = false;
    if (int err = dir.TryEraseUnchanged(name, b.read, now)) dos::RunError(err, "erase", dstDir + name);
    // Changed since it was read a moment ago: it stays, without its block.
    if (now) b.state = FoundBlock::kDrop;
    changed = changed || now;
    erased = erased || !now;
  }
  if (changed) RewriteControlFile(ctl, start, found, behind);
  if (erased) {
    if (int err = dir.TrySync()) dos::RunError(err, "sync", dstDir);
  }
  EraseJournal();
}

}  // namespace conversion
