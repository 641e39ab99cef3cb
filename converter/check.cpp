// kfaconv /CHECK: see check.h.
#include "converter/check.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "converter/import.h"
#include "converter/journal.h"
#include "echodata/block_rules.h"
#include "echodata/new_echo.h"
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

std::string Plural(std::size_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

// The findings about a file's bytes as a DOS text: lines longer than a DOS
// reader keeps, line ends without CR, and bytes after a Ctrl-Z that ends
// the text early. The lines are numbered as the readers count them (LF
// ends a line, the Ctrl-Z the text).
void CheckTextBytes(std::string_view file, std::string_view bytes, std::vector<CheckFinding>& out) {
  const std::size_t z = bytes.find(kCtrlZ);
  const std::string_view visible = bytes.substr(0, z);
  int bareLf = 0, firstBare = 0;
  int n = 0;
  for (std::size_t pos = 0; pos < visible.size();) {
    const std::size_t nl = visible.find('\n', pos);
    const std::size_t end = nl == std::string_view::npos ? visible.size() : nl;
    std::size_t length = end - pos;
    ++n;
    if (nl != std::string_view::npos) {
      if (length > 0 && visible[end - 1] == '\r')
        --length;
      else if (bareLf++ == 0)
        firstBare = n;
    }
    if (std::string longLine = LongLineFault(length); !longLine.empty())
      out.push_back({std::string(file), n, std::move(longLine), false});
    pos = end + 1;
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
}

// One key line ("XX=value"; anything else is a comment or free text and is
// not looked at): its fault, and its directory when it names one.
void CheckKeyLine(std::string_view file, int n, std::string_view candidate, CheckedEcho& echo,
                  std::vector<CheckFinding>& out) {
  SettingLineCheck check = CheckSettingLine(candidate);
  if (!check.fault.empty()) {
    out.push_back({std::string(file), n, std::move(check.fault), false});
  } else if (check.key == "FD" || check.key == "UD") {
    const std::string dir(dos::TrimBlanks(check.value));
    if (!dir.empty()) echo.dirs.push_back({check.key, dir, n});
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
    const int err = dos::TryFindDirectory(path);
    if (err == dos::kInvalidDrive)
      problem = std::string("drive ") + (path.size() >= 2 && path[1] == ':' ? dos::UpperChar(path[0]) : 'C') +
                ": is not linked";
    else if (err != dos::kNoError)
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

void CheckDstText(std::string_view file, std::string bytes, CheckedEcho& echo, std::vector<CheckFinding>& out) {
  const std::size_t from = out.size();
  CheckTextBytes(file, bytes, out);
  // A DstFile's lines are key lines as written.
  dos::StringLineSource lines(std::move(bytes));
  std::string line;
  for (int n = 1; lines.ReadLine(line); ++n) CheckKeyLine(file, n, line, echo, out);
  SortByLine(out, from);
}

std::vector<CheckedEcho> CheckControlText(std::string_view file, std::string bytes, std::vector<CheckFinding>& out) {
  const std::size_t from = out.size();
  auto add = [&](int n, std::string text) { out.push_back({std::string(file), n, std::move(text), false}); };
  CheckTextBytes(file, bytes, out);
  std::vector<CheckedEcho> echoes;
  std::unordered_map<std::string, int> firstLine;  // upper-cased tag -> its first tag line
  dos::StringLineSource lines(std::move(bytes));
  BlockReader reader(lines);
  BlockEvent ev;
  bool inside = false;
  bool endTag = false;  // a tag line END, whose block the next event ends
  while (reader.Next(ev)) {
    switch (ev.kind) {
      case BlockEvent::kTag: {
        if (IsEndLine(ev.text)) {
          add(ev.line, "END outside any block: read as an echo named END");
          endTag = true;
          break;
        }
        const std::string& tag = ev.text;
        echoes.push_back({tag, std::string(file), ev.line, {}});
        inside = true;
        if (!HasTagCharacters(tag))
          add(ev.line, "\"" + tag + "\" is not a file echo tag");
        else if (tag.size() > kTagChars)
          add(ev.line, "tag " + tag + " is longer than 8 characters");
        const auto [it, fresh] = firstLine.try_emplace(UpperText(tag), ev.line);
        if (!fresh) add(ev.line, TagTwiceFault(tag, it->second));
        break;
      }
      case BlockEvent::kEnd:
        if (endTag) {
          endTag = false;
          break;
        }
        inside = false;
        // Only the end of the input closes a block with an empty end line.
        if (ev.text.empty()) add(echoes.back().line, NoEndFault(echoes.back().tag));
        break;
      case BlockEvent::kSetting:
        CheckKeyLine(file, ev.line, ev.text, echoes.back(), out);
        break;
      case BlockEvent::kIgnored:
        if (!inside) {
          // An empty line between blocks is no fault; a line that begins
          // with a space belongs to no block.
          if (!ev.text.empty())
            add(ev.line, StrayLineFault(echoes.empty()));
        } else if (ev.text[0] == ';') {
          add(ev.line, "comment in column 1 inside block " + echoes.back().tag + ": every reader skips it");
        } else {
          add(ev.line, SecondTagLineFault(ev.text, echoes.back().tag));
        }
        break;
    }
  }
  SortByLine(out, from);
  return echoes;
}

namespace {

// The DstFiles of a listing of the DstDir that DOS sees: valid 8.3 names
// ending in .DST, in the order of a directory search (upper case), case
// twins left out (CheckNames reports them, and no program reads them).
std::vector<std::string> DstFileNames(const std::vector<std::string>& listing) {
  std::vector<std::pair<std::string, std::string>> found;  // upper case, on disk
  for (const std::string& name : listing) {
    if (!dos::IsValid83Name(name)) continue;
    std::string upper = UpperText(name);
    if (upper.ends_with(kDstExt)) found.emplace_back(std::move(upper), name);
  }
  std::sort(found.begin(), found.end());
  std::vector<std::string> names;
  for (std::size_t i = 0; i < found.size(); ++i) {
    const bool twin = (i > 0 && found[i - 1].first == found[i].first) ||
                      (i + 1 < found.size() && found[i + 1].first == found[i].first);
    if (!twin) names.push_back(std::move(found[i].second));
  }
  return names;
}

// The template of new echoes, when there is one: its text and its key
// lines (its FD= and UD= values hold placeholders, and are not looked up),
// and placeholders it does not know.
void CheckTemplate(std::vector<CheckFinding>& out) {
  const std::string path = NewEchoTemplatePath();
  std::string bytes;
  if (const int err = dos::TryReadAll(path, bytes); err != 0) {
    if (err != dos::kFileNotFound && err != dos::kPathNotFound)
      out.push_back({path, 1, "cannot be read (error " + std::to_string(err) + ")", false});
    return;
  }
  CheckedEcho ignored;
  const std::size_t from = out.size();
  dos::StringLineSource lines(bytes);
  CheckDstText(path, std::move(bytes), ignored, out);
  std::string line;
  for (int n = 1; lines.ReadLine(line); ++n)
    for (const std::string& name : UnknownPlaceholders(line))
      out.push_back({path, n, "unknown placeholder " + name + " (the template knows %TAG% and %DESC%)", false});
  SortByLine(out, from);
}

}  // namespace

int CheckBoard() {
  std::vector<CheckFinding> out;
  std::vector<CheckedEcho> echoes;
  const std::string control = ControlFilePath();
  const std::string dstDir = DstDir();
  const std::string suite = SuiteDir() + "\\";
  // Case twins of the control file are reported with the suite's names;
  // the layout is still the new one.
  const bool controlTwins = dos::ToHostPath(control).error == dos::kFileExists;
  const bool newLayout = controlTwins || PathExists(control);

  // A conversion stopped part way leaves its journal, which the next
  // conversion settles before anything else.
  const std::string journal = SuiteFilePath(conversion::kJournalName);
  if (PathExists(journal))
    out.push_back({journal, 1,
                   "a conversion was stopped part way: the next kfaconv /TO_NEW or /TO_OLD completes its batch first",
                   false});

  // An import stopped part way leaves its journal, which the next run that
  // changes the board finishes first.
  if (ImportPending())
    out.push_back({ImportJournalPath(), 1,
                   "an import was stopped part way: the next kfaconv /IMPORT /APPLY (or any change) finishes it first",
                   false});
  CheckTemplate(out);

  std::vector<std::string> dstNames, suiteNames;
  const int dstErr = dos::TryListHostNames(dstDir, dstNames);
  if (dstErr == dos::kInvalidDrive)
    out.push_back({dstDir, 1, std::string("drive ") + dstDir.substr(0, 2) + " is not linked", false});
  const std::vector<std::string> dsts = DstFileNames(dstNames);
  if (newLayout) {
    std::string bytes;
    if (!controlTwins) {
      if (int err = dos::TryReadAll(control, bytes))
        out.push_back({control, 1, "cannot be read (error " + std::to_string(err) + ")", false});
      else
        echoes = CheckControlText(control, std::move(bytes), out);
    }
    if (!dsts.empty())
      out.push_back({control, 1,
                     "both layouts present: this control file is in force, and " +
                         Plural(dsts.size(), "DstFile", "DstFiles") + " in " + dstDir + " not read",
                     false});
  } else if (!dsts.empty()) {
    dos::Directory dir;
    if (int err = dir.TryOpen(dstDir)) dos::RunError(err, "open", dstDir);
    for (const std::string& name : dsts) {
      CheckedEcho echo{DstFileTag(name), dstDir + name, 1, {}};
      std::string bytes;
      std::uint8_t attr = 0;
      if (int err = dir.TryReadAll(name, bytes, &attr)) {
        out.push_back({echo.file, 1, "cannot be read (error " + std::to_string(err) + ")", false});
        continue;
      }
      if (!dos::IsAdmitted(attr, kPlainFiles)) continue;  // hidden or system: no echo's
      if (IsEndLine(echo.tag))
        out.push_back({echo.file, 1, "the tag END cannot be converted: its block would end at its own tag line",
                       false});
      CheckDstText(echo.file, std::move(bytes), echo, out);
      echoes.push_back(std::move(echo));
    }
  }
  if (dstErr == dos::kNoError) CheckNames(dstDir, dstNames, true, out);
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
    if (!HasTagCharacters(echo.tag)) continue;  // no echo's tag: reported as such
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
