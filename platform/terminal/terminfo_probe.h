// Questions to the installed terminal descriptions (terminfo), asked without
// taking the terminal, and the control strings the backend writes itself.
#pragma once

#include <string>

namespace terminfo {

// The number of colours of a terminal type (nullptr: the one in TERM), 0 for
// a type without colours, or -1 when no description of it is installed.
int ProbeTerminalColours(const char* type);

// What the backend needs of a terminal type to draw on it. Empty strings are
// capabilities the type lacks.
struct Capabilities {
  int colours = 0;           // "colors"; 0 when none
  int rowCount = 0, colCount = 0;  // the description's size (a fallback only)
  bool autoMargin = false;   // "am": writing the last column wraps
  bool eatNewline = false;   // "xenl": ... but only at the next character
  std::string clear;         // clear the screen, cursor home
  std::string cursorTo;      // "cup", parameterised (row, column from 0)
  std::string attrsOff;      // "sgr0"
  std::string bold, reverse, underline;
  std::string foreground, background;  // "setaf", "setab", parameterised
  std::string cursorHidden, cursorNormal, cursorBlock;  // civis, cnorm, cvvis
  std::string enterScreen, leaveScreen;                 // smcup, rmcup (the alternate screen)
  std::string lineDrawingOn, lineDrawingOff;            // smacs, rmacs
  std::string lineDrawingMap;  // "acsc": pairs of VT100 line-drawing character, terminal character
  std::string bellSound;  // "bel"
  bool mouseKeys = false;    // "kmous": the terminal reports mouse buttons
};

// Loads the description of `type` (nullptr: TERM). False when none is
// installed.
bool LoadCapabilities(const char* type, Capabilities& caps);

// A parameterised string with its numbers put in ("cup", "setaf").
std::string WithParameters(const std::string& capability, int p1, int p2 = 0);

}  // namespace terminfo
