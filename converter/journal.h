// The batch journal KFACONV.JNL of /TO_NEW: the description of a batch
// written before the control file grows, and the settling of a batch that
// a stopped run left.
//
// /TO_NEW appends a batch of blocks to the control file
// and only then erases the batch's DstFiles, so a stop in between leaves
// blocks whose DstFiles still exist. Before the control file grows, the
// batch is described in KFACONV.JNL in the suite directory, created whole
// (an unnamed file linked in, or a scratch file renamed: never written
// through an existing entry) and synced with its directory entry:
//
//   KFACONV JOURNAL 1
//   TO_NEW <mode> <start> <before>
//   <the name on disk of each DstFile of the batch, in the order written>
//   END
//
// <mode> is APPEND (the blocks are appended to the control file in place)
// or REPLACE (the control file is rewritten through TEMP.CTL, the journal
// written just before the replace); <start> is the byte offset at which the
// batch's first block begins; <before> the control file's length on disk
// when the journal was written. Every line ends in CR LF. The journal is
// erased (and its directory synced) once the batch's DstFiles are erased
// and that erase is synced.
//
// A stop the program sees (a failed read, write, sync, close or erase)
// cuts the control file back to the end of the last block whose DstFile is
// erased, synced, and then erases the journal. A stop it cannot see (a
// kill, a power loss) leaves the journal, and the next run of either
// direction settles the batch before anything else, as follows:
//  - no control file, or one not longer than <before>: nothing of the
//    batch reached it; the journal is erased.
//  - From <start>, the complete blocks of the batch are read: a tag line
//    that is the tag of one of the batch's next names, setting lines, END,
//    each line ending in CR LF. Behind the last complete one, in APPEND
//    mode, bytes that hold no complete END line are a block cut short by the
//    stop, and are cut off; anything else there is left as it is.
//  - A block whose DstFile is gone stays. A block whose DstFile still exists
//    and gives another block (it was changed meanwhile) is taken out of the
//    control file: the part from its start is rewritten without it, synced;
//    the DstFile stays, and this run converts it again (that rewrite is
//    one write and one cut, not atomic: a second stop between the two can
//    leave a stray piece of a block behind the kept ones). A block whose
//    DstFile gives the same block is rolled forward: once the control file
//    is synced, the DstFile is erased (in order, and the erases synced).
//  - The journal is erased.
// A failure while settling (a DstFile that cannot be read or erased, a
// failed write or sync) ends the run through the run-time error report and
// leaves the journal, so that the next run settles the batch again from
// where this one stopped; the blocks keep their order.
// So a rerun ends with every DstFile of the batch either erased with its
// block in the control file once, or still there with no block of the
// batch.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace conversion {

inline constexpr std::string_view kJournalName = "KFACONV.JNL";

// One batch as the journal describes it.
struct Journal {
  bool append = true;       // APPEND, else REPLACE
  long long start = 0;      // offset of the batch's first block
  long long before = 0;     // the control file's length when the journal was written
  std::vector<std::string> names;  // the batch's DstFiles, in the order written
};

// The journal's text for `j`.
std::string JournalText(const Journal& j);
// Reads a journal's text; false when it is not one that this program wrote
// whole.
bool ParseJournal(std::string_view text, Journal& j);

// Writes the journal of a batch whole, synced with its directory entry.
void WriteJournal(const Journal& j);
// Erases the journal, synced.
void EraseJournal();
// Settles a batch that a stopped run left, by the rules above. Nothing to
// do when there is no journal.
void SettleInterruptedBatch();

}  // namespace conversion
