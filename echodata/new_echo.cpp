// The first lines of a new echo's settings: see new_echo.h.
#include "echodata/new_echo.h"

#include <algorithm>

#include "echodata/formats.h"
#include "echodata/new_echo_help.h"
#include "kolvaini/strings.h"
#include "platform/dos/errors.h"

namespace {

constexpr std::size_t kLongestDescription = 250;

const std::string kTagMark = "%TAG%";
const std::string kDescMark = "%DESC%";

// The two letters of a key line ("MT" for "mt=..."), or "".
std::string KeyOf(std::string_view line) {
  if (line.size() < 3 || line[2] != '=') return {};
  return UpperText(line.substr(0, 2));
}

// `line` with every placeholder replaced; letter case of a placeholder
// does not count.
std::string Fill(std::string_view line, std::string_view tag, std::string_view desc) {
  std::string out;
  const std::string upper = UpperText(line);
  std::size_t at = 0;
  while (at < line.size()) {
    if (upper.compare(at, kTagMark.size(), kTagMark) == 0) {
      out += tag;
      at += kTagMark.size();
    } else if (upper.compare(at, kDescMark.size(), kDescMark) == 0) {
      out += desc;
      at += kDescMark.size();
    } else {
      out += line[at++];
    }
  }
  return out;
}

}  // namespace

namespace {

// The lines of new_echo_help.txt.
std::vector<std::string_view> SplitHelpText() {
  std::vector<std::string_view> lines;
  std::string_view text = kNewEchoHelpText;
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    lines.push_back(text.substr(0, nl));
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
  }
  return lines;
}

}  // namespace

const std::vector<std::string_view> kNewEchoHelpLines = SplitHelpText();

std::string NewEchoTemplatePath() { return SuiteFilePath("NEWECHO.DST"); }

std::optional<std::vector<std::string>> ReadNewEchoTemplate() {
  const std::string path = NewEchoTemplatePath();
  dos::TextReader in;
  const int err = in.TryOpen(path);
  if (err == dos::kFileNotFound || err == dos::kPathNotFound) return std::nullopt;
  if (err != 0) dos::RunError(err, "open", path);
  std::vector<std::string> lines;
  std::string line;
  while (in.ReadLine(line)) lines.push_back(line);
  in.Close();
  return lines;
}

namespace {

// Calls `emit` with each line of a new echo's settings, in order.
template <typename Emit>
void EachNewEchoLine(const std::optional<std::vector<std::string>>& templateLines, std::string_view tag,
                     std::string_view description, bool help, Emit&& emit) {
  const std::string_view title = description.substr(0, std::min(description.size(), kMsgHeaderChars));
  const std::string_view longer = description.substr(0, std::min(description.size(), kLongestDescription));
  const bool wantDe = description.size() > kMsgHeaderChars;
  const auto de = [&] { emit("DE=" + std::string(longer)); };
  if (!templateLines) {
    const std::string mt = "MT=" + std::string(title);
    if (help) {
      for (std::string_view line : kNewEchoHelpLines) {
        emit(line.empty() ? std::string_view(mt) : line);
        if (line.empty() && wantDe) de();
      }
    } else {
      emit(mt);
      if (wantDe) de();
    }
    return;
  }
  // Without a DE= line of its own, the template gets one after its first
  // MT= line (at its end when it has none).
  bool addDe = wantDe && std::none_of(templateLines->begin(), templateLines->end(),
                                      [](const std::string& line) { return KeyOf(line) == "DE"; });
  for (const std::string& line : *templateLines) {
    const std::string key = KeyOf(line);
    if (key == "MT") {
      emit(Fill(line, tag, title));
      if (addDe) de();
      addDe = false;
    } else if (key == "DE") {
      emit(Fill(line, tag, longer));
    } else {
      emit(Fill(line, tag, description));
    }
  }
  if (addDe) de();
}

}  // namespace

std::vector<std::string> NewEchoLines(const std::optional<std::vector<std::string>>& templateLines,
                                      std::string_view tag, std::string_view description, bool help) {
  std::vector<std::string> out;
  EachNewEchoLine(templateLines, tag, description, help, [&](std::string_view line) { out.emplace_back(line); });
  return out;
}

void AppendNewEchoText(const std::optional<std::vector<std::string>>& templateLines, std::string_view tag,
                       std::string_view description, bool help, std::string& out) {
  EachNewEchoLine(templateLines, tag, description, help,
                  [&](std::string_view line) { out.append(line).append("\r\n"); });
}

std::vector<std::string> UnknownPlaceholders(std::string_view line) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while ((at = line.find('%', at)) != std::string_view::npos) {
    const std::size_t close = line.find('%', at + 1);
    if (close == std::string_view::npos) break;
    const std::string name(line.substr(at, close - at + 1));
    const std::string upper = UpperText(name);
    if (upper == kTagMark || upper == kDescMark) {
      at = close + 1;
      continue;
    }
    // A name between the two signs is a placeholder only when it looks
    // like one (letters, digits, underscores): "100% of 50%" is text.
    const bool word = name.size() > 2 && name.find_first_not_of(
                                             "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_", 1) ==
                                             name.size() - 1;
    if (word) {
      out.push_back(name);
      at = close + 1;
    } else {
      at = close;
    }
  }
  return out;
}
