// A scripted stand-in for the sysop's text editor, for the end-to-end tests.
//
// It records how it was started and edits the first file it is given:
//   KFA_EDITOR_LOG     a host path: one line per argument is appended to it,
//                      after a line "RUN <argc-1>"; then "DONE" once the edit
//                      is written (so a test knows the editor has finished)
//   KFA_EDITOR_ACTION  what to do with the first file:
//                        keep     (default) leave it as it is
//                        append   append the lines of KFA_EDITOR_TEXT
//                        replace  replace its content by those lines
//                        big      replace it by "MT=" + KFA_EDITOR_TEXT and
//                                 KFA_EDITOR_LINES comment lines of 200
//                                 characters (a large work file)
//                        script   run N (counted in KFA_EDITOR_SCRIPT/count)
//                                 copies the file as found to
//                                 KFA_EDITOR_SCRIPT/seenN and then writes the
//                                 bytes of KFA_EDITOR_SCRIPT/N over it when
//                                 that file exists (else leaves it)
//   KFA_EDITOR_TEXT    lines separated by '|'
//   KFA_EDITOR_COPY    a host path: the first file's bytes as the editor
//                      found them are copied there before the edit
//   KFA_EDITOR_SCREEN  when set, the text is written to the terminal (so a
//                      test can see that the screen is given back afterwards)
// Lines are written with CR LF, as a DOS editor writes them. The exit code is
// 0, or 3 when the first file cannot be written.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : text) {
    if (c == '|') {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  out.push_back(cur);
  return out;
}

bool WriteLines(const std::string& path, const std::vector<std::string>& lines, bool append) {
  std::ofstream f(path, std::ios::binary | (append ? std::ios::app : std::ios::trunc));
  for (const std::string& l : lines) f << l << "\r\n";
  f.flush();
  return static_cast<bool>(f);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string log = Env("KFA_EDITOR_LOG");
  if (!log.empty()) {
    std::ofstream f(log, std::ios::binary | std::ios::app);
    f << "RUN " << (argc - 1) << "\n";
    for (int i = 1; i < argc; ++i) f << argv[i] << "\n";
  }
  if (!Env("KFA_EDITOR_SCREEN").empty()) {
    std::printf("\x1b[2J\x1b[Htest editor: %s\r\n", argc > 1 ? argv[1] : "(no file)");
    std::fflush(stdout);
  }

  const std::string copy = Env("KFA_EDITOR_COPY");
  if (argc > 1 && !copy.empty()) {
    std::ifstream in(argv[1], std::ios::binary);
    std::ofstream out(copy, std::ios::binary | std::ios::trunc);
    if (in) out << in.rdbuf();
  }

  int rc = 0;
  const std::string action = Env("KFA_EDITOR_ACTION");
  if (argc > 1 && !action.empty() && action != "keep") {
    const std::string first = argv[1];
    bool ok = true;
    if (action == "append") {
      ok = WriteLines(first, SplitLines(Env("KFA_EDITOR_TEXT")), true);
    } else if (action == "replace") {
      ok = WriteLines(first, SplitLines(Env("KFA_EDITOR_TEXT")), false);
    } else if (action == "script") {
      const std::string dir = Env("KFA_EDITOR_SCRIPT");
      int run = 1;
      {
        std::ifstream c(dir + "/count");
        if (c >> run) ++run;
      }
      std::ofstream(dir + "/count", std::ios::trunc) << run;
      {
        std::ifstream in(first, std::ios::binary);
        std::ofstream out(dir + "/seen" + std::to_string(run), std::ios::binary | std::ios::trunc);
        if (in) out << in.rdbuf();
      }
      std::ifstream next(dir + "/" + std::to_string(run), std::ios::binary);
      if (next) {
        std::ofstream out(first, std::ios::binary | std::ios::trunc);
        out << next.rdbuf();
        ok = static_cast<bool>(out.flush());
      }
    } else if (action == "big") {
      std::vector<std::string> lines{"MT=" + Env("KFA_EDITOR_TEXT")};
      const long n = std::atol(Env("KFA_EDITOR_LINES").c_str());
      for (long i = 0; i < n; ++i) lines.push_back(";" + std::string(199, static_cast<char>('a' + i % 26)));
      ok = WriteLines(first, lines, false);
    }
    if (!ok) rc = 3;
  }

  if (!log.empty()) {
    std::ofstream f(log, std::ios::binary | std::ios::app);
    f << "DONE\n";
  }
  return rc;
}
