// The two layouts of the echo settings: see formats.h.
#include "echodata/formats.h"

#include <algorithm>

#include "kolvaini/settings_file.h"
#include "kolvaini/site_config.h"
#include "kolvaini/strings.h"
#include "platform/dos/ascii.h"
#include "platform/dos/text_files.h"

namespace {

struct KeyRule {
  std::string_view prefix;  // compared with the first three characters, upper-cased
  EchoKey key;
  std::size_t kept;         // characters the field keeps
  bool upper;               // the value is upper-cased
};

// kSettingKeys: MT= DE= FD= UD= DF= NG= PS=.
constexpr KeyRule kKeyRules[] = {
    {kSettingKeys[0], EchoKey::kMsgHeader, kMsgHeaderChars, false},
    {kSettingKeys[2], EchoKey::kFlipDir, kDirChars, true},
    {kSettingKeys[3], EchoKey::kUnpackDir, kDirChars, true},
    {kSettingKeys[4], EchoKey::kDeleteOld, kFlagChars, true},
    {kSettingKeys[5], EchoKey::kHideFromGl, kFlagChars, true},
};
static_assert(kSettingKeys[0] == "MT=" && kSettingKeys[2] == "FD=" && kSettingKeys[3] == "UD=" &&
              kSettingKeys[4] == "DF=" && kSettingKeys[5] == "NG=");

}  // namespace

// ---------------------------------------------------------------- places

std::string SuiteDir() { return HomeDir + "\\KOLVA"; }

std::string DstDir() { return MailDrive() + ":\\MAILIN\\FILEIN\\VUDEDOR\\"; }

std::string ControlFilePath() { return SuiteFilePath(kControlFileName); }

std::string DstFilePath(std::string_view tag) {
  return DstDir() + EchoFileName(tag, kDstExt);
}

std::string EchoFileName(std::string_view tag, std::string_view ext) {
  std::string name(tag);
  name += ext;
  return name;
}

std::string EveryFileOf(std::string_view ext) { return EchoFileName("*", ext); }

// The cut is at the first dot, so "utils.old.dst" gives "UTILS"; without a dot, find returns npos
// and substr keeps the whole name.
std::string DstFileTag(std::string_view fileName) { return UpperText(fileName.substr(0, fileName.find('.'))); }

std::string SuiteFilePath(std::string_view name) {
  std::string path = SuiteDir();
  path += '\\';
  path += name;
  return path;
}

// ---------------------------------------------------------------- keys

KeyLine RecogniseKey(std::string_view candidate) {
  KeyLine result;
  // A shorter text cannot hold a prefix. Exactly three characters pass: "DF=" gives kDeleteOld
  // with an empty value, which callers can tell from kNone only by the key.
  if (candidate.size() < 3) return result;
  const std::string head = UpperText(candidate.substr(0, 3));
  for (const KeyRule& rule : kKeyRules) {
    if (head != rule.prefix) continue;
    std::string_view value = candidate.substr(3);
    value = value.substr(0, std::min(rule.kept, value.size()));
    result.key = rule.key;
    result.value = rule.upper ? UpperText(value) : std::string(value);
    return result;
  }
  return result;
}

// ---------------------------------------------------------------- blocks

bool IsEndLine(std::string_view line) {
  // Comparing the lengths first spares long lines the upper-casing.
  return line.size() == kEndLine.size() && UpperText(line) == kEndLine;
}

BlockReader::BlockReader(dos::LineSource& lines) : lines_(lines) {}

bool BlockReader::Next(BlockEvent& ev) {
  if (pendingEnd_) {
    pendingEnd_ = false;
    inside_ = false;
    ev.kind = BlockEvent::kEnd;
    ev.text = std::move(pendingText_);
    ev.line = lineNumber_;
    pendingText_.clear();
    return true;
  }
  if (exhausted_) return false;

  // Read into a buffer kept between calls, and handed over by swapping,
  // so that a long file's lines are read without an allocation each.
  std::string& line = line_;
  if (!lines_.ReadLine(line)) {
    exhausted_ = true;
    if (!inside_) return false;
    // The file ends inside a block: close it as the end line would.
    inside_ = false;
    ev.kind = BlockEvent::kEnd;
    ev.text.clear();
    ev.line = lineNumber_;
    return true;
  }
  ev.line = ++lineNumber_;

  const bool startsWithSpace = !line.empty() && line[0] == ' ';
  if (!inside_) {
    if (line.empty() || startsWithSpace) {
      ev.kind = BlockEvent::kIgnored;
      ev.text.swap(line);
      return true;
    }
    inside_ = true;
    if (IsEndLine(line)) {
      // The tag line is inside its own block, so it ends it at once.
      pendingEnd_ = true;
      pendingText_ = line;
    }
    ev.kind = BlockEvent::kTag;
    ev.text.swap(line);
    return true;
  }

  if (IsEndLine(line)) {
    inside_ = false;
    ev.kind = BlockEvent::kEnd;
    ev.text.swap(line);
  } else if (line.empty() || startsWithSpace) {
    ev.kind = BlockEvent::kSetting;
    ev.text = dos::TrimBlanks(line);
  } else {
    ev.kind = BlockEvent::kIgnored;
    ev.text.swap(line);
  }
  return true;
}

std::string EchoBlockText(std::string_view tag, dos::LineSource& dstLines) {
  std::string block, line;
  EchoBlockText(tag, dstLines, block, line);
  return block;
}

void EchoBlockText(std::string_view tag, dos::LineSource& dstLines, std::string& block, std::string& line) {
  block.assign(tag);
  block += "\r\n";
  while (dstLines.ReadLine(line)) {
    // The indent also shields the content: a DstFile line "END" is stored as "    END" and read
    // back as a setting instead of closing the block.
    block += kSettingIndent;
    block += line;
    block += "\r\n";
  }
  block += kEndLine;
  block += "\r\n";
}

// The settings of successive blocks run together in the output, with nothing marking where one
// echo stops.
void CopySettingLines(dos::LineSource& blocks, dos::TextWriter& out) {
  BlockReader reader(blocks);
  BlockEvent ev;
  while (reader.Next(ev))
    if (ev.kind == BlockEvent::kSetting) out.WriteLine(ev.text);
}

bool IsValidTagName(std::string_view tag) { return tag.size() <= kTagChars && HasTagCharacters(tag); }

bool HasTagCharacters(std::string_view tag) {
  if (tag.empty()) return false;
  constexpr std::string_view kForbidden = " .\"*+,/:;<=>?[\\]|";
  return std::none_of(tag.begin(), tag.end(), [&](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || kForbidden.find(c) != std::string_view::npos;
  });
}
