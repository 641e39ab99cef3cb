// The two layouts of the echo settings: where their files live, how a key
// line is recognised, and how the blocks of the control file are read.
//
// Old layout: one DstFile per echo, DstDir + tag + ".DST", beside the echo's
// .MSG and .BAT files and the processor's VUDEDOR.LOG. New layout: one
// ControlFile, SuiteDir + "\VUDEDOR.CTL", holding one block per echo:
//
//   TAG                  the tag line, in column 1
//       <DstFile line>   one setting line per DstFile line, behind four spaces
//   END                  the end line, in column 1
//
// Guarantees: the places are built afresh on every call from HomeDir and the
// [GT] MAILDRIVE setting, so they follow the settings as they stand. The
// readers here never cut a line: every line reaches its caller whole, and
// each caller keeps the characters it needs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos/search.h"
#include "platform/dos/text_files.h"

// The layout in force: kDstFiles (1) for the old one, kControlFile (2) for
// the new one.
enum class Layout { kDstFiles = 1, kControlFile = 2 };

// ---------------------------------------------------------------- places

// HomeDir + "\KOLVA".
std::string SuiteDir();
// MailDrive() + ":\MAILIN\FILEIN\VUDEDOR\" (always ends with
// a backslash; a file name is appended directly).
std::string DstDir();
// HomeDir + "\KOLVA\VUDEDOR.CTL".
std::string ControlFilePath();
// DstDir() + tag + ".DST".
std::string DstFilePath(std::string_view tag);
// The tag a DstFile stands for, as DOS reports its name: upper case, without
// the extension. Directory searches on Linux give the name as stored, and a
// sysop's drive may hold "utils.dst"; the tag must still be "UTILS".
std::string DstFileTag(std::string_view fileName);
// SuiteDir() + "\" + name.
std::string SuiteFilePath(std::string_view name);

// Names of the files in both layouts.
inline constexpr std::string_view kControlFileName = "VUDEDOR.CTL";
inline constexpr std::string_view kControlScratchName = "TEMP.CTL";
inline constexpr std::string_view kLogFileName = "VUDEDOR.LOG";
inline constexpr std::string_view kDstExt = ".DST";
inline constexpr std::string_view kMsgExt = ".MSG";
inline constexpr std::string_view kBatExt = ".BAT";
// The journals kfaconv keeps in the suite directory while it changes the
// board, of a /TO_NEW batch and of an /IMPORT /APPLY; one left behind by a
// stopped run waits until kfaconv finishes that run.
inline constexpr std::string_view kConversionJournalName = "KFACONV.JNL";
inline constexpr std::string_view kImportJournalName = "KFAIMP.JNL";

// The attributes of the files the programs take for an echo's: plain files
// (read-only and archive included); hidden and system files are left alone.
inline constexpr std::uint8_t kPlainFiles = dos::kAttrReadOnly | dos::kAttrArchive;
// The end of a DOS text (the platform's text reader stops there too).
using dos::kCtrlZ;
// The characters of a tag: the base name of its 8.3 file names.
inline constexpr std::size_t kTagChars = 8;

// tag + ext: the name of one of an echo's files ("UTILS" + kMsgExt).
std::string EchoFileName(std::string_view tag, std::string_view ext);
// "*" + ext: the search pattern for every file of that kind ("*.MSG").
std::string EveryFileOf(std::string_view ext);

// ---------------------------------------------------------------- keys

// The setting keys the file echo processor knows, in the order the help
// texts list them. The programs read five of them (RecogniseKey); DE= and
// PS= are the processor's alone.
inline constexpr std::string_view kSettingKeys[] = {"MT=", "DE=", "FD=", "UD=", "DF=", "NG=", "PS="};

// Characters each field keeps.
inline constexpr std::size_t kMsgHeaderChars = 31;
inline constexpr std::size_t kDirChars = 58;
inline constexpr std::size_t kFlagChars = 5;

enum class EchoKey { kNone, kMsgHeader, kFlipDir, kUnpackDir, kDeleteOld, kHideFromGl };

struct KeyLine {
  EchoKey key = EchoKey::kNone;  // which field the line sets; kNone for any other line
  std::string value;             // the field's new value (empty for kNone)
};

// Key recognition of one candidate text (a DstFile line unchanged, or a
// setting line with its spaces removed at both ends): its first three
// characters, upper-cased, select "MT=", "FD=", "UD=", "DF=" or "NG="; the
// value is the rest of the text, not trimmed, upper-cased for every key but
// "MT=", and cut to 31 (MT), 58 (FD, UD) or 5 (DF, NG) characters.
// Example: "DF=yes please" -> kDeleteOld, "YES P".
KeyLine RecogniseKey(std::string_view candidate);

// ---------------------------------------------------------------- blocks
//
// The block format is spelled here and nowhere else: every writer of a block
// (the converter, the edit's write-back) uses EchoBlockText, every reader
// BlockReader (the echo table, the converter, the edit's work file through
// CopySettingLines). One rule for an empty line inside a block holds for all
// of them: it is a setting line with empty content, as the four spaces of a
// blank DstFile line would give, so no reader drops a line another keeps.

// The four spaces in front of every setting line, and the end line.
inline constexpr std::string_view kSettingIndent = "    ";
inline constexpr std::string_view kEndLine = "END";

// True when the whole line, upper-cased, is "END" (end, End, ... count;
// "END " or " END" do not).
bool IsEndLine(std::string_view line);

struct BlockEvent {
  enum Kind {
    kTag,      // text: the tag line as written; a block begins
    kSetting,  // text: the setting line with spaces removed at both ends
    kEnd,      // text: the end line; the block is over
    kIgnored,  // text: the line, which belongs to no block
  } kind = kIgnored;
  std::string text;
  // The number of the line (from 1) that gave the event; for the kEnd that
  // closes a block at the end of the input, the number of its last line.
  int line = 0;
};

// Walks the lines of a control file by the block reading rules, one event
// per call (one flag, inside-a-block, false at the start):
//  - outside a block, a line whose first character is not a space is a tag
//    line and opens a block; when that same line is an end line ("END" at
//    the top level names an echo END without settings), the next call gives
//    kEnd for it;
//  - inside a block, an end line closes it; a line that begins with a space
//    is a setting line; an empty line is a setting line with empty content
//    (an editor may have stripped the four spaces of a blank DstFile line);
//    any other line (a ";" comment in column 1, a second tag line) is
//    ignored;
//  - outside a block, a line that begins with a space, or an empty line, is
//    ignored.
// When the input ends inside a block, one final kEnd with empty text closes
// it, so every kTag is matched by exactly one kEnd. Next returns false once
// the input is exhausted.
class BlockReader {
 public:
  explicit BlockReader(dos::LineSource& lines);
  bool Next(BlockEvent& ev);

 private:
  dos::LineSource& lines_;
  bool inside_ = false;      // inside-a-block
  bool pendingEnd_ = false;  // the tag line just given also ends its block
  bool exhausted_ = false;
  int lineNumber_ = 0;  // lines read so far
  std::string pendingText_;
  std::string line_;  // the line being read (its buffer reused)
};

// The block of `tag` as the control file holds it: the tag line, each line
// of `dstLines` (a DstFile or the edit's work file) behind four spaces (a
// blank line becomes four spaces), and the end line; every line ends with
// CR LF and is carried whole, whatever its length.
std::string EchoBlockText(std::string_view tag, dos::LineSource& dstLines);
// The same into `block`, reading through `line`: for a loop over many
// DstFiles, whose buffers then serve one file after another.
void EchoBlockText(std::string_view tag, dos::LineSource& dstLines, std::string& block, std::string& line);

// Writes the content of every setting line of the blocks in `blocks` (by
// BlockReader's rules) to `out`, one line each: the lines of a DstFile with
// blanks at both ends removed. Tag lines, end lines and lines that belong to
// no block are not written.
void CopySettingLines(dos::LineSource& blocks, dos::TextWriter& out);

// True for a tag whose characters can all stand in a DOS file name (see
// IsValidTagName), however long it is: a longer one DOS shortens to its
// first eight characters; any other is no file echo tag at all.
bool HasTagCharacters(std::string_view tag);

// True for a tag that can be the base name of a plain DOS file inside
// DstDir: 1 to 8 characters, none of them a space, a control character, a
// dot, a path separator, a drive colon, a wildcard or one of the other
// characters DOS forbids in names (" + , ; < = > [ ] |).
bool IsValidTagName(std::string_view tag);
