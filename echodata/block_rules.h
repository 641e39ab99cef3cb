// The rules a text of setting blocks must pass, in the board checker's
// words: the checker of a board's DstFiles and control file, and the check
// of a bulk edit's file before it is stored, both report a fault through
// these, so the two never differ on what a setting line may hold or on how
// a fault reads.
//
// Guarantees: pure functions of their arguments.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// What a DOS reader keeps of a line, and of a DE= value the processor.
inline constexpr std::size_t kReaderLineChars = 255;
inline constexpr std::size_t kDescriptionChars = 250;

struct SettingLineCheck {
  bool keyLine = false;    // "XX=value" with two letters; any other text is a comment or free text
  std::string key;         // the two letters, upper-cased ("FD"); empty for no key line
  std::string_view value;  // the text after "=" as written (a view into the candidate)
  std::string fault;       // what is wrong with the line; empty when nothing
};

// The checks of one setting line (a DstFile line, or a block's setting line
// with its blanks removed at both ends): a key the processor does not know,
// an empty MT=, a DE= longer than 250 characters, a DF= or NG= that is
// neither TRUE nor FALSE (letter case aside). Other lines are not looked at.
// Example: "df=MAYBE" -> keyLine, "DF", "MAYBE",
// "DF= value \"MAYBE\" is neither TRUE nor FALSE".
SettingLineCheck CheckSettingLine(std::string_view candidate);

// The fault of a line of `length` characters (CR LF not counted); empty
// when a DOS reader keeps it whole.
std::string LongLineFault(std::size_t length);
// A block's tag met again, `firstLine` being the line of its first block.
std::string TagTwiceFault(std::string_view tag, int firstLine);
// A block the text ends in, without its end line.
std::string NoEndFault(std::string_view tag);
// A line in column 1 inside the block of `blockTag` that is no end line.
std::string SecondTagLineFault(std::string_view line, std::string_view blockTag);
// A line that begins with a blank outside any block.
std::string StrayLineFault(bool beforeFirstTag);
