// The line-end mending of the files handed to the editor.
#include "actions/editor_files.h"

#include <gtest/gtest.h>

// Each input goes through both functions. The flag is true exactly where the mended text differs,
// so text without a bare line feed must come back byte for byte; a Ctrl-Z does not stop the
// mending.
TEST(EditorFiles, BareLineFeedsGetTheirCarriageReturnAndNothingElseChanges) {
  struct Case {
    const char* in;
    const char* out;
    bool bare;
  } cases[] = {
      {"", "", false},
      {"MT=x\r\nFD=y\r\n", "MT=x\r\nFD=y\r\n", false},
      {"MT=x\nFD=y\n", "MT=x\r\nFD=y\r\n", true},
      {"\n", "\r\n", true},
      {"no end", "no end", false},
      {"mixed\r\nlines\n", "mixed\r\nlines\r\n", true},
      {"lone\rcr\n", "lone\rcr\r\n", true},
      {"end\n\x1a\n", "end\r\n\x1a\r\n", true},
  };
  for (const auto& c : cases) {
    // PrintToString escapes control characters, so a failure shows the line ends.
    EXPECT_EQ(HasBareLineFeed(c.in), c.bare) << ::testing::PrintToString(c.in);
    EXPECT_EQ(WithDosLineEnds(c.in), c.out) << ::testing::PrintToString(c.in);
  }
}
