// Small text builders the tests share: lines with DOS line ends, blank pads,
// lines of GT Power's echo list, and what a terminal echoes of typed keys.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace testsupport {

// The lines, each ended with CR LF.
std::string Crlf(const std::vector<std::string>& lines);

// `s` widened with blanks to `n` characters (a longer `s` stays whole).
std::string Pad(std::string s, std::size_t n);

// One line of ECHOLIST.BBS, CR LF ended: tag in 1-7, description in 10-37,
// sponsor "Sam Sponsor" in 39-54, node 1:2/3 from 57.
std::string EchoListLine(const std::string& tag, const std::string& desc);

// True when a line of a program's output is nothing but what the terminal
// echoed of typed keys (letters, Esc as ^[ and arrows as ^[[A to ^[[D).
bool EchoedKeysOnly(const std::string& line);

// A regular expression (ECMAScript), made and run in text.cpp alone: used
// in a test source, std::regex took two to three seconds of its compile
// time, its templates made again in each.
class Pattern {
 public:
  explicit Pattern(const std::string& pattern, bool ignoreCase = false);
  ~Pattern();
  Pattern(const Pattern&) = delete;
  Pattern& operator=(const Pattern&) = delete;
  // Whether all of `text` matches; `groups`, when given, gets the match's
  // groups ([0] the whole match), or nothing when there is none.
  bool Matches(const std::string& text, std::vector<std::string>* groups = nullptr) const;
  // Whether a part of `text` matches; `groups` as above, of the first part.
  bool Finds(const std::string& text, std::vector<std::string>* groups = nullptr) const;

 private:
  struct Compiled;
  std::unique_ptr<Compiled> compiled_;
};

// kfaconv's usage screen as it follows the banner: the original program's six
// lines, an empty line, then one line for each added parameter.
std::vector<std::string> KfaconvUsage();

}  // namespace testsupport
