// kfaconv /CHECK /FIX: see check_fix.h.
#include "converter/check_fix.h"

#include <map>
#include <set>
#include <vector>

#include "converter/board_echoes.h"
#include "converter/check.h"
#include "converter/convert.h"
#include "echodata/formats.h"
#include "echodata/generations.h"
#include "echodata/new_echo.h"
#include "kolvaini/site_config.h"
#include "kolvaini/strings.h"
#include "platform/dos/console.h"
#include "platform/dos/errors.h"
#include "platform/dos/files.h"
#include "platform/dos/paths.h"
#include "platform/dos/search.h"
#include "platform/dos/text_files.h"

namespace {

// The scratch name of a rewrite, beside the file.
constexpr std::string_view kScratchName = "~KFAFIX.TMP";

std::string Plural(std::size_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

void Fixed(const std::string& file, int line, const std::string& what) {
  dos::ConsoleWriteLine(file + "(" + std::to_string(line) + "): fixed: " + what);
}

// The text with a CR before every LF that has none, and every Ctrl-Z that
// bytes follow taken out; counts what it changed.
std::string MendedText(std::string_view bytes, int& bareLf, int& firstBare, std::size_t& hidden, int& zLine) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 16);
  const std::size_t z = bytes.find(kCtrlZ);
  const bool cutZ = z != std::string_view::npos && z + 1 < bytes.size();
  hidden = cutZ ? bytes.size() - z - 1 : 0;
  int line = 1;
  zLine = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == kCtrlZ && cutZ) {
      if (zLine == 0) zLine = line;
      continue;
    }
    if (c == '\n') {
      if (out.empty() || out.back() != '\r') {
        if (bareLf++ == 0) firstBare = line;
        out += '\r';
      }
      ++line;
    }
    out += c;
  }
  return out;
}

// The lines of a mended text (every line end CR LF), each with its end.
std::vector<std::string> SplitKeepingEnds(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  while (from < text.size()) {
    const std::size_t nl = text.find('\n', from);
    const std::size_t end = nl == std::string::npos ? text.size() : nl + 1;
    lines.push_back(text.substr(from, end - from));
    from = end;
  }
  return lines;
}

const char* KeyName(EchoKey k) {
  switch (k) {
    case EchoKey::kMsgHeader: return "MT=";
    case EchoKey::kFlipDir: return "FD=";
    case EchoKey::kUnpackDir: return "UD=";
    case EchoKey::kDeleteOld: return "DF=";
    case EchoKey::kHideFromGl: return "NG=";
    case EchoKey::kNone: break;
  }
  return "";
}

// The line numbers (1-based) of key lines that a later line of the same
// key overrides, for one echo's candidates (line number, text), with the
// line that readers use for each.
void OverriddenKeys(const std::vector<std::pair<int, std::string>>& candidates, std::map<int, std::pair<EchoKey, int>>& out) {
  std::map<EchoKey, int> last;
  for (const auto& [n, text] : candidates) {
    const EchoKey k = RecogniseKey(text).key;
    if (k != EchoKey::kNone) last[k] = n;
  }
  for (const auto& [n, text] : candidates) {
    const EchoKey k = RecogniseKey(text).key;
    if (k != EchoKey::kNone && last[k] != n) out[n] = {k, last[k]};
  }
}

// Repairs one settings file's text: line ends, Ctrl-Z, keys given twice
// (`blocks`: the control file's blocks, else one DstFile's lines). The
// file is rewritten when anything changed.
void FixText(const std::string& path, bool blocks, GenerationChange& change) {
  std::string bytes;
  if (dos::TryReadAll(path, bytes) != 0) return;  // the check reports it
  int bareLf = 0, firstBare = 0, zLine = 0;
  std::size_t hidden = 0;
  const std::string mended = MendedText(bytes, bareLf, firstBare, hidden, zLine);

  std::map<int, std::pair<EchoKey, int>> overridden;  // line -> its key, the line readers use
  if (blocks) {
    dos::StringLineSource lines(mended);
    BlockReader reader(lines);
    BlockEvent ev;
    std::vector<std::pair<int, std::string>> echo;
    while (reader.Next(ev)) {
      if (ev.kind == BlockEvent::kSetting) echo.emplace_back(ev.line, ev.text);
      if (ev.kind == BlockEvent::kEnd) {
        OverriddenKeys(echo, overridden);
        echo.clear();
      }
    }
  } else {
    dos::StringLineSource lines(mended);
    std::vector<std::pair<int, std::string>> echo;
    std::string line;
    for (int n = 1; lines.ReadLine(line); ++n) echo.emplace_back(n, line);
    OverriddenKeys(echo, overridden);
  }
  if (bareLf == 0 && hidden == 0 && overridden.empty()) return;

  std::string text;
  const std::vector<std::string> lines = SplitKeepingEnds(mended);
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (!overridden.contains(static_cast<int>(i) + 1)) text += lines[i];
  change.KeepBeforeReplace(path);
  dos::ReplaceFile out(path, kScratchName);
  out.out().Write(text);
  out.Commit();

  if (hidden > 0)
    Fixed(path, zLine, "Ctrl-Z before the end taken out: the " + Plural(hidden, "byte", "bytes") + " after it are read");
  if (bareLf > 0)
    Fixed(path, firstBare, "LF line ends made CR LF (" + Plural(static_cast<std::size_t>(bareLf), "line", "lines") + ")");
  for (const auto& [n, use] : overridden)
    Fixed(path, n, std::string(KeyName(use.first)) + " given again at line " + std::to_string(use.second) +
                       ", which readers use: this line taken out");
}

// Makes a missing directory and the missing levels above it; false when
// it cannot (a drive without a link, a name no directory can have).
bool MakeDirectories(std::string path) {
  while (path.size() > 3 && (path.back() == '\\' || path.back() == '/')) path.pop_back();
  std::uint8_t attr = 0;
  if (dos::TryGetAttributes(path, attr) == 0) return (attr & dos::kAttrDirectory) != 0;
  const std::size_t cut = path.find_last_of("\\/");
  if (cut != std::string::npos && cut > 0) {
    const std::string parent = path.substr(0, cut);
    if (parent.size() > 2 || (parent.size() == 2 && parent[1] != ':'))
      if (!MakeDirectories(parent)) return false;
  }
  return dos::TryMakeDir(path) == 0;
}

}  // namespace

void FixBoard() {
  GenerationChange change("KFACONV /CHECK /FIX");
  const Layout layout = LayoutInForce();
  const std::string dstDir = DstDir();
  const std::string suite = SuiteDir() + "\\";

  // The texts, the control file's or each DstFile's, then the template's.
  std::vector<std::string> files;
  if (layout == Layout::kControlFile) {
    files.push_back(ControlFilePath());
  } else {
    std::vector<dos::DirEntry> found;
    if (dos::TryFindFiles(dstDir + EveryFileOf(kDstExt), kPlainFiles, found) == 0)
      for (const dos::DirEntry& e : found) files.push_back(dstDir + e.name);
  }
  for (const std::string& f : files) FixText(f, layout == Layout::kControlFile, change);
  if (PathExists(NewEchoTemplatePath())) FixText(NewEchoTemplatePath(), false, change);

  // The echoes as the mended files give them: their directories.
  std::vector<CheckedEcho> echoes;
  std::vector<CheckFinding> ignored;
  for (const std::string& f : files) {
    std::string bytes;
    if (dos::TryReadAll(f, bytes) != 0) continue;
    if (layout == Layout::kControlFile) {
      echoes = CheckControlText(f, std::move(bytes), ignored);
    } else {
      CheckedEcho echo{DstFileTag(f.substr(dstDir.size())), f, 1, {}};
      CheckDstText(f, std::move(bytes), echo, ignored);
      echoes.push_back(std::move(echo));
    }
  }
  std::set<std::string> made;  // upper-cased directories looked at
  for (const CheckedEcho& echo : echoes) {
    for (const CheckedEcho::Dir& d : echo.dirs) {
      if (!made.insert(UpperText(d.value)).second) continue;
      std::uint8_t attr = 0;
      if (dos::TryGetAttributes(d.value, attr) == 0) continue;  // there (or a file: reported)
      const dos::HostPath h = dos::ToHostPath(d.value);
      if (h.error == dos::kInvalidDrive) continue;
      if (MakeDirectories(d.value)) Fixed(echo.file, d.line, d.key + "=" + d.value + ": the directory was made");
    }
  }

  // Batch files in the other layout's place.
  const std::string& ownDir = layout == Layout::kControlFile ? suite : dstDir;
  const std::string& otherDir = layout == Layout::kControlFile ? dstDir : suite;
  for (const CheckedEcho& echo : echoes) {
    if (!IsValidTagName(echo.tag)) continue;
    const std::string name = EchoFileName(UpperText(echo.tag), kBatExt);
    if (!PathExists(otherDir + name) || PathExists(ownDir + name)) continue;
    change.KeepBeforeErase(otherDir + name);
    MoveTextFile(otherDir + name, ownDir + name);
    change.RecordMade(ownDir + name);
    Fixed(otherDir + name, 1, "moved to " + ownDir + name + ", where FA/" + echo.tag + "'s batch file is read");
  }
  change.Finish();
}
