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

}  // namespace

void TextBytesCheck::Feed(std::string_view bytes) {
  if (ctrlZ_) {
    afterZ_ += bytes.size();
    return;
  }
  const std::size_t z = bytes.find(kCtrlZ);
  const std::string_view visible = bytes.substr(0, z);
  for (std::size_t pos = 0; pos < visible.size();) {
    const std::size_t nl = visible.find('\n', pos);
    if (nl == std::string_view::npos) {
      length_ += visible.size() - pos;
      lastChar_ = visible.back();
      break;
    }
    length_ += nl - pos;
    if (nl > pos) lastChar_ = visible[nl - 1];
    ++n_;
    if (length_ > 0 && lastChar_ == '\r')
      --length_;
    else if (bareLf_++ == 0)
      firstBare_ = n_;
    LineEnded();
    pos = nl + 1;
  }
  if (!visible.empty()) {
    anyVisible_ = true;
    endsInLf_ = visible.back() == '\n';
  }
  if (z != std::string_view::npos) {
    ctrlZ_ = true;
    afterZ_ = bytes.size() - z - 1;
  }
}

void TextBytesCheck::Finish() {
  if (length_ > 0) {  // the last line, without a line end
    ++n_;
    LineEnded();
  }
  if (ctrlZ_ && afterZ_ > 0) {
    const int at = n_ + (!anyVisible_ || endsInLf_ ? 1 : 0);
    out_.push_back({std::string(file_), at,
                    "Ctrl-Z before the end of the file: the " + Plural(afterZ_, "byte", "bytes") + " after it are not read",
                    false});
  }
  if (bareLf_ > 0) {
    std::string text = "line ends in LF without CR";
    if (bareLf_ > 1) text += " (" + Plural(static_cast<std::size_t>(bareLf_), "line", "lines") + " so)";
    out_.push_back({std::string(file_), firstBare_, text, false});
  }
}

void TextBytesCheck::LineEnded() {
  if (std::string longLine = LongLineFault(length_); !longLine.empty())
    out_.push_back({std::string(file_), n_, std::move(longLine), false});
  length_ = 0;
}

namespace {

void CheckTextBytes(std::string_view file, std::string_view bytes, std::vector<CheckFinding>& out) {
  TextBytesCheck check(file, out);
  check.Feed(bytes);
  check.Finish();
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

// Sorts only the findings from index `from` on, leaving those of earlier files in place. SplitText
// reports on the whole text before any key line is looked at, so the findings of one file do not
// arrive in line order. The stable sort keeps the order of findings on the same line.
void SortByLine(std::vector<CheckFinding>& out, std::size_t from) {
  std::stable_sort(out.begin() + static_cast<std::ptrdiff_t>(from), out.end(),
                   [](const CheckFinding& a, const CheckFinding& b) { return a.line < b.line; });
}

// What is wrong with an FD or UD directory: "" when it exists. The finder
// resolves each directory on the way once and lists it once, so that
// thousands of echoes under one tree cost one listing of each directory
// there, and a directory that exists costs no more than its entry.
std::string DirectoryProblem(std::string path, dos::DirectoryFinder& finder) {
  while (path.size() > 3 && (path.back() == '\\' || path.back() == '/')) path.pop_back();
  if (path.size() == 2 && path[1] == ':') path += '\\';
  const int err = finder.TryFind(path);
  if (err == dos::kInvalidDrive)
    return std::string("drive ") + (path.size() >= 2 && path[1] == ':' ? dos::UpperChar(path[0]) : 'C') +
           ": is not linked";
  return err == dos::kNoError ? std::string() : "the directory does not exist";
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
  // Groups the spellings under their upper-cased name; two or more in a group are one finding,
  // placed at the first spelling listed. `dir` must end in a separator, because names are appended
  // to it directly.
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
  // The path comes from KOLVA.INI, with ECHOLIST.BBS in the GTPATH directory as the default when
  // the setting is empty.
  std::string list = ReadIni("KFASETUP", "ECHOLIST");
  if (list.empty()) list = dos::GetEnv("GTPATH") + "\\ECHOLIST.BBS";
  const std::string local = dos::GetEnv("GTPATH") + "\\KOLVA\\" + ReadIni("KFASETUP", "LOCALECHOS");
  bool found = false;
  for (const std::string& path : {list, local}) {
    dos::TextReader in;
    if (in.TryOpen(path) != 0) continue;
    // Only the main list counts as found. A local list that cannot be opened is skipped without a
    // finding.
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
  std::vector<CheckedEcho> echoes;
  CheckControlText(file, std::move(bytes), out, [&](const CheckedEcho& e) { echoes.push_back(e); });
  return echoes;
}

std::size_t CheckControlText(std::string_view file, std::string bytes, std::vector<CheckFinding>& out,
                             const std::function<void(const CheckedEcho&)>& each) {
  const std::size_t from = out.size();
  CheckTextBytes(file, bytes, out);
  dos::StringLineSource lines(std::move(bytes));
  const std::size_t count = CheckControlLines(file, lines, out, each);
  SortByLine(out, from);
  return count;
}

std::size_t CheckControlLines(std::string_view file, dos::LineSource& lines, std::vector<CheckFinding>& out,
                              const std::function<void(const CheckedEcho&)>& each) {
  auto add = [&](int n, std::string text) { out.push_back({std::string(file), n, std::move(text), false}); };
  std::size_t count = 0;
  CheckedEcho echo;  // the block read last, handed on when the next begins
  std::unordered_map<std::string, int> firstLine;  // upper-cased tag -> its first tag line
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
        if (count++ > 0) each(echo);
        echo = {tag, std::string(file), ev.line, {}};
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
        if (ev.text.empty()) add(echo.line, NoEndFault(echo.tag));
        break;
      case BlockEvent::kSetting:
        CheckKeyLine(file, ev.line, ev.text, echo, out);
        break;
      case BlockEvent::kIgnored:
        if (!inside) {
          // An empty line between blocks is no fault; a line that begins
          // with a space belongs to no block.
          if (!ev.text.empty())
            add(ev.line, StrayLineFault(count == 0));
        } else if (ev.text[0] == ';') {
          add(ev.line, "comment in column 1 inside block " + echo.tag + ": every reader skips it");
        } else {
          add(ev.line, SecondTagLineFault(ev.text, echo.tag));
        }
        break;
    }
  }
  if (count > 0) each(echo);
  return count;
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

namespace {

// The checks of what each echo needs beside its settings: its message
// file, no batch file in the other layout's place, FD= and UD= directories
// that exist, an echo list that names it. Made as each echo is read, so
// that no echo is held.
class EchoNeeds {
 public:
  EchoNeeds(bool newLayout, const std::string& ownDir, const std::string& otherDir, std::unordered_set<std::string> messages,
            std::unordered_set<std::string> strayBatches, std::unordered_set<std::string> listed, bool haveList)
      : newLayout_(newLayout),
        ownDir_(ownDir),
        otherDir_(otherDir),
        messages_(std::move(messages)),
        strayBatches_(std::move(strayBatches)),
        listed_(std::move(listed)),
        haveList_(haveList) {}

  void Check(const CheckedEcho& echo, std::vector<CheckFinding>& out) {
    const std::string upper = UpperText(echo.tag);
    if (!HasTagCharacters(echo.tag)) return;  // no echo's tag: reported as such
    if (IsValidTagName(echo.tag)) {
      if (!messages_.contains(EchoFileName(upper, kMsgExt)))
        out.push_back({echo.file, echo.line, "message file " + ownDir_ + echo.tag + ".MSG is missing", false});
      if (strayBatches_.contains(EchoFileName(upper, kBatExt)))
        out.push_back({otherDir_ + EchoFileName(echo.tag, kBatExt), 1,
                       std::string("batch file in the ") + (newLayout_ ? "old" : "new") + " layout's place; FA/" +
                           echo.tag + "'s is read from " + ownDir_ + EchoFileName(echo.tag, kBatExt),
                       false});
    }
    for (const CheckedEcho::Dir& d : echo.dirs) {
      const std::string problem = DirectoryProblem(d.value, finder_);
      if (!problem.empty()) out.push_back({echo.file, d.line, d.key + "=" + d.value + ": " + problem, false});
    }
    if (haveList_ && !listed_.contains("FA/" + upper))
      out.push_back({echo.file, echo.line, "FA/" + echo.tag + " is carried, but no echo list names it", true});
  }

 private:
  const bool newLayout_;
  const std::string& ownDir_;
  const std::string& otherDir_;
  const std::unordered_set<std::string> messages_;
  const std::unordered_set<std::string> strayBatches_;
  const std::unordered_set<std::string> listed_;
  const bool haveList_;
  dos::DirectoryFinder finder_;
};

}  // namespace

int CheckBoard() {
  // The findings in the order they are reported in before the sort by file
  // and line (which keeps that order among the findings of one line): the
  // board's own files, the text of the settings, the names of the two
  // directories, the echo list, and then what each echo needs. The settings
  // are read once, each echo's needs checked as it is read, so two lists
  // are filled at once and joined at the end.
  std::vector<CheckFinding> out, needs;
  std::size_t echoCount = 0;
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

  // In the old layout the DstDir is held open for the reads of its files,
  // and its names come from the same reading of it.
  std::vector<std::string> dstNames, suiteNames;
  dos::Directory dstFiles;
  const int dstErr = newLayout ? dos::TryListHostNames(dstDir, dstNames) : dstFiles.TryOpen(dstDir, &dstNames);
  if (!newLayout && dstErr != dos::kNoError && dstErr != dos::kInvalidDrive && dstErr != dos::kPathNotFound)
    dos::RunError(dstErr, "open", dstDir);
  if (dstErr == dos::kInvalidDrive)
    out.push_back({dstDir, 1, std::string("drive ") + dstDir.substr(0, 2) + " is not linked", false});
  const std::vector<std::string> dsts = DstFileNames(dstNames);
  const bool suiteListed = dos::TryListHostNames(suite, suiteNames) == 0;

  // What each echo needs beside its settings, looked up in the listings.
  std::vector<CheckFinding> names;  // the names of the two directories
  if (dstErr == dos::kNoError) CheckNames(dstDir, dstNames, true, names);
  if (suiteListed) CheckNames(suite, suiteNames, false, names);
  std::vector<CheckFinding> list;  // the echo list
  std::unordered_set<std::string> listed;
  const bool haveList = ReadListedTags(listed, list);
  const std::string& ownDir = newLayout ? suite : dstDir;
  const std::string& otherDir = newLayout ? dstDir : suite;
  EchoNeeds echoNeeds(newLayout, ownDir, otherDir, NamesOf(newLayout ? suiteNames : dstNames, EveryFileOf(kMsgExt)),
                      NamesOf(newLayout ? dstNames : suiteNames, EveryFileOf(kBatExt)), std::move(listed), haveList);
  const auto check = [&](const CheckedEcho& echo) {
    ++echoCount;
    echoNeeds.Check(echo, needs);
  };
  suiteNames = {};

  if (newLayout) {
    dos::TextReader in;
    if (controlTwins) {
      // Reported with the suite's names; neither twin is read.
    } else if (int err = in.TryOpen(control)) {
      out.push_back({control, 1, "cannot be read (error " + std::to_string(err) + ")", false});
    } else {
      // Read twice, a block at a time: its bytes, then its lines.
      const std::size_t from = out.size();
      TextBytesCheck bytes(control, out);
      for (std::string_view block; in.ReadBlock(block);) bytes.Feed(block);
      bytes.Finish();
      in.Rewind();
      CheckControlLines(control, in, out, check);
      in.Close();
      SortByLine(out, from);
    }
    if (!dsts.empty())
      out.push_back({control, 1,
                     "both layouts present: this control file is in force, and " +
                         Plural(dsts.size(), "DstFile", "DstFiles") + " in " + dstDir + " not read",
                     false});
  } else if (!dsts.empty()) {
    dstNames = {};
    for (const std::string& name : dsts) {
      CheckedEcho echo{DstFileTag(name), dstDir + name, 1, {}};
      std::string bytes;
      std::uint8_t attr = 0;
      if (int err = dstFiles.TryReadAll(name, bytes, &attr)) {
        out.push_back({echo.file, 1, "cannot be read (error " + std::to_string(err) + ")", false});
        continue;
      }
      if (!dos::IsAdmitted(attr, kPlainFiles)) continue;  // hidden or system: no echo's
      if (IsEndLine(echo.tag))
        out.push_back({echo.file, 1, "the tag END cannot be converted: its block would end at its own tag line",
                       false});
      CheckDstText(echo.file, std::move(bytes), echo, out);
      check(echo);
    }
  }
  for (std::vector<CheckFinding>* part : {&names, &list, &needs})
    out.insert(out.end(), std::make_move_iterator(part->begin()), std::make_move_iterator(part->end()));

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
  summary += " found in " + Plural(echoCount, "echo", "echoes") + " (" +
             (newLayout ? "VUDEDOR.CTL" : "DstFiles in " + dstDir) + ").";
  dos::ConsoleWriteLine(summary);
  return problems == 0 ? 0 : 1;
}
