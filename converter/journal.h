// The batch journal KFACONV.JNL of /TO_NEW: the description of a batch
// written before the control file grows, and the settling of a batch that
// a stopped run left.
//
// /TO_NEW appends a batch of blocks to the control file and only then
// erases the batch's DstFiles, so a stop in between leaves blocks whose
// DstFiles still exist. The batch's blocks are read first; before the
// control file grows, they are described in KFACONV.JNL in the suite
// directory, created whole (an unnamed file linked in, or a scratch file
// renamed: never written through an existing entry) and synced with its
// directory entry:
//
//   KFACONV JOURNAL 2
//   CONTROL <the control file's DOS path>
//   FROM <DstDir>
//   TO_NEW <mode> <start> <before> <tail length> <tail sum>
//   <length> <sum> <name>       one line per block, in the order written
//   END OF JOURNAL
//
// <mode> is APPEND (the blocks are appended to the control file in place)
// or REPLACE (the control file is rewritten through TEMP.CTL, the journal
// written just before the replace); <start> is the byte offset at which the
// batch's first block begins; <before> the control file's length on disk
// when the journal was written. For REPLACE, the tail is the old text from
// its Ctrl-Z on, which the new file keeps behind the blocks (0 0 for
// APPEND), given by its length and its sum. Each block line gives the block's
// length in bytes, its CRC-32 in 8 hex digits, and the name on disk of its
// DstFile. Every line ends in CR LF, and nothing follows the last.
//
// A stop the program sees (a failed read, write, sync, close or erase)
// cuts the control file back to the end of the last block whose DstFile is
// erased, synced, and then erases the journal. A stop it cannot see (a
// kill, a power loss) leaves the journal, and the next run of either
// direction settles the batch before anything else. The settle changes
// only bytes that are exactly what the stopped run wrote, and checks all it
// reads before it changes anything:
//  - A journal that cannot be read as one this program wrote whole for this
//    board (cut short, damaged, another board's, larger than a batch can
//    make it, a link, a directory or no regular file) stops the run, naming
//    it: the batch it describes cannot be told.
//  - No control file, or one not longer than <before>: nothing of the
//    batch reached it; the journal is erased.
//  - Else the bytes from <start> must be blocks of the batch, in order, each
//    exactly as its length and sum say (some may be missing: a block taken
//    out again); behind them, in APPEND mode, the beginning of the next
//    block of the batch (cut short by the stop: its DstFile is read again
//    to tell), in REPLACE mode exactly the tail. Anything else means the
//    control file was changed after the stop: the run stops before any
//    change, naming the control file's line, the journal and what to do.
//  - A block whose DstFile is gone stays. A block whose DstFile still exists
//    and gives another block (it was changed meanwhile) is taken out, and
//    the DstFile stays for this run to convert again. A block whose DstFile
//    gives the same block is rolled forward: once the control file is on
//    disk, the DstFile is erased (while it is still the file read), and the
//    erases synced.
//  - Blocks taken out and a block cut short are removed by one replace of
//    the control file (never written through a link), then the journal is
//    erased.
// A failure while settling ends the run through the run-time error report
// and leaves the journal, so that the next run settles the batch again
// from where this one stopped.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "echodata/formats.h"

namespace conversion {

inline constexpr std::string_view kJournalName = kConversionJournalName;
// No batch makes a longer journal: a line of about 30 bytes per block, and
// a batch of 16,384 blocks, or in REPLACE mode every DstFile of the board
// (some two million at this size).
inline constexpr std::size_t kMaxJournalBytes = std::size_t(64) << 20;

// One block of a batch as the journal describes it.
struct JournalBlock {
  std::uint64_t length = 0;  // its bytes in the control file
  std::uint32_t sum = 0;     // their CRC-32
  std::string name;          // the name on disk of its DstFile
};

// One batch as the journal describes it.
struct Journal {
  std::string control;       // the control file's DOS path
  std::string from;          // DstDir
  bool append = true;        // APPEND, else REPLACE
  long long start = 0;       // offset of the batch's first block
  long long before = 0;      // the control file's length when the journal was written
  long long tailLength = 0;  // REPLACE: the old text behind the blocks
  std::uint32_t tailSum = 0;
  std::vector<JournalBlock> blocks;  // in the order written
};

// The journal's text for `j`.
std::string JournalText(const Journal& j);
// The journal reader: reads a journal's text strictly, as JournalText
// writes it; false (and `why` says what is wrong) when it is not a whole
// journal of this program.
bool ParseJournal(std::string_view text, Journal& j, std::string& why);

// Writes the journal of a batch whole, synced with its directory entry.
void WriteJournal(const Journal& j);
// Erases the journal, synced.
void EraseJournal();
// Settles a batch that a stopped run left, by the rules above. Nothing to
// do when there is no journal.
void SettleInterruptedBatch();

}  // namespace conversion
