// Questions to the installed terminal descriptions (terminfo), asked without
// taking the terminal.
#pragma once

namespace terminfo {

// The number of colours of a terminal type (nullptr: the one in TERM), 0 for
// a type without colours, or -1 when no description of it is installed.
int ProbeTerminalColours(const char* type);

}  // namespace terminfo
