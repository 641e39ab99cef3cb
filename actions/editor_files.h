// The files handed to the sysop's editor, made DOS text again when the
// editor wrote them with Linux line ends.
//
// A Linux editor ends the lines it writes with a bare LF; the board's DOS
// programs want CR LF. After the editor, each file it created or changed
// (told apart by the file's identity, size and change times, taken before
// it ran) that holds a bare LF is rewritten with CR LF through a scratch
// file and an atomic replace. A file already in DOS text, and a file the
// editor left alone, are not touched: bytes and time stamp stay.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/files.h"


class EditorFiles {
 public:
  // Takes the state of each file (DOS paths; missing ones too).
  explicit EditorFiles(std::vector<std::string> dosPaths);
  // After the editor: mends the line ends of each file it created or
  // changed. A file that cannot be rewritten stays as the editor left it
  // (every reader of the suite takes a lone LF as a line end).
  void MendLineEnds() const;

 private:
  struct Handed {
    std::string path;
    dos::FileIdentity before;
  };
  std::vector<Handed> files_;
};

// True when the text holds an LF that no CR comes before.
bool HasBareLineFeed(std::string_view text);
// The text with a CR put before every bare LF; every other byte (a lone CR,
// a Ctrl-Z and what follows it) as it was.
std::string WithDosLineEnds(std::string_view text);
