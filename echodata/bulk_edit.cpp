// One edit of many echoes: see bulk_edit.h.
#include "echodata/bulk_edit.h"

#include <algorithm>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "echodata/block_rules.h"
#include "echodata/formats.h"
#include "kolvaini/strings.h"
#include "platform/dos/ascii.h"

namespace {

constexpr std::string_view kIndent = "    ";

// The text's lines as a reader takes them: LF or CR LF ends a line, a
// Ctrl-Z ends the text.
std::vector<std::string_view> SplitLines(std::string_view text) {
  text = text.substr(0, text.find('\x1A'));
  std::vector<std::string_view> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t nl = text.find('\n', pos);
    std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  return lines;
}

bool IsErrorLine(std::string_view line) { return line.starts_with(kBulkErrorMark); }

}  // namespace

std::string BulkEditText(const std::vector<BulkEcho>& echoes, std::size_t leftOut) {
  std::string text;
  auto line = [&](std::string_view l) {
    text += l;
    text += "\r\n";
  };
  line("; KFASETUP: the settings of " + std::to_string(echoes.size()) +
       (echoes.size() == 1 ? " tagged echo" : " tagged echoes") + ", one block each: the tag on");
  line(";   a line of its own, every setting line indented by four blanks, END.");
  line("; Change the settings and leave the editor. The blocks are checked first;");
  line(";   a fault is marked by a line \"; ERROR: ...\" above it, and the editor");
  line(";   opens again. Leave the file as it is to give up: nothing is stored.");
  line("; Only the echoes whose settings changed are stored. A block taken out of");
  line(";   this file is NOT a delete: its echo stays as it is (D deletes echoes).");
  line("; A new echo is added on the add row, not here.");
  if (leftOut > 0)
    line("; " + std::to_string(leftOut) + (leftOut == 1 ? " tagged row is" : " tagged rows are") +
         " not carried and left out.");
  for (const BulkEcho& echo : echoes) text += BulkEchoBlock(echo);
  return text;
}

std::string BulkEchoBlock(const BulkEcho& echo) {
  std::string block = echo.tag + "\r\n";
  for (const std::string& l : echo.lines) {
    block += kIndent;
    block += l;
    block += "\r\n";
  }
  block += "END\r\n";
  return block;
}

std::string WithoutErrorLines(std::string_view text) {
  std::string out;
  for (std::string_view line : SplitLines(text)) {
    if (IsErrorLine(line)) continue;
    out += line;
    out += "\r\n";
  }
  return out;
}

BulkEditRead ReadBulkEdit(std::string_view text, const std::vector<std::string>& handedOut) {
  BulkEditRead read;
  std::unordered_set<std::string> allowed;
  for (const std::string& tag : handedOut) allowed.insert(UpperText(tag));
  std::unordered_map<std::string, int> firstLine;  // upper-cased tag -> its tag line
  auto fault = [&](int n, std::string what) { read.faults.push_back({n, std::move(what)}); };

  bool inside = false;
  int tagLine = 0;
  int n = 0;
  for (std::string_view line : SplitLines(text)) {
    if (IsErrorLine(line)) continue;
    ++n;
    if (std::string longLine = LongLineFault(line.size()); !longLine.empty()) fault(n, std::move(longLine));
    if (!inside) {
      if (line.empty() || line[0] == ';') continue;  // comments between the blocks
      if (line[0] == ' ') {
        fault(n, StrayLineFault(read.echoes.empty()));
        continue;
      }
      if (IsEndLine(line)) {
        fault(n, "END outside any block");
        continue;
      }
      const std::string tag(line);
      const std::string upper = UpperText(tag);
      if (!IsValidTagName(tag))
        fault(n, "\"" + tag + "\" is not a file echo tag");
      else if (!allowed.contains(upper))
        fault(n, "tag " + tag + " is not one of the tagged echoes: a new echo is added on the add row");
      const auto [it, fresh] = firstLine.try_emplace(upper, n);
      if (!fresh) fault(n, TagTwiceFault(tag, it->second));
      read.echoes.push_back({tag, {}});
      inside = true;
      tagLine = n;
      continue;
    }
    if (IsEndLine(line)) {
      inside = false;
    } else if (line.empty() || line[0] == ' ') {
      const std::string_view setting = dos::TrimBlanks(line);
      if (SettingLineCheck check = CheckSettingLine(setting); !check.fault.empty()) fault(n, std::move(check.fault));
      read.echoes.back().lines.emplace_back(setting);
    } else if (line[0] == ';') {
      fault(n, "comment in column 1 inside block " + read.echoes.back().tag + ": indent it by four blanks");
    } else {
      fault(n, SecondTagLineFault(line, read.echoes.back().tag));
    }
  }
  if (inside) fault(tagLine, NoEndFault(read.echoes.back().tag));
  std::stable_sort(read.faults.begin(), read.faults.end(),
                   [](const BulkEditFault& a, const BulkEditFault& b) { return a.line < b.line; });
  return read;
}

std::string WithErrorLines(std::string_view text, const std::vector<BulkEditFault>& faults) {
  std::multimap<int, const std::string*> byLine;
  for (const BulkEditFault& f : faults) byLine.emplace(f.line, &f.text);
  std::string out;
  int n = 0;
  for (std::string_view line : SplitLines(text)) {
    if (IsErrorLine(line)) continue;
    ++n;
    const auto [from, to] = byLine.equal_range(n);
    for (auto it = from; it != to; ++it) {
      out += kBulkErrorMark;
      out += *it->second;
      out += "\r\n";
    }
    out += line;
    out += "\r\n";
  }
  // A fault past the last line (none is made so) still shows.
  for (auto it = byLine.upper_bound(n); it != byLine.end(); ++it) {
    out += kBulkErrorMark;
    out += *it->second;
    out += "\r\n";
  }
  return out;
}
