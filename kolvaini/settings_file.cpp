// The settings file KOLVA.INI: see settings_file.h.
//
// The pure parts (BuildIniCache, ReadIniFrom, RewriteIniLines) work on line
// sources; the rest binds them to the file in the suite directory.
#include "kolvaini/settings_file.h"

#include "kolvaini/site_paths.h"
#include "kolvaini/strings.h"
#include "platform/dos/console.h"
#include "platform/dos/errors.h"
#include "platform/dos/files.h"
#include "platform/dos/text_files.h"

std::vector<IniLine> IniCache;

namespace {

// Whether MissingInfoNotice has written its notice during this import.
bool noticeShown = false;

// KOLVA.INI as WriteIni last read it, and the version of the file it was
// read from: a write that finds the file at that version again uses the
// text instead of reading the file once more (the setup program writes a
// default on every highlighted row, which changes nothing). Forgotten by
// every rewrite, so the next write reads the file that is there.
struct KnownIni {
  bool valid = false;
  std::string path;
  dos::FileIdentity version;
  std::string text;
};
KnownIni known;

// Lines are read into texts of 255 characters, as for every text file.
constexpr int kReadLength = static_cast<int>(kMaxText);

bool StartsWithUpper(std::string_view line, std::string_view upperPrefix) {
  return UpperText(LeftText(line, static_cast<int>(upperPrefix.size()))) == upperPrefix;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) {
    out += l;
    out += "\r\n";
  }
  return out;
}

}  // namespace

std::string IniPath() { return HomeDir + "\\KOLVA\\KOLVA.INI"; }

std::vector<IniLine> BuildIniCache(dos::LineSource& lines) {
  std::vector<IniLine> cache;
  std::string line;
  while (lines.ReadLine(line)) {
    // Only spaces count as blank; a tab keeps the line.
    if (StripChar(LeftText(line, kReadLength), 'b', ' ').empty()) continue;
    cache.push_back({UpperText(LeftText(line, static_cast<int>(kIniLineLength)))});
  }
  return cache;
}

std::string ReadIniFrom(const std::vector<IniLine>& cache, std::string_view section,
                        std::string_view key) {
  const std::string header = UpperText("[" + Bounded(section)) + "]";
  const std::string upperKey = UpperText(Bounded(key));
  std::string result;
  bool inSection = false;
  for (const IniLine& l : cache) {
    if (!l.text.empty() && l.text[0] == '[') inSection = l.text == header;
    // The header line itself is tested too; no early exit, the last match wins.
    if (inSection && LeftText(l.text, static_cast<int>(upperKey.size())) == upperKey) {
      result = MidText(l.text, PosFrom(l.text, "=", 1) + 1, 100);
    }
  }
  return result;
}

std::vector<std::string> RewriteIniLines(dos::LineSource& lines, std::string_view section,
                                         std::string_view entry) {
  const std::string header = "[" + UpperText(Bounded(section));
  const std::string upperEntry = UpperText(entry);
  const std::string_view key = entry.substr(0, entry.find('='));
  const std::string upperKey = UpperText(key);
  std::vector<std::string> out;
  bool sectionFound = false, inSection = false, entryWritten = false;
  std::string line;
  while (lines.ReadLine(line)) {
    if (!line.empty() && line[0] == '[') {
      // A prefix test: "[GT] ; notes" and "[GTX]" both open section GT here.
      if (StartsWithUpper(line, header)) {
        entryWritten = false;
        inSection = true;
        sectionFound = true;
      } else {
        if (inSection && !entryWritten) {
          out.emplace_back(entry);
          entryWritten = true;
        }
        inSection = false;
      }
    }
    // An empty key would match every line of the section and wipe it out:
    // such an entry replaces nothing.
    if (inSection && !upperKey.empty() && StartsWithUpper(line, upperKey)) {
      line = std::string(entry);
      entryWritten = true;
    }
    // Lines are kept whole: a sysop's long line is never cut.
    out.push_back(line);
  }
  if (!sectionFound) {
    out.push_back(UpperText("[" + Bounded(section) + "]"));
    out.push_back(upperEntry);
    entryWritten = true;
  }
  if (!entryWritten) out.push_back(upperEntry);
  return out;
}

void WriteIni(std::string_view section, std::string_view entry) {
  const std::string path = IniPath();
  // The version is taken before the read: a change made in between gives
  // the file a newer version than the one kept, so it is read again.
  const dos::FileIdentity version = dos::FileIdentityOf(path);
  const bool versioned = version.exists;
  if (!(versioned && known.valid && known.path == path && known.version == version)) {
    known = {};
    std::string bytes;
    if (int err = dos::TryReadAll(path, bytes)) dos::RunError(err, "open", path);
    known = {versioned, path, version, std::move(bytes)};
  }
  const std::string& old = known.text;
  dos::StringLineSource source(old);
  const std::string text = Joined(RewriteIniLines(source, section, Bounded(entry)));
  // A write that changes nothing leaves the file alone (the setup program
  // writes its defaults on every highlighted row).
  if (text != old) {
    known.valid = false;
    dos::ReplaceFile replace(path, "TEMP.INI");
    replace.out().Write(text);
    replace.Commit();
  }
  // The file now holds exactly `text`: the cache is built from it rather
  // than from a second read of the file just written.
  FreeIniCache();
  dos::StringLineSource written(text);
  IniCache = BuildIniCache(written);
}

void LoadIniCache() {
  FreeIniCache();
  const std::string path = IniPath();
  dos::TextReader in;
  if (in.TryOpen(path) != 0) dos::Stop(1, {"Sorry!, I cannot open " + UpperText(path)});
  // The programs write KOLVA.INI back: a line is never cut, and one longer
  // than any value kept ends the run instead of filling the memory.
  in.LimitLines(dos::kLongestKeptLine);
  IniCache = BuildIniCache(in);
  in.Close();
}

void FreeIniCache() { IniCache.clear(); }

void EnsureIniFile() {
  const std::string path = IniPath();
  if (PathExists(path)) return;
  dos::TextWriter out;
  // Never through a link or over a file that appeared meanwhile.
  if (int err = out.TryCreateNew(path)) dos::RunError(err, "create", path);
  out.Close();
}

void MissingInfoNotice() {
  if (noticeShown) return;
  dos::ConsoleWriteLine("Certain information seems to be missing from KOLVA.INI:-");
  dos::ConsoleWriteLine();
  noticeShown = true;
}

void ResetMissingInfoNotice() { noticeShown = false; }

std::string ReadIni(std::string_view section, std::string_view key) {
  return ReadIniFrom(IniCache, section, key);
}
