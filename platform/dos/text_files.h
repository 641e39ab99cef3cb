// DOS text files on Linux: line sources, the reader, the writer and the
// replacement of a file through a scratch file.
//
// DOS paths, and the errors of TryX and X, as paths.h describes them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/dos/files.h"

namespace dos {

class Directory;
class WholeFile;
struct HostPath;

// The end of a DOS text: readers stop at the first Ctrl-Z.
inline constexpr char kCtrlZ = '\x1A';

// A source of text lines. ReadLine returns false at the end. A line ends at
// CR LF or a lone LF (neither is part of the line); a Ctrl-Z ends the text.
// Lines are returned whole, whatever their length.
class LineSource {
 public:
  virtual ~LineSource() = default;
  virtual bool ReadLine(std::string& line) = 0;
};

// Lines from a string in memory (tests, fuzzing).
class StringLineSource : public LineSource {
 public:
  explicit StringLineSource(std::string text);
  bool ReadLine(std::string& line) override;

 private:
  std::string text_;
  std::size_t pos_ = 0;
  bool ended_ = false;
};

// The longest line a reader that keeps values takes (see
// TextReader::LimitLines): far above any value kept, so that no text a
// writer may write back is cut, and small enough that a line with no end
// in sight never fills the memory.
inline constexpr std::size_t kLongestKeptLine = 4 * 1024 * 1024;

// A text file opened for reading. Read errors end the program through the
// run-time error report (100). The file is closed by Close() or on
// destruction.
class TextReader : public LineSource {
 public:
  TextReader();
  ~TextReader() override;
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;

  int TryOpen(std::string_view dosPath);  // error code, 0 on success
  void Open(std::string_view dosPath);    // run-time error on failure
  bool IsOpen() const;
  bool ReadLine(std::string& line) override;
  // From now on a line longer than `longest` bytes (its line end not
  // counted) ends the program through the run-time error report (100),
  // with a second line naming FILE(LINE) and saying that the line is too
  // long: a reader that keeps values never cuts a line (a writer may write
  // it back) nor holds one of any length. 0: no limit.
  void LimitLines(std::size_t longest) { longest_ = longest; }
  // The next piece of the file's bytes as they are on disk (no line ends
  // taken off, no Ctrl-Z heeded), for a reader that scans bytes: false at
  // the end. The piece stays valid until the next read. Read errors end
  // the program as ReadLine's do.
  bool ReadBlock(std::string_view& block);
  // Whether the piece ReadBlock gave last holds a Ctrl-Z.
  bool BlockHoldsCtrlZ() const;
  // Back to the file's first byte, for ReadLine or ReadBlock: the file is
  // read again from its start.
  void Rewind();
  void Close();
  const std::string& path() const { return path_; }
  // The file's identity when it was opened (see FileIdentity): what a
  // caller compares before it erases the file, so that a file another
  // program changed meanwhile is never erased.
  const FileIdentity& opened() const { return opened_; }

 private:
  friend class Directory;
  FileIdentity opened_;
  // Takes over an open descriptor.
  void Start(int fd);
  // Reads the next block into block_; false at the end of the file.
  bool Fill();
  int fd_ = -1;
  std::string path_;
  std::unique_ptr<char[]> block_;  // the read buffer, allocated at the first open
  std::size_t len_ = 0;            // bytes in block_
  std::size_t pos_ = 0;            // next byte of block_ to hand out
  bool eof_ = false;               // no more to hand out (the end, or a Ctrl-Z)
  std::uint64_t got_ = 0;          // bytes read since the open or the last rewind
  std::size_t longest_ = 0;  // see LimitLines
  long lineNo_ = 0;          // lines handed out since the open or the last rewind
  // Ends the program for the line being read, which is longer than longest_.
  [[noreturn]] void LineTooLong() const;
};

// A text file opened for writing. Every line ends with CR LF. Output is
// buffered; any failed write, sync or close ends the program through the
// run-time error report (101). Destruction without Close() closes the file
// quietly (used while unwinding after a failure).
class TextWriter {
 public:
  TextWriter();
  ~TextWriter();
  TextWriter(const TextWriter&) = delete;
  TextWriter& operator=(const TextWriter&) = delete;

  // Creates the file anew: an existing file is emptied (not a read-only
  // one, and not a directory: kAccessDenied), never written through: a
  // symbolic link or a second hard link in its place is removed (the entry,
  // never what it points at) and a new file made in its stead.
  int TryCreate(std::string_view dosPath);
  void Create(std::string_view dosPath);
  // Creates a scratch file: whatever stands under its name (a stale scratch
  // file, read-only or not, or a link) is removed first - the entry, never
  // what a link points at - and the file is then created exclusively.
  int TryCreateScratch(std::string_view dosPath);
  // Creates a file that must not exist yet (O_EXCL, no following of a link
  // in its place): kAccessDenied when the name is taken.
  int TryCreateNew(std::string_view dosPath);
  // Opens an existing file for appending: a Ctrl-Z in its last 128 bytes,
  // and what follows it, is removed first, and a text that does not end
  // with a line end gets one, so that the new lines start on a line of
  // their own. kFileNotFound when the file does not exist.
  int TryAppend(std::string_view dosPath);
  // Opens an existing file for reading and writing in place, changing
  // nothing; the writes go to its end. Refused as TryAppend refuses.
  int TryOpenExisting(std::string_view dosPath);

  bool IsOpen() const;
  // The file's length as written so far (output not yet flushed included).
  long long Length() const;
  // Writes `bytes` at `offset`, cuts the file behind them and syncs it: the
  // way back to a consistent length after a failed or interrupted append.
  // Output not yet flushed is dropped. Further writes go to the new end.
  int TryRewriteFrom(long long offset, std::string_view bytes);
  void WriteLine(std::string_view line);
  void Write(std::string_view text);  // no line end
  // Flushes and fsyncs the data to disk.
  void Sync();
  void Close();
  const std::string& path() const { return path_; }

 private:
  friend class Directory;
  friend class WholeFile;
  // Closes the file held, if any (as Close does), drops what is buffered
  // and names `path` as the file written next.
  void Restart(std::string_view path);
  void FlushBuffer();
  int TryFlushBuffer();  // error code instead of the run-time error
  int fd_ = -1;
  std::string path_;
  std::string buf_;
};

// Rewrites a file through a scratch file in the same directory and an
// atomic rename over the target: until Commit() the target is unchanged;
// after it, the target is the new content, synced to disk. The replaced file
// keeps the target's permissions and user.DOSATTRIB. A ReplaceFile destroyed
// without Commit() removes its scratch file.
class ReplaceFile {
 public:
  // `scratchName` is the scratch file's name in the target's directory
  // (e.g. "TEMP.INI"); an existing scratch file is replaced.
  ReplaceFile(std::string_view targetDosPath, std::string_view scratchName);
  ~ReplaceFile();
  ReplaceFile(const ReplaceFile&) = delete;
  ReplaceFile& operator=(const ReplaceFile&) = delete;

  TextWriter& out() { return out_; }
  void Commit();
  // Makes the scratch file ready for the rename (synced, closed, with the
  // target's permissions and attributes) and leaves it there for good: the
  // caller renames it over the target later (dos::TryMoveFile), or erases
  // it. A target that is read-only is refused here.
  void Stage();

 private:
  // Syncs and closes the scratch file, gives it the target's permissions
  // and attributes (refusing a read-only target) and resolves both.
  void Prepare(HostPath& scratch, HostPath& target);

  std::string target_;
  std::string scratch_;
  TextWriter out_;
  bool committed_ = false;
  bool staged_ = false;
};

}  // namespace dos
