// GT Power's files as the import reads them, and the stamp text.
#include "kolvaini/gt_import.h"
#include "platform/dos/text_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Each call builds its own source, so tests can give the configuration as plain text with its line
// ends.
GtCnfValues Cnf(const std::string& text) {
  dos::StringLineSource src(text);
  return ReadGtCnf(src);
}

// The date is the high word and the time the low word: 6766 = 13*512 + 3*32 + 14 and 21450 =
// 10*2048 + 30*32 + 20/2, as seconds are stored halved.
TEST(FileStamp, SignedDecimalOfThePackedStamp) {
  EXPECT_EQ(FileStamp((6766u << 16) | 21450u), "443438026");  // 14 March 1993 10:30:20
  // The high bit is set here: 32801 * 65536 = 2149646336, which as a signed 32-bit number is
  // -2145320960.
  EXPECT_EQ(FileStamp(0), "0");
  // From 2044 on the stamp is negative: (2044-1980)*512 + 1*32 + 1 = 32801.
  EXPECT_EQ(FileStamp((32801u << 16) | 0u), std::to_string(static_cast<int>((32801u << 16) - 4294967296u)));
  EXPECT_EQ(FileStamp(0xFFFFFFFFu), "-1");
}

// A code is two capital letters in column 1, so "lo" and "Lo" lines are passed over. The third
// character is skipped whatever it is: "LOX D:\OTHER" gives " D:\OTHER" and "LOGPATH" gives
// "PATH". Repeated codes add values in file order, and a bare code adds an empty one.
TEST(ReadGtCnf, CodesValuesAndOrder) {
  GtCnfValues v = Cnf(
      "; comment\r\nSM Sysop here\r\nLO C:\\GT\\LOGS\r\nlo c:\\gt\r\nLo X\r\nBB C:\\XBS\r\nLOX D:\\OTHER\r\n"
      "SM\r\nLO\r\nLOGPATH\r\n");
  EXPECT_EQ(v.sysopMsg, (std::vector<std::string>{"Sysop here", ""}));
  EXPECT_EQ(v.logPath, (std::vector<std::string>{"C:\\GT\\LOGS", " D:\\OTHER", "", "PATH"}));
  EXPECT_EQ(v.xbsPath, (std::vector<std::string>{"C:\\XBS"}));
  ASSERT_EQ(v.lines.size(), 7u);
  EXPECT_EQ(v.lines[0].key, "SYSOPMSG");
  EXPECT_EQ(v.lines[1].key, "LOGPATH");
  EXPECT_EQ(v.lines[2].key, "XBSPATH");
  EXPECT_EQ(v.lines[4].key, "SYSOPMSG");
  // A megabyte line is read as its first 255 characters.
  GtCnfValues big = Cnf("SM " + std::string(1 << 20, 'x'));
  ASSERT_EQ(big.sysopMsg.size(), 1u);
  // The 255 characters include the three of "SM ", which leaves 252.
  EXPECT_EQ(big.sysopMsg[0].size(), 252u);
}

// Only the second word of a line counts, and it must begin with "~". Flags after it are dropped
// and a comma ends the path, so "~#<^C:\B\,X" gives "C:\B\". An empty path can still be a find,
// which is why the result is separate from the text.
TEST(ReadGtMdir, FirstQualifyingSecondWord) {
  struct Case {
    const char* text;
    bool found;
    const char* netmail;
  } cases[] = {
      {"1 ~$C:\\MSGS\\NET\\,X\r\n", true, "C:\\MSGS\\NET\\"},
      {"0 NETMAIL ~C:\\A\\\r\n  1   ~#<^C:\\B\\,X  y\r\n2 ~C:\\C\\\r\n", true, "C:\\B\\"},
      {"1 C:\\MSGS\r\n2 ,~X\r\n3\r\n\r\n", false, ""},
      {"1 ~\r\n2 ~C:\\LATER\\\r\n", true, ""},  // '~' alone counts as the first
      {"1 ~$#,C:\\X\r\n", true, ""},
      {"1 ~C:\\A~B$", true, "C:\\A~B$"},  // only leading flags go
  };
  for (const auto& c : cases) {
    dos::StringLineSource src(c.text);
    std::string netmail = "unchanged";
    EXPECT_EQ(ReadGtMdir(src, netmail), c.found) << c.text;
    if (c.found) {
      EXPECT_EQ(netmail, c.netmail) << c.text;
    }
  }
}

// The last line of each kind wins, whichever order they come in. "network 9" matches NET, and its
// value starts after four characters of the raised line, hence "ORK 9".
TEST(ReadSchedule, LastNetAndNode) {
  struct Case {
    const char* text;
    const char* node;
    const char* net;
  } cases[] = {
      {"net 250\r\nNode 12\r\n", "12", "250"},
      {"NET 1\r\nNODE 1234\r\n", "1234", "1"},
      {"NODE 1\r\nNET 2\r\nNODE 3\r\nnetwork 9\r\n", "3", "ORK 9"},
      {"; nothing\r\n", "", ""},
  };
  for (const auto& c : cases) {
    dos::StringLineSource src(c.text);
    std::string node, net;
    ReadSchedule(src, node, net);
    EXPECT_EQ(node, c.node) << c.text;
    EXPECT_EQ(net, c.net) << c.text;
  }
  // Three digits are a minimum, filled with zeros on the left; longer numbers are not cut.
  EXPECT_EQ(PadNumber("12"), "012");
  EXPECT_EQ(PadNumber("1234"), "1234");
  EXPECT_EQ(PadNumber(""), "000");
}

TEST(MailDriveLetter, Answers) {
  struct Case {
    const char* answer;
    char drive;
  } cases[] = {{"c:", 'C'},   {"D", 'D'},    {"  e:\\", 'E'}, {" f ", 'F'},  {"", 0},      {"   ", 0},
               {"1", 0},      {":c", 0},     {"\x84", 0},    {"DE", 0},    {"d e", 0},   {"D:\\X", 0},
               {"Drive D", 0}, {"D::", 0}};
  for (const auto& c : cases) EXPECT_EQ(MailDriveLetter(c.answer), c.drive) << c.answer;
}

TEST(GtReaders, BadInputNeverFails) {
  std::string junk;
  // As 37 is odd, the formula passes through all 256 byte values, sixteen times over.
  for (int i = 0; i < 4096; ++i) junk += static_cast<char>((i * 37 + 11) & 0xFF);
  junk += std::string(3, '\0') + "SM \0\0" + std::string(1 << 20, '~');
  for (const std::string& text : {junk, std::string("\x1a"), std::string("NODE"), std::string(1, '\0')}) {
    // Reading uses a source up, so each reader gets its own.
    dos::StringLineSource b(text), c(text);
    Cnf(text);
    std::string netmail, node, net;
    ReadGtMdir(b, netmail);
    ReadSchedule(c, node, net);
    EXPECT_LE(node.size(), 255u);
    EXPECT_LE(netmail.size(), 255u);
  }
}

}  // namespace
