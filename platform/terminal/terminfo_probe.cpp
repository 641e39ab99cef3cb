// Asks the terminal descriptions about a terminal type without taking the
// terminal. Kept apart because <term.h> defines macros (lines, columns, ...)
// and a struct named term that clash with ordinary code.
#include "platform/terminal/terminfo_probe.h"

#include <curses.h>
#include <term.h>
#include <unistd.h>

namespace terminfo {

// Leaves curses' current terminal as it was.
int ProbeTerminalColours(const char* type) {
  TERMINAL* saved = cur_term;
  int err = 0;
  if (setupterm(type, STDOUT_FILENO, &err) != OK) {
    set_curterm(saved);
    return -1;
  }
  const int colours = tigetnum(const_cast<char*>("colors"));
  TERMINAL* probe = set_curterm(saved);
  if (probe != nullptr && probe != saved) del_curterm(probe);
  return colours < 0 ? 0 : colours;
}

}  // namespace terminfo
