// The rules of setting blocks: see block_rules.h.
#include "echodata/block_rules.h"

#include <algorithm>
#include <iterator>

#include "echodata/formats.h"
#include "kolvaini/strings.h"
#include "platform/dos/ascii.h"

namespace {

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

SettingLineCheck CheckSettingLine(std::string_view candidate) {
  SettingLineCheck check;
  if (candidate.size() < 3 || candidate[2] != '=' || !IsLetter(candidate[0]) || !IsLetter(candidate[1]))
    return check;
  check.keyLine = true;
  check.key = UpperText(candidate.substr(0, 2));
  check.value = candidate.substr(3);
  const std::string& key = check.key;
  const std::string_view value = check.value;
  if (std::none_of(std::begin(kSettingKeys), std::end(kSettingKeys),
                   [&](std::string_view known) { return known.substr(0, 2) == key; })) {
    check.fault = "unknown key " + key + "=";
  } else if (key == "MT") {
    if (dos::TrimBlanks(value).empty()) check.fault = "MT= is empty";
  } else if (key == "DE") {
    if (value.size() > kDescriptionChars)
      check.fault = "DE= value of " + std::to_string(value.size()) + " characters (at most 250)";
  } else if (key == "DF" || key == "NG") {
    const std::string flag = UpperText(value);
    if (flag != "TRUE" && flag != "FALSE")
      check.fault = key + "= value \"" + std::string(value) + "\" is neither TRUE nor FALSE";
  }
  return check;
}

std::string LongLineFault(std::size_t length) {
  if (length <= kReaderLineChars) return {};
  return "line of " + std::to_string(length) + " characters: DOS readers keep 255";
}

std::string TagTwiceFault(std::string_view tag, int firstLine) {
  return "tag " + std::string(tag) + " appears twice (first at line " + std::to_string(firstLine) + ")";
}

std::string NoEndFault(std::string_view tag) { return "block " + std::string(tag) + " has no END"; }

std::string SecondTagLineFault(std::string_view line, std::string_view blockTag) {
  return "second tag line " + std::string(line) + " inside block " + std::string(blockTag) + " (END missing)";
}

std::string StrayLineFault(bool beforeFirstTag) {
  return beforeFirstTag ? "line before the first tag" : "setting line outside any block";
}
