// MoveTextFile on a scratch board: the target's bytes, replacing, failures.
#include "converter/convert.h"
#include "converter/conversion_io.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/dos/errors.h"
#include "tests/support/board.h"

namespace {

namespace fs = std::filesystem;

// `n` numbered lines of 40 characters, each ended by `end`.
std::string Lines(int n, const std::string& end) {
  std::string text;
  for (int i = 0; i < n; ++i) {
    std::string line = "line " + std::to_string(i) + " ";
    line.resize(40, '.');
    text += line + end;
  }
  return text;
}

TEST(MoveTextFile, CopiesLineByLineWithCrLf) {
  const struct {
    const char* name;
    std::string source;
    std::string target;
  } cases[] = {
      {"already DOS text", "a\r\nb\r\n", "a\r\nb\r\n"},
      {"lone line feeds, no final line end", "a\nb", "a\r\nb\r\n"},
      {"Ctrl-Z ends the copy", "a\r\n\x1Ajunk\r\n", "a\r\n"},
      {"Ctrl-Z inside a line", "ab\x1A" "c\r\n", "ab\r\n"},
      {"empty file", "", ""},
      {"blank lines kept", "\r\n\r\nx\r\n", "\r\n\r\nx\r\n"},
      {"a lone CR is part of its line", "x\ry\r\n", "x\ry\r\n"},
      {"long line whole", std::string(300, 'L') + "\r\n", std::string(300, 'L') + "\r\n"},
      {"a NUL as the last byte", std::string("a\r\n\0", 4), std::string("a\r\n\0\r\n", 6)},
      // Larger than one read of 64 KiB: decided block by block, and copied
      // from the file's start again when the decision comes late.
      {"DOS text over several reads", Lines(6000, "\r\n"), Lines(6000, "\r\n")},
      {"a lone line feed after the first read", Lines(3000, "\r\n") + "x\n", Lines(3000, "\r\n") + "x\r\n"},
      {"a CR LF that a read splits", std::string(65535, 'a') + "\r\n", std::string(65535, 'a') + "\r\n"},
      {"a lone line feed that starts a read", std::string(65536, 'a') + "\n", std::string(65536, 'a') + "\r\n"},
      {"line feeds only, over several reads", Lines(6000, "\n"), Lines(6000, "\r\n")},
  };
  for (const auto& c : cases) {
    testsupport::TempBoard board;
    board.Write("D:\\IN\\LOG.TXT", c.source);
    board.MakeDir("C:\\OUT");
    MoveTextFile("D:\\IN\\LOG.TXT", "C:\\OUT\\LOG.TXT");
    EXPECT_EQ(board.Read("C:\\OUT\\LOG.TXT"), c.target) << c.name;
    EXPECT_FALSE(board.Exists("D:\\IN\\LOG.TXT")) << c.name;
    EXPECT_FALSE(board.Exists("C:\\OUT\\~KFACONV.TMP")) << c.name;
  }
}

TEST(MoveTextFile, ReplacesAnExistingTargetKeepingItsSpelling) {
  testsupport::TempBoard board;
  board.Write("D:\\IN\\utils.msg", "new\r\n");
  board.Write("C:\\OUT\\Utils.Msg", "old\r\n");
  MoveTextFile("D:\\IN\\UTILS.MSG", "C:\\OUT\\UTILS.MSG");
  EXPECT_EQ(board.Read("C:\\OUT\\Utils.Msg"), "new\r\n");
  EXPECT_FALSE(board.Exists("C:\\OUT\\UTILS.MSG"));
  EXPECT_FALSE(board.Exists("D:\\IN\\utils.msg"));
}

TEST(MoveTextFile, FailuresKeepTheSource) {
  testsupport::TempBoard board;
  // A missing source: error 2, nothing created.
  board.MakeDir("D:\\IN");
  board.MakeDir("C:\\OUT");
  try {
    MoveTextFile("D:\\IN\\NONE.MSG", "C:\\OUT\\NONE.MSG");
    ADD_FAILURE() << "no error";
  } catch (const dos::RuntimeError& e) {
    EXPECT_EQ(e.code(), 2);
    EXPECT_EQ(e.place(), "open D:\\IN\\NONE.MSG");
  }
  EXPECT_TRUE(fs::is_empty(board.Host("C:\\OUT")));

  // A missing target directory: error 3, the source stays whole.
  board.Write("D:\\IN\\A.MSG", "a\r\n");
  try {
    MoveTextFile("D:\\IN\\A.MSG", "C:\\NOWHERE\\A.MSG");
    ADD_FAILURE() << "no error";
  } catch (const dos::RuntimeError& e) {
    EXPECT_EQ(e.code(), 3);
  }
  EXPECT_EQ(board.Read("D:\\IN\\A.MSG"), "a\r\n");

  // A read-only target cannot be replaced: error 5, both files as they were,
  // and no scratch file left beside the target.
  board.Write("C:\\OUT\\A.MSG", "old\r\n");
  fs::permissions(board.Host("C:\\OUT\\A.MSG"), fs::perms::owner_read);
  try {
    MoveTextFile("D:\\IN\\A.MSG", "C:\\OUT\\A.MSG");
    ADD_FAILURE() << "no error";
  } catch (const dos::RuntimeError& e) {
    EXPECT_EQ(e.code(), 5);
    EXPECT_EQ(e.place(), "erase C:\\OUT\\A.MSG");
  }
  EXPECT_EQ(board.Read("C:\\OUT\\A.MSG"), "old\r\n");
  EXPECT_EQ(board.Read("D:\\IN\\A.MSG"), "a\r\n");
  EXPECT_FALSE(board.Exists("C:\\OUT\\~KFACONV.TMP"));
}

// The journal's sums are CRC-32 as zip and PNG compute it: a journal left by
// a stopped run is checked against them by the rerun, so the values may not
// change. A sum continued over pieces equals the sum of their whole.
TEST(Crc32, GivesTheStandardSumsAndContinuesOverPieces) {
  EXPECT_EQ(conversion::Crc32(""), 0u);
  EXPECT_EQ(conversion::Crc32("123456789"), 0xCBF43926u);
  EXPECT_EQ(conversion::Crc32("The quick brown fox jumps over the lazy dog"), 0x414FA339u);
  const std::string whole = "ECHO\r\n  FD=C:\\FILES\\ECHO\r\nEND\r\n\x1A\xFF";
  for (std::size_t cut = 0; cut <= whole.size(); ++cut)
    EXPECT_EQ(conversion::Crc32(whole.substr(cut), conversion::Crc32(whole.substr(0, cut))), conversion::Crc32(whole))
        << cut;
}

}  // namespace
