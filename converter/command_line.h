// kfaconv's command line: one table of the parameters (kParameters in
// command_line.cpp), the parser that checks a whole command line against it,
// and the usage and --help texts made from it.
//
// A run does one thing: exactly one action parameter (a conversion such as
// /TO_NEW, a command such as /CHECK, or a Linux option such as --help),
// optionally with the modifiers its row admits (/CHECK /FIX). DOS switches
// ("/...") are matched without regard to letter case, Linux options ("--...")
// exactly. A switch that takes a value has it after '=' (/IMPORT=FILE); a
// Linux option takes it after '=' or as the next argument
// (--drives-from FILE). Values are kept as typed.
//
// Adding a parameter: one row in kParameters (made with Action, LinuxOption
// or Modifier below), with its handler, its line of the usage screen and its
// --help line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct Invocation;

struct Parameter {
  enum Kind {
    kAction,    // what the run does; one per command line
    kModifier,  // goes with one of the actions named in `with`
  };
  std::string_view name;    // "/TO_NEW", "/IMPORT", "--help" (without "=")
  Kind kind = kAction;
  std::string_view value;   // the value's name ("FILE") when it takes one, else empty
  std::string_view with;    // kModifier: the actions it goes with, blank-separated
  bool beforeStartUp = false;  // kAction: runs before the site configuration's start-up
  // kAction: runs the action and returns the exit code. Runs after the
  // start-up and the banner unless beforeStartUp.
  int (*run)(const Invocation&) = nullptr;
  std::string_view usage;   // its line of the usage screen after the indent; empty: none
  std::string_view help;    // its --help line after the name column
  bool banner = true;       // kAction: the banner comes first (not for output a script reads)
};

using ParameterRun = int (*)(const Invocation&);

// The rows of the table. `value` names the value a parameter takes ("FILE"),
// empty when it takes none.
// A DOS switch that the run does after the start-up and the banner.
Parameter Action(std::string_view name, ParameterRun run, std::string_view usage, std::string_view help,
                 std::string_view value = {});
// The same, for output a script reads: no banner before it.
Parameter QuietAction(std::string_view name, ParameterRun run, std::string_view usage, std::string_view help);
// A Linux option ("--..."), done before the start-up.
Parameter LinuxOption(std::string_view name, ParameterRun run, std::string_view help, std::string_view value = {});
// A switch that goes with the actions named in `with` (blank-separated).
Parameter Modifier(std::string_view name, std::string_view with, std::string_view usage, std::string_view help,
                   std::string_view value = {});

// A command line that was understood.
struct Invocation {
  const Parameter* action = nullptr;  // nullptr: no parameter at all
  std::string actionValue;            // the action's value, when it takes one
  struct Given {
    const Parameter* parameter;
    std::string value;
  };
  std::vector<Given> modifiers;

  // Whether the modifier `name` was given, and its value ("" when none).
  bool Has(std::string_view name) const;
  std::string Value(std::string_view name) const;
};

// The result of checking a command line: the invocation, or why it is not
// understood (a line for the console, naming the argument).
struct ParsedCommandLine {
  Invocation invocation;
  std::string error;  // empty when understood
};

// Every parameter, in the order the usage screen and --help list them.
const std::vector<Parameter>& Parameters();

// Checks every argument (argv[1..]) against the table.
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args);

// The usage screen: the original program's six lines, then one line for
// each added parameter that has a usage line.
std::vector<std::string> UsageLines();
// The --help text, one line per parameter.
std::string HelpText();
