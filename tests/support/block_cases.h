// One table of control file blocks for every path that reads or writes the
// block format: the converter (/TO_OLD, then /TO_NEW) and the edit in the
// new layout (the work file the editor gets, the block written back) must
// agree on each case.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace testsupport {

struct BlockCase {
  const char* name;
  std::vector<std::string> block;       // the echo UTIL's block as the control file holds it
  std::vector<std::string> settings;    // its DstFile (/TO_OLD) and the editor's work file
  std::vector<std::string> normalised;  // the block /TO_NEW and the edit's write-back give back
};

// Names the case in test output.
inline void PrintTo(const BlockCase& c, std::ostream* os) { *os << c.name; }

inline const std::vector<BlockCase>& BlockCases() {
  static const std::vector<BlockCase> cases = {
      {"Plain",
       {"UTIL", "    ;  my utilities", "    MT=Old title", "    DF=TRUE", "END"},
       {";  my utilities", "MT=Old title", "DF=TRUE"},
       {"UTIL", "    ;  my utilities", "    MT=Old title", "    DF=TRUE", "END"}},
      {"BlankSettingLine",
       {"UTIL", "    MT=Old title", "    ", "    DF=TRUE", "END"},
       {"MT=Old title", "", "DF=TRUE"},
       {"UTIL", "    MT=Old title", "    ", "    DF=TRUE", "END"}},
      // An editor that strips trailing blanks leaves an empty line: it is
      // kept as the blank line it was.
      {"EmptyLineInsideTheBlock",
       {"UTIL", "    MT=Old title", "", "    DF=TRUE", "END"},
       {"MT=Old title", "", "DF=TRUE"},
       {"UTIL", "    MT=Old title", "    ", "    DF=TRUE", "END"}},
      {"BlanksAtBothEndsAreRemoved",
       {"UTIL", "      MT=Old title  ", "\tFD=x", "END"},
       {"MT=Old title"},
       {"UTIL", "    MT=Old title", "END"}},
      {"ColumnOneCommentIgnoredIndentedEndKept",
       {"UTIL", "; a comment in column 1", "    END", "    MT=Old title", "end"},
       {"END", "MT=Old title"},
       {"UTIL", "    END", "    MT=Old title", "END"}},
  };
  return cases;
}

inline std::string CrlfLines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\r\n";
  return out;
}

}  // namespace testsupport
