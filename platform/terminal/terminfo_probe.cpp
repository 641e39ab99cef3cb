// Asks the terminal descriptions about a terminal type without taking the
// terminal. Kept apart because <term.h> defines macros (lines, columns, ...)
// and a struct named term that clash with ordinary code.
#include "platform/terminal/terminfo_probe.h"

#include <curses.h>
#include <term.h>
#include <unistd.h>

namespace terminfo {
namespace {

// A capability without its padding ("$<5>", "$<2*/>"): delays that the
// old hardware terminals needed and that tputs would turn into waits; the
// bytes are written as they stand, so they go.
std::string WithoutPadding(const char* s) {
  std::string out;
  for (const char* p = s; *p != '\0'; ++p) {
    if (p[0] == '$' && p[1] == '<') {
      const char* end = p + 2;
      while ((*end >= '0' && *end <= '9') || *end == '.' || *end == '*' || *end == '/') ++end;
      if (*end == '>') {
        p = end;
        continue;
      }
    }
    out += *p;
  }
  return out;
}

std::string StringOf(const char* name) {
  const char* s = tigetstr(const_cast<char*>(name));
  if (s == nullptr || s == reinterpret_cast<const char*>(-1)) return {};
  return WithoutPadding(s);
}

bool FlagOf(const char* name) { return tigetflag(const_cast<char*>(name)) > 0; }

int NumberOf(const char* name) {
  const int n = tigetnum(const_cast<char*>(name));
  return n < 0 ? 0 : n;
}

// Runs `read` with the description of `type` loaded, and leaves curses'
// current terminal as it was. False when there is no such description.
template <typename Read>
bool WithDescription(const char* type, Read read) {
  TERMINAL* saved = cur_term;
  int err = 0;
  if (setupterm(type, STDOUT_FILENO, &err) != OK) {
    set_curterm(saved);
    return false;
  }
  read();
  TERMINAL* probe = set_curterm(saved);
  if (probe != nullptr && probe != saved) del_curterm(probe);
  return true;
}

}  // namespace

int ProbeTerminalColours(const char* type) {
  int colours = -1;
  if (!WithDescription(type, [&] { colours = NumberOf("colors"); })) return -1;
  return colours;
}

bool LoadCapabilities(const char* type, Capabilities& caps) {
  return WithDescription(type, [&] {
    caps.colours = NumberOf("colors");
    caps.rowCount = NumberOf("lines");
    caps.colCount = NumberOf("cols");
    caps.autoMargin = FlagOf("am");
    caps.eatNewline = FlagOf("xenl");
    caps.clear = StringOf("clear");
    caps.cursorTo = StringOf("cup");
    caps.attrsOff = StringOf("sgr0");
    caps.bold = StringOf("bold");
    caps.reverse = StringOf("rev");
    caps.underline = StringOf("smul");
    caps.foreground = StringOf("setaf");
    caps.background = StringOf("setab");
    caps.cursorHidden = StringOf("civis");
    caps.cursorNormal = StringOf("cnorm");
    caps.cursorBlock = StringOf("cvvis");
    caps.enterScreen = StringOf("smcup");
    caps.leaveScreen = StringOf("rmcup");
    caps.lineDrawingOn = StringOf("smacs");
    caps.lineDrawingOff = StringOf("rmacs");
    caps.lineDrawingMap = StringOf("acsc");
    caps.bellSound = StringOf("bel");
    caps.mouseKeys = !StringOf("kmous").empty();
  });
}

std::string WithParameters(const std::string& capability, int p1, int p2) {
  if (capability.empty()) return {};
  const char* s = tiparm(capability.c_str(), p1, p2);
  return s == nullptr ? std::string() : WithoutPadding(s);
}

}  // namespace terminfo
