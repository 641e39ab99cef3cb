// A change of many files through its journal: what the change records in
// BACKUP.LST is what it did, so that one kfaconv /UNDO takes it back.
#include "actions/bulk_journal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "echodata/formats.h"
#include "echodata/generations.h"
#include "kolvaini/site_config.h"
#include "platform/dos/directory.h"
#include "tests/support/board.h"

namespace {

using testsupport::kDst;
using testsupport::kSuite;

// A delete of three echoes where another program changes UTIL.DST after
// it was kept: UTIL.DST and its message file stay, the change records only
// the two echoes erased, and one /UNDO brings those back and leaves UTIL's
// files alone. The change is made by the running program, or (stopped
// once the change was recorded) by the next start settling the journal.
TEST(BulkJournal, AFileChangedAfterItWasKeptIsNotRecordedAsErased) {
  struct Case {
    const char* name;
    bool settled;  // stopped after the record; else applied by the running program
  } cases[] = {{"applied", false}, {"settled at the next start", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempBoard board;
    board.StandardBoard();
    board.Write(kSuite + "KOLVA.INI", "[GT]\r\nMAILDRIVE=D\r\n");
    HomeDir = "C:\\BBS";
    const std::vector<std::pair<std::string, std::string>> files = {
        {"GAME.DST", "MT=Games\r\n"},     {"GAME.MSG", "Games message\r\n"}, {"UTIL.DST", "MT=Utilities\r\n"},
        {"UTIL.MSG", "Util message\r\n"}, {"NEWS.DST", "MT=News\r\n"}};
    for (const auto& [name, bytes] : files) board.Write(kDst + name, bytes);

    dos::Directory dir;
    dir.Open(kDst);
    std::vector<BulkJournalEntry> entries;
    std::vector<std::string> left;
    {
      GenerationChange change("KFASETUP D 3 ECHOES");
      for (const char* tag : {"GAME", "UTIL", "NEWS"}) {
        for (const char* ext : {".DST", ".MSG"}) {
          BulkJournalEntry e{kDst + tag + ext, {}, {}, &dir, {}, ext == std::string(".MSG")};
          bool readOnly = false;
          e.generation = change.KeepBeforeErase(dir, std::string(tag) + ext, e.kept, readOnly);
          if (e.kept.exists) entries.push_back(std::move(e));
        }
      }
      // The other program: a rewrite in place, or a new file in its place.
      if (c.settled) board.Remove(kDst + "UTIL.DST");
      board.Write(kDst + "UTIL.DST", "MT=Utilities, rewritten\r\n");
      WriteBulkJournal(entries, true);
      change.Finish();
      if (c.settled) {
        SettleBulkJournal();
      } else {
        left = ApplyBulkJournal(entries);
        DropBulkJournal();
      }
    }
    if (!c.settled) {
      EXPECT_EQ(left, (std::vector<std::string>{kDst + "UTIL.DST", kDst + "UTIL.MSG"}));
    }
    EXPECT_FALSE(board.Exists(kDst + "GAME.DST") || board.Exists(kDst + "GAME.MSG") || board.Exists(kDst + "NEWS.DST"));
    EXPECT_EQ(board.Read(kDst + "UTIL.DST"), "MT=Utilities, rewritten\r\n");
    if (!c.settled) {
      EXPECT_EQ(board.Read(kDst + "UTIL.MSG"), "Util message\r\n");  // it goes with its DstFile
    }
    const GenerationManifest m = ReadManifest();
    ASSERT_EQ(m.changes.size(), 1u);
    for (const GenerationRecord& r : m.records) EXPECT_EQ(r.path.find("UTIL.DST"), std::string::npos) << r.path;
    EXPECT_FALSE(board.Exists(kSuite + "BACKUP\\UTIL.D00"));
    EXPECT_FALSE(board.Exists(kSuite + "KFASETUP.JNL"));

    const testsupport::RunResult undo = testsupport::RunBinary("kfaconv", {"/UNDO"}, board.env(), "");
    EXPECT_EQ(undo.exitCode, 0) << undo.out << undo.err;
    for (const auto& [name, bytes] : files) {
      if (name == "UTIL.DST") continue;
      EXPECT_EQ(board.Read(kDst + name), bytes) << name;
    }
    EXPECT_EQ(board.Read(kDst + "UTIL.DST"), "MT=Utilities, rewritten\r\n");
  }
}

// Every file is left: the change has nothing to put back and goes.
TEST(BulkJournal, AChangeWhoseErasesWereAllLeftIsNotRecorded) {
  testsupport::TempBoard board;
  board.StandardBoard();
  board.Write(kSuite + "KOLVA.INI", "[GT]\r\nMAILDRIVE=D\r\n");
  HomeDir = "C:\\BBS";
  board.Write(kDst + "UTIL.DST", "MT=Utilities\r\n");
  dos::Directory dir;
  dir.Open(kDst);
  std::vector<BulkJournalEntry> entries(1);
  entries[0] = {kDst + "UTIL.DST", {}, {}, &dir, {}, false};
  GenerationChange change("KFASETUP D 1 ECHOES");
  bool readOnly = false;
  entries[0].generation = change.KeepBeforeErase(dir, "UTIL.DST", entries[0].kept, readOnly);
  board.Write(kDst + "UTIL.DST", "MT=Utilities, rewritten\r\n");
  WriteBulkJournal(entries, true);
  change.Finish();
  EXPECT_EQ(ApplyBulkJournal(entries).size(), 1u);
  DropBulkJournal();
  EXPECT_TRUE(ReadManifest().changes.empty());
  EXPECT_FALSE(board.Exists(kSuite + "BACKUP\\UTIL.D00"));
  EXPECT_EQ(board.Read(kDst + "UTIL.DST"), "MT=Utilities, rewritten\r\n");
}

}  // namespace
