// A delete of many files through its journal, stopped at each of its
// steps, with another program at work before the next start: the start
// leaves the board as before or as after (the other program's files
// standing), what BACKUP.LST records is what went, and /UNDO takes it back.
#include "actions/bulk_journal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "echodata/formats.h"
#include "echodata/generations.h"
#include "kolvaini/settings_file.h"
#include "kolvaini/site_config.h"
#include "platform/dos/directory.h"
#include "tests/support/board.h"

namespace {

using testsupport::kDst;
using testsupport::kSuite;

// How far the run got before it stopped.
enum Stop { kNamed, kOneEchoErased, kAllErased, kRecorded, kDone };

const std::map<std::string, std::string> kFiles = {
    {kDst + "GAME.DST", "MT=Games\r\n"},     {kDst + "GAME.MSG", "Games message\r\n"},
    {kDst + "UTIL.DST", "MT=Utilities\r\n"}, {kDst + "UTIL.MSG", "Util message\r\n"},
    {kDst + "NEWS.DST", "MT=News\r\n"}};

// The delete of GAME, UTIL and NEWS as kfasetup makes it, up to `stop`
// (the change is dropped there, as a stopped run leaves it).
void RunDelete(Stop stop) {
  dos::Directory dir;
  dir.Open(kDst);
  GenerationChange change("KFASETUP D 3 ECHOES");
  std::vector<BulkJournalEntry> entries;
  for (const char* tag : {"GAME", "UTIL", "NEWS"}) {
    bool dst = false;
    for (const char* ext : {".DST", ".MSG"}) {
      const std::string name = std::string(tag) + ext;
      if (dir.NameOnDisk(name).empty()) continue;
      entries.push_back(ErasedEntry(change, dir, name, dst));
      dst = true;
    }
  }
  WriteBulkJournal(entries, true, change.What());
  if (stop == kNamed) return;
  if (stop == kOneEchoErased) {
    for (int i = 0; i < 2; ++i) ASSERT_EQ(change.EraseIntoBackup(dir, entries[i].path.substr(kDst.size()), entries[i].generation), 0);
    return;
  }
  (void)EraseBulkJournalled(change, entries);
  if (stop == kAllErased) return;
  change.Finish();
  if (stop == kRecorded) return;
  ApplyBulkJournal(entries);
  DropBulkJournal();
}

TEST(BulkJournal, AStoppedDeleteIsSettledAsBeforeOrAsAfterAndUndoTakesItBack) {
  const std::string remade = "MT=Games, made again\r\n";
  const std::string rewritten = "MT=Utilities, rewritten\r\n";
  struct Case {
    const char* name;
    Stop stop;
    bool readOnlyUtil;  // UTIL.DST is read-only: DOS does not erase it
    bool noGenerations; // BACKUPS=0: nothing is kept, and a stopped delete is finished
    std::function<void(testsupport::TempBoard&)> meanwhile;  // another program, before the next start
    bool after;                                   // else as before
    std::map<std::string, std::string> changed;   // the other program's files, which stay
    std::string told = {};                        // what the start tells the sysop
  } cases[] = {
      {"stopped once every file is named", kNamed, false, false, nullptr, false, {}},
      {"stopped after GAME's files went", kOneEchoErased, false, false, nullptr, false, {}},
      {"stopped after every erase", kAllErased, false, false, nullptr, false, {}},
      {"stopped once the change is recorded", kRecorded, false, false, nullptr, true, {}},
      {"finished", kDone, false, false, nullptr, true, {}},
      {"no generations kept, stopped after GAME's files went", kOneEchoErased, false, true, nullptr, true, {}},
      // With nothing kept, the start that finishes the delete erases only
      // the files the journal names: one rewritten in place, or made again
      // once it went, stays.
      {"no generations kept, UTIL.DST rewritten in place after a stop before its erase", kOneEchoErased, false, true,
       [&](testsupport::TempBoard& b) { b.Write(kDst + "UTIL.DST", rewritten); }, true,
       {{kDst + "UTIL.DST", rewritten}}},
      {"no generations kept, GAME.DST made again after a stop once it went", kOneEchoErased, false, true,
       [&](testsupport::TempBoard& b) { b.Write(kDst + "GAME.DST", remade); }, true, {{kDst + "GAME.DST", remade}}},
      // A file the stopped run had not erased yet, rewritten in place before
      // the next start: it stays as rewritten.
      {"UTIL.DST rewritten in place after a stop before its erase", kOneEchoErased, false, false,
       [&](testsupport::TempBoard& b) { b.Write(kDst + "UTIL.DST", rewritten); }, false,
       {{kDst + "UTIL.DST", rewritten}}},
      // A DstFile that stays keeps its message file, stopped or not.
      {"UTIL.DST read-only, stopped after every erase", kAllErased, true, false, nullptr, false, {}},
      {"UTIL.DST read-only, stopped once recorded", kRecorded, true, false, nullptr, true,
       {{kDst + "UTIL.DST", kFiles.at(kDst + "UTIL.DST")}, {kDst + "UTIL.MSG", kFiles.at(kDst + "UTIL.MSG")}}},
      // A file erased before the stop and made again before the next start:
      // the new file stays, and the original stays kept and recorded, and
      // the sysop is told.
      {"GAME.DST made again after a stop once it went", kOneEchoErased, false, false,
       [&](testsupport::TempBoard& b) { b.Write(kDst + "GAME.DST", remade); }, false, {{kDst + "GAME.DST", remade}},
       "GAME.DST is kept in BACKUP as GAME.D00: another file took its name"},
      {"GAME.DST made again after a stop once recorded", kRecorded, false, false,
       [&](testsupport::TempBoard& b) { b.Write(kDst + "GAME.DST", remade); }, true, {{kDst + "GAME.DST", remade}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempBoard board;
    board.StandardBoard();
    board.Write(kSuite + "KOLVA.INI",
                std::string("[GT]\r\nMAILDRIVE=D\r\n") + (c.noGenerations ? "[KFASETUP]\r\nBACKUPS=0\r\n" : ""));
    HomeDir = "C:\\BBS";
    LoadIniCache();
    for (const auto& [path, bytes] : kFiles) board.Write(path, bytes);
    if (c.readOnlyUtil) {
      ASSERT_EQ(chmod(board.Host(kDst + "UTIL.DST").c_str(), 0444), 0);
    }
    RunDelete(c.stop);
    if (c.meanwhile) c.meanwhile(board);
    EXPECT_EQ(SettleBulkJournal(), c.told);  // the next start

    EXPECT_FALSE(board.Exists(kSuite + "KFASETUP.JNL"));
    for (const auto& [path, bytes] : kFiles) {
      const auto other = c.changed.find(path);
      if (other != c.changed.end()) {
        EXPECT_EQ(board.Read(path), other->second) << path;
      } else if (c.after) {
        EXPECT_FALSE(board.Exists(path)) << path;
      } else {
        EXPECT_EQ(board.Read(path), bytes) << path;
      }
    }
    const GenerationManifest m = ReadManifest();
    const bool remadeGame = !c.noGenerations && c.changed.contains(kDst + "GAME.DST") && c.stop != kNamed;
    EXPECT_EQ(m.changes.size(), (c.after && !c.noGenerations) || remadeGame ? 1u : 0u);
    for (const GenerationRecord& r : m.records) {
      EXPECT_EQ(r.after, "-") << r.path;
      EXPECT_TRUE(c.after || r.path == kDst + "GAME.DST") << r.path;  // as before: only the original kept
      EXPECT_FALSE(c.readOnlyUtil && r.path.find("UTIL") != std::string::npos) << r.path;
      EXPECT_EQ(board.Read(kSuite + "BACKUP\\" + r.generation), kFiles.at(r.path)) << r.path;
    }
    if (m.changes.empty()) continue;

    // /UNDO puts back every file that went; while the new GAME.DST stands
    // it is refused, and nothing changes, until that file is moved away.
    testsupport::RunResult undo = testsupport::RunBinary("kfaconv", {"/UNDO"}, board.env(), "");
    if (remadeGame) {
      EXPECT_EQ(undo.exitCode, 1) << undo.out << undo.err;
      EXPECT_EQ(board.Read(kDst + "GAME.DST"), remade);
      board.Remove(kDst + "GAME.DST");
      undo = testsupport::RunBinary("kfaconv", {"/UNDO"}, board.env(), "");
    }
    EXPECT_EQ(undo.exitCode, 0) << undo.out << undo.err;
    for (const auto& [path, bytes] : kFiles) EXPECT_EQ(board.Read(path), bytes) << path;
  }
}

// A delete stopped by an older build, whose journal names no change: it
// kept each file as a hard link, recorded the change, and then erased the
// files, and was stopped among the erases. The next start makes the erases
// left of files that still hold what was kept; a file replaced meanwhile
// stays and is no longer counted as erased. Either way BACKUP.LST counts
// as erased only what is gone, and one /UNDO puts all of it back.
TEST(BulkJournal, AnOlderBuildsStoppedDeleteIsFinishedAsRecorded) {
  const std::string replaced = "MT=Utilities, made again\r\n";
  struct Case {
    const char* name;
    int erasedBefore;       // files erased before the stop, in the journal's order
    bool replaceUtil;       // UTIL.DST replaced by another program before the next start
  } cases[] = {
      {"stopped once recorded", 0, false},
      {"stopped after GAME's files went", 2, false},
      {"stopped after GAME's files went, UTIL.DST replaced meanwhile", 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempBoard board;
    board.StandardBoard();
    board.Write(kSuite + "KOLVA.INI", "[GT]\r\nMAILDRIVE=D\r\n");
    HomeDir = "C:\\BBS";
    LoadIniCache();
    for (const auto& [path, bytes] : kFiles) board.Write(path, bytes);
    {
      GenerationChange change("KFASETUP D 3 ECHOES");
      std::vector<BulkJournalEntry> entries;
      for (const char* name : {"GAME.DST", "GAME.MSG", "UTIL.DST", "UTIL.MSG", "NEWS.DST"})
        entries.push_back({kDst + name, change.KeepBeforeErase(kDst + name), {}, nullptr});
      WriteBulkJournal(entries, true);  // an older build's: no change named
      change.Finish();
      for (int i = 0; i < c.erasedBefore; ++i) board.Remove(entries[static_cast<std::size_t>(i)].path);
    }
    if (c.replaceUtil) {
      board.Remove(kDst + "UTIL.DST");
      board.Write(kDst + "UTIL.DST", replaced);
    }
    SettleBulkJournal();

    EXPECT_FALSE(board.Exists(kSuite + "KFASETUP.JNL"));
    const GenerationManifest m = ReadManifest();
    ASSERT_EQ(m.changes.size(), 1u);
    std::set<std::string> recorded;
    for (const GenerationRecord& r : m.records) {
      recorded.insert(r.path);
      EXPECT_EQ(r.after, "-") << r.path;
      EXPECT_FALSE(board.Exists(r.path)) << r.path;  // counted as erased: gone
    }
    for (const auto& [path, bytes] : kFiles)
      if (c.replaceUtil && path == kDst + "UTIL.DST") {
        EXPECT_EQ(board.Read(path), replaced);
        EXPECT_FALSE(recorded.contains(path));
      } else {
        EXPECT_TRUE(recorded.contains(path)) << path;
      }
    const testsupport::RunResult undo = testsupport::RunBinary("kfaconv", {"/UNDO"}, board.env(), "");
    EXPECT_EQ(undo.exitCode, 0) << undo.out << undo.err;
    for (const auto& [path, bytes] : kFiles)
      EXPECT_EQ(board.Read(path), c.replaceUtil && path == kDst + "UTIL.DST" ? replaced : bytes) << path;
  }
}

// The DST directory on another file system than BACKUP: each file is
// kept as a copy (synced) before it is erased, and a start after a stop
// that was not recorded copies back the files that went.
TEST(BulkJournal, ADeleteOnAnotherFileSystemThanBackupKeepsCopiesAndIsTakenBack) {
  for (Stop stop : {kOneEchoErased, kDone}) {
    SCOPED_TRACE(stop == kDone ? "finished" : "stopped after GAME's files went");
    testsupport::TempBoard board;
    struct stat root {}, shm {};
    if (stat(board.root().c_str(), &root) != 0 || stat("/dev/shm", &shm) != 0 || root.st_dev == shm.st_dev)
      GTEST_SKIP() << "needs /dev/shm on another file system than " << board.root();
    std::string elsewhere = "/dev/shm/kolva-test-d-XXXXXX";
    ASSERT_NE(mkdtemp(elsewhere.data()), nullptr);
    const std::string drive = board.root() + "/d";
    ASSERT_EQ(rmdir(drive.c_str()), 0);
    ASSERT_EQ(symlink(elsewhere.c_str(), drive.c_str()), 0);
    board.StandardBoard();
    board.Write(kSuite + "KOLVA.INI", "[GT]\r\nMAILDRIVE=D\r\n");
    HomeDir = "C:\\BBS";
    LoadIniCache();
    for (const auto& [path, bytes] : kFiles) board.Write(path, bytes);
    RunDelete(stop);
    SettleBulkJournal();
    for (const auto& [path, bytes] : kFiles) {
      if (stop == kDone) {
        EXPECT_FALSE(board.Exists(path)) << path;
      } else {
        EXPECT_EQ(board.Read(path), bytes) << path;
      }
    }
    EXPECT_EQ(ReadManifest().changes.size(), stop == kDone ? 1u : 0u);
    if (stop == kDone) {
      const testsupport::RunResult undo = testsupport::RunBinary("kfaconv", {"/UNDO"}, board.env(), "");
      EXPECT_EQ(undo.exitCode, 0) << undo.out << undo.err;
      for (const auto& [path, bytes] : kFiles) EXPECT_EQ(board.Read(path), bytes) << path;
    }
    std::error_code ec;
    std::filesystem::remove_all(elsewhere, ec);
  }
}

// Every erase is refused: the change has nothing to put back and is not
// recorded, and nothing is left in BACKUP.
TEST(BulkJournal, AChangeWhoseErasesWereAllRefusedIsNotRecorded) {
  testsupport::TempBoard board;
  board.StandardBoard();
  board.Write(kSuite + "KOLVA.INI", "[GT]\r\nMAILDRIVE=D\r\n");
  HomeDir = "C:\\BBS";
  board.Write(kDst + "UTIL.DST", "MT=Utilities\r\n");
  board.Write(kDst + "UTIL.MSG", "Util message\r\n");
  ASSERT_EQ(chmod(board.Host(kDst + "UTIL.DST").c_str(), 0444), 0);
  dos::Directory dir;
  dir.Open(kDst);
  GenerationChange change("KFASETUP D 1 ECHOES");
  std::vector<BulkJournalEntry> entries = {{kDst + "UTIL.DST", change.NameForErase("UTIL.DST"), {}, &dir, false},
                                           {kDst + "UTIL.MSG", change.NameForErase("UTIL.MSG"), {}, &dir, true}};
  WriteBulkJournal(entries, true, change.What());
  EXPECT_EQ(EraseBulkJournalled(change, entries), (std::vector<std::string>{kDst + "UTIL.DST", kDst + "UTIL.MSG"}));
  change.Finish();
  DropBulkJournal();
  EXPECT_TRUE(ReadManifest().changes.empty());
  EXPECT_FALSE(board.Exists(kSuite + "BACKUP\\UTIL.D00") || board.Exists(kSuite + "BACKUP\\UTIL.M00"));
  EXPECT_EQ(board.Read(kDst + "UTIL.DST"), "MT=Utilities\r\n");
  EXPECT_EQ(board.Read(kDst + "UTIL.MSG"), "Util message\r\n");
}

}  // namespace
