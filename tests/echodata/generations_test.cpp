// The generations' manifest: a hand-edited one is read without tripping on
// what it does not know, and what is written reads back the same.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "echodata/digest.h"
#include "echodata/generations.h"
#include "kolvaini/site_config.h"
#include "platform/dos/directory.h"
#include "platform/dos/errors.h"
#include "platform/dos/text_files.h"
#include "tests/support/board.h"

namespace {

TEST(GenerationManifest, AHandEditedManifestKeepsWhatItKnows) {
  dos::StringLineSource lines(
      "; a comment\r\n"
      "CHANGE 3 KFASETUP E UTIL\r\n"
      "KEPT 3 UTIL.D00 801:2a:1f:5f5e1000.000000001 D:\\MAILIN\\FILEIN\\VUDEDOR\\UTIL.DST\r\n"
      "MADE 3 - 801:2b:9:5f5e1000.000000002 D:\\MAILIN\\FILEIN\\VUDEDOR\\UTIL.BAT\r\n"
      "WATCH 3 - - C:\\BBS\\KOLVA\\VUDEDOR.CTL\r\n"
      "KEPT x UTIL.D01 - D:\\X\r\n"        // no change number
      "LOST 3 UTIL.D02 - D:\\Y\r\n"        // no kind of record
      "KEPT 3 UTIL.D03 -\r\n"              // no path
      "CHANGE 4\r\n");
  const GenerationManifest m = ParseManifest(lines);
  ASSERT_EQ(m.changes.size(), 2u);
  EXPECT_EQ(m.changes[0].number, 3);
  EXPECT_EQ(m.changes[0].what, "KFASETUP E UTIL");
  EXPECT_EQ(m.changes[1].what, "");
  ASSERT_EQ(m.records.size(), 3u);
  EXPECT_EQ(m.records[0].kind, GenerationRecord::kKept);
  EXPECT_EQ(m.records[0].generation, "UTIL.D00");
  EXPECT_EQ(m.records[0].after, "801:2a:1f:5f5e1000.000000001");
  EXPECT_EQ(m.records[0].path, "D:\\MAILIN\\FILEIN\\VUDEDOR\\UTIL.DST");
  EXPECT_EQ(m.records[1].kind, GenerationRecord::kMade);
  EXPECT_EQ(m.records[1].generation, "");
  EXPECT_EQ(m.records[2].kind, GenerationRecord::kWatch);
  EXPECT_EQ(m.records[2].after, "-");
}

TEST(GenerationManifest, WhatIsWrittenReadsBackTheSame) {
  testsupport::TempBoard board;
  HomeDir = "C:\\BBS";
  board.MakeDir("C:\\BBS\\KOLVA");
  EXPECT_TRUE(ReadManifest().changes.empty());  // none yet
  GenerationManifest m;
  m.changes = {{1, "KFACONV /TO_OLD", "2027-01-02 17:30:00"}, {7, "KFASETUP D UTIL", ""}};
  m.records = {{GenerationRecord::kKept, 1, "VUDEDOR.C00", "-", "C:\\BBS\\KOLVA\\VUDEDOR.CTL"},
               {GenerationRecord::kKept, 7, "UTIL.M00", "-", "C:\\BBS\\KOLVA\\UTIL.MSG"},
               {GenerationRecord::kWatch, 7, "", "-", "C:\\BBS\\KOLVA\\OTHER.CTL"}};
  // A planted link in the scratch file's place is removed, never written through.
  board.Write("C:\\OUTSIDE.TXT", "keep me\r\n");
  board.MakeDir("C:\\BBS\\KOLVA\\BACKUP");
  ASSERT_EQ(symlink(board.Host("C:\\OUTSIDE.TXT").c_str(), board.Host("C:\\BBS\\KOLVA\\BACKUP\\~BACKUP.TMP").c_str()), 0);
  WriteManifest(m);
  EXPECT_EQ(board.Read("C:\\OUTSIDE.TXT"), "keep me\r\n");
  EXPECT_FALSE(board.Exists("C:\\BBS\\KOLVA\\BACKUP\\~BACKUP.TMP"));
  const GenerationManifest back = ReadManifest();
  ASSERT_EQ(back.changes.size(), 2u);
  EXPECT_EQ(back.changes[0].what, "KFACONV /TO_OLD");
  EXPECT_EQ(back.changes[0].when, "2027-01-02 17:30:00");
  EXPECT_EQ(back.changes[1].what, "KFASETUP D UTIL");
  EXPECT_EQ(back.changes[1].when, "");
  ASSERT_EQ(back.records.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(back.records[i].kind, m.records[i].kind) << i;
    EXPECT_EQ(back.records[i].change, m.records[i].change) << i;
    EXPECT_EQ(back.records[i].generation, m.records[i].generation) << i;
    EXPECT_EQ(back.records[i].path, m.records[i].path) << i;
  }
}

// The identity the manifest keeps of a file is the text older manifests
// hold: device, inode, size and modification seconds in hexadecimal, then
// the nanoseconds; "-" for no file and for a directory.
TEST(GenerationManifest, IdentitiesKeepTheirWrittenForm) {
  testsupport::TempBoard board;
  board.Write("C:\\UTIL.DST", "MT=Utilities\r\n");
  board.Touch("C:\\UTIL.DST", 700000000);
  struct stat st {};
  ASSERT_EQ(stat(board.Host("C:\\UTIL.DST").c_str(), &st), 0);
  char want[128];
  std::snprintf(want, sizeof want, "%llx:%llx:%llx:%llx.%09ld", static_cast<unsigned long long>(st.st_dev),
                static_cast<unsigned long long>(st.st_ino), static_cast<unsigned long long>(st.st_size),
                static_cast<unsigned long long>(st.st_mtim.tv_sec), static_cast<long>(st.st_mtim.tv_nsec));
  EXPECT_EQ(IdentityNow("C:\\UTIL.DST"), want);
  EXPECT_EQ(IdentityNow("C:\\NONE.DST"), "-");
  EXPECT_EQ(IdentityNow("C:\\NODIR\\NONE.DST"), "-");
  board.MakeDir("C:\\DIR");
  EXPECT_EQ(IdentityNow("C:\\DIR"), "-");
}

// The digest is SHA-256: the published test vectors, one of them filling
// the last block so that the length needs a block of its own.
TEST(ContentDigest, GivesSha256) {
  const struct {
    std::string bytes;
    const char* hex;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) EXPECT_EQ(ContentDigest(c.bytes), c.hex) << c.bytes.size() << " bytes";
}

// A file is as a change left it while it holds the same bytes, whatever its
// identity now (a copy, a put-back); a state of an older manifest, without
// a digest, still needs the identity.
TEST(GenerationManifest, AFileIsAsLeftWhileItHoldsTheSameBytes) {
  testsupport::TempBoard board;
  board.Write("C:\\UTIL.DST", "MT=Utilities\r\n");
  const std::string state = StateNow("C:\\UTIL.DST");
  const std::string identity = IdentityNow("C:\\UTIL.DST");
  ASSERT_EQ(state.substr(0, identity.size() + 1), identity + "#");
  EXPECT_TRUE(StillAsLeft(state, "C:\\UTIL.DST"));
  EXPECT_TRUE(StillAsLeft(identity, "C:\\UTIL.DST"));

  board.Remove("C:\\UTIL.DST");  // the same bytes in a new file
  board.Write("C:\\UTIL.DST", "MT=Utilities\r\n");
  board.Touch("C:\\UTIL.DST", 700000000);
  EXPECT_TRUE(StillAsLeft(state, "C:\\UTIL.DST"));
  EXPECT_FALSE(StillAsLeft(identity, "C:\\UTIL.DST"));

  board.Write("C:\\UTIL.DST", "MT=Utilities!\r\n");
  EXPECT_FALSE(StillAsLeft(state, "C:\\UTIL.DST"));
  EXPECT_FALSE(StillAsLeft("-", "C:\\UTIL.DST"));
  board.Remove("C:\\UTIL.DST");
  EXPECT_FALSE(StillAsLeft(state, "C:\\UTIL.DST"));
  EXPECT_TRUE(StillAsLeft("-", "C:\\UTIL.DST"));
  EXPECT_EQ(StateNow("C:\\UTIL.DST"), "-");
}

// A delete of many files erases each through the directory it holds open
// by moving it into BACKUP under the name the change picked for it: what
// goes is what is kept. A name already taken by an older generation is
// passed over; a missing file keeps nothing; a read-only file is moved back
// and stays; a symbolic link, or one name of a file with others, is kept as
// a copy of what it holds; a program that holds a file open and writes to
// it after the erase writes into the kept file.
TEST(GenerationChange, AnEraseInAHeldDirectoryMovesTheFileIntoBackup) {
  testsupport::TempBoard board;
  HomeDir = "C:\\BBS";
  board.MakeDir("C:\\BBS\\KOLVA");
  board.Write("C:\\BBS\\KOLVA\\BACKUP\\UTIL.D00", "kept by an older change\r\n");
  GenerationManifest older;
  older.changes = {{1, "KFASETUP E UTIL", ""}};
  older.records = {{GenerationRecord::kKept, 1, "UTIL.D00", "-", "C:\\ECHOES\\UTIL.DST"}};
  WriteManifest(older);
  board.Write("C:\\ECHOES\\UTIL.DST", "MT=Utilities\r\n");
  board.Write("C:\\ECHOES\\GAME.DST", "MT=Games\r\n");
  board.Write("C:\\ECHOES\\LOCK.DST", "MT=Locked\r\n");
  ASSERT_EQ(chmod(board.Host("C:\\ECHOES\\LOCK.DST").c_str(), 0444), 0);
  board.Write("C:\\ELSEWHERE\\REAL.DST", "MT=Linked\r\n");
  ASSERT_EQ(symlink(board.Host("C:\\ELSEWHERE\\REAL.DST").c_str(), board.Host("C:\\ECHOES\\SOFT.DST").c_str()), 0);
  board.Write("C:\\ECHOES\\HARD.DST", "MT=Shared\r\n");
  ASSERT_EQ(link(board.Host("C:\\ECHOES\\HARD.DST").c_str(), board.Host("C:\\ELSEWHERE\\HARD.DST").c_str()), 0);

  dos::Directory dir;
  dir.Open("C:\\ECHOES");
  GenerationChange change("KFASETUP D 6 ECHOES");
  struct Case {
    const char* name;
    const char* generation;
    int result;
    const char* kept;  // what BACKUP holds under the generation name; nullptr for nothing
  } cases[] = {
      {"UTIL.DST", "UTIL.D01", dos::kNoError, "MT=Utilities\r\n"},
      {"GAME.DST", "GAME.D00", dos::kNoError, "MT=Games\r\n"},
      {"LOCK.DST", "LOCK.D00", dos::kAccessDenied, nullptr},
      {"NONE.DST", "NONE.D00", dos::kFileNotFound, nullptr},
      {"SOFT.DST", "SOFT.D00", dos::kNoError, "MT=Linked\r\n"},
      {"HARD.DST", "HARD.D00", dos::kNoError, "MT=Shared\r\n"},
  };
  const int writer = open(board.Host("C:\\ECHOES\\GAME.DST").c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(writer, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string generation = change.NameForErase(c.name);
    EXPECT_EQ(generation, c.generation);
    EXPECT_FALSE(board.Exists(std::string("C:\\BBS\\KOLVA\\BACKUP\\") + c.generation));  // only named so far
    EXPECT_EQ(change.EraseIntoBackup(dir, c.name, generation), c.result);
    const std::string kept = std::string("C:\\BBS\\KOLVA\\BACKUP\\") + c.generation;
    if (c.kept == nullptr) {
      EXPECT_FALSE(board.Exists(kept));
      continue;
    }
    EXPECT_FALSE(board.Exists(std::string("C:\\ECHOES\\") + c.name));
    EXPECT_EQ(board.Read(kept), c.kept);
    struct stat st {};
    ASSERT_EQ(lstat(board.Host(kept).c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode) && st.st_nlink == 1);  // a file of its own, never a link
  }
  EXPECT_EQ(board.Read("C:\\ECHOES\\LOCK.DST"), "MT=Locked\r\n");
  EXPECT_EQ(board.Read("C:\\ELSEWHERE\\REAL.DST"), "MT=Linked\r\n");
  EXPECT_EQ(board.Read("C:\\ELSEWHERE\\HARD.DST"), "MT=Shared\r\n");
  ASSERT_EQ(write(writer, "FD=C:\\NEW\r\n", 11), 11);
  close(writer);
  EXPECT_EQ(board.Read("C:\\BBS\\KOLVA\\BACKUP\\GAME.D00"), "MT=Games\r\nFD=C:\\NEW\r\n");

  change.Finish();
  const GenerationManifest m = ReadManifest();
  std::vector<std::string> erased;
  for (const GenerationRecord& r : m.records)
    if (r.change == 2) {
      EXPECT_EQ(r.after, "-") << r.path;
      erased.push_back(r.generation + " " + r.path);
    }
  EXPECT_EQ(erased, (std::vector<std::string>{"UTIL.D01 C:\\ECHOES\\UTIL.DST", "GAME.D00 C:\\ECHOES\\GAME.DST",
                                              "SOFT.D00 C:\\ECHOES\\SOFT.DST", "HARD.D00 C:\\ECHOES\\HARD.DST"}));
}

}  // namespace

namespace {

// A generation kept as a hard link of a read-only file is read-only too:
// it still goes when its change is dropped, and a sweep still takes one a
// stopped run left unnamed, so that none stays for good holding a name.
TEST(GenerationChange, AGenerationOfAReadOnlyFileCanBeErased) {
  testsupport::TempBoard board;
  HomeDir = "C:\\BBS";
  board.MakeDir("C:\\BBS\\KOLVA");
  board.Write("C:\\ECHOES\\LOCK.DST", "MT=Locked\r\n");
  ASSERT_EQ(chmod(board.Host("C:\\ECHOES\\LOCK.DST").c_str(), 0444), 0);
  {
    GenerationChange change("KFASETUP D LOCK");
    EXPECT_EQ(change.KeepBeforeReplace("C:\\ECHOES\\LOCK.DST"), "LOCK.D00");
    EXPECT_TRUE(board.Exists("C:\\BBS\\KOLVA\\BACKUP\\LOCK.D00"));
  }  // dropped: the erase was refused, nothing changed
  EXPECT_FALSE(board.Exists("C:\\BBS\\KOLVA\\BACKUP\\LOCK.D00"));

  board.Write("C:\\BBS\\KOLVA\\BACKUP\\LOCK.D01", "left by a stopped run\r\n");
  ASSERT_EQ(chmod(board.Host("C:\\BBS\\KOLVA\\BACKUP\\LOCK.D01").c_str(), 0444), 0);
  GenerationChange next("KFASETUP E LOCK");
  EXPECT_FALSE(board.Exists("C:\\BBS\\KOLVA\\BACKUP\\LOCK.D01"));
  EXPECT_EQ(board.Read("C:\\ECHOES\\LOCK.DST"), "MT=Locked\r\n");
}

}  // namespace
