#include "echodata/control_file.h"

#include <string>
#include <unordered_set>

#include "echodata/formats.h"
#include "kolvaini/strings.h"
#include "platform/dos/errors.h"
#include "platform/dos/files.h"
#include "platform/dos/text_files.h"

namespace {

// True when the whole line equals the upper-cased text, letter case ignored.
// Pre: upper is already upper-cased.
bool LineIs(std::string_view line, std::string_view upper) {
  return line.size() == upper.size() && UpperText(line) == upper;
}

// Copies every line of `in` to `out` except those of the tag's blocks. A
// block starts at a line equal to the tag and ends after the next "END" line,
// so the end lines of all other blocks are kept.
void CopyWithoutBlock(dos::LineSource& in, dos::TextWriter& out, std::string_view tag) {
  const std::string upperTag = UpperText(tag);
  bool skipping = false;
  std::string line;
  while (in.ReadLine(line)) {
    if (LineIs(line, upperTag)) skipping = true;
    if (!skipping) out.WriteLine(line);
    if (IsEndLine(line)) skipping = false;
  }
}

// The same for the blocks of every tag in `upperTags` (upper-cased). A line
// that begins with a blank is a setting line and never starts a block.
void CopyWithoutBlocks(dos::LineSource& in, dos::TextWriter& out,
                       const std::unordered_set<std::string>& upperTags) {
  bool skipping = false;
  std::string line;
  std::string upper;
  while (in.ReadLine(line)) {
    if (!skipping && !line.empty() && line[0] != ' ' && line.size() <= 8) {
      upper = UpperText(line);
      if (upperTags.contains(upper)) skipping = true;
    }
    if (!skipping) out.WriteLine(line);
    if (IsEndLine(line)) skipping = false;
  }
}

std::unordered_set<std::string> UpperTags(const std::vector<std::string>& tags) {
  std::unordered_set<std::string> upper;
  upper.reserve(tags.size());
  for (const std::string& tag : tags) upper.insert(UpperText(tag));
  return upper;
}

void CopyAll(dos::LineSource& in, dos::TextWriter& out) {
  std::string line;
  while (in.ReadLine(line)) out.WriteLine(line);
}

}  // namespace

bool ControlFileHasEcho(std::string_view tag) {
  const std::string upperTag = UpperText(tag);
  dos::TextReader in;
  in.Open(ControlFilePath());
  bool found = false;
  std::string line;
  while (in.ReadLine(line)) {
    if (!line.empty() && line[0] == ' ') continue;
    if (LineIs(line, upperTag)) found = true;
  }
  in.Close();
  return found;
}

void ExtractEchoBlock(std::string_view tag, std::string_view target) {
  const std::string upperTag = UpperText(tag);
  dos::TextReader in;
  in.Open(ControlFilePath());
  dos::TextWriter out;
  out.Create(target);
  bool copying = false;
  std::string line;
  while (in.ReadLine(line)) {
    if (LineIs(line, upperTag)) copying = true;
    if (copying) out.WriteLine(line);
    if (IsEndLine(line)) copying = false;
  }
  out.Close();
  in.Close();
}

void RemoveEchoBlock(std::string_view tag) {
  dos::TextReader in;
  in.Open(ControlFilePath());
  dos::ReplaceFile replace(ControlFilePath(), kControlScratchName);
  CopyWithoutBlock(in, replace.out(), tag);
  in.Close();
  replace.Commit();
}

void AppendEchoBlock(std::string_view source) {
  // The source is read whole before the control file is opened: a read that
  // fails half-way must not leave part of a block at the control file's end.
  std::string lines;
  {
    dos::TextReader in;
    in.Open(source);
    std::string line;
    while (in.ReadLine(line)) {
      lines += line;
      lines += "\r\n";
    }
    in.Close();
  }
  const std::string path = ControlFilePath();
  dos::TextWriter out;
  bool created = false;
  int rc = out.TryAppend(path);
  if (rc == dos::kFileNotFound) {
    // A new file: never made through a link or over one that appeared meanwhile.
    if (int err = out.TryCreateNew(path)) dos::RunError(err, "create", path);
    created = true;
  } else if (rc != dos::kNoError) {
    // Reported as the failed append it was; trying again could succeed on a
    // passing failure and hide it.
    dos::RunError(rc, "append", path);
  }
  out.Write(lines);
  out.Sync();
  out.Close();
  if (created) dos::SyncDirectoryOf(path);
}

void ReplaceEchoBlock(std::string_view tag, std::string_view source) {
  // RemoveEchoBlock writes every kept line with CR LF and drops whatever
  // followed a Ctrl-Z, so the append that would follow it has neither a
  // Ctrl-Z to remove nor an unended line to finish: its lines simply follow.
  // Writing both into one scratch file therefore gives the same bytes.
  dos::TextReader in;
  in.Open(ControlFilePath());
  dos::TextReader src;
  src.Open(source);
  dos::ReplaceFile replace(ControlFilePath(), kControlScratchName);
  CopyWithoutBlock(in, replace.out(), tag);
  in.Close();
  CopyAll(src, replace.out());
  src.Close();
  replace.Commit();
}

namespace {

void WriteEchoBlocks(const std::vector<std::string>& tags, std::string_view blocks, std::string_view scratchName,
                     bool stageOnly) {
  dos::TextReader in;
  in.Open(ControlFilePath());
  dos::ReplaceFile replace(ControlFilePath(), scratchName);
  CopyWithoutBlocks(in, replace.out(), UpperTags(tags));
  in.Close();
  replace.out().Write(blocks);
  if (stageOnly)
    replace.Stage();
  else
    replace.Commit();
}

}  // namespace

void ReplaceEchoBlocks(const std::vector<std::string>& tags, std::string_view blocks) {
  WriteEchoBlocks(tags, blocks, kControlScratchName, false);
}

void StageEchoBlocks(const std::vector<std::string>& tags, std::string_view blocks, std::string_view scratchName) {
  WriteEchoBlocks(tags, blocks, scratchName, true);
}
