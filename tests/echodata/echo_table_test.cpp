// The echo table: loading both layouts, look-up, drop and reload.
#include "echodata/echo_table.h"

#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "echodata/formats.h"
#include "kolvaini/settings_file.h"
#include "kolvaini/site_config.h"
#include "platform/dos/ascii.h"
#include "platform/dos/errors.h"
#include "platform/dos/text_files.h"
#include "tests/support/board.h"
#include "tests/support/text.h"

using testsupport::Crlf;

using dos::PadRight;

namespace {

constexpr const char* kDstDir = "D:\\MAILIN\\FILEIN\\VUDEDOR\\";
constexpr const char* kCtl = "C:\\BBS\\KOLVA\\VUDEDOR.CTL";

// What an entry holds, for comparing whole entries at once.
struct Fields {
  std::string Tag, MsgHeader, FlipDir, UnpackDir, DeleteOld, HideFromGl;
  bool operator==(const Fields&) const = default;
};

Fields Of(const EchoEntry& e) { return {e.Tag, e.MsgHeader, e.FlipDir, e.UnpackDir, e.DeleteOld, e.HideFromGl}; }

Fields Fresh(std::string tag) { return {std::move(tag), "", "VudedOR default", "none", "FALSE", "FALSE"}; }

std::ostream& operator<<(std::ostream& os, const Fields& f) {
  return os << "{" << f.Tag << "|" << f.MsgHeader << "|" << f.FlipDir << "|" << f.UnpackDir << "|"
            << f.DeleteOld << "|" << f.HideFromGl << "}";
}

std::vector<Fields> Table() {
  std::vector<Fields> out;
  for (EchoEntry* e = EchoTable; e != nullptr; e = e->Next) out.push_back(Of(*e));
  return out;
}

// How often the table said it changed (EchoTableChanged).
int tableChanges = 0;
void CountChange() { ++tableChanges; }

// A board with HomeDir C:\BBS and MAILDRIVE D; the table is emptied before
// and after each test, and its changes are counted.
class EchoTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    board.Write("C:\\BBS\\KOLVA\\KOLVA.INI", "[GT]\r\nMAILDRIVE=D\r\n");
    board.MakeDir(kDstDir);
    HomeDir = "C:\\BBS";
    LoadIniCache();
    EmptyEchoTable();
    LayoutMode = Layout::kDstFiles;
    EchoTableChanged = CountChange;
  }
  void TearDown() override {
    EmptyEchoTable();
    EchoTableChanged = nullptr;
  }

  testsupport::TempBoard board;
};

TEST(PadRight, PadsWithoutCutting) {
  EXPECT_EQ(PadRight("AB", 8), "AB      ");
  EXPECT_EQ(PadRight("ABCDEFGH", 8), "ABCDEFGH");
  EXPECT_EQ(PadRight("ABCDEFGHIJ", 8), "ABCDEFGHIJ");
  EXPECT_EQ(PadRight("", 3), "   ");
  EXPECT_EQ(PadRight("X", 0), "X");
  EXPECT_EQ(PadRight("X", -4), "X");
}

TEST(TrimBlanks, CutsOnlyTheBlanksGivenAtBothEnds) {
  const struct {
    std::string_view text, blanks, trimmed;
  } cases[] = {
      {"  MT=Utilities  ", " ", "MT=Utilities"},
      {"MT = a b", " ", "MT = a b"},
      {"    ", " ", ""},
      {"", " ", ""},
      {"x", " ", "x"},
      {"\tFD=c:\\files \t", " ", "\tFD=c:\\files \t"},
      {"\t FD=c:\\files \t", " \t", "FD=c:\\files"},
      {" \t \t", " \t", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(dos::TrimBlanks(c.text, c.blanks), c.trimmed) << '"' << c.text << '"';
}

TEST(ReadSettingInto, KeysLastOccurrenceWinsOthersIgnored) {
  EchoEntry e;
  e.Tag = "UTILS";
  dos::StringLineSource dst(Crlf({
      ";MT=comment",
      "mt=First title",
      " MT=indented is no key line",
      "MT=Utilities for DOS and more than thirty-one characters",
      "FD=c:\\files\\old",
      "FD=c:\\files\\new",
      "UD=d:\\unpack",
      "DF=yes please",
      "NG=true",
      "DE=a long description",
      "PS=1",
      "",
  }));
  ReadDstLinesInto(e, dst);
  EXPECT_EQ(Of(e), (Fields{"UTILS", "Utilities for DOS and more than", "C:\\FILES\\NEW", "D:\\UNPACK", "YES P",
                           "TRUE"}));
}

TEST_F(EchoTableTest, DstLayoutLoadsEveryFileInSearchOrder) {
  board.Write(std::string(kDstDir) + "UTILS.DST", Crlf({"; my utilities", "MT=Utilities", "DF=TRUE", "df=false"}));
  board.Write(std::string(kDstDir) + "BARE.DST", Crlf({"; nothing but a comment", "", " MT=not a key"}));
  // Names as a Linux drive may store them: DOS reported them in upper case.
  board.Write(std::string(kDstDir) + "games.dst", Crlf({"fd=e:\\games"}));
  board.Write(std::string(kDstDir) + "UTILS.MSG", "message text\r\n");
  board.MakeDir(std::string(kDstDir) + "DIR.DST");  // a directory is no DstFile
  // Nor is a hidden file, which a plain search does not see.
  board.Write(std::string(kDstDir) + "HIDDEN.DST", Crlf({"MT=hidden"}));
  if (setxattr(board.Host(std::string(kDstDir) + "HIDDEN.DST").c_str(), "user.DOSATTRIB", "0x22", 4, 0) != 0)
    board.Remove(std::string(kDstDir) + "HIDDEN.DST");  // no extended attributes here: no hidden file either

  LoadEchoTable();

  EXPECT_EQ(LayoutMode, Layout::kDstFiles);
  Fields utils = Fresh("UTILS");
  utils.MsgHeader = "Utilities";
  utils.DeleteOld = "FALSE";
  Fields games = Fresh("GAMES");
  games.FlipDir = "E:\\GAMES";
  EXPECT_EQ(Table(), (std::vector<Fields>{Fresh("BARE"), games, utils}));
  ASSERT_NE(FindEchoEntry("GAMES"), nullptr);
  EXPECT_EQ(FindEchoEntry("games"), nullptr);  // letter case counts
}

TEST_F(EchoTableTest, NoControlFileAndNoDstFileGiveAnEmptyTable) {
  board.Remove(kDstDir);  // not even the directory
  LayoutMode = Layout::kControlFile;
  LoadEchoTable();
  EXPECT_EQ(LayoutMode, Layout::kDstFiles);
  EXPECT_EQ(EchoTable, nullptr);
}

// What the load told EchoLoadShows, one word per call.
std::string progressLog;

TEST_F(EchoTableTest, LoadingTellsItsProgressAndEmptiesAnOldTable) {
  EchoLoadShows = {[] { progressLog += "begin;"; },
                   [](std::string_view tag) { progressLog += std::string(tag) + ";"; },
                   [] { progressLog += "end;"; }};
  progressLog.clear();
  AppendEchoEntry("OLD");
  board.Write(std::string(kDstDir) + "NEW.DST", "");
  board.Write(std::string(kDstDir) + "ABC.DST", "");
  LoadEchoTable();
  EXPECT_EQ(Table(), (std::vector<Fields>{Fresh("ABC"), Fresh("NEW")}));
  EXPECT_EQ(progressLog, "begin;ABC;NEW;end;");

  // The whole tag line is told, though the entry keeps 8 characters.
  progressLog.clear();
  dos::StringLineSource ctl(Crlf({"AB", "END", "ABCDEFGHIJKL", "END"}));
  ReadEchoBlocks(ctl);
  EXPECT_EQ(progressLog, "AB;ABCDEFGHIJKL;");
  EchoLoadShows = {};
}

TEST_F(EchoTableTest, ControlFileLayout) {
  board.Write(std::string(kDstDir) + "IGNORED.DST", "MT=the old layout is not read\r\n");
  board.Write(kCtl, Crlf({
                        "UTILS",
                        "    ;  my utilities",
                        "    MT=Utilities for DOS",
                        "      mt=  Trimmed setting line  ",
                        "    END",             // indented: a setting line, no key
                        "; a comment in column 1 is ignored",
                        "SECOND",              // a second tag line inside the block: ignored
                        "    FD=c:\\files",    // ... and its lines count for UTILS
                        "end",
                        "games",               // lower case tag line
                        "    NG=true",
                        "END",
                        "    FD=outside any block",
                        "VERYLONGTAGLINE",     // the entry keeps 8 characters
                        "    UD=x:\\in",
                        "End",
                        "UTILS",               // the same tag again
                        "    MT=Second block",
                        "END",
                        "END",                 // an echo named END, ended on its own line
                        "NOEND",               // the last block ends with the file
                        "    DF=yes please",
                    }));

  LoadEchoTable();

  EXPECT_EQ(LayoutMode, Layout::kControlFile);
  Fields utils = Fresh("UTILS");
  utils.MsgHeader = "  Trimmed setting line";  // the setting line was trimmed, the value is not
  utils.FlipDir = "C:\\FILES";
  Fields games = Fresh("games");
  games.HideFromGl = "TRUE";
  Fields longTag = Fresh("VERYLONG");
  longTag.UnpackDir = "X:\\IN";
  Fields utils2 = Fresh("UTILS");
  utils2.MsgHeader = "Second block";
  Fields noEnd = Fresh("NOEND");
  noEnd.DeleteOld = "YES P";
  EXPECT_EQ(Table(), (std::vector<Fields>{utils, games, longTag, utils2, Fresh("END"), noEnd}));
  EXPECT_EQ(FindEchoEntry("UTILS")->MsgHeader, "  Trimmed setting line");  // the first of two
}

TEST_F(EchoTableTest, ControlFileWithoutBlocksThenAnAddedEchoBecomesTheHead) {
  board.Write(kCtl, Crlf({"    MT=stray setting", ""}));
  LoadEchoTable();
  EXPECT_EQ(LayoutMode, Layout::kControlFile);
  EXPECT_EQ(EchoTable, nullptr);

  board.Write(kCtl, Crlf({"    MT=stray setting", "", "NEWECHO", "    MT=New", "END"}));
  tableChanges = 0;
  ReloadEchoEntry("NEWECHO");
  EXPECT_EQ(tableChanges, 1);
  ASSERT_NE(EchoTable, nullptr);
  EXPECT_EQ(EchoTable->Tag, "NEWECHO");
  EXPECT_EQ(EchoTable->MsgHeader, "New");
}

TEST_F(EchoTableTest, ControlFileThatCannotBeOpenedGivesAnEmptyTableQuietly) {
  board.MakeDir(kCtl);  // exists, but is no file to open
  board.Write(std::string(kDstDir) + "UTILS.DST", "");
  LoadEchoTable();
  EXPECT_EQ(LayoutMode, Layout::kControlFile);
  EXPECT_EQ(EchoTable, nullptr);
}

TEST_F(EchoTableTest, ReloadInDstLayoutResetsTheSettingsFirst) {
  board.Write(std::string(kDstDir) + "UTILS.DST", Crlf({"MT=Old", "FD=c:\\old", "NG=TRUE"}));
  LoadEchoTable();
  EchoTable->Listed = true;
  board.Write(std::string(kDstDir) + "UTILS.DST", Crlf({"MT=New"}));  // FD= and NG= removed
  tableChanges = 0;

  ReloadEchoEntry("UTILS");

  Fields want = Fresh("UTILS");
  want.MsgHeader = "New";
  EXPECT_EQ(Table(), std::vector<Fields>{want});
  EXPECT_TRUE(EchoTable->Listed);  // kept
  EXPECT_EQ(tableChanges, 1);

  board.Write(std::string(kDstDir) + "ADDED.DST", Crlf({"DF=TRUE"}));
  ReloadEchoEntry("ADDED");
  Fields added = Fresh("ADDED");
  added.DeleteOld = "TRUE";
  EXPECT_EQ(Table(), (std::vector<Fields>{want, added}));
  EXPECT_FALSE(FindEchoEntry("ADDED")->Listed);
}

TEST_F(EchoTableTest, ReloadOfAMissingDstFileIsARuntimeError) {
  LoadEchoTable();
  try {
    ReloadEchoEntry("GONE");
    FAIL() << "no error";
  } catch (const dos::RuntimeError& e) {
    EXPECT_EQ(e.code(), dos::kFileNotFound);
    EXPECT_NE(e.place().find("GONE.DST"), std::string::npos) << e.place();
  }
}

TEST_F(EchoTableTest, ReloadInControlLayoutOverwritesPresentKeysFromEveryBlock) {
  board.Write(kCtl, Crlf({"UTILS", "    MT=Old", "    FD=c:\\old", "END", "OTHER", "    MT=Other", "END"}));
  LoadEchoTable();
  board.Write(kCtl, Crlf({
                        "UTILS",
                        "    MT=New",  // FD= removed: the old value stays until the next start
                        "END",
                        "OTHER",
                        "    MT=Not this one",
                        "END",
                        "utils",  // the tag in another case is the same block for a reload
                        "    DF=TRUE",
                        "END",
                    }));

  ReloadEchoEntry("UTILS");

  Fields utils = Fresh("UTILS");
  utils.MsgHeader = "New";
  utils.FlipDir = "C:\\OLD";
  utils.DeleteOld = "TRUE";
  Fields other = Fresh("OTHER");
  other.MsgHeader = "Other";
  EXPECT_EQ(Table(), (std::vector<Fields>{utils, other}));
}

TEST_F(EchoTableTest, ReloadOfALowerCaseTagLineAppendsASecondEntry) {
  board.Write(kCtl, Crlf({"games", "    MT=Games", "END"}));
  LoadEchoTable();
  board.Write(kCtl, Crlf({"games", "    MT=Games again", "END"}));

  ReloadEchoEntry("games");  // looked up as GAMES, which has no entry

  Fields lower = Fresh("games");
  lower.MsgHeader = "Games";
  Fields appended = Fresh("games");
  appended.MsgHeader = "Games again";
  EXPECT_EQ(Table(), (std::vector<Fields>{lower, appended}));
}

TEST_F(EchoTableTest, ReloadWithoutControlFileStops) {
  LayoutMode = Layout::kControlFile;
  try {
    ReloadEchoEntry("UTILS");
    FAIL() << "no stop";
  } catch (const dos::ProgramStop& stop) {
    EXPECT_EQ(stop.exitCode(), 255);
    EXPECT_EQ(stop.lines(), std::vector<std::string>{"You do not appear to have a copy of VUDEDOR.CTL"});
  }
}

TEST_F(EchoTableTest, DropUnlinksTheFirstMatchWherever) {
  for (const char* tag : {"A", "B", "C", "B", "D"}) AppendEchoEntry(tag);
  FindEchoEntry("C")->MsgHeader = "third";
  auto tags = [] {
    std::string out;
    for (EchoEntry* e = EchoTable; e != nullptr; e = e->Next) out += e->Tag;
    return out;
  };

  tableChanges = 0;
  DropEchoEntry("b");  // no such tag: nothing but the redraw
  EXPECT_EQ(tags(), "ABCBD");
  EXPECT_EQ(tableChanges, 1);

  DropEchoEntry("A");  // the head
  EXPECT_EQ(tags(), "BCBD");
  DropEchoEntry("B");  // the first of two
  EXPECT_EQ(tags(), "CBD");
  DropEchoEntry("B");  // in the middle
  EXPECT_EQ(tags(), "CD");
  EXPECT_EQ(FindEchoEntry("C")->MsgHeader, "third");
  DropEchoEntry("D");  // the last
  DropEchoEntry("C");
  EXPECT_EQ(EchoTable, nullptr);
  DropEchoEntry("C");  // an empty table stays empty
  EXPECT_EQ(EchoTable, nullptr);
}

// The highlighted row's look-up goes through an index: it looks at one entry
// whatever the size of the table, and the index follows every change, so
// the first entry of a tag is found as a walk from the head would find it.
TEST_F(EchoTableTest, LookUpsCostTheSameAtAnySizeAndFollowDropsAndAppends) {
  for (int n : {10, 20000}) {
    EmptyEchoTable();
    for (int i = 0; i < n; ++i) AppendEchoEntry("E" + std::to_string(i));
    AppendEchoEntry("E1")->MsgHeader = "second E1";
    const long before = EchoEntriesVisited();
    EXPECT_EQ(FindEchoEntry("E1")->MsgHeader, "");  // the first of two
    EXPECT_EQ(FindEchoEntry("e1"), nullptr);        // letter case counts
    EXPECT_EQ(FindEchoEntry("E" + std::to_string(n - 1))->Next->MsgHeader, "second E1");
    EXPECT_LE(EchoEntriesVisited() - before, 2) << n << " entries";

    DropEchoEntry("E1");  // the second E1 becomes the first
    EXPECT_EQ(FindEchoEntry("E1")->MsgHeader, "second E1");
    DropEchoEntry("E1");  // the table's last entry
    EXPECT_EQ(FindEchoEntry("E1"), nullptr);
    AppendEchoEntry("E1")->MsgHeader = "again";  // appended after the new last entry
    EXPECT_EQ(FindEchoEntry("E" + std::to_string(n - 1))->Next, FindEchoEntry("E1"));
    EXPECT_EQ(FindEchoEntry("E1")->MsgHeader, "again");
  }
  EmptyEchoTable();
  EXPECT_EQ(FindEchoEntry("E0"), nullptr);
  AppendEchoEntry("E0");
  EXPECT_EQ(FindEchoEntry("E0"), EchoTable);
}

// A delete reaches its entry through the index and unlinks it through the
// entry's own links: it looks at the same few entries whatever the size of
// the table and wherever the entry stands, and leaves the table as a walk
// from the head would (load order kept, the next entry of a tag becomes its
// first, an append still goes to the end).
TEST_F(EchoTableTest, DropsCostTheSameAtAnySizeAndKeepTheOrder) {
  std::vector<long> costs[2];
  const int sizes[2] = {1000, 100000};
  for (int s = 0; s < 2; ++s) {
    const int n = sizes[s];
    const auto name = [](int i) { return "E" + std::to_string(i); };
    EmptyEchoTable();
    std::vector<std::string> want;
    for (int i = 0; i < n; ++i) AppendEchoEntry(want.emplace_back(name(i)));
    AppendEchoEntry(want.emplace_back("E1"))->MsgHeader = "second E1";
    const auto drop = [&](const std::string& tag) {
      const long before = EchoEntriesVisited();
      DropEchoEntry(tag);
      costs[s].push_back(EchoEntriesVisited() - before);
      if (auto at = std::find(want.begin(), want.end(), tag); at != want.end()) want.erase(at);
    };
    const int mid = n / 2;
    for (const std::string& tag : {name(0),         // the head
                                   name(mid),       // the middle
                                   name(mid + 1),   // behind a dropped entry
                                   name(mid - 1),   // before one
                                   name(1),         // the first of two, the other at the end
                                   std::string("NONE")}) {  // absent
      drop(tag);
    }
    EXPECT_EQ(FindEchoEntry("E1")->MsgHeader, "second E1");
    drop("E1");  // the table's last entry
    drop(name(n - 1));  // the new last one
    AppendEchoEntry(want.emplace_back("ADDED"));
    drop(name(2));  // the new head
    std::vector<std::string> tags;
    for (EchoEntry* e = EchoTable; e != nullptr; e = e->Next) tags.push_back(e->Tag);
    EXPECT_EQ(tags, want) << n << " entries";
    EXPECT_EQ(FindEchoEntry(name(n - 2))->Next, FindEchoEntry("ADDED"));
    EXPECT_EQ(FindEchoEntry("E1"), nullptr);
    for (long cost : costs[s]) EXPECT_LE(cost, 4) << n << " entries";
  }
  EXPECT_EQ(costs[0], costs[1]);
  std::cout << "entries looked at per drop (1,000 / 100,000 entries):";
  for (std::size_t i = 0; i < costs[0].size(); ++i) std::cout << " " << costs[0][i] << "/" << costs[1][i];
  std::cout << std::endl;
}

TEST_F(EchoTableTest, ReloadedAndLoadedEntriesAreFoundByTheIndex) {
  board.Write(std::string(kDstDir) + "UTILS.DST", "MT=Utilities\r\n");
  LoadEchoTable();
  EXPECT_EQ(FindEchoEntry("UTILS")->MsgHeader, "Utilities");
  board.Write(std::string(kDstDir) + "NEWECHO.DST", "MT=New\r\n");
  ReloadEchoEntry("NEWECHO");  // appended
  EXPECT_EQ(FindEchoEntry("NEWECHO")->MsgHeader, "New");
  EXPECT_EQ(EchoTable->Next, FindEchoEntry("NEWECHO"));
  LoadEchoTable();  // a new load starts a new index, in the search's name order
  ASSERT_EQ(Table().size(), 2u);
  EXPECT_EQ(FindEchoEntry("NEWECHO"), EchoTable);
  EXPECT_EQ(FindEchoEntry("UTILS"), EchoTable->Next);
}

}  // namespace
