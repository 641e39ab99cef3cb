// The setup program's main screen: the shaded background, the title row with
// the clock, the key-help row; and the orderly end that gives the user's
// screen back.
//
// Save slots owned here: slot 1 the screen as the program found it (on a
// terminal: the kit's initial array; giving the terminal back restores the
// user's real screen), slot 2 the bare main screen (background, title and
// help rows only), which the echo actions show under their dialogs.
#pragma once

#include <string>
#include <string_view>

// The running program's file as started (argv[0]); set by main before
// DrawMainScreen.
extern std::string ProgramFile;
// Its base name without directory or extension, upper-cased (a-z only), at
// most 8 characters; set by DrawMainScreen.
extern std::string ProgramName;

// The ProgramName rule, for a given path.
std::string ProgramNameOf(std::string_view programFile);

// The title row's text from column 3: "KFASETUP v" + the version (1.03),
// preceded by "(NAME.EXE) - " when the program runs under another name.
std::string TitleText(std::string_view programName);

// Has the echo table's load show its progress window (22,10 - 57,12) with
// "Reading .DST file for " + the tag, padded to 8, at 24,11, flushed to the
// terminal as the load goes; the window is closed when the load ends.
void UseLoadWindow();

// Draws the main screen (saving the user's screen into slot 1 and the bare
// main screen into slot 2), installs the clock, resets LastShown and loads
// the echo table through the load window.
void DrawMainScreen();

// Shows slot 1 again, frees both slots, turns the cursor on and gives the
// terminal back.
void LeaveMainScreen();
