// DOS file operations: creates that never write through a link, the lock, erase, rename, make and move.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <optional>
#include <set>

#include "platform/dos/environment.h"
#include "platform/dos/directory.h"
#include "platform/dos/errors.h"
#include "platform/dos/files.h"
#include "platform/dos/paths.h"
#include "platform/dos/search.h"
#include "platform/dos/signals.h"
#include "platform/dos/sys.h"
#include "platform/dos/internal.h"
#include "platform/dos/text_files.h"
#include "tests/support/board.h"

using namespace dos;
using testsupport::TempBoard;

TEST(DosFiles, NoCreateWritesThroughALinkInItsPlace) {
  // A symbolic or hard link planted under a name that is created (or a
  // stale scratch file, read-only) never makes the create write elsewhere
  // and never blocks it.
  TempBoard b;
  const std::string outside = b.root() + "/outside.txt";
  enum Plant { kSymlink, kHardLink, kDanglingLink, kReadOnlyFile };
  const struct {
    const char* what;
    std::function<int(const std::string& dosPath)> create;
    std::vector<Plant> plants;
  } creates[] = {
      {"TextWriter::TryCreate",
       [](const std::string& p) {
         TextWriter w;
         if (int err = w.TryCreate(p)) return err;
         w.WriteLine("new");
         w.Close();
         return 0;
       },
       {kSymlink, kHardLink, kDanglingLink}},
      {"TextWriter::TryCreateScratch",
       [](const std::string& p) {
         TextWriter w;
         if (int err = w.TryCreateScratch(p)) return err;
         w.WriteLine("new");
         w.Close();
         return 0;
       },
       {kSymlink, kHardLink, kDanglingLink, kReadOnlyFile}},
      {"ReplaceFile's scratch file",
       [](const std::string& p) {
         ReplaceFile f("C:\\P\\TARGET.TXT", p.substr(p.rfind('\\') + 1));
         f.out().WriteLine("new");
         f.Commit();
         return 0;
       },
       {kSymlink, kHardLink, kDanglingLink, kReadOnlyFile}},
      {"Directory::TryCreate",
       [](const std::string& p) {
         Directory d;
         TextWriter w;
         if (int err = d.TryOpen("C:\\P")) return err;
         if (int err = d.TryCreate(p.substr(p.rfind('\\') + 1), w)) return err;
         w.WriteLine("new");
         w.Close();
         return 0;
       },
       {kSymlink, kHardLink, kDanglingLink}},
      {"WholeFile placed over the name",
       [](const std::string& p) {
         Directory d;
         if (int err = d.TryOpen("C:\\P")) return err;
         WholeFile f(d, "~SCRATCH.TMP");
         if (int err = f.TryBegin(p.substr(p.rfind('\\') + 1))) return err;
         f.out().WriteLine("new");
         return f.TryPlace();
       },
       {kSymlink, kHardLink, kDanglingLink}},
  };
  for (const auto& c : creates) {
    for (Plant plant : c.plants) {
      const std::string what = std::string(c.what) + ", plant " + std::to_string(plant);
      b.Remove("C:\\P");
      b.Write("C:\\P\\TARGET.TXT", "old\r\n");
      std::filesystem::remove(outside);
      const std::string host = b.Host("C:\\P\\NAME.TXT");
      if (plant != kDanglingLink) {
        std::FILE* f = std::fopen(outside.c_str(), "w");
        std::fputs("outside\n", f);
        std::fclose(f);
      }
      if (plant == kSymlink || plant == kDanglingLink) {
        ASSERT_EQ(symlink(outside.c_str(), host.c_str()), 0);
      }
      if (plant == kHardLink) {
        ASSERT_EQ(link(outside.c_str(), host.c_str()), 0);
      }
      if (plant == kReadOnlyFile) {
        b.Write("C:\\P\\NAME.TXT", "stale\r\n");
        chmod(host.c_str(), 0444);
      }
      EXPECT_EQ(c.create("C:\\P\\NAME.TXT"), 0) << what;
      if (plant == kDanglingLink) {
        EXPECT_FALSE(std::filesystem::exists(outside)) << what;
      } else {
        std::ifstream in(outside);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "outside\n") << what;
      }
      struct stat st {};
      // The name is now a plain file of the program's own (or, for the
      // scratch of a replace, gone into the target).
      if (lstat(host.c_str(), &st) == 0) {
        EXPECT_TRUE(S_ISREG(st.st_mode) && st.st_nlink == 1) << what;
        EXPECT_EQ(b.Read("C:\\P\\NAME.TXT"), "new\r\n") << what;
      } else {
        EXPECT_EQ(b.Read("C:\\P\\TARGET.TXT"), "new\r\n") << what;
      }
    }
  }
  // A file that must be new is never made through a link to nothing.
  std::filesystem::remove(outside);
  b.Remove("C:\\P");
  b.Write("C:\\P\\TARGET.TXT", "");
  ASSERT_EQ(symlink(outside.c_str(), b.Host("C:\\P\\NEW.TXT").c_str()), 0);
  TextWriter w;
  EXPECT_EQ(w.TryCreateNew("C:\\P\\NEW.TXT"), kAccessDenied);
  EXPECT_FALSE(std::filesystem::exists(outside));
}

TEST(DosFiles, AFileLockHasOneHolderWhoIsNamedAndLeavesNothingBehind) {
  TempBoard b;
  b.MakeDir("C:\\S");
  FileLock first, second;
  int heldBy = -1;
  ASSERT_EQ(first.TryTake("C:\\S\\BOARD.LCK", 2, heldBy), 0);
  EXPECT_TRUE(b.Exists("C:\\S\\BOARD.LCK"));
  EXPECT_EQ(second.TryTake("C:\\S\\BOARD.LCK", 1, heldBy), kAccessDenied);
  EXPECT_EQ(heldBy, 2);
  first.Release();
  EXPECT_FALSE(b.Exists("C:\\S\\BOARD.LCK"));
  ASSERT_EQ(second.TryTake("C:\\S\\BOARD.LCK", 1, heldBy), 0);
  EXPECT_EQ(first.TryTake("C:\\S\\BOARD.LCK", 2, heldBy), kAccessDenied);
  EXPECT_EQ(heldBy, 1);
  second.Release();
  // Where the lock file cannot be made, the directory's lock still excludes.
  if (!testsupport::RunningAsRoot()) {
    chmod(b.Host("C:\\S").c_str(), 0555);
    ASSERT_EQ(first.TryTake("C:\\S\\BOARD.LCK", 2, heldBy), 0);
    EXPECT_EQ(second.TryTake("C:\\S\\BOARD.LCK", 1, heldBy), kAccessDenied);
    first.Release();
    chmod(b.Host("C:\\S").c_str(), 0755);
  }
}

TEST(DosFiles, EraseMakeDir) {
  TempBoard b;
  b.Write("C:\\A.TXT", "a");
  EXPECT_EQ(TryEraseFile("C:\\a.txt"), 0);
  EXPECT_EQ(TryEraseFile("C:\\A.TXT"), kFileNotFound);
  EXPECT_EQ(TryEraseFile("C:\\NODIR\\B.TXT"), kPathNotFound);
  EXPECT_EQ(TryMakeDir("C:\\NEW"), 0);
  EXPECT_EQ(TryMakeDir("C:\\new"), kAccessDenied);
  EXPECT_EQ(TryMakeDir("C:\\C.TXT\\SUB"), kPathNotFound);
  try {
    EraseFile("C:\\NONE.TXT");
    FAIL();
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.Message(), "Runtime error 2 at erase C:\\NONE.TXT.");
  }
}

TEST(DosFiles, MoveFileRenamesAcrossDrivesAndReplaces) {
  TempBoard b;
  b.Write("D:\\IN\\utils.msg", "text\r\n");
  b.Write("C:\\OUT\\UTILS.MSG", "old\r\n");
  EXPECT_EQ(TryMoveFile("D:\\IN\\UTILS.MSG", "C:\\OUT\\utils.msg"), 0);
  EXPECT_FALSE(b.Exists("D:\\IN\\utils.msg"));
  EXPECT_EQ(b.Read("C:\\OUT\\UTILS.MSG"), "text\r\n");  // replaced, stored spelling kept
  EXPECT_EQ(FindFiles("C:\\OUT\\*.MSG", 0).size(), 1u);
  EXPECT_EQ(TryMoveFile("D:\\IN\\NONE.MSG", "C:\\OUT\\NONE.MSG"), kFileNotFound);
  b.Write("D:\\IN\\A.MSG", "a\r\n");
  b.Write("C:\\OUT\\A.MSG", "keep\r\n");
  chmod(b.Host("C:\\OUT\\A.MSG").c_str(), 0444);
  EXPECT_EQ(TryMoveFile("D:\\IN\\A.MSG", "C:\\OUT\\A.MSG"), kAccessDenied);
  EXPECT_EQ(b.Read("C:\\OUT\\A.MSG"), "keep\r\n");
  EXPECT_EQ(b.Read("D:\\IN\\A.MSG"), "a\r\n");
}
