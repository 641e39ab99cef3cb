// The first lines of a new echo's settings: what kfasetup's add row and
// kfaconv /IMPORT write for an echo that has no settings yet.
//
// The sysop's template NEWECHO.DST in the suite directory (a DOS text file,
// optional) holds setting lines with two placeholders, written in any
// letter case:
//   %TAG%   the echo's tag           FD=D:\FILES\%TAG%
//   %DESC%  the echo's description   MT=%DESC%
// In an MT= line %DESC% stands for the first 31 characters of the
// description (what the processor keeps of a message title), in a DE= line
// for its first 250, elsewhere for all of it. A description longer than 31
// characters goes whole (up to 250) into a DE= line as well: when the
// template has none, one is added after its first MT= line (at its end
// when there is none).
//
// Without a template: the help comments around the MT line when [KFASETUP]
// HELP is TRUE, else the MT line alone; then the DE= line of a long
// description.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/text_files.h"

// The 34 help comment lines; the empty entry stands for the MT line.
extern const std::vector<std::string_view> kNewEchoHelpLines;

// SuiteDir() + "\NEWECHO.DST".
std::string NewEchoTemplatePath();

// The template's lines, or nothing when there is no template (any other
// failure to read it ends the program through the run-time error report).
std::optional<std::vector<std::string>> ReadNewEchoTemplate();

// The lines of a new echo's settings (DstFile lines) from `templateLines`
// (nothing: no template), for the echo `tag` with `description`.
// `help`: the [KFASETUP] HELP setting is TRUE.
std::vector<std::string> NewEchoLines(const std::optional<std::vector<std::string>>& templateLines,
                                      std::string_view tag, std::string_view description, bool help);
// The same lines as the DstFile's text, each ending in CR LF, appended to
// `out`.
void AppendNewEchoText(const std::optional<std::vector<std::string>>& templateLines, std::string_view tag,
                       std::string_view description, bool help, std::string& out);

// The placeholders of a template line that are neither %TAG% nor %DESC%
// ("%NAME%" as written), for the template's check.
std::vector<std::string> UnknownPlaceholders(std::string_view line);
