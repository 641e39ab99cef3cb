// A network's list of file echoes: see echo_list_file.h.
#include "echodata/echo_list_file.h"

#include "echodata/formats.h"
#include "kolvaini/strings.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::size_t SkipBlanks(std::string_view s, std::size_t at) {
  while (at < s.size() && IsBlank(s[at])) ++at;
  return at;
}

std::size_t WordEnd(std::string_view s, std::size_t at) {
  while (at < s.size() && !IsBlank(s[at])) ++at;
  return at;
}

// The text with blanks at both ends removed and each tab a blank.
std::string Description(std::string_view s) {
  const std::size_t a = SkipBlanks(s, 0);
  std::size_t b = s.size();
  while (b > a && IsBlank(s[b - 1])) --b;
  std::string out(s.substr(a, b - a));
  for (char& c : out)
    if (c == '\t') c = ' ';
  return out;
}

// The Area form: "Area TAG [level [flags [description]]]".
bool ReadAreaLine(std::string_view s, EchoListFileEntry& e) {
  std::size_t at = SkipBlanks(s, 0);
  std::size_t end = WordEnd(s, at);
  if (UpperText(s.substr(at, end - at)) != "AREA") return false;
  at = SkipBlanks(s, end);
  end = WordEnd(s, at);
  if (at == end) return false;
  e.tag = std::string(s.substr(at, end - at));
  for (int field = 0; field < 2; ++field) {  // the level and the flags
    at = SkipBlanks(s, end);
    end = WordEnd(s, at);
  }
  e.description = Description(s.substr(end));
  return true;
}

// The two-column form: the tag, then two or more blanks or a tab, then a
// description.
bool ReadTwoColumnLine(std::string_view s, EchoListFileEntry& e) {
  const std::size_t at = SkipBlanks(s, 0);
  const std::size_t end = WordEnd(s, at);
  const std::size_t next = SkipBlanks(s, end);
  if (next == s.size()) return false;
  const std::string_view gap = s.substr(end, next - end);
  if (gap.size() < 2 && gap.find('\t') == std::string_view::npos) return false;
  e.tag = std::string(s.substr(at, end - at));
  e.description = Description(s.substr(next));
  return true;
}

}  // namespace

EchoListFile ReadEchoListFile(dos::LineSource& lines) {
  EchoListFile list;
  bool formatKnown = false;
  std::string line;
  int n = 0;
  auto refuse = [&](std::string why) {
    list.refusedLine = n;
    list.refusedText = line;
    list.why = std::move(why);
    list.entries.clear();
  };
  while (lines.ReadLine(line)) {
    ++n;
    const std::size_t first = SkipBlanks(line, 0);
    if (first == line.size()) continue;
    const char c = line[first];
    if (c == '%' || c == ';' || c == '#') continue;
    const std::string_view firstWord = std::string_view(line).substr(first, WordEnd(line, first) - first);
    if (!formatKnown) {
      if (firstWord.back() == ',') {
        refuse("the first word ends in \",\" (are the columns reversed?)");
        return list;
      }
      list.format = UpperText(firstWord) == "AREA" ? EchoListFile::kArea : EchoListFile::kTwoColumns;
      formatKnown = true;
    }
    EchoListFileEntry e;
    e.line = n;
    const bool ok = list.format == EchoListFile::kArea ? ReadAreaLine(line, e) : ReadTwoColumnLine(line, e);
    if (!ok) {
      if (list.format == EchoListFile::kArea)
        refuse(list.entries.empty() ? "an Area line without a tag" : "not an \"Area TAG level flags description\" line");
      else
        refuse(list.entries.empty() ? "neither \"Area TAG level flags description\" nor \"TAG  description\""
                                    : "not a \"TAG  description\" line");
      return list;
    }
    list.entries.push_back(std::move(e));
  }
  return list;
}

std::string TagProblem(std::string_view tag) {
  if (tag.size() > 8) return "tag over 8 characters";
  if (!IsValidTagName(tag)) return "not a DOS file name";
  if (IsEndLine(tag)) return "END ends every block of VUDEDOR.CTL";
  return {};
}
