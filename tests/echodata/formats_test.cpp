// Key recognition, block reading and tag names of the two layouts.
#include "echodata/formats.h"
#include "platform/dos/text_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A line source over a list of lines (no line ends, no Ctrl-Z handling), so
// that the block rules are tested on exactly the lines given.
class ListSource : public dos::LineSource {
 public:
  explicit ListSource(std::vector<std::string> lines) : lines_(std::move(lines)) {}
  // At the end of the list the caller's line keeps its old text; only the false result says that
  // nothing was read.
  bool ReadLine(std::string& line) override {
    if (next_ >= lines_.size()) return false;
    line = lines_[next_++];
    return true;
  }

 private:
  std::vector<std::string> lines_;
  std::size_t next_ = 0;
};

// One row: the line given and the key and value expected back. A line without a known key expects
// kNone and an empty value.
struct KeyCase {
  std::string candidate;
  EchoKey key;
  std::string value;
};

// The value is what follows the three characters of key and "=", and each key has its own rule. An
// MT value keeps its case and is cut to 31 characters; UD is raised to upper case and cut to 58;
// DF is raised and cut to 5, so "yes please" gives "YES P". The key matches in any letter case,
// but only in column 1.
TEST(RecogniseKey, Table) {
  const std::string longDir(70, 'x');
  const KeyCase cases[] = {
      {"mt=Hello", EchoKey::kMsgHeader, "Hello"},
      {"MT=Utilities for DOS", EchoKey::kMsgHeader, "Utilities for DOS"},
      {"MT= two  blanks ", EchoKey::kMsgHeader, " two  blanks "},  // not trimmed
      {"MT=" + std::string(40, 'a'), EchoKey::kMsgHeader, std::string(31, 'a')},
      {"FD=c:\\files\\new", EchoKey::kFlipDir, "C:\\FILES\\NEW"},
      {"Ud=d:\\unpack", EchoKey::kUnpackDir, "D:\\UNPACK"},
      {"UD=" + longDir, EchoKey::kUnpackDir, std::string(58, 'X')},
      {"DF=yes please", EchoKey::kDeleteOld, "YES P"},
      {"df=true", EchoKey::kDeleteOld, "TRUE"},
      {"NG=TRUE", EchoKey::kHideFromGl, "TRUE"},
      {"NG=", EchoKey::kHideFromGl, ""},
      {"MT=\x84gypten", EchoKey::kMsgHeader, "\x84gypten"},      // bytes above 127 kept
      {"FD=c:\\\x84\x94", EchoKey::kFlipDir, "C:\\\x84\x94"},    // only a-z raised
      {"MT Hello", EchoKey::kNone, ""},
      {";MT=x", EchoKey::kNone, ""},
      {" MT=Title", EchoKey::kNone, ""},  // a DstFile line that begins with a blank
      {"DE=long description", EchoKey::kNone, ""},
      {"PS=1", EchoKey::kNone, ""},
      {"MT", EchoKey::kNone, ""},
      {"", EchoKey::kNone, ""},
  };
  for (const KeyCase& c : cases) {
    const KeyLine got = RecogniseKey(c.candidate);
    EXPECT_EQ(got.key, c.key) << c.candidate;
    EXPECT_EQ(got.value, c.value) << c.candidate;
  }
}

// One event as a short text: "T:UTILS", "S:MT=x", "E:END", "I:;c".
std::vector<std::string> Events(std::vector<std::string> lines) {
  // The lines move into a source declared before the reader, so the source is still there whenever
  // the reader asks for a line.
  ListSource source(std::move(lines));
  BlockReader reader(source);
  std::vector<std::string> out;
  BlockEvent ev;
  while (reader.Next(ev)) {
    // "I:" is the fallback for any kind other than the three named, so a new kind of event would
    // show up here as an ignored line.
    const char* kind = ev.kind == BlockEvent::kTag       ? "T:"
                       : ev.kind == BlockEvent::kSetting ? "S:"
                       : ev.kind == BlockEvent::kEnd     ? "E:"
                                                         : "I:";
    out.push_back(kind + ev.text);
  }
  // A further call after the first false must not start over or repeat the closing event.
  EXPECT_FALSE(reader.Next(ev)) << "Next stays false once the input is over";
  return out;
}

struct BlockCase {
  const char* name;
  std::vector<std::string> lines;
  std::vector<std::string> events;
};

// Rows compare whole event lists, so a missing or extra event fails as well as a wrong one. In the
// orphan row the single top-level line "END" gives two events, T:END and E:END; the indented line
// after it is then outside any block and comes back ignored with its blanks, while a setting would
// be trimmed. A block cut off by the end of the file still gets its closing event, with empty
// text. A leading tab does not count as indentation: "\ttab" opens a block.
TEST(BlockReader, Table) {
  const BlockCase cases[] = {
      {"written block",
       {"UTILS", "    ;  my utilities", "    MT=Utilities for DOS", "    DF=TRUE", "END"},
       {"T:UTILS", "S:;  my utilities", "S:MT=Utilities for DOS", "S:DF=TRUE", "E:END"}},
      {"setting lines are trimmed at both ends only",
       {"A", "       MT=Title  ", "      ", "END"},
       {"T:A", "S:MT=Title", "S:", "E:END"}},
      {"top-level END names an echo without settings",
       {"END", "    MT=orphan", "B", "END"},
       {"T:END", "E:END", "I:    MT=orphan", "T:B", "E:END"}},
      {"end in any letter case ends a block; END with a blank or indented does not",
       {"A", "    END", "END ", "End", "B", "end"},
       {"T:A", "S:END", "I:END ", "E:End", "T:B", "E:end"}},
      {"second tag line inside a block is ignored",
       {"A", "    MT=a", "B", "    MT=b", "END"},
       {"T:A", "S:MT=a", "I:B", "S:MT=b", "E:END"}},
      {"comment in column 1 inside a block is ignored, indented it is a setting",
       {"A", ";dropped", "    ;kept", "END"},
       {"T:A", "I:;dropped", "S:;kept", "E:END"}},
      {"block without END ends with the file",
       {"A", "    MT=a"},
       {"T:A", "S:MT=a", "E:"}},
      {"tag line as the last line",
       {"A", "END", "B"},
       {"T:A", "E:END", "T:B", "E:"}},
      {"empty and indented lines outside a block are ignored; empty inside is a setting",
       {"", "   ", "A", "", "END", ""},
       {"I:", "I:   ", "T:A", "S:", "E:END", "I:"}},
      {"tag line kept as written",
       {"utils", "END", "LONGERTHAN8", "END", "\ttab", "END"},
       {"T:utils", "E:END", "T:LONGERTHAN8", "E:END", "T:\ttab", "E:END"}},
      {"no lines", {}, {}},
  };
  for (const BlockCase& c : cases) {
    EXPECT_EQ(Events(c.lines), c.events) << c.name;
  }
}

// The line is 4 + 3 + 250 = 257 characters, more than a 255-character string could hold, and only
// the indentation may be lost.
TEST(BlockReader, CarriesLongLinesWhole) {
  const std::string de = "DE=" + std::string(250, 'd');
  EXPECT_EQ(Events({"A", "    " + de, "END"}),
            (std::vector<std::string>{"T:A", "S:" + de, "E:END"}));
}

// A tag has one to eight characters, with no blank, control character or DOS name punctuation such
// as a dot, colon or wildcard. "END" is valid, as a top-level END line names an echo.
TEST(IsValidTagName, Table) {
  const struct {
    // A std::string, not a char pointer, so that the last row keeps its zero byte. As a pointer it
    // would end at "A", which is a valid tag.
    std::string tag;
    bool valid;
  } cases[] = {
      {"UTILS", true},     {"utils", true},    {"A", true},        {"12345678", true},
      {"END", true},       {"~$-_!#", true},   {"\x84X", true},    {"", false},
      {"123456789", false}, {"A B", false},    {"A.B", false},     {"..", false},
      {"A\\B", false},     {"A/B", false},     {"C:X", false},     {"A*", false},
      {"A?", false},       {"A\"", false},     {"A+", false},      {"A,", false},
      {"A;", false},       {"A<", false},      {"A=", false},      {"A>", false},
      {"A[", false},       {"A]", false},      {"A|", false},      {"A\t", false},
      {std::string("A\0", 2), false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsValidTagName(c.tag), c.valid) << c.tag;
}

// Nothing is trimmed before the comparison. That is why BlockReader reports "END " inside a block
// as ignored and leaves the block open.
TEST(IsEndLine, WholeLineAnyCase) {
  EXPECT_TRUE(IsEndLine("END"));
  EXPECT_TRUE(IsEndLine("eNd"));
  EXPECT_FALSE(IsEndLine("END "));
  EXPECT_FALSE(IsEndLine(" END"));
  EXPECT_FALSE(IsEndLine("ENDS"));
  EXPECT_FALSE(IsEndLine(""));
}

}  // namespace
