// kfaconv's command line: see command_line.h.
#include "converter/command_line.h"

#include <algorithm>

#include "converter/check.h"
#include "converter/check_fix.h"
#include "converter/convert.h"
#include "converter/export_list.h"
#include "converter/import.h"
#include "converter/undo.h"
#include "kolvaini/strings.h"
#include "kolvaini/versions.h"
#include "platform/dos/console.h"
#include "platform/dos/drive_links.h"

namespace {

int Completed() {
  dos::ConsoleWriteLine(".run completed.");
  return 0;
}

// Every action that changes the board first finishes an import that a
// stopped run left.
int RunToNew(const Invocation&) {
  SettleInterruptedImport();
  ConvertToNew();
  return Completed();
}

int RunToOld(const Invocation&) {
  SettleInterruptedImport();
  ConvertToOld();
  return Completed();
}

int RunCheck(const Invocation& inv) {
  if (inv.Has("/FIX")) {
    SettleInterruptedImport();
    FixBoard();
  }
  return CheckBoard();
}

int RunUndo(const Invocation&) {
  SettleInterruptedImport();
  if (const int code = UndoNewestChange()) return code;
  return Completed();
}

int RunImport(const Invocation& inv) {
  return ImportEchoList({inv.actionValue, inv.Value("/ONLY"), inv.Has("/APPLY")});
}

int RunExport(const Invocation& inv) { return ExportEchoList(inv.actionValue, inv.Has("/APPLY")); }

int RunList(const Invocation&) { return ListEchoes(); }
int RunDrivesFrom(const Invocation& inv) { return dos::LinkDrivesFrom(inv.actionValue, inv.Has("--replace")); }

int RunHistory(const Invocation&) { return ListHistory(); }

int RunHelp(const Invocation&) {
  dos::ConsoleWrite(HelpText());
  return 0;
}

int RunVersion(const Invocation&) {
  dos::ConsoleWriteLine(std::string("KFACONV v") + kKfaconvVersion + " (" + kPackageName + " " + kPackageVersion +
                        ")");
  return 0;
}

// The parameters. The original two come first; the usage screen shows them
// in the original's words and lists the usage lines of the rest after them.
const std::vector<Parameter> kParameters = {
    Action("/TO_NEW", RunToNew, {}, "DST files into VUDEDOR.CTL blocks; .MSG files, log along"),
    Action("/TO_OLD", RunToOld, {}, "VUDEDOR.CTL back into DST files; .MSG files and log along"),
    Action("/CHECK", RunCheck, "/CHECK  - List what is wrong with the echo settings, change nothing",
           "list what is wrong with the echo settings, change nothing"),
    Modifier("/FIX", "/CHECK", "/FIX    - With /CHECK: repair what is safe to repair, as one change",
             "repair what is safe, as one undoable change"),
    Action("/UNDO", RunUndo, "/UNDO   - Take back the newest change kept in BACKUP.LST",
           "take back the newest kept change (again: the one before)"),
    Action("/HISTORY", RunHistory, "/HISTORY - List the kept changes, newest first",
           "list the kept changes, newest first, with their files"),
    Action("/IMPORT", RunImport, "/IMPORT=FILE - Add the echoes of a FILEBONE.NA list (a dry run)",
           "add a network list's echoes: a dry run unless /APPLY", "FILE"),
    Modifier("/ONLY", "/IMPORT", "/ONLY=MASK   - Import only the tags the wildcard matches",
             "only tags the DOS wildcard matches (FSX_*)", "MASK"),
    Action("/EXPORT", RunExport, "/EXPORT=FILE - Write the carried echoes as a FILEBONE.NA list",
           "write the carried echoes as a FILEBONE.NA list", "FILE"),
    Modifier("/APPLY", "/IMPORT /EXPORT", "/APPLY       - Import the echoes; replace an existing export",
             "import; replace an existing FILE"),
    QuietAction("/LIST", RunList, "/LIST   - One tab-separated line per carried echo, for scripts",
                "one tab-separated line per carried echo, for scripts"),
    LinuxOption("--drives-from", RunDrivesFrom, "link the drives of a DOSBox or dosemu2 configuration", "FILE"),
    Modifier("--replace", "--drives-from", {}, "replace links; link missing folders"),
    LinuxOption("--help", RunHelp, "print this text"),
    LinuxOption("--version", RunVersion, "print the versions of kfaconv and of the suite"),
};

bool IsLinuxOption(std::string_view name) { return name.starts_with("--"); }

// The row of an argument's name, or nullptr.
const Parameter* Find(std::string_view name) {
  for (const Parameter& p : kParameters) {
    if (IsLinuxOption(p.name) ? name == p.name : UpperText(name) == p.name) return &p;
  }
  return nullptr;
}

bool Admits(const Parameter& modifier, const Parameter& action) {
  for (int i = 1;; ++i) {
    const std::string word = WordText(modifier.with, i);
    if (word.empty()) return false;
    if (word == action.name) return true;
  }
}

// "/IMPORT=FILE", "--drives-from FILE": how a parameter is written.
std::string Syntax(const Parameter& p) {
  std::string out(p.name);
  if (!p.value.empty()) out += (IsLinuxOption(p.name) ? " " : "=") + std::string(p.value);
  return out;
}

}  // namespace

Parameter Action(std::string_view name, ParameterRun run, std::string_view usage, std::string_view help,
                 std::string_view value) {
  return Parameter{name, Parameter::kAction, value, {}, false, run, usage, help, true};
}

Parameter QuietAction(std::string_view name, ParameterRun run, std::string_view usage, std::string_view help) {
  Parameter p = Action(name, run, usage, help);
  p.banner = false;
  return p;
}

Parameter LinuxOption(std::string_view name, ParameterRun run, std::string_view help, std::string_view value) {
  return Parameter{name, Parameter::kAction, value, {}, true, run, {}, help, true};
}

Parameter Modifier(std::string_view name, std::string_view with, std::string_view usage, std::string_view help,
                   std::string_view value) {
  return Parameter{name, Parameter::kModifier, value, with, false, nullptr, usage, help, true};
}

bool Invocation::Has(std::string_view name) const {
  return std::any_of(modifiers.begin(), modifiers.end(), [&](const Given& g) { return g.parameter->name == name; });
}

std::string Invocation::Value(std::string_view name) const {
  for (const Given& g : modifiers)
    if (g.parameter->name == name) return g.value;
  return {};
}

const std::vector<Parameter>& Parameters() { return kParameters; }

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args) {
  ParsedCommandLine out;
  Invocation& inv = out.invocation;
  std::vector<Invocation::Given> given;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const std::size_t eq = arg.find('=');
    const std::string name = arg.substr(0, eq);
    const Parameter* p = Find(name);
    if (p == nullptr) {
      out.error = "Not a parameter of KFACONV: " + arg;
      return out;
    }
    std::string value;
    if (p->value.empty()) {
      if (eq != std::string::npos) {
        out.error = std::string(p->name) + " takes no value: " + arg;
        return out;
      }
    } else if (eq != std::string::npos && eq + 1 < arg.size()) {
      value = arg.substr(eq + 1);
    } else if (IsLinuxOption(p->name) && i + 1 < args.size()) {
      value = args[++i];
    } else {
      out.error = Syntax(*p) + " needs its " + std::string(p->value) + ": " + arg;
      return out;
    }
    if (p->kind == Parameter::kModifier) {
      given.push_back({p, std::move(value)});
      continue;
    }
    if (inv.action != nullptr) {
      out.error = "One parameter at a time: " + std::string(inv.action->name) + " and " + std::string(p->name);
      return out;
    }
    inv.action = p;
    inv.actionValue = std::move(value);
  }
  for (Invocation::Given& g : given) {
    if (inv.action == nullptr || !Admits(*g.parameter, *inv.action)) {
      out.error = std::string(g.parameter->name) + " goes only with " + std::string(g.parameter->with);
      return out;
    }
    if (inv.Has(g.parameter->name)) {
      out.error = std::string(g.parameter->name) + " is given twice";
      return out;
    }
    inv.modifiers.push_back(std::move(g));
  }
  return out;
}

std::vector<std::string> UsageLines() {
  std::vector<std::string> out = {"",
                                  "   You must use one of two command line parameters:-",
                                  "",
                                  "       /TO_NEW - Convert old VudedOR format to new VUDEDOR.CTL file",
                                  "",
                                  "       /TO_OLD - Convert new VUDEDOR.CTL back to old VudedOR format",
                                  ""};
  for (const Parameter& p : kParameters)
    if (!p.usage.empty()) out.push_back("       " + std::string(p.usage));
  return out;
}

std::string HelpText() {
  std::size_t width = 0;
  for (const Parameter& p : kParameters) width = std::max(width, Syntax(p).size());
  std::string out =
      "Usage: kfaconv PARAMETER\n"
      "\n"
      "Moves a GT Power board's file echo settings between the two layouts (the\n"
      "DST files of MAILDRIVE:\\MAILIN\\FILEIN\\VUDEDOR, and VUDEDOR.CTL in the suite\n"
      "directory), checks them, and takes kept changes back. One parameter a run;\n"
      "switches in any letter case. Batch files (.BAT) stay where they are.\n"
      "\n";
  for (const Parameter& p : kParameters) {
    std::string left = "  " + Syntax(p);
    left.resize(width + 4, ' ');
    std::string line = left + std::string(p.help);
    if (p.kind == Parameter::kModifier) line += " (with " + std::string(p.with) + ")";
    out += line + "\n";
  }
  out +=
      "\n"
      "Exit status: 0 done, 1 refused or problems found, 2 a parameter not understood,\n"
      "255 a named failure, any other the DOS error of a failed file operation.\n"
      "Environment: KOLVA, GTPATH, KOLVA_DOSDEVICES (the drive links, default\n"
      "~/.config/kolva/dosdevices).\n"
      "See kfaconv(1).\n";
  return out;
}
