// kfaconv /CHECK: see check.h.
#include "converter/check.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "echodata/formats.h"
#include "kolvaini/settings_file.h"
#include "kolvaini/site_config.h"
#include "kolvaini/strings.h"
#include "platform/dos/ascii.h"
#include "platform/dos/console.h"
#include "platform/dos/environment.h"
#include "platform/dos/directory.h"
#include "platform/dos/errors.h"
#include "platform/dos/files.h"
#include "platform/dos/host_entries.h"
#include "platform/dos/paths.h"
#include "platform/dos/search.h"
#include "platform/dos/text_files.h"

namespace {

constexpr char kCtrlZ = '\x1A';
constexpr std::size_t kReaderLine = 255;  // what a DOS reader keeps of a line
constexpr std::size_t kLongestDescription = 250;
constexpr std::size_t kTagChars = 8;
constexpr std::uint8_t kPlainFiles = dos::kAttrReadOnly | dos::kAttrArchive;

// The keys the processor knows.
constexpr std::string_view kKnownKeys[] = {"MT", "DE", "FD", "UD", "DF", "NG", "PS"};

struct TextLine {
  int number;
  std::string_view text;
};

std::string Plural(std::size_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

// The lines of a text as every reader takes them (LF or CR LF ends a line,
// a Ctrl-Z ends the text), with the findings about the text as such.
std::vector<TextLine> SplitText(std::string_view file, std::string_view bytes, std::vector<CheckFinding>& out) {
  std::vector<TextLine> lines;
  const std::size_t z = bytes.find(kCtrlZ);
  const std::string_view visible = bytes.substr(0, z);
  int bareLf = 0, firstBare = 0;
  std::size_t pos = 0;
  int n = 0;
  while (pos < visible.size()) {
    const std::size_t nl = visible.find('\n', pos);
    std::string_view line = visible.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    ++n;
    if (nl != std::string_view::npos) {
      if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
      } else if (bareLf++ == 0) {
        firstBare = n;
      }
    }
    if (line.size() > kReaderLine)
      out.push_back({std::string(file), n,
                     "line of " + std::to_string(line.size()) + " characters: DOS readers keep 255", false});
    lines.push_back({n, line});
    pos = nl == std::string_view::npos ? visible.size() : nl + 1;
  }
  if (z != std::string_view::npos && z + 1 < bytes.size()) {
    const int at = n + (visible.empty() || visible.back() == '\n' ? 1 : 0);
    out.push_back({std::string(file), at,
                   "Ctrl-Z before the end of the file: the " + Plural(bytes.size() - z - 1, "byte", "bytes") +
                       " after it are not read",
                   false});
  }
  if (bareLf > 0) {
    std::string text = "line ends in LF without CR";
    if (bareLf > 1) text += " (" + Plural(static_cast<std::size_t>(bareLf), "line", "lines") + " so)";
    out.push_back({std::string(file), firstBare, text, false});
  }
  return lines;
}

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// One key line ("XX=value"; anything else is a comment or free text and is
// not looked at).
void CheckKeyLine(std::string_view file, int n, std::string_view candidate, CheckedEcho& echo,
                  std::vector<CheckFinding>& out) {
  if (candidate.size() < 3 || candidate[2] != '=' || !IsLetter(candidate[0]) || !IsLetter(candidate[1])) return;
  const std::string key = UpperText(candidate.substr(0, 2));
  const std::string_view value = candidate.substr(3);
  auto add = [&](std::string text) { out.push_back({std::string(file), n, std::move(text), false}); };
  if (std::find(std::begin(kKnownKeys), std::end(kKnownKeys), key) == std::end(kKnownKeys)) {
    add("unknown key " + key + "=");
  } else if (key == "MT") {
    if (dos::TrimBlanks(value).empty()) add("MT= is empty");
  } else if (key == "DE") {
    if (value.size() > kLongestDescription)
      add("DE= value of " + std::to_string(value.size()) + " characters (at most 250)");
  } else if (key == "DF" || key == "NG") {
    const std::string flag = UpperText(value);
    if (flag != "TRUE" && flag != "FALSE")
      add(key + "= value \"" + std::string(value) + "\" is neither TRUE nor FALSE");
  } else if (key == "FD" || key == "UD") {
    const std::string dir(dos::TrimBlanks(value));
    if (!dir.empty()) echo.dirs.push_back({key, dir, n});
  }
}

void SortByLine(std::vector<CheckFinding>& out, std::size_t from) {
  std::stable_sort(out.begin() + static_cast<std::ptrdiff_t>(from), out.end(),
                   [](const CheckFinding& a, const CheckFinding& b) { return a.line < b.line; });
}

// What is wrong with an FD or UD directory: "" when it exists. `known`
// holds the answers so far, by upper-cased path: a directory whose parent
// is missing is missing too, so thousands of echoes under one missing tree
// cost one look-up.
const std::string& DirectoryProblem(std::string path, std::unordered_map<std::string, std::string>& known) {
  while (path.size() > 3 && (path.back() == '\\' || path.back() == '/')) path.pop_back();
  if (path.size() == 2 && path[1] == ':') path += '\\';
  const auto [it, fresh] = known.try_emplace(UpperText(path));
  if (!fresh) return it->second;
  std::string problem;
  const std::size_t cut = path.find_last_of("\\/");
  if (cut != std::string::npos && cut > 0 && path.size() > 3 && path.substr(0, cut + 1) != path.substr(0, 3))
    problem = DirectoryProblem(path.substr(0, cut), known);
  if (problem.empty()) {
    const dos::HostPath h = dos::ToHostPath(path);
    std::uint8_t attr = 0;
    if (h.error == dos::kInvalidDrive)
      problem = std::string("drive ") + h.drive + ": is not linked";
    else if (h.error != 0 || !h.exists || dos::TryGetAttributes(path, attr) != 0 || !(attr & dos::kAttrDirectory))
      problem = "the directory does not exist";
  }
  // The map may have grown meanwhile: look the entry up again.
  std::string& slot = known[UpperText(path)];
  slot = problem;
  return slot;
}

// Upper-cased valid 8.3 names of a directory's entries that match a pattern
// (from a listing of its names: no entry is looked at one by one).
std::unordered_set<std::string> NamesOf(const std::vector<std::string>& listing, std::string_view pattern) {
  std::unordered_set<std::string> names;
  for (const std::string& name : listing)
    if (dos::IsValid83Name(name) && dos::WildcardMatch(pattern, name)) names.insert(UpperText(name));
  return names;
}

// Names DOS cannot hold apart (they differ only in letter case) among a
// directory's listing and, with `dstNames`, DstFiles whose names are no 8.3 names (DOS does not see them).
void CheckNames(const std::string& dir, const std::vector<std::string>& names, bool dstNames,
                std::vector<CheckFinding>& out) {
  std::map<std::string, std::vector<std::string>> byUpper;
  for (const std::string& name : names) {
    const std::string upper = UpperText(name);
    if (dos::IsValid83Name(name)) {
      byUpper[upper].push_back(name);
    } else if (dstNames && upper.size() > 4 && upper.ends_with(kDstExt)) {
      out.push_back({dir + name, 1, "DstFile name is not an 8.3 name: DOS and the programs do not see it", false});
    }
  }
  for (const auto& [upper, spellings] : byUpper) {
    if (spellings.size() < 2) continue;
    std::string text = "names differ only in letter case:";
    for (const std::string& s : spellings) text += " " + s;
    out.push_back({dir + spellings.front(), 1, text, false});
  }
}

// The tags the echo lists name ("FA/" tags, upper-cased); false when the
// echo list file itself is missing (reported).
bool ReadListedTags(std::unordered_set<std::string>& tags, std::vector<CheckFinding>& out) {
  std::string list = ReadIni("KFASETUP", "ECHOLIST");
  if (list.empty()) list = dos::GetEnv("GTPATH") + "\\ECHOLIST.BBS";
  const std::string local = dos::GetEnv("GTPATH") + "\\KOLVA\\" + ReadIni("KFASETUP", "LOCALECHOS");
  bool found = false;
  for (const std::string& path : {list, local}) {
    dos::TextReader in;
    if (in.TryOpen(path) != 0) continue;
    found = found || path == list;
    std::string line;
    while (in.ReadLine(line)) tags.insert(UpperText(dos::TrimBlanks(line.substr(0, std::min<std::size_t>(7, line.size())))));
    in.Close();
  }
  if (!found) out.push_back({list, 1, "the echo list does not exist: KFASETUP stops at its start", false});
  return found;
}

}  // namespace

std::string FindingLine(const CheckFinding& f) {
  return f.file + "(" + std::to_string(f.line) + "): " + (f.note ? "note: " : "") + f.text;
}

void CheckDstText(std::string_view file, std::string_view bytes, CheckedEcho& echo,
                  std::vector<CheckFinding>& out) {
  const std::size_t from = out.size();
  for (const TextLine& l : SplitText(file, bytes, out)) CheckKeyLine(file, l.number, l.text, echo, out);
  SortByLine(out, from);
}

std::vector<CheckedEcho> CheckControlText(std::string_view file, std::string_view bytes,
                                          std::vector<CheckFinding>& out) {
  const std::size_t from = out.size();
  auto add = [&](int n, std::string text) { out.push_back({std::string(file), n, std::move(text), false}); };
  std::vector<CheckedEcho> echoes;
  std::unordered_map<std::string, int> firstLine;  // upper-cased tag -> its first tag line
  bool inside = false;
  for (const TextLine& l : SplitText(file, bytes, out)) {
    const std::string_view line = l.text;
    if (!inside) {
      if (line.empty()) continue;
      if (line[0] == ' ') {
        add(l.number, echoes.empty() ? "line before the first tag" : "setting line outside any block");
        continue;
      }
      if (IsEndLine(line)) {
        add(l.number, "END outside any block: read as an echo named END");
        continue;
      }
      const std::string tag(line);
      echoes.push_back({tag, std::string(file), l.number, {}});
      inside = true;
      if (tag.size() > kTagChars)
        add(l.number, "tag " + tag + " is longer than 8 characters");
      else if (!IsValidTagName(tag))
        add(l.number, "tag " + tag + " is not a valid DOS file name");
      const auto [it, fresh] = firstLine.try_emplace(UpperText(tag), l.number);
      if (!fresh) add(l.number, "tag " + tag + " appears twice (first at line " + std::to_string(it->second) + ")");
      continue;
    }
    if (IsEndLine(line)) {
      inside = false;
    } else if (line.empty() || line[0] == ' ') {
      CheckKeyLine(file, l.number, dos::TrimBlanks(line), echoes.back(), out);
    } else if (line[0] == ';') {
      add(l.number, "comment in column 1 inside block " + echoes.back().tag + ": every reader skips it");
    } else {
      add(l.number, "second tag line " + std::string(line) + " inside block " + echoes.back().tag + " (END missing)");
    }
  }
  if (inside) add(echoes.back().line, "block " + echoes.back().tag + " has no END");
  SortByLine(out, from);
  return echoes;
}

int CheckBoard() {
  std::vector<CheckFinding> out;
  std::vector<CheckedEcho> echoes;
  const std::string control = ControlFilePath();
  const std::string dstDir = DstDir();
  const std::string suite = SuiteDir() + "\\";
  const bool newLayout = PathExists(control);

  std::vector<dos::DirEntry> dsts;
  const int dstErr = dos::TryFindFiles(dstDir + EveryFileOf(kDstExt), kPlainFiles, dsts);
  if (dstErr == dos::kInvalidDrive)
    out.push_back({dstDir, 1, std::string("drive ") + dstDir.substr(0, 2) + " is not linked", false});
  if (newLayout) {
    std::string bytes;
    if (int err = dos::TryReadAll(control, bytes)) {
      out.push_back({control, 1, "cannot be read (error " + std::to_string(err) + ")", false});
    } else {
      echoes = CheckControlText(control, bytes, out);
    }
    if (!dsts.empty())
      out.push_back({control, 1,
                     "both layouts present: this control file is in force, and " +
                         Plural(dsts.size(), "DstFile", "DstFiles") + " in " + dstDir + " not read",
                     false});
  } else if (!dsts.empty()) {
    dos::Directory dir;
    if (int err = dir.TryOpen(dstDir)) dos::RunError(err, "open", dstDir);
    for (const dos::DirEntry& e : dsts) {
      CheckedEcho echo{DstFileTag(e.name), dstDir + e.name, 1, {}};
      std::string bytes;
      if (int err = dir.TryReadAll(e.name, bytes)) {
        out.push_back({echo.file, 1, "cannot be read (error " + std::to_string(err) + ")", false});
        continue;
      }
      CheckDstText(echo.file, bytes, echo, out);
      echoes.push_back(std::move(echo));
    }
  }
  std::vector<std::string> dstNames, suiteNames;
  // Case twins among the DstFiles stop the search (kFileExists); the listing
  // still names them, so they are reported instead of a board of no echoes.
  if ((dstErr == dos::kNoError || dstErr == dos::kFileExists) && dos::TryListHostNames(dstDir, dstNames) == 0)
    CheckNames(dstDir, dstNames, true, out);
  if (dos::TryListHostNames(suite, suiteNames) == 0) CheckNames(suite, suiteNames, false, out);

  // What each echo needs beside its settings.
  const std::string& ownDir = newLayout ? suite : dstDir;
  const std::string& otherDir = newLayout ? dstDir : suite;
  const std::unordered_set<std::string> messages = NamesOf(newLayout ? suiteNames : dstNames, EveryFileOf(kMsgExt));
  const std::unordered_set<std::string> strayBatches = NamesOf(newLayout ? dstNames : suiteNames, EveryFileOf(kBatExt));
  std::unordered_set<std::string> listed;
  const bool haveList = ReadListedTags(listed, out);
  std::unordered_map<std::string, std::string> dirProblems;  // upper-cased path -> problem
  for (const CheckedEcho& echo : echoes) {
    const std::string upper = UpperText(echo.tag);
    if (IsValidTagName(echo.tag)) {
      if (!messages.contains(EchoFileName(upper, kMsgExt)))
        out.push_back({echo.file, echo.line, "message file " + ownDir + echo.tag + ".MSG is missing", false});
      if (strayBatches.contains(EchoFileName(upper, kBatExt)))
        out.push_back({otherDir + EchoFileName(echo.tag, kBatExt), 1,
                       std::string("batch file in the ") + (newLayout ? "old" : "new") + " layout's place; FA/" +
                           echo.tag + "'s is read from " + ownDir + EchoFileName(echo.tag, kBatExt),
                       false});
    }
    for (const CheckedEcho::Dir& d : echo.dirs) {
      const std::string problem = DirectoryProblem(d.value, dirProblems);
      if (!problem.empty()) out.push_back({echo.file, d.line, d.key + "=" + d.value + ": " + problem, false});
    }
    if (haveList && !listed.contains("FA/" + upper))
      out.push_back({echo.file, echo.line, "FA/" + echo.tag + " is carried, but no echo list names it", true});
  }

  std::stable_sort(out.begin(), out.end(), [](const CheckFinding& a, const CheckFinding& b) {
    return a.file != b.file ? a.file < b.file : a.line < b.line;
  });
  // One write for all the lines: a board with thousands of findings would
  // otherwise cost a write per line.
  std::size_t problems = 0;
  std::string text;
  for (const CheckFinding& f : out) {
    text += FindingLine(f);
    text += '\n';
    if (!f.note) ++problems;
  }
  dos::ConsoleWrite(text);
  const std::size_t notes = out.size() - problems;
  std::string summary = problems == 0 ? "No problems" : Plural(problems, "problem", "problems");
  if (notes > 0) summary += " and " + Plural(notes, "note", "notes");
  summary += " found in " + Plural(echoes.size(), "echo", "echoes") + " (" +
             (newLayout ? "VUDEDOR.CTL" : "DstFiles in " + dstDir) + ").";
  dos::ConsoleWriteLine(summary);
  return problems == 0 ? 0 : 1;
}
