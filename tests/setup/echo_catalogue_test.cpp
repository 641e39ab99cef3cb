// The echo catalogue: echo list columns, reading the two files, look-ups and
// the catalogue's rows.
#include "platform/dos/ascii.h"
#include "platform/dos/text_files.h"
#include "setup/echo_catalogue.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "echodata/echo_table.h"
#include "kolvaini/settings_file.h"
#include "kolvaini/site_config.h"
#include "platform/dos/errors.h"
#include "tests/support/board.h"
#include "tests/support/text.h"

using testsupport::Crlf;

using dos::PadRight;

namespace {

// A line in the echo list's columns: tag (7), flag (1), blank, description
// (28), blank, sponsor name (16), two blanks, node (7).
std::string ListLine(std::string tag, std::string desc, std::string name = "", std::string node = "",
                     char flag = ' ') {
  auto pad = [](std::string s, std::size_t n) {
    s.resize(n, ' ');
    return s;
  };
  return pad(tag, 7) + flag + " " + pad(desc, 28) + " " + pad(name, 16) + "  " + pad(node, 7);
}

// The row of a list line made by ListLine: the tag padded to 12, then the
// description with its blanks (28 characters).
std::string ListRow(const std::string& tag, const std::string& desc) {
  return PadRight(tag, 12) + PadRight(desc, 28);
}

struct EntryFields {
  std::string EchoTag, Flag, Description, SponsorName, SponsorNode;
  bool operator==(const EntryFields&) const = default;
};
EntryFields Of(const EchoListEntry& e) { return {e.EchoTag, e.Flag, e.Description, e.SponsorName, e.SponsorNode}; }
std::ostream& operator<<(std::ostream& os, const EntryFields& f) {
  return os << "{" << f.EchoTag << "|" << f.Flag << "|" << f.Description << "|" << f.SponsorName << "|"
            << f.SponsorNode << "}";
}

TEST(ParseEchoListLine, Columns) {
  const std::string full = ListLine("FA/UTIL", "DOS utilities", "John Smith", "1:250/1", '*');
  ASSERT_EQ(full.size(), 63u);
  struct Case {
    std::string line;
    EntryFields want;
  } cases[] = {
      {full, {"FA/UTIL", "*", PadRight("DOS utilities", 28), PadRight("John Smith", 16), "1:250/1"}},
      // exact columns, every field full to its last character
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcdefghijklmnopqrstuvwxyz!@#$%^&*()",
       {"ABCDEFG", "H", "JKLMNOPQRSTUVWXYZ0123456789a", "cdefghijklmnopqr", "uvwxyz!"}},
      {"", {"", "", "", "", ""}},
      {"  FA/X ", {"FA/X", "", "", "", ""}},                      // tag trimmed, ends before the flag
      {"FA/X   *", {"FA/X", "*", "", "", ""}},                    // ends on the flag
      {"FA/X     Half a desc", {"FA/X", " ", "Half a desc", "", ""}},  // ends inside the description
      {ListLine("FA/X", "D", "Sponsor"), {"FA/X", " ", PadRight("D", 28), PadRight("Sponsor", 16), "       "}},
      {ListLine("FA/X", "D", "S").substr(0, 59), {"FA/X", " ", PadRight("D", 28), PadRight("S", 16), "   "}},
      // a long line: everything past column 63 (and past 100) is not read
      {full + std::string(200, 'z'), {"FA/UTIL", "*", PadRight("DOS utilities", 28), PadRight("John Smith", 16),
                                      "1:250/1"}},
      {"FA/ A B", {"FA/ A B", "", "", "", ""}},  // inner blanks stay
  };
  for (const Case& c : cases) EXPECT_EQ(Of(ParseEchoListLine(c.line)), c.want) << '"' << c.line << '"';
}

TEST(ReadEchoListLines, EveryLineAndOneEntryForAnEmptyFile) {
  struct Case {
    std::string text;
    std::vector<std::string> tags;
  } cases[] = {
      {"", {""}},
      {"\x1a rest after Ctrl-Z", {""}},
      {"FA/A\r\nFA/B\r\n", {"FA/A", "FA/B"}},
      {"FA/A\r\nFA/B", {"FA/A", "FA/B"}},
      {"FA/A\r\n\r\nFA/B\r\n\x1a", {"FA/A", "", "FA/B"}},
  };
  for (const Case& c : cases) {
    std::vector<EchoListEntry> got;
    dos::StringLineSource source(c.text);
    ReadEchoListLines(source, got);
    std::vector<std::string> tags;
    for (const auto& e : got) tags.push_back(e.EchoTag);
    EXPECT_EQ(tags, c.tags) << c.text;
  }
}

// ------------------------------------------------------------------ rows

// An echo table built from tags and titles, freed again at the end.
class TableFixture : public ::testing::Test {
 protected:
  void SetUp() override { EmptyEchoTable(); }
  void TearDown() override { EmptyEchoTable(); }
  static void Carry(const std::string& tag, const std::string& title = "") { AppendEchoEntry(tag)->MsgHeader = title; }
  static std::vector<EchoListEntry> List(const std::vector<std::string>& lines) {
    std::vector<EchoListEntry> out;
    for (const auto& l : lines) out.push_back(ParseEchoListLine(l));
    return out;
  }
  static std::string Listed() {
    std::string out;
    for (EchoEntry* e = EchoTable; e != nullptr; e = e->Next) out += e->Listed ? 'L' : '-';
    return out;
  }
};

using CatalogueRows = TableFixture;

TEST_F(CatalogueRows, ListedAndCarriedEchoesSortedWithTheAddRowLast) {
  const auto list = List({
      ListLine("FA/UTIL", "DOS utilities", "John Smith", "1:250/1"),
      ListLine("ZEST", "a mail echo"),
      ListLine("fa/low", "lower case prefix: no file echo"),
      ListLine("FA/GAME", "Games"),
      ListLine("FA/UTILS", "Tag of 7 characters cut"),  // EchoTag keeps 7: FA/UTIL
      ListLine("FA/NEWS", "News"),
      ListLine("FA/NEWS", "News"),  // the same line twice: two rows
      ListLine("FA/ AB", "Inner blank"),
  });
  Carry("UTIL", "Carried utilities");  // named by the list: no row of its own
  Carry("AB", "Named after trimming");
  Carry("game", "Games in lower case");  // case differs: a row of its own
  Carry("UTILS", "Longer than 4");        // never matched
  Carry("LOCAL", "Local echo");
  Carry("UTIL", "A duplicate tag is named too");

  const std::vector<std::string> rows = BuildCatalogueRows(list, EchoTable);

  EXPECT_EQ(rows, (std::vector<std::string>{
                      ListRow("FA/ AB", "Inner blank"),
                      ListRow("FA/GAME", "Games"),
                      "FA/LOCAL    Local echo",
                      ListRow("FA/NEWS", "News"),
                      ListRow("FA/NEWS", "News"),
                      ListRow("FA/UTIL", "DOS utilities"),
                      ListRow("FA/UTIL", "Tag of 7 characters cut"),
                      "FA/UTILS    Longer than 4",
                      "FA/game     Games in lower case",
                      "[Add an unlisted file echo]",
                  }));
  EXPECT_EQ(Listed(), "LL---L");
}

TEST_F(CatalogueRows, EmptyListAndNoCarriedEchoesGiveOnlyTheAddRow) {
  EXPECT_EQ(BuildCatalogueRows(List({""}), EchoTable), std::vector<std::string>{"[Add an unlisted file echo]"});
  EXPECT_EQ(BuildCatalogueRows({}, EchoTable), std::vector<std::string>{"[Add an unlisted file echo]"});
}

TEST_F(CatalogueRows, CarriedRowsAreTagPaddedToTwelveAndTheTitle) {
  Carry("ABCDEFGH", std::string(31, 'm'));
  Carry("X");
  const auto rows = BuildCatalogueRows({}, EchoTable);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], "FA/ABCDEFGH " + std::string(31, 'm'));  // 43 characters, the longest row
  EXPECT_EQ(rows[1], "FA/X        ");
}

// The order the exchange passes give: n passes, neighbours swapped when the
// later row is smaller.
std::vector<std::string> PassSort(std::vector<std::string> rows) {
  auto smaller = [](const std::string& a, const std::string& b) {
    std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
      auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
      if (x != y) return x < y;
    }
    return a.size() < b.size();
  };
  for (std::size_t pass = 0; pass < rows.size(); ++pass)
    for (std::size_t j = 1; j < rows.size(); ++j)
      if (smaller(rows[j], rows[j - 1])) std::swap(rows[j], rows[j - 1]);
  return rows;
}

TEST_F(CatalogueRows, SortIsTheExchangePassesOrder) {
  // Prefixes, bytes above 127 (cp437 letters), equal rows.
  // Prefixes, bytes above 127 (cp437 letters), equal rows.
  Carry("A", "z");
  Carry("A", "\x84gypten");
  Carry("A");
  Carry("A", "z");
  Carry("B");
  auto rows = BuildCatalogueRows({}, EchoTable);
  rows.pop_back();
  EXPECT_EQ(rows, (std::vector<std::string>{"FA/A        ", "FA/A        z", "FA/A        z", "FA/A        \x84gypten",
                                            "FA/B        "}));

  // Random lists over a small alphabet, so that prefixes and equal rows abound.
  EmptyEchoTable();
  std::mt19937 rng(1234);
  const std::string alphabet = "AB \x84\xe1";
  for (int round = 0; round < 50; ++round) {
    std::vector<std::string> lines;
    int n = static_cast<int>(rng() % 40);
    for (int i = 0; i < n; ++i) {
      std::string desc;
      for (int k = static_cast<int>(rng() % 4); k > 0; --k) desc += alphabet[rng() % alphabet.size()];
      lines.push_back("FA/" + std::string(1, "AB"[rng() % 2]) + "    " + " " + desc);
    }
    auto got = BuildCatalogueRows(List(lines), EchoTable);
    got.pop_back();
    EXPECT_EQ(got, PassSort(got)) << "round " << round;
    std::vector<std::string> unsorted;
    for (const auto& e : List(lines)) unsorted.push_back(PadRight(e.EchoTag, 12) + e.Description);
    EXPECT_EQ(got, PassSort(unsorted)) << "round " << round;
  }
}

// ------------------------------------------------------------------ files

constexpr const char* kIni = "C:\\BBS\\KOLVA\\KOLVA.INI";
constexpr const char* kEchoList = "C:\\GT\\ECHOLIST.BBS";

// A board with HomeDir C:\BBS, GTPATH C:\GT and the echo list not loaded.
class EchoListFiles : public TableFixture {
 protected:
  void SetUp() override {
    TableFixture::SetUp();
    board.Write(kIni, "[GT]\r\nMAILDRIVE=D\r\n");
    HomeDir = "C:\\BBS";
    setenv("GTPATH", "C:\\GT", 1);
    LoadIniCache();
    InitEchoList();
  }
  void TearDown() override {
    InitEchoList();
    TableFixture::TearDown();
  }
  static std::vector<std::string> Tags() {
    std::vector<std::string> out;
    for (const auto& e : EchoList) out.push_back(e.EchoTag);
    return out;
  }

  testsupport::TempBoard board;
};

TEST_F(EchoListFiles, MissingEchoListStopsAfterWritingTheDefaults) {
  try {
    LoadEchoList();
    FAIL() << "no stop";
  } catch (const dos::ProgramStop& stop) {
    EXPECT_EQ(stop.exitCode(), 1);
    ASSERT_EQ(stop.lines().size(), 2u);
    EXPECT_EQ(stop.lines()[0], "EchoList not found in please check settings in KOLVA.INI");
    EXPECT_TRUE(stop.lines()[1].ends_with(" was not found; set ECHOLIST= in [KFASETUP] of C:\\BBS\\KOLVA\\KOLVA.INI"))
        << stop.lines()[1];
  }
  EXPECT_EQ(board.Read(kIni), "[GT]\r\nMAILDRIVE=D\r\n[KFASETUP]\r\nECHOLIST=C:\\GT\\ECHOLIST.BBS\r\nLOCALECHOS=\r\n");
}

TEST_F(EchoListFiles, ReadsTheListThenTheLocalFileOnce) {
  board.Write(kIni, "[KFASETUP]\r\nECHOLIST=c:\\gt\\echolist.bbs\r\nLOCALECHOS=local.bbs\r\n");
  LoadIniCache();
  board.Write(kEchoList, Crlf({ListLine("FA/UTIL", "Utilities", "John Smith", "1:250/1"), ListLine("MAILECHO", "x")}));
  board.Write("C:\\GT\\KOLVA\\LOCAL.BBS", Crlf({ListLine("FA/MINE", "Our own", "Sysop", "1:250/9")}));

  LoadEchoList();
  EXPECT_EQ(Tags(), (std::vector<std::string>{"FA/UTIL", "MAILECH", "FA/MINE"}));

  // Later changes to the files are not seen.
  board.Write(kEchoList, Crlf({ListLine("FA/NEW", "New")}));
  LoadEchoList();
  EXPECT_EQ(Tags(), (std::vector<std::string>{"FA/UTIL", "MAILECH", "FA/MINE"}));

  Carry("MINE", "ignored title");
  Carry("OTHER", "Carried only");
  BuildEchoCatalogue();
  EXPECT_EQ(EchoCatalogue, (std::vector<std::string>{ListRow("FA/MINE", "Our own"), "FA/OTHER    Carried only",
                                                     ListRow("FA/UTIL", "Utilities"),
                                                     "[Add an unlisted file echo]"}));

  // Built again after the table changed (an echo added, one dropped, a
  // title edited): the list's rows as before, the carried echoes' rows as
  // the table holds them now, in order.
  Carry("AAA", "First of all");
  Carry("UTIL", "ignored too");
  Carry("ZED", "Last");
  DropEchoEntry("OTHER");
  FindEchoEntry("ZED")->MsgHeader = "Renamed";
  BuildEchoCatalogue();
  EXPECT_EQ(EchoCatalogue, (std::vector<std::string>{"FA/AAA      First of all", ListRow("FA/MINE", "Our own"),
                                                     ListRow("FA/UTIL", "Utilities"), "FA/ZED      Renamed",
                                                     "[Add an unlisted file echo]"}));
  EXPECT_EQ(EchoCatalogue, BuildCatalogueRows(EchoList, EchoTable, NetworkList));
  Carry("MIDDLE", "Between");
  DropEchoEntry("AAA");
  BuildEchoCatalogue();
  EXPECT_EQ(EchoCatalogue, (std::vector<std::string>{"FA/MIDDLE   Between", ListRow("FA/MINE", "Our own"),
                                                     ListRow("FA/UTIL", "Utilities"), "FA/ZED      Renamed",
                                                     "[Add an unlisted file echo]"}));
}

TEST_F(EchoListFiles, EmptyLocalEchosNamesTheDirectoryAndIsSkipped) {
  board.Write(kEchoList, "");
  board.MakeDir("C:\\GT\\KOLVA");
  LoadEchoList();
  EXPECT_EQ(Tags(), std::vector<std::string>{""});  // the empty file's one entry
  BuildEchoCatalogue();
  EXPECT_EQ(EchoCatalogue, std::vector<std::string>{"[Add an unlisted file echo]"});
}

TEST_F(EchoListFiles, LookUpFindsTheFirstAndNeverRewritesTheSettings) {
  board.Write(kEchoList, Crlf({ListLine("FA/UTIL", "First", "Sponsor One", "1:1/1"), ListLine("FA/UTIL", "Second"),
                               ListLine("FA/GAME", "Games")}));
  LoadEchoList();  // writes the defaults once
  const std::string bytes = board.Read(kIni);
  ASSERT_NE(bytes.find("LOCALECHOS=\r\n"), std::string::npos);
  board.Touch(kIni, 1000000000);
  struct stat before {};
  ASSERT_EQ(stat(board.Host(kIni).c_str(), &before), 0);

  for (int i = 0; i < 50; ++i) {
    const EchoListEntry* found = FindEchoListEntry("FA/UTIL");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->Description, PadRight("First", 28));
    EXPECT_EQ(found, CurrentEchoListEntry());
    EXPECT_EQ(FindEchoListEntry("fa/util"), nullptr);  // byte for byte
    EXPECT_EQ(CurrentEchoListEntry(), nullptr);
  }
  EXPECT_EQ(FindEchoListEntry("FA/GAME")->Description, PadRight("Games", 28));

  struct stat after {};
  ASSERT_EQ(stat(board.Host(kIni).c_str(), &after), 0);
  EXPECT_EQ(board.Read(kIni), bytes);
  EXPECT_EQ(after.st_mtime, before.st_mtime);
  EXPECT_EQ(after.st_ino, before.st_ino);  // not replaced by a copy either
}

TEST_F(EchoListFiles, LookUpAfterTheListDisappearedStops) {
  board.Write(kEchoList, Crlf({ListLine("FA/UTIL", "Utilities")}));
  LoadEchoList();
  board.Remove(kEchoList);
  try {
    FindEchoListEntry("FA/UTIL");
    FAIL() << "no stop";
  } catch (const dos::ProgramStop& stop) {
    EXPECT_EQ(stop.exitCode(), 1);
  }
}

// Within one key of the main menu only the first look-up checks that the
// echo list is there; the next key checks again, and so does every look-up
// made before the first key.
TEST_F(EchoListFiles, OneCheckOfTheListPerKey) {
  board.Write(kEchoList, Crlf({ListLine("FA/UTIL", "First")}));
  ASSERT_NE(FindEchoListEntry("FA/UTIL"), nullptr);
  board.Remove(kEchoList);
  EXPECT_THROW(FindEchoListEntry("FA/UTIL"), dos::ProgramStop);  // no key yet: every look-up checks

  board.Write(kEchoList, Crlf({ListLine("FA/UTIL", "First")}));
  StartEchoListKey();
  ASSERT_NE(FindEchoListEntry("FA/UTIL"), nullptr);  // the key's check
  board.Remove(kEchoList);
  const EchoListEntry* again = FindEchoListEntry("FA/UTIL");  // the same key: the list as read
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->Description, PadRight("First", 28));
  StartEchoListKey();
  EXPECT_THROW(FindEchoListEntry("FA/UTIL"), dos::ProgramStop);  // the next key checks again
}

TEST_F(EchoListFiles, EchoListThatIsADirectoryIsARuntimeError) {
  board.MakeDir(kEchoList);  // found by the search, but cannot be opened
  try {
    LoadEchoList();
    FAIL() << "no error";
  } catch (const dos::RuntimeError& e) {
    EXPECT_EQ(e.code(), dos::kAccessDenied);
  }
}

}  // namespace
