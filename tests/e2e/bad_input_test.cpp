// Bad input through the real binaries, as one table: for every file the
// programs read (and the places they read them from), each kind of bad input
// that makes sense for it, and the ending it must get: success, a named stop
// with its message and exit code, or the run-time error report with its
// number. Whatever the input, a run never crashes (a signal or a sanitizer
// report), never hangs (every run is bounded), leaves no scratch file, and
// the files it must not change keep every byte.
//
// kfaconv runs as a plain process (start-up with the usage text, /TO_NEW,
// /TO_OLD); kfasetup runs in a pseudo-terminal: start, the main screen or the
// stop, Esc. Unreadable files and directories take effect only for an
// unprivileged user: as root (CI) those rows run the program as nobody.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <type_traits>
#include <vector>

#include "harness/pty_terminal.h"
#include "tests/support/board.h"
#include "tests/support/text.h"

namespace fs = std::filesystem;
using testsupport::Lines;
using testsupport::RunResult;
using testsupport::TempBoard;
using testsupport::EchoListLine;
using testsupport::EchoedKeysOnly;
using testsupport::Pad;

namespace {

// Cases() builds the table of rows and one parameterized test runs each row on a temporary board
// of its own. PrepareBoard makes a complete working setup, the row's `given` then spoils one thing
// in it, and the bytes of the files listed in `unchanged` are noted before the program starts.
// RunKfaconv or RunKfasetup turns the run into an Outcome, which is compared with the row's
// Ending. The row's optional `then` looks at the board last. The order matters: noting the bytes
// before `given` would compare against the healthy files.
constexpr const char* kIni = "C:\\BBS\\KOLVA\\KOLVA.INI";
constexpr const char* kSuite = "C:\\BBS\\KOLVA";
constexpr const char* kCtl = "C:\\BBS\\KOLVA\\VUDEDOR.CTL";
constexpr const char* kDstDir = "D:\\MAILIN\\FILEIN\\VUDEDOR";
constexpr const char* kGtCnf = "C:\\GT\\GT.CNF";
constexpr const char* kGtMdir = "C:\\GT\\GTMDIR.BBS";
constexpr const char* kSchedule = "C:\\GT\\SCHEDULE.BBS";
constexpr const char* kEchoList = "C:\\GT\\ECHOLIST.BBS";
constexpr const char* kLocalList = "C:\\GT\\KOLVA\\LOCAL.BBS";
const std::string kDst = std::string(kDstDir) + "\\UTILS.DST";
const std::string kMsg = std::string(kDstDir) + "\\UTILS.MSG";
const std::string kLog = std::string(kDstDir) + "\\VUDEDOR.LOG";

// The long lines, made on first use: the table below is built at every
// start of the test program (once per test), and its megabyte rows, made
// there, cost more than the rest of a start (under the sanitizers 49 ms and
// 49 MB of each start's 150 ms and 157 MB).
const std::string& Megabyte() {
  static const std::string bytes(1 << 20, 'M');
  return bytes;
}
// One byte over the longest line a reader that keeps values takes (4 MiB).
const std::string& OverLongest() {
  static const std::string bytes((4 << 20) + 1, 'M');
  return bytes;
}

// A row's input bytes: given whole, or as the text around a megabyte line's
// run of 'M's, made when the case runs.
class Bytes {
 public:
  Bytes(std::string text) : before_(std::move(text)) {}
  Bytes(const char* text) : before_(text) {}
  static Bytes AroundMegabyte(std::string before, std::string after) {
    Bytes b(std::move(before));
    b.megabyte_ = true;
    b.after_ = std::move(after);
    return b;
  }
  std::string str() const { return megabyte_ ? before_ + Megabyte() + after_ : before_; }

 private:
  std::string before_, after_;
  bool megabyte_ = false;
};

// Bytes of every value, from a fixed seed: binary garbage that is the same
// on every run.
std::string Garbage(std::size_t n, std::uint32_t seed) {
  // Stepping before the first byte is taken means the seed itself does not show. Unsigned 32-bit
  // arithmetic wraps by definition, which is what makes the bytes equal on all hosts.
  std::string out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    seed = seed * 1103515245u + 12345u;
    // The shift leaves nine bits and the cast keeps the lower eight, bits 23 to 30 of the seed.
    // The low bits of such a generator repeat after short periods, so they are not used.
    out += static_cast<char>(seed >> 23);
  }
  return out;
}

// The text a DOS reader sees in `bytes`, written back as a writer writes it:
// up to the first Ctrl-Z, lines ended at LF (a CR before it dropped), every
// line ending in CR LF.
std::string AsCopied(const std::string& bytes) {
  // Without a Ctrl-Z, find() gives npos and substr() takes the whole input. Example: "a\r\nb",
  // Ctrl-Z, "c" is cut to "a\r\nb" here and comes out as "a\r\nb\r\n".
  std::string text = bytes.substr(0, bytes.find('\x1a'));
  std::string out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t nl = text.find('\n', pos);
    std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
    // One CR is dropped, and only before an LF: "a\r\r\n" keeps its first CR, and so does a last
    // line that ends in CR with no LF behind it.
    if (nl != std::string::npos && !line.empty() && line.back() == '\r') line.pop_back();
    out += line + "\r\n";
    // A last line without LF has been written by now. Going on would compute npos + 1, which is 0,
    // and start again at the top without end.
    if (nl == std::string::npos) break;
    pos = nl + 1;
  }
  return out;
}

// The first line a DOS reader sees in `bytes`.
// A name as a run-time error report shows it: control bytes (0x80-0x9F
// included) as '?'.
std::string Shown(std::string name) {
  for (char& c : name) {
    // Where char is signed, bytes from 0x80 up are negative and would all pass the test for being
    // below 0x20. Through unsigned char, 0xA0 and above stay as they are.
    const unsigned char b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F || (b >= 0x80 && b <= 0x9F)) c = '?';
  }
  return name;
}

// Going through AsCopied applies the same Ctrl-Z and line-end rules as the other expectations.
// Input that yields no line gives an empty string, since front() of an empty vector is undefined.
std::string FirstLine(const std::string& bytes) {
  const std::vector<std::string> lines = Lines(AsCopied(bytes));
  return lines.empty() ? std::string() : lines.front();
}

// The block /TO_NEW makes of a DstFile's bytes.
std::string BlockOf(const std::string& tag, const std::string& dstBytes) {
  // The shape is the tag, the settings indented by four spaces, then END: "MT=A" under UTILS
  // becomes "UTILS\r\n    MT=A\r\nEND\r\n". An empty DstFile still gives the tag and END.
  std::string out = tag + "\r\n";
  for (const std::string& line : Lines(AsCopied(dstBytes))) out += "    " + line + "\r\n";
  return out + "END\r\n";
}

// A prepared board: GT Power's files with fixed stamps, KOLVA.INI complete
// (GT section imported, mail drive D, the setup program's defaults), an echo
// list of two file echoes, the old layout's directory.
void PrepareBoard(TempBoard& b) {
  // The steps build on each other: the stamps and the directory are set before the first kfaconv
  // run, and the [KFASETUP] section is appended after it, when that run has filled in KOLVA.INI.
  b.StandardBoard();
  for (const char* f : {kGtCnf, kGtMdir, kSchedule}) b.Touch(f, 900000000);
  b.Write(kEchoList, EchoListLine("FA/UTIL", "Utilities for DOS") + EchoListLine("FA/GAME", "Games and more"));
  b.MakeDir(kDstDir);
  // The line "D" on standard input answers the question for the mail drive. A failed ASSERT leaves
  // just this function, so the caller has to ask HasFatalFailure() before it goes on.
  RunResult first = testsupport::RunBinary("kfaconv", {}, b.env(), "D\n");
  ASSERT_EQ(first.exitCode, 0) << first.out;
  // LOCALECHOS is left empty on purpose: withLocal later searches for exactly "LOCALECHOS=\r\n"
  // and removes it. Changing this text breaks the local echo rows.
  b.Write(kIni, b.Read(kIni) +
                    "[KFASETUP]\r\nHELP=TRUE\r\nEDITOR=Q.EXE\r\nECHOLIST=C:\\GT\\ECHOLIST.BBS\r\nLOCALECHOS=\r\n");
}

// Makes GT Power's file look changed, so that the next start reads it again.
void Changed(TempBoard& b, const char* gtFile) { b.Touch(gtFile, 950000000); }

// A symbolic link that points at itself, in place of the file.
void LinkLoop(TempBoard& b, const std::string& dosPath) {
  // The old file has to go first, because create_symlink throws when the name is taken.
  b.Remove(dosPath);
  const fs::path host = b.Host(dosPath);
  fs::create_directories(host.parent_path());
  // The target is the bare file name, which is resolved in the link's own directory and so leads
  // back to the link. Opening it fails for any user, root included, so these rows need no
  // unprivileged run.
  fs::create_symlink(host.filename(), host);
}

// Sets exactly the given bits and clears the others; a failure throws. On a POSIX host, erasing a
// file asks for write permission on its directory and not on the file, so the rows that expect
// "erase" to fail on a read-only file expect the programs to respect the missing write bits
// themselves.
void Mode(TempBoard& b, const std::string& dosPath, fs::perms perms) {
  fs::permissions(b.Host(dosPath), perms, fs::perm_options::replace);
}
constexpr fs::perms kNone = fs::perms::none;
constexpr fs::perms kReadOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;

// The control file's UTILS block used as the new layout.
const std::string kUtilsBlock = "UTILS\r\n    MT=Utilities\r\n    DF=TRUE\r\nEND\r\n";

// What a run left behind.
struct Outcome {
  // -1 stays when the program did not end in time, and the test takes a negative value as a hang.
  int exitCode = -1;
  std::vector<std::string> lines;  // console lines (kfasetup: the screen after it ended)
  // Searched for sanitizer reports. For kfasetup it is the raw stream, since text can be
  // overwritten on the screen or scroll off it.
  std::string rawErr;              // standard error, or all the terminal got
  bool mainScreen = false;         // kfasetup drew its main screen
  // Taken before the row's keys are typed, so it shows the list as loaded and not the effect of
  // the keys.
  std::string screen;              // kfasetup: the main screen as shown
  std::string notGivenBack;        // kfasetup: what of the terminal was not restored
};

// The first three run kfaconv and differ just in the argument: none, /TO_NEW or /TO_OLD. kSetup
// picks the other program and the terminal.
enum class Run { kStart, kToNew, kToOld, kSetup };

struct Ending {
  enum Kind { kSuccess, kStop, kRunError } kind = kSuccess;
  int code = 0;
  std::string text;  // the stop's message line; the run-time error's place
  // A run-time error's second line (what to do) holds each of these.
  // A stop's second line (the one that names the file), likewise.
  std::vector<std::string> hint = {};
};
Ending Success() { return {}; }
// A stop; `second`: what its second line (the one that names the file) holds.
Ending Stop(int code, std::string message, std::vector<std::string> second = {}) {
  return {Ending::kStop, code, std::move(message), std::move(second)};
}
Ending RunError(int code, std::string place, std::vector<std::string> hint = {}) {
  return {Ending::kRunError, code, std::move(place), std::move(hint)};
}
// The report of case twins, which names both host files.
Ending TwinsError(std::string place, std::vector<std::string> hostNames) {
  hostNames.insert(hostNames.begin(), "Two files differ only in letter case, which DOS cannot hold: ");
  return RunError(80, std::move(place), std::move(hostNames));
}

// A function of a case that its copies share: GoogleTest copies every
// case a few times while it registers the table, at each start of the test
// program, and the functions hold the cases' bytes.
template <typename Signature>
class SharedFunction;
template <typename R, typename... Args>
class SharedFunction<R(Args...)> {
 public:
  SharedFunction() = default;
  SharedFunction(std::nullptr_t) {}
  template <typename F, typename = std::enable_if_t<!std::is_same_v<std::decay_t<F>, SharedFunction> &&
                                                    !std::is_same_v<std::decay_t<F>, std::nullptr_t>>>
  SharedFunction(F f) : f_(std::make_shared<const std::function<R(Args...)>>(std::move(f))) {}
  R operator()(Args... args) const { return (*f_)(std::forward<Args>(args)...); }
  explicit operator bool() const { return f_ && *f_; }

 private:
  std::shared_ptr<const std::function<R(Args...)>> f_;
};

struct BadInputCase {
  std::string name;  // file and kind of bad input
  Run run;
  SharedFunction<void(TempBoard&)> given;
  Ending ending;
  std::vector<std::string> unchanged;  // DOS paths that keep every byte
  SharedFunction<void(const TempBoard&, const Outcome&)> then = nullptr;
  bool unprivileged = false;
  // kfasetup: keys typed on the main screen before Esc.
  SharedFunction<void(e2e::PtyTerminal&)> keys = nullptr;
};

// GoogleTest finds this by argument lookup and prints the row's name in its messages. Without it a
// row would be shown as raw bytes of the object.
void PrintTo(const BadInputCase& c, std::ostream* os) { *os << c.name; }

Outcome RunKfaconv(TempBoard& b, const BadInputCase& c) {
  // A plain start leaves the list empty, which is what brings up the usage text.
  std::vector<std::string> args;
  if (c.run == Run::kToNew) args = {"/TO_NEW"};
  if (c.run == Run::kToOld) args = {"/TO_OLD"};
  // `auto` makes a copy, so the sanitizer options added below stay out of the board's own
  // environment. A variable that is not set is left out, because a string must not be made from a
  // null pointer.
  auto env = b.env();
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
    if (const char* v = std::getenv(name)) env[name] = v;
  // "D" is offered as in PrepareBoard. KolvaIni_Garbage, which loses the stored settings, expects
  // it back as MAILDRIVE=D.
  RunResult r = testsupport::RunBinary("kfaconv", args, env, "D\n", 60, c.unprivileged);
  return {r.exitCode, Lines(r.out), r.err, false, {}, {}};
}

Outcome RunKfasetup(TempBoard& b, const BadInputCase& c) {
  Outcome o;
  e2e::PtyOptions opt;
  opt.Env(b.env()).Unprivileged(c.unprivileged).Timeout(60000);
  e2e::PtyTerminal t(testsupport::BinPath("kfasetup"), {}, opt);
  const bool shown = t.WaitUntil([&] { return t.RowText(24).find("ESC - Quit") != std::string::npos || !t.Running(); });
  if (shown && t.Running()) {
    // The list and the panel follow the bare screen: wait for the panel
    // (an echo that only the settings name has no sponsor line).
    t.WaitForText(21, "Sponsor", 2000);
    EXPECT_TRUE(t.WaitForQuiet(100)) << "the screen settles";
    o.mainScreen = true;
    o.screen = t.ScreenText();
    if (c.keys) c.keys(t);
    // Esc until it ends (an Esc typed while an action runs may be dropped).
    for (int i = 0; i < 3 && t.Running(); ++i) {
      EXPECT_TRUE(t.WaitForQuiet(100, 2000)) << "the screen settles";
      t.SendKey(e2e::Key::Esc);
      t.WaitForExit(2000);
    }
  }
  std::optional<int> code = t.WaitForExit(30000);
  o.exitCode = code ? *code : -1;
  t.TerminalGivenBack(&o.notGivenBack);
  o.lines = Lines(t.ScreenText());
  for (auto& l : o.lines) l.erase(l.find_last_not_of(' ') + 1);
  while (!o.lines.empty() && (o.lines.back().empty() || EchoedKeysOnly(o.lines.back()))) o.lines.pop_back();
  o.rawErr = t.RawOutput();
  return o;
}

class BadInput : public ::testing::TestWithParam<BadInputCase> {};

TEST_P(BadInput, EndsAsExpectedAndChangesNothingItMustNot) {
  const BadInputCase& c = GetParam();
  TempBoard b;
  PrepareBoard(b);
  if (HasFatalFailure()) return;
  c.given(b);
  std::map<std::string, std::string> before;
  for (const std::string& p : c.unchanged) before[p] = b.Read(p);
  if (c.unprivileged) testsupport::HandBoardToUnprivileged(b);

  const Outcome o = c.run == Run::kSetup ? RunKfasetup(b, c) : RunKfaconv(b, c);
  std::string all;
  for (const auto& l : o.lines) all += l + "\n";
  const std::string what = c.name + ": exit " + std::to_string(o.exitCode) + ", output:\n" + all;

  // Never a crash, never a hang.
  ASSERT_GE(o.exitCode, 0) << what << "(did not end in time)";
  // (255 is an exit code of its own, never a signal's.)
  if (o.exitCode >= 128) {
    EXPECT_EQ(o.exitCode, 255) << what;
  }
  EXPECT_EQ(o.rawErr.find("Sanitizer"), std::string::npos) << what << o.rawErr;
  EXPECT_EQ(o.rawErr.find("runtime error:"), std::string::npos) << what << o.rawErr;
  if (c.run == Run::kSetup) {
    EXPECT_EQ(o.notGivenBack, "") << what;
  }

  const std::string last = o.lines.empty() ? std::string() : o.lines.back();
  switch (c.ending.kind) {
    case Ending::kSuccess:
      EXPECT_EQ(o.exitCode, 0) << what;
      if (c.run == Run::kStart) {
        EXPECT_EQ(last, testsupport::KfaconvUsage().back()) << what;
      } else if (c.run == Run::kSetup) {
        EXPECT_TRUE(o.mainScreen) << what;
      } else {
        EXPECT_EQ(last, ".run completed.") << what;
      }
      break;
    case Ending::kStop:
      EXPECT_EQ(o.exitCode, c.ending.code) << what;
      if (c.ending.hint.empty()) {
        EXPECT_EQ(last, c.ending.text) << what;
      } else {
        // The second line follows (on kfasetup's screen, wrapped at 80
        // columns).
        const auto at = std::find(o.lines.begin(), o.lines.end(), c.ending.text);
        ASSERT_NE(at, o.lines.end()) << what;
        std::string second;
        for (auto l = at + 1; l != o.lines.end(); ++l) second += *l;
        for (const std::string& part : c.ending.hint) EXPECT_NE(second.find(part), std::string::npos) << what << part;
      }
      if (c.run == Run::kSetup) {
        EXPECT_FALSE(o.mainScreen) << what;
      }
      break;
    case Ending::kRunError: {
      EXPECT_EQ(o.exitCode, c.ending.code) << what;
      const std::string report = "Runtime error " + std::to_string(c.ending.code) + " at " + c.ending.text + ".";
      if (c.ending.hint.empty()) {
        EXPECT_EQ(last, report) << what;
      } else {
        // The hint follows the report (on kfasetup's screen, wrapped at 80
        // columns).
        const auto at = std::find(o.lines.begin(), o.lines.end(), report);
        ASSERT_NE(at, o.lines.end()) << what;
        std::string hint;
        for (auto l = at + 1; l != o.lines.end(); ++l) hint += *l;
        for (const std::string& part : c.ending.hint) EXPECT_NE(hint.find(part), std::string::npos) << what << part;
      }
      break;
    }
  }
  for (const auto& [path, bytes] : before) {
    EXPECT_TRUE(b.Read(path) == bytes) << what << path << " changed";
  }
  EXPECT_FALSE(b.Exists("C:\\BBS\\KOLVA\\TEMP.INI")) << what;
  EXPECT_FALSE(b.Exists("C:\\BBS\\KOLVA\\TEMP.CTL")) << what;
  EXPECT_FALSE(b.Exists("C:\\BBS\\KOLVA\\~KFACONV.TMP")) << what;
  EXPECT_FALSE(b.Exists(std::string(kDstDir) + "\\~KFACONV.TMP")) << what;
  if (c.then) c.then(b, o);
}

// ---------------------------------------------------------------- the table

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The GT section's line of the key, as stored.
std::string IniLine(const TempBoard& b, const std::string& key) {
  // Takes the first line that begins with the key and "=", whatever section it is in. The "="
  // keeps a longer key with the same beginning from matching, and a missing key gives an empty
  // string.
  for (const std::string& l : Lines(b.Read(kIni)))
    if (l.rfind(key + "=", 0) == 0) return l;
  return {};
}

std::vector<BadInputCase> Cases() {
  const std::string ini = std::string(kIni);
  const std::vector<std::string> gtFiles = {kGtCnf, kGtMdir, kSchedule};
  auto gtAndIni = [&] {
    std::vector<std::string> v = gtFiles;
    v.push_back(ini);
    return v;
  };
  // The start-up's files keep their bytes unless the row says otherwise.
  const std::vector<std::string> startFiles = gtAndIni();
  const std::string garbage = Garbage(4096, 7);
  const std::string dstText = "MT=Utilities\r\nDF=TRUE\r\n";

  std::vector<BadInputCase> t;

  // ------------------------------------------------------------ KOLVA.INI
  t.push_back({"KolvaIni_Garbage", Run::kStart, [=](TempBoard& b) { b.Write(kIni, garbage); }, Success(), gtFiles,
               [](const TempBoard& b, const Outcome&) {
                 // The import wrote a whole GT section behind what a reader sees.
                 EXPECT_EQ(IniLine(b, "LOGPATH"), "LOGPATH=C:\\GT\\LOGS");
                 EXPECT_EQ(IniLine(b, "MAILDRIVE"), "MAILDRIVE=D");
               }});
  t.push_back({"KolvaIni_NulBytes", Run::kStart,
               [](TempBoard& b) { b.Write(kIni, b.Read(kIni) + std::string("; a note\0with NUL\r\n\0\r\n", 22)); },
               Success(), startFiles});
  t.push_back({"KolvaIni_MegabyteLine", Run::kStart,
               [=](TempBoard& b) { b.Write(kIni, b.Read(kIni) + ";" + Megabyte() + "\r\n"); }, Success(),
               startFiles});
  t.push_back({"KolvaIni_MegabyteLineThroughARewrite", Run::kStart,
               [=](TempBoard& b) {
                 std::string text = b.Read(kIni);
                 text.erase(text.find("NODE.NET="), 18);  // the import writes it again
                 b.Write(kIni, ";" + Megabyte() + "\r\n" + text);
               },
               Success(), gtFiles,
               [](const TempBoard& b, const Outcome&) {
                 EXPECT_EQ(IniLine(b, "NODE.NET"), "NODE.NET=012.250");
                 EXPECT_EQ(b.Read(kIni).rfind(";MMMM", 0), 0u);
               }});
  t.push_back({"KolvaIni_LineOverTheLongest", Run::kStart,
               [=](TempBoard& b) { b.Write(kIni, OverLongest() + "\r\n" + b.Read(kIni)); },
               RunError(100, "read C:\\BBS\\KOLVA\\KOLVA.INI", {"C:\\BBS\\KOLVA\\KOLVA.INI(1): the line is too long."}),
               startFiles});
  t.push_back({"KolvaIni_NoFinalLineEnd", Run::kStart,
               [](TempBoard& b) {
                 std::string text = b.Read(kIni);
                 b.Write(kIni, text.substr(0, text.size() - 2));
               },
               Success(), startFiles});
  t.push_back({"KolvaIni_CtrlZInTheMiddle", Run::kStart,
               // What follows the Ctrl-Z is not read: the log directory
               // named there does not exist, and is never checked.
               [](TempBoard& b) { b.Write(kIni, b.Read(kIni) + "\x1a[GT]\r\nLOGPATH=C:\\NOWHERE\r\n"); }, Success(),
               startFiles});
  t.push_back({"KolvaIni_ReadOnlyWhenWritten", Run::kStart,
               [](TempBoard& b) {
                 std::string text = b.Read(kIni);
                 text.erase(text.find("NODE.NET="), 18);
                 b.Write(kIni, text);
                 Mode(b, kIni, kReadOnly);
               },
               RunError(5, "erase C:\\BBS\\KOLVA\\KOLVA.INI"), startFiles});
  t.push_back({"KolvaIni_Unreadable", Run::kStart, [](TempBoard& b) { Mode(b, kIni, kNone); },
               Stop(1, "Sorry!, I cannot open C:\\BBS\\KOLVA\\KOLVA.INI"), startFiles, nullptr, true});
  t.push_back({"KolvaIni_UnreadableSuiteDirectory", Run::kStart, [](TempBoard& b) { Mode(b, kSuite, kNone); },
               RunError(5, "create C:\\BBS\\KOLVA\\KOLVA.INI"), gtFiles, nullptr, true});
  t.push_back({"KolvaIni_LinkLoop", Run::kStart, [](TempBoard& b) { LinkLoop(b, kIni); },
               RunError(5, "create C:\\BBS\\KOLVA\\KOLVA.INI"), gtFiles});

  // ------------------------------------------------------------ GT.CNF (read again: its stamp changed)
  t.push_back({"GtCnf_Garbage", Run::kStart,
               [=](TempBoard& b) {
                 b.Write(kGtCnf, garbage);
                 Changed(b, kGtCnf);
               },
               Success(), {kGtCnf},
               [](const TempBoard& b, const Outcome&) { EXPECT_EQ(IniLine(b, "LOGPATH"), "LOGPATH=C:\\GT\\LOGS"); }});
  t.push_back({"GtCnf_NulByteInTheLogPath", Run::kStart,
               // A NUL inside a path never cuts it short: C:\GT\LOGS exists,
               // "C:\GT\LOGS<NUL>X" does not.
               [](TempBoard& b) {
                 b.Write(kGtCnf, std::string("SM Sysop\r\nLO C:\\GT\\LOGS\0X\r\nBB C:\\GT\\XBS\r\n", 39));
                 Changed(b, kGtCnf);
               },
               Stop(1, "Your specified LOG directory does not exist", {"LOGPATH=C:\\GT\\LOGS", "from the LO line of GT.CNF"}), {kGtCnf}});
  t.push_back({"GtCnf_MegabyteLine", Run::kStart,
               [=](TempBoard& b) {
                 b.Write(kGtCnf, "SM " + Megabyte() + "\r\nLO C:\\GT\\LOGS\r\nBB C:\\GT\\XBS\r\n");
                 Changed(b, kGtCnf);
               },
               Success(), {kGtCnf},
               [](const TempBoard& b, const Outcome&) { EXPECT_EQ(IniLine(b, "LOGPATH"), "LOGPATH=C:\\GT\\LOGS"); }});
  t.push_back({"GtCnf_NoFinalLineEnd", Run::kStart,
               [](TempBoard& b) {
                 b.MakeDir("C:\\GT\\LOG2");
                 b.Write(kGtCnf, "SM Sysop\r\nBB C:\\GT\\XBS\r\nLO C:\\GT\\LOG2");
                 Changed(b, kGtCnf);
               },
               Success(), {kGtCnf},
               [](const TempBoard& b, const Outcome&) { EXPECT_EQ(IniLine(b, "LOGPATH"), "LOGPATH=C:\\GT\\LOG2"); }});
  t.push_back({"GtCnf_CtrlZInTheMiddle", Run::kStart,
               [](TempBoard& b) {
                 b.Write(kGtCnf, "SM Sysop\r\nLO C:\\GT\\LOGS\r\n\x1aLO C:\\NOWHERE\r\n");
                 Changed(b, kGtCnf);
               },
               Success(), {kGtCnf},
               [](const TempBoard& b, const Outcome&) { EXPECT_EQ(IniLine(b, "LOGPATH"), "LOGPATH=C:\\GT\\LOGS"); }});
  t.push_back({"GtCnf_Unreadable", Run::kStart,
               [](TempBoard& b) {
                 Changed(b, kGtCnf);
                 Mode(b, kGtCnf, kNone);
               },
               Stop(1, "Hey! I need to open GT.CNF and can't", {"It was looked for as C:\\GT\\GT.CNF (", "/c/GT/GT.CNF)"}), startFiles, nullptr, true});
  t.push_back({"GtCnf_LinkLoop", Run::kStart, [](TempBoard& b) { LinkLoop(b, kGtCnf); },
               Stop(1, "Hey! I need to open GT.CNF and can't", {"It was looked for as C:\\GT\\GT.CNF (", "/c/GT/GT.CNF)"}), {ini}});
  t.push_back({"GtCnf_UnreadableGtDirectory", Run::kStart, [](TempBoard& b) { Mode(b, "C:\\GT", kNone); },
               Stop(1, "Hey! I need to open GT.CNF and can't", {"It was looked for as C:\\GT\\GT.CNF (", "/c/GT/GT.CNF)"}), {ini}, nullptr, true});

  // ------------------------------------------------------------ GTMDIR.BBS
  t.push_back({"GtmdirBbs_Garbage", Run::kStart,
               [=](TempBoard& b) {
                 b.Write(kGtMdir, garbage);
                 Changed(b, kGtMdir);
               },
               Success(), {kGtMdir}});
  t.push_back({"GtmdirBbs_NulBytes", Run::kStart,
               [](TempBoard& b) {
                 b.Write(kGtMdir, std::string("\0\0\r\n1 ~C:\\GT\\NET\\,X\0\r\n", 22));
                 Changed(b, kGtMdir);
               },
               Success(), {kGtMdir},
               [](const TempBoard& b, const Outcome&) { EXPECT_EQ(IniLine(b, "NETMAILMSG"), "NETMAILMSG=C:\\GT\\NET\\"); }});
  t.push_back({"GtmdirBbs_MegabyteLine", Run::kStart,
               [=](TempBoard& b) {
                 b.Write(kGtMdir, "0 " + Megabyte() + "\r\n1 ~C:\\GT\\NET\\,X\r\n");
                 Changed(b, kGtMdir);
               },
               Success(), {kGtMdir},
               [](const TempBoard& b, const Outcome&) { EXPECT_EQ(IniLine(b, "NETMAILMSG"), "NETMAILMSG=C:\\GT\\NET\\"); }});
  t.push_back({"GtmdirBbs_NoFinalLineEnd", Run::kStart,
               [](TempBoard& b) {
                 b.Write(kGtMdir, "1 ~C:\\GT\\NET\\,X");
                 Changed(b, kGtMdir);
               },
               Success(), {kGtMdir},
               [](const TempBoard& b, const Outcome&) { EXPECT_EQ(IniLine(b, "NETMAILMSG"), "NETMAILMSG=C:\\GT\\NET\\"); }});
  t.push_back({"GtmdirBbs_CtrlZInTheMiddle", Run::kStart,
               [](TempBoard& b) {
                 b.Write(kGtMdir, "0 NONE\r\n\x1a" "1 ~C:\\GT\\NET\\,X\r\n");
                 Changed(b, kGtMdir);
               },
               Success(), {kGtMdir},
               // Nothing qualifies before the Ctrl-Z: the old value stays.
               [](const TempBoard& b, const Outcome&) {
                 EXPECT_EQ(IniLine(b, "NETMAILMSG"), "NETMAILMSG=C:\\GT\\MSGS\\NET\\");
               }});
  t.push_back({"GtmdirBbs_TwoNamesDifferingInCase", Run::kStart,
               [](TempBoard& b) {
                 b.Write(kGtMdir, "1 ~C:\\GT\\UPPER\\,X\r\n");
                 b.Write("C:\\GT\\gtmdir.bbs", "1 ~C:\\GT\\LOWER\\,X\r\n");
                 Changed(b, kGtMdir);
                 Changed(b, "C:\\GT\\gtmdir.bbs");
               },
               // DOS cannot hold both: neither is taken for the other.
               TwinsError("search C:\\GT\\GTMDIR.BBS", {"/c/GT/GTMDIR.BBS and ", "/c/GT/gtmdir.bbs;"}),
               {kGtMdir, "C:\\GT\\gtmdir.bbs"}});
  t.push_back({"GtmdirBbs_Unreadable", Run::kStart,
               [](TempBoard& b) {
                 Changed(b, kGtMdir);
                 Mode(b, kGtMdir, kNone);
               },
               Stop(1, "Hey! I need to be able to open GTMDIR.BBS and can't"), startFiles, nullptr, true});
  t.push_back({"GtmdirBbs_LinkLoop", Run::kStart, [](TempBoard& b) { LinkLoop(b, kGtMdir); },
               Stop(1, "Sorry! I cannot find GTMDIR.BBS"), {ini}});

  // ------------------------------------------------------------ SCHEDULE.BBS
  t.push_back({"ScheduleBbs_Garbage", Run::kStart,
               [=](TempBoard& b) {
                 b.Write(kSchedule, garbage);
                 Changed(b, kSchedule);
               },
               Success(), {kSchedule}});
  t.push_back({"ScheduleBbs_NulBytes", Run::kStart,
               [](TempBoard& b) {
                 b.Write(kSchedule, std::string("\0\r\nNET 250\r\nNODE 13\r\n", 21));
                 Changed(b, kSchedule);
               },
               Success(), {kSchedule},
               [](const TempBoard& b, const Outcome&) { EXPECT_EQ(IniLine(b, "NODE.NET"), "NODE.NET=013.250"); }});
  t.push_back({"ScheduleBbs_MegabyteLine", Run::kStart,
               [=](TempBoard& b) {
                 b.Write(kSchedule, "; " + Megabyte() + "\r\nNET 250\r\nNODE 13\r\n");
                 Changed(b, kSchedule);
               },
               Success(), {kSchedule},
               [](const TempBoard& b, const Outcome&) { EXPECT_EQ(IniLine(b, "NODE.NET"), "NODE.NET=013.250"); }});
  t.push_back({"ScheduleBbs_NoFinalLineEnd", Run::kStart,
               [](TempBoard& b) {
                 b.Write(kSchedule, "NET 250\r\nNODE 13");
                 Changed(b, kSchedule);
               },
               Success(), {kSchedule},
               [](const TempBoard& b, const Outcome&) { EXPECT_EQ(IniLine(b, "NODE.NET"), "NODE.NET=013.250"); }});
  t.push_back({"ScheduleBbs_CtrlZInTheMiddle", Run::kStart,
               [](TempBoard& b) {
                 b.Write(kSchedule, "NET 250\r\nNODE 13\r\n\x1aNODE 99\r\n");
                 Changed(b, kSchedule);
               },
               Success(), {kSchedule},
               [](const TempBoard& b, const Outcome&) { EXPECT_EQ(IniLine(b, "NODE.NET"), "NODE.NET=013.250"); }});
  t.push_back({"ScheduleBbs_Unreadable", Run::kStart,
               [](TempBoard& b) {
                 Changed(b, kSchedule);
                 Mode(b, kSchedule, kNone);
               },
               Stop(1, "Hey! I need to be able to open SCHEDULE.BBS and can't"), startFiles, nullptr, true});
  t.push_back({"ScheduleBbs_LinkLoop", Run::kStart, [](TempBoard& b) { LinkLoop(b, kSchedule); },
               Stop(1, "Sorry! I cannot find SCHEDULE.BBS"), {ini}});

  // ------------------------------------------------------------ DstFiles (/TO_NEW)
  auto toNewGives = [](Bytes bytes) {
    return [bytes](const TempBoard& b, const Outcome&) {
      EXPECT_TRUE(b.Read(kCtl) == BlockOf("UTILS", bytes.str())) << "control file:\n" << b.Read(kCtl).substr(0, 400);
      EXPECT_FALSE(b.Exists(kDst));
    };
  };
  for (const auto& [kind, bytes] : std::vector<std::pair<std::string, Bytes>>{
           {"Garbage", garbage},
           {"NulBytes", std::string("MT=A\0B\r\n\0\r\nDF=TRUE\r\n", 20)},
           {"MegabyteLine", Bytes::AroundMegabyte("MT=Utilities\r\nDE=", "\r\nDF=TRUE\r\n")},
           {"NoFinalLineEnd", "MT=Utilities\r\nDF=TRUE"},
           {"CtrlZInTheMiddle", "MT=Utilities\r\n\x1a" "DF=TRUE\r\n"}}) {
    t.push_back({"DstFile_" + kind, Run::kToNew, [bytes = bytes](TempBoard& b) { b.Write(kDst, bytes.str()); }, Success(),
                 startFiles, toNewGives(bytes)});
  }
  t.push_back({"DstFile_NameNot83IsInvisible", Run::kToNew,
               [=](TempBoard& b) { b.Write(std::string(kDstDir) + "\\longfilename.dst", dstText); }, Success(),
               {std::string(kDstDir) + "\\longfilename.dst"},
               [](const TempBoard& b, const Outcome&) { EXPECT_EQ(b.Read(kCtl), ""); }});
  t.push_back({"DstFile_TwoNamesDifferingInCase", Run::kToNew,
               [](TempBoard& b) {
                 b.Write(kDst, "MT=Upper\r\n");
                 b.Write(std::string(kDstDir) + "\\utils.dst", "MT=Lower\r\n");
               },
               // Nothing is merged or dropped: the run ends before it starts.
               TwinsError("search " + std::string(kDstDir) + "\\*.DST", {"/UTILS.DST and ", "/utils.dst;"}),
               {kIni, kDst, std::string(kDstDir) + "\\utils.dst"},
               [](const TempBoard& b, const Outcome&) { EXPECT_FALSE(b.Exists(kCtl)); }});
  t.push_back({"DstFile_ReadOnly", Run::kToNew,
               [=](TempBoard& b) {
                 b.Write(kDst, dstText);
                 Mode(b, kDst, kReadOnly);
               },
               RunError(5, "erase " + kDst), {kDst},
               // The block is written before the erase is refused, and taken
               // back then: the settings are in the DstFile only, so that a
               // rerun does not add them twice.
               [=](const TempBoard& b, const Outcome&) {
                 EXPECT_TRUE(b.Exists(kCtl));
                 EXPECT_EQ(b.Read(kCtl), "");
               }});
  t.push_back({"DstFile_Unreadable", Run::kToNew,
               [=](TempBoard& b) {
                 b.Write(kDst, dstText);
                 Mode(b, kDst, kNone);
               },
               RunError(5, "open " + kDst), {kDst}, nullptr, true});
  t.push_back({"DstFile_UnreadableDirectory", Run::kToNew,
               [=](TempBoard& b) {
                 b.Write(kDst, dstText);
                 Mode(b, kDstDir, kNone);
               },
               RunError(5, "search " + std::string(kDstDir) + "\\*.DST"), {kDst}, nullptr, true});
  t.push_back({"DstFile_LinkLoopIsInvisible", Run::kToNew,
               [](TempBoard& b) { LinkLoop(b, std::string(kDstDir) + "\\LOOP.DST"); }, Success(), startFiles,
               [](const TempBoard& b, const Outcome&) {
                 EXPECT_EQ(b.Read(kCtl), "");
                 EXPECT_TRUE(fs::is_symlink(b.Host(std::string(kDstDir) + "\\LOOP.DST")));
               }});
  t.push_back({"DstFile_UnmappedMailDrive", Run::kToNew,
               [=](TempBoard& b) {
                 b.Write(kDst, dstText);
                 std::string text = b.Read(kIni);
                 text.replace(text.find("MAILDRIVE=D"), 11, "MAILDRIVE=E");
                 b.Write(kIni, text);
               },
               RunError(15, "search E:\\MAILIN\\FILEIN\\VUDEDOR\\*.DST", {"Drive E: is not linked in ", "/e:), or correct MAILDRIVE in C:\\BBS\\KOLVA\\KOLVA.INI."}),
               startFiles});

  // ------------------------------------------------------------ .MSG files (/TO_NEW moves them)
  const std::string movedMsg = "C:\\BBS\\KOLVA\\UTILS.MSG";
  for (const auto& [kind, bytes] : std::vector<std::pair<std::string, Bytes>>{
           {"Garbage", garbage},
           {"NulBytes", std::string("a\0b\r\n\0\r\n", 8)},
           {"MegabyteLine", Bytes::AroundMegabyte("first\r\n", "\r\nlast\r\n")},
           {"NoFinalLineEnd", "first\r\nlast"},
           {"CtrlZInTheMiddle", "first\r\n\x1alast\r\n"}}) {
    t.push_back({"MsgFile_" + kind, Run::kToNew, [bytes = bytes](TempBoard& b) { b.Write(kMsg, bytes.str()); }, Success(),
                 startFiles, [bytes = bytes, movedMsg](const TempBoard& b, const Outcome&) {
                   EXPECT_TRUE(b.Read(movedMsg) == AsCopied(bytes.str()));
                   EXPECT_FALSE(b.Exists(kMsg));
                 }});
  }
  t.push_back({"MsgFile_NameNot83IsInvisible", Run::kToNew,
               [](TempBoard& b) { b.Write(std::string(kDstDir) + "\\longfilename.msg", "text\r\n"); }, Success(),
               {std::string(kDstDir) + "\\longfilename.msg"}});
  t.push_back({"MsgFile_ReadOnly", Run::kToNew,
               [](TempBoard& b) {
                 b.Write(kMsg, "text\r\n");
                 Mode(b, kMsg, kReadOnly);
               },
               RunError(5, "erase " + kMsg), {kMsg},
               [movedMsg](const TempBoard& b, const Outcome&) { EXPECT_EQ(b.Read(movedMsg), "text\r\n"); }});
  t.push_back({"MsgFile_Unreadable", Run::kToNew,
               [](TempBoard& b) {
                 b.Write(kMsg, "text\r\n");
                 Mode(b, kMsg, kNone);
               },
               RunError(5, "open " + kMsg), {kMsg},
               [movedMsg](const TempBoard& b, const Outcome&) { EXPECT_FALSE(b.Exists(movedMsg)); }, true});
  t.push_back({"MsgFile_LinkLoopIsInvisible", Run::kToNew,
               [](TempBoard& b) { LinkLoop(b, kMsg); }, Success(), startFiles});

  // ------------------------------------------------------------ VUDEDOR.LOG (/TO_NEW moves it)
  const std::string movedLog = "C:\\BBS\\KOLVA\\VUDEDOR.LOG";
  for (const auto& [kind, bytes] : std::vector<std::pair<std::string, Bytes>>{
           {"Garbage", garbage}, {"MegabyteLine", Bytes::AroundMegabyte("first\r\n", "\r\n")}, {"NoFinalLineEnd", "line"}}) {
    t.push_back({"VudedorLog_" + kind, Run::kToNew, [bytes = bytes](TempBoard& b) { b.Write(kLog, bytes.str()); },
                 Success(), startFiles, [bytes = bytes, movedLog](const TempBoard& b, const Outcome&) {
                   EXPECT_TRUE(b.Read(movedLog) == AsCopied(bytes.str()));
                   EXPECT_FALSE(b.Exists(kLog));
                 }});
  }
  t.push_back({"VudedorLog_ReadOnly", Run::kToNew,
               [](TempBoard& b) {
                 b.Write(kLog, "log\r\n");
                 Mode(b, kLog, kReadOnly);
               },
               RunError(5, "erase " + kLog), {kLog}});
  t.push_back({"VudedorLog_Unreadable", Run::kToNew,
               [](TempBoard& b) {
                 b.Write(kLog, "log\r\n");
                 Mode(b, kLog, kNone);
               },
               RunError(5, "open " + kLog), {kLog}, nullptr, true});
  t.push_back({"VudedorLog_LinkLoopIsInvisible", Run::kToNew, [](TempBoard& b) { LinkLoop(b, kLog); }, Success(),
               startFiles});

  // ------------------------------------------------------------ VUDEDOR.CTL (/TO_OLD)
  auto toOldGives = [](Bytes dstBytes) {
    return [dstBytes](const TempBoard& b, const Outcome&) {
      EXPECT_TRUE(b.Read(kDst) == dstBytes.str()) << b.Read(kDst).substr(0, 200);
      EXPECT_FALSE(b.Exists(kCtl));
    };
  };
  t.push_back({"ControlFile_GarbageTagLine", Run::kToOld,
               // The first line of the garbage is its first tag line, and no
               // file name: the run ends before anything is written or erased.
               [=](TempBoard& b) { b.Write(kCtl, "\x01\x02" + garbage); },
               // (control bytes of the name are shown as '?')
               RunError(3, "create " + std::string(kDstDir) + "\\" + Shown(FirstLine("\x01\x02" + garbage).substr(0, 8)) + ".DST",
                        {std::string(kCtl) + "(1): \"??"}),
               {kCtl}});
  t.push_back({"ControlFile_NulBytes", Run::kToOld,
               [](TempBoard& b) { b.Write(kCtl, std::string("UTILS\r\n    MT=A\0B\r\n\0\r\nEND\r\n", 27)); },
               Success(), startFiles, toOldGives(std::string("MT=A\0B\r\n", 8))});
  t.push_back({"ControlFile_MegabyteLine", Run::kToOld,
               [=](TempBoard& b) { b.Write(kCtl, "UTILS\r\n    DE=" + Megabyte() + "\r\nEND\r\n"); }, Success(),
               startFiles, toOldGives(Bytes::AroundMegabyte("DE=", "\r\n"))});
  t.push_back({"ControlFile_NoFinalLineEnd", Run::kToOld,
               [](TempBoard& b) { b.Write(kCtl, "UTILS\r\n    MT=A\r\nEND"); }, Success(), startFiles,
               toOldGives("MT=A\r\n")});
  // Text behind a Ctrl-Z would be lost with the control file: refused.
  t.push_back({"ControlFile_CtrlZInTheMiddle", Run::kToOld,
               [](TempBoard& b) { b.Write(kCtl, "UTILS\r\n    MT=A\r\n\x1a    MT=B\r\nEND\r\n"); },
               RunError(5, "erase " + std::string(kCtl), {std::string(kCtl) + "(3): text follows the Ctrl-Z"}),
               {kCtl}});
  t.push_back({"ControlFile_CtrlZThenBlanks", Run::kToOld,
               [](TempBoard& b) { b.Write(kCtl, "UTILS\r\n    MT=A\r\n\x1a  \r\n\x1a\x1a"); }, Success(),
               startFiles, toOldGives("MT=A\r\n")});
  t.push_back({"ControlFile_TagLineNot83", Run::kToOld,
               [](TempBoard& b) { b.Write(kCtl, "UTILSLONGNAME\r\n    MT=A\r\nEND\r\n"); }, Success(), startFiles,
               [](const TempBoard& b, const Outcome&) {
                 EXPECT_EQ(b.Read(std::string(kDstDir) + "\\UTILSLON.DST"), "MT=A\r\n");
               }});
  t.push_back({"ControlFile_TagLineWithADot", Run::kToOld,
               [](TempBoard& b) { b.Write(kCtl, "U.X\r\n    MT=A\r\nEND\r\n"); },
               RunError(3, "create " + std::string(kDstDir) + "\\U.X.DST",
                        {std::string(kCtl) + "(1): \"U.X\" is not a file echo tag"}),
               {kCtl}});
  t.push_back({"ControlFile_TwoNamesDifferingInCase", Run::kToOld,
               [](TempBoard& b) {
                 b.Write(kCtl, kUtilsBlock);
                 b.Write("C:\\BBS\\KOLVA\\vudedor.ctl", "GAMES\r\n    MT=Games\r\nEND\r\n");
               },
               TwinsError("search " + std::string(kCtl), {"/VUDEDOR.CTL and ", "/vudedor.ctl;"}),
               {kCtl, "C:\\BBS\\KOLVA\\vudedor.ctl"},
               [](const TempBoard& b, const Outcome&) {
                 EXPECT_FALSE(b.Exists(kDst));
                 EXPECT_FALSE(b.Exists(std::string(kDstDir) + "\\GAMES.DST"));
               }});
  t.push_back({"ControlFile_ReadOnly", Run::kToOld,
               [](TempBoard& b) {
                 b.Write(kCtl, kUtilsBlock);
                 Mode(b, kCtl, kReadOnly);
               },
               RunError(5, "erase " + std::string(kCtl)), {kCtl},
               [](const TempBoard& b, const Outcome&) { EXPECT_EQ(b.Read(kDst), "MT=Utilities\r\nDF=TRUE\r\n"); }});
  t.push_back({"ControlFile_Unreadable", Run::kToOld,
               [](TempBoard& b) {
                 b.Write(kCtl, kUtilsBlock);
                 Mode(b, kCtl, kNone);
               },
               Stop(255, "You do not appear to have a copy of VUDEDOR.CTL"), {kCtl}, nullptr, true});
  t.push_back({"ControlFile_LinkLoop", Run::kToOld, [](TempBoard& b) { LinkLoop(b, kCtl); },
               Stop(255, "You do not appear to have a copy of VUDEDOR.CTL"), startFiles});
  t.push_back({"ControlFile_ReadOnlyOldLayoutDirectory", Run::kToOld,
               [](TempBoard& b) {
                 b.Write(kCtl, kUtilsBlock);
                 Mode(b, kDstDir, fs::perms::owner_read | fs::perms::owner_exec);
               },
               RunError(5, "create " + std::string(kDstDir) + "\\UTILS.DST"), {kCtl}, nullptr, true});
  t.push_back({"ControlFile_UnmappedMailDrive", Run::kToOld,
               [](TempBoard& b) {
                 b.Write(kCtl, kUtilsBlock);
                 std::string text = b.Read(kIni);
                 text.replace(text.find("MAILDRIVE=D"), 11, "MAILDRIVE=E");
                 b.Write(kIni, text);
               },
               Stop(255, "Sorry!, I cannot create E:\\MAILIN\\FILEIN\\VUDEDOR"), {kCtl}});

  // ------------------------------------------------------------ ECHOLIST.BBS (kfasetup)
  auto shows = [](std::vector<std::string> present, std::vector<std::string> absent) {
    return [present, absent](const TempBoard&, const Outcome& o) {
      for (const auto& p : present) EXPECT_TRUE(Has(o.screen, p)) << p << " not shown:\n" << o.screen;
      for (const auto& a : absent) EXPECT_FALSE(Has(o.screen, a)) << a << " shown:\n" << o.screen;
    };
  };
  const std::vector<std::string> setupFiles = {ini, kEchoList};
  t.push_back({"EchoList_Garbage", Run::kSetup, [=](TempBoard& b) { b.Write(kEchoList, garbage); }, Success(),
               setupFiles, shows({"[Add an unlisted file echo]"}, {})});
  t.push_back({"EchoList_NulBytes", Run::kSetup,
               [](TempBoard& b) {
                 b.Write(kEchoList, std::string("\0\0\0\r\n", 5) + EchoListLine("FA/UTIL", std::string("Util\0ties", 9)));
               },
               Success(), setupFiles, shows({"FA/UTIL"}, {})});
  t.push_back({"EchoList_MegabyteLine", Run::kSetup,
               [=](TempBoard& b) { b.Write(kEchoList, "FA/BIG   " + Megabyte() + "\r\n" + EchoListLine("FA/UTIL", "Utilities")); },
               Success(), setupFiles, shows({"FA/BIG", "FA/UTIL"}, {})});
  t.push_back({"EchoList_LineOverTheLongest", Run::kSetup,
               [=](TempBoard& b) {
                 b.Write(kEchoList, EchoListLine("FA/UTIL", "Utilities") + "FA/BIG   " + OverLongest() + "\r\n");
               },
               RunError(100, "read C:\\GT\\ECHOLIST.BBS", {"C:\\GT\\ECHOLIST.BBS(2): the line is too long."}),
               setupFiles});
  t.push_back({"EchoList_NoFinalLineEnd", Run::kSetup,
               [](TempBoard& b) {
                 std::string text = EchoListLine("FA/GAME", "Games") + EchoListLine("FA/LAST", "The last one");
                 b.Write(kEchoList, text.substr(0, text.size() - 2));
               },
               Success(), setupFiles, shows({"FA/GAME", "FA/LAST"}, {})});
  t.push_back({"EchoList_CtrlZInTheMiddle", Run::kSetup,
               [](TempBoard& b) {
                 b.Write(kEchoList, EchoListLine("FA/GAME", "Games") + "\x1a" + EchoListLine("FA/AFT", "Not read"));
               },
               Success(), setupFiles, shows({"FA/GAME"}, {"FA/AFT"})});
  t.push_back({"EchoList_Unreadable", Run::kSetup, [](TempBoard& b) { Mode(b, kEchoList, kNone); },
               RunError(5, "open C:\\GT\\ECHOLIST.BBS"), setupFiles, nullptr, true});
  t.push_back({"EchoList_LinkLoop", Run::kSetup, [](TempBoard& b) { LinkLoop(b, kEchoList); },
               Stop(1, "EchoList not found in please check settings in KOLVA.INI", {"was not found; set ECHOLIST= in [KFASETUP]"}), {ini}});
  t.push_back({"EchoList_HundredThousandLines", Run::kSetup,
               [](TempBoard& b) {
                 std::string text;
                 for (int i = 0; i < 100000; ++i) {
                   std::string tag = "FA/";
                   for (int n = i, k = 0; k < 4; ++k, n /= 26) tag += static_cast<char>('A' + n % 26);
                   text += EchoListLine(tag, "Echo number " + std::to_string(i));
                 }
                 b.Write(kEchoList, text);
               },
               Success(), setupFiles, shows({"FA/AAAA", "Echo number 0"}, {})});

  // ------------------------------------------------------------ the local echo file (kfasetup)
  auto withLocal = [](Bytes bytes) {
    return [bytes](TempBoard& b) {
      b.Write(kIni, b.Read(kIni) + "[KFASETUP]\r\nLOCALECHOS=LOCAL.BBS\r\n");
      std::string text = b.Read(kIni);
      text.erase(text.find("LOCALECHOS=\r\n"), 13);
      b.Write(kIni, text);
      b.Write(kLocalList, bytes.str());
    };
  };
  const std::vector<std::string> localFiles = {ini, kEchoList, kLocalList};
  t.push_back({"LocalEchos_Garbage", Run::kSetup, withLocal(garbage), Success(), localFiles,
               shows({"FA/UTIL"}, {})});
  t.push_back({"LocalEchos_NulBytes", Run::kSetup,
               withLocal(std::string("\0\r\n", 3) + EchoListLine("FA/OURS", std::string("Our\0own", 7))), Success(),
               localFiles, shows({"FA/OURS"}, {})});
  t.push_back({"LocalEchos_MegabyteLine", Run::kSetup, withLocal(Bytes::AroundMegabyte("FA/BIG   ", "\r\n")), Success(),
               localFiles, shows({"FA/BIG"}, {})});
  t.push_back({"LocalEchos_NoFinalLineEnd", Run::kSetup, withLocal("FA/OURS  Our own files"), Success(), localFiles,
               shows({"FA/OURS"}, {})});
  t.push_back({"LocalEchos_CtrlZInTheMiddle", Run::kSetup,
               withLocal(EchoListLine("FA/OURS", "Ours") + "\x1a" + EchoListLine("FA/AFT", "Not read")), Success(),
               localFiles, shows({"FA/OURS"}, {"FA/AFT"})});
  t.push_back({"LocalEchos_UnreadableIsSkipped", Run::kSetup,
               [=](TempBoard& b) {
                 withLocal(EchoListLine("FA/OURS", "Ours"))(b);
                 Mode(b, kLocalList, kNone);
               },
               Success(), localFiles, shows({"FA/UTIL"}, {"FA/OURS"}), true});
  t.push_back({"LocalEchos_LinkLoopIsSkipped", Run::kSetup,
               [=](TempBoard& b) {
                 withLocal("")(b);
                 LinkLoop(b, kLocalList);
               },
               Success(), {ini, kEchoList}, shows({"FA/UTIL"}, {})});
  t.push_back({"LocalEchos_HundredThousandLines", Run::kSetup,
               [=](TempBoard& b) {
                 std::string text;
                 for (int i = 0; i < 100000; ++i) text += EchoListLine("FA/OURS", "Ours " + std::to_string(i));
                 withLocal(text)(b);
               },
               Success(), localFiles, shows({"FA/GAME", "FA/OURS"}, {})});

  // ------------------------------------------------------------ DstFiles as kfasetup loads them
  // An echo the list does not name gets a row with its message title.
  const std::string zz = std::string(kDstDir) + "\\ZZTOP.DST";
  for (const auto& [kind, bytes, shown] : std::vector<std::tuple<std::string, Bytes, std::string>>{
           {"Garbage", garbage, "FA/ZZTOP"},
           {"NulBytes", std::string("\0\r\nMT=Top\r\n", 11), "FA/ZZTOP    Top"},
           {"MegabyteLine", Bytes::AroundMegabyte("DE=", "\r\nMT=Top\r\n"), "FA/ZZTOP    Top"},
           {"NoFinalLineEnd", "DF=TRUE\r\nMT=Top", "FA/ZZTOP    Top"},
           {"CtrlZInTheMiddle", "MT=Top\r\n\x1aMT=Bottom\r\n", "FA/ZZTOP    Top"}}) {
    t.push_back({"SetupDstFile_" + kind, Run::kSetup, [bytes = bytes, zz](TempBoard& b) { b.Write(zz, bytes.str()); },
                 Success(), {ini, kEchoList, zz}, shows({shown}, {"Bottom"})});
  }
  t.push_back({"SetupDstFile_NameNot83IsInvisible", Run::kSetup,
               [](TempBoard& b) { b.Write(std::string(kDstDir) + "\\longfilename.dst", "MT=Long\r\n"); }, Success(),
               setupFiles, shows({"FA/UTIL"}, {"FA/LONG", "FA/long"})});
  t.push_back({"SetupDstFile_TwoNamesDifferingInCase", Run::kSetup,
               [](TempBoard& b) {
                 b.Write(std::string(kDstDir) + "\\ZZTOP.DST", "MT=Upper\r\n");
                 b.Write(std::string(kDstDir) + "\\zztop.dst", "MT=Lower\r\n");
               },
               TwinsError("search " + std::string(kDstDir) + "\\*.DST", {"/ZZTOP.DST and ", "/zztop.dst;"}),
               {ini, kEchoList, zz, std::string(kDstDir) + "\\zztop.dst"}});
  t.push_back({"SetupDstFile_Unreadable", Run::kSetup,
               [](TempBoard& b) {
                 b.Write(kDst, "MT=Utilities\r\n");
                 Mode(b, kDst, kNone);
               },
               RunError(5, "open " + kDst), {ini, kEchoList, kDst}, nullptr, true});
  t.push_back({"SetupDstFile_UnreadableDirectory", Run::kSetup,
               [](TempBoard& b) {
                 b.Write(kDst, "MT=Utilities\r\n");
                 Mode(b, kDstDir, kNone);
               },
               RunError(5, "search " + std::string(kDstDir) + "\\*.DST"), {ini, kEchoList, kDst}, nullptr, true});
  t.push_back({"SetupDstFile_LinkLoopIsInvisible", Run::kSetup,
               [](TempBoard& b) { LinkLoop(b, std::string(kDstDir) + "\\LOOP.DST"); }, Success(), setupFiles,
               shows({"FA/UTIL"}, {"FA/LOOP"})});
  t.push_back({"SetupDstFile_UnmappedMailDrive", Run::kSetup,
               [](TempBoard& b) {
                 std::string text = b.Read(kIni);
                 text.replace(text.find("MAILDRIVE=D"), 11, "MAILDRIVE=E");
                 b.Write(kIni, text);
               },
               RunError(15, "search E:\\MAILIN\\FILEIN\\VUDEDOR\\*.DST", {"Drive E: is not linked in ", "/e:), or correct MAILDRIVE in C:\\BBS\\KOLVA\\KOLVA.INI."}),
               setupFiles});

  // ------------------------------------------------------------ the control file as kfasetup loads it
  const std::vector<std::string> ctlFiles = {ini, kEchoList, kCtl};
  for (const auto& [kind, bytes, present, absent] :
       std::vector<std::tuple<std::string, Bytes, std::string, std::string>>{
           {"Garbage", garbage, "[Add an unlisted file echo]", "\x1b"},
           // (the NUL behind END is a tag line of its own: an echo named NUL)
           {"NulBytes", std::string("ZZTOP\r\n    MT=Top\0\r\n\0\r\nEND\r\n\0", 29), "FA/ZZTOP    Top", "END"},
           {"MegabyteLine", Bytes::AroundMegabyte("ZZTOP\r\n    DE=", "\r\n    MT=Top\r\nEND\r\n"), "FA/ZZTOP    Top",
            "MMMM"},
           {"NoFinalLineEnd", "ZZTOP\r\n    MT=Top\r\nEND", "FA/ZZTOP    Top", "FA/END"},
           {"CtrlZInTheMiddle", "ZZTOP\r\n    MT=Top\r\nEND\r\n\x1aZZAFTER\r\nEND\r\n", "FA/ZZTOP    Top",
            "ZZAFTER"}}) {
    t.push_back({"SetupControlFile_" + kind, Run::kSetup, [bytes = bytes](TempBoard& b) { b.Write(kCtl, bytes.str()); },
                 Success(), ctlFiles, shows({present}, {absent})});
  }
  t.push_back({"SetupControlFile_UnreadableLeavesTheTableEmpty", Run::kSetup,
               [](TempBoard& b) {
                 b.Write(kCtl, "ZZTOP\r\n    MT=Top\r\nEND\r\n");
                 Mode(b, kCtl, kNone);
               },
               Success(), ctlFiles, shows({"FA/UTIL"}, {"FA/ZZTOP"}), true});
  t.push_back({"SetupControlFile_LinkLoopMeansTheOldLayout", Run::kSetup,
               [](TempBoard& b) {
                 LinkLoop(b, kCtl);
                 b.Write(std::string(kDstDir) + "\\ZZOLD.DST", "MT=Old layout\r\n");
               },
               Success(), {ini, kEchoList}, shows({"FA/ZZOLD    Old layout"}, {})});
  t.push_back({"SetupControlFile_TwoNamesDifferingInCase", Run::kSetup,
               [](TempBoard& b) {
                 b.Write(kCtl, "ZZTOP\r\n    MT=Upper\r\nEND\r\n");
                 b.Write("C:\\BBS\\KOLVA\\vudedor.ctl", "ZZLOW\r\n    MT=Lower\r\nEND\r\n");
               },
               TwinsError("search " + std::string(kCtl), {"/VUDEDOR.CTL and ", "/vudedor.ctl;"}),
               {ini, kEchoList, kCtl, "C:\\BBS\\KOLVA\\vudedor.ctl"}});
  // ------------------------------------------------------------ read-only settings under D and E (kfasetup)
  // The catalogue is FA/GAME, FA/UTIL, [Add ...]: UTIL is the second row.
  auto onUtil = [](std::string key, std::string question) {
    return [key, question](e2e::PtyTerminal& t) {
      t.SendKey(e2e::Key::Down);
      t.WaitUntil([&] { return t.RowText(5).find("\u25ba") != std::string::npos || !t.Running(); });
      t.Send(key);
      if (question.empty()) return;
      t.WaitUntil([&] { return t.TextAt(27, 11, static_cast<int>(question.size())) == question || !t.Running(); });
      t.Send("y");
    };
  };
  {
    BadInputCase c{"SetupControlFile_ReadOnlyUnderDelete", Run::kSetup,
                   [](TempBoard& b) {
                     b.Write(kCtl, "UTIL\r\n    MT=Utilities\r\nEND\r\n");
                     Mode(b, kCtl, kReadOnly);
                   },
                   RunError(5, "erase C:\\BBS\\KOLVA\\VUDEDOR.CTL"), ctlFiles};
    c.keys = onUtil("D", "Delete UTIL.DST? (y/n)");
    t.push_back(c);
  }
  {
    // The editor (Q.EXE) is not there: its message waits for a key, then
    // the block is written back and the replace is refused.
    BadInputCase c{"SetupControlFile_ReadOnlyUnderEdit", Run::kSetup,
                   [](TempBoard& b) {
                     b.Write(kCtl, "UTIL\r\n    MT=Utilities\r\nEND\r\n");
                     Mode(b, kCtl, kReadOnly);
                   },
                   // The edits exist only in the editor's work file: the
                   // report says where it is.
                   RunError(5, "erase C:\\BBS\\KOLVA\\VUDEDOR.CTL",
                            {"The edited settings of UTIL are kept in C:\\TEMP\\~TMP"}),
                   ctlFiles};
    c.keys = [](e2e::PtyTerminal& t) {
      t.SendKey(e2e::Key::Down);
      t.WaitUntil([&] { return t.RowText(5).find("\u25ba") != std::string::npos || !t.Running(); });
      t.Send("E");
      t.WaitUntil([&] { return t.RowText(11).find("Cannot run ") != std::string::npos || !t.Running(); });
      t.Send(" ");
    };
    t.push_back(c);
  }
  {
    // An erase that fails under D is ignored: the echo leaves the table,
    // its settings file stays as it was.
    BadInputCase c{"SetupDstFile_ReadOnlyUnderDelete", Run::kSetup,
                   [](TempBoard& b) {
                     b.Write(std::string(kDstDir) + "\\UTIL.DST", "MT=Utilities\r\n");
                     Mode(b, std::string(kDstDir) + "\\UTIL.DST", kReadOnly);
                   },
                   Success(), {ini, kEchoList, std::string(kDstDir) + "\\UTIL.DST"}};
    c.keys = onUtil("D", "Delete UTIL.DST? (y/n)");
    c.then = [](const TempBoard&, const Outcome& o) {
      EXPECT_TRUE(Has(o.screen, "FA/UTIL")) << o.screen;
    };
    t.push_back(c);
  }
  return t;
}

// Row names become test names, so they have to be unique and made of letters, digits and
// underscores. GoogleTest rejects other characters and duplicates.
INSTANTIATE_TEST_SUITE_P(Table, BadInput, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<BadInputCase>& info) { return info.param.name; });

}  // namespace
