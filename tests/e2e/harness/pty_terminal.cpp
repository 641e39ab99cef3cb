// The pseudo-terminal and its libvterm screen.
#include "harness/pty_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cctype>
#include <cstring>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "harness/cp437.h"
#include "tests/support/board.h"

namespace e2e {

namespace {

// The steady clock does not jump when the wall clock is set, so deadlines hold. Only differences
// between two results have a meaning.
long long NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// ANSI colour order (black red green yellow blue magenta cyan white) to the
// PC's (black blue green cyan red magenta brown light grey).
constexpr int kAnsiToDos[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Variables of the test process that the program inherits unless the test
// sets them: the sanitizers' settings.
constexpr const char* kPassedThrough[] = {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"};

// Runs in the forked child. The errno value goes through the pipe to the constructor, which is
// waiting to read it. _exit skips the exit handlers and stdio buffers copied from the test
// process.
[[noreturn]] void ChildFail(int pipeFd, int err) {
  ssize_t n = write(pipeFd, &err, sizeof err);
  (void)n;
  _exit(127);
}

}  // namespace

// libvterm calls these with the PtyTerminal as `user`.
struct PtyTerminal::Callbacks {
  // Runs inside vterm_input_write, so these fields are only as fresh as the last Pump.
  static int SetTermProp(VTermProp prop, VTermValue* val, void* user) {
    auto* t = static_cast<PtyTerminal*>(user);
    switch (prop) {
      case VTERM_PROP_CURSORVISIBLE: t->cursorVisible_ = val->boolean != 0; break;
      case VTERM_PROP_ALTSCREEN: t->altScreen_ = val->boolean != 0; break;
      case VTERM_PROP_MOUSE: t->mouseMode_ = val->number; break;
      default: break;
    }
    return 1;
  }
  static int Bell(void* user) {
    ++static_cast<PtyTerminal*>(user)->bells_;
    return 1;
  }
  // Replies of the terminal (cursor position reports, key sequences).
  static void Output(const char* s, size_t len, void* user) {
    // Replies are only queued here. Sending at once would call Pump, and so enter libvterm again
    // while it is still handling input; FlushToChild sends them afterwards.
    static_cast<PtyTerminal*>(user)->toChild_.append(s, len);
  }
};

PtyTerminal::PtyTerminal(std::string program, std::vector<std::string> args, PtyOptions options)
    : options_(std::move(options)), cols_(options_.cols), rows_(options_.rows) {
  // The environment: defaults, the sanitizers' settings, then the test's.
  std::map<std::string, std::string> env{
      {"TERM", "xterm-256color"}, {"LANG", "C.UTF-8"}, {"PATH", "/usr/local/bin:/usr/bin:/bin"}};
  for (const char* name : kPassedThrough)
    if (const char* v = getenv(name)) env[name] = v;
  for (const auto& [k, v] : options_.env) env[k] = v;
  for (const auto& k : options_.unset) env.erase(k);
  // The counter goes in front of the sanitizers' runtime; they must not
  // take that as a fault.
  constexpr int kReportFd = 63;  // the counter's descriptor in the program
  int reportPipe[2] = {-1, -1};
  std::vector<std::string> preloaded = options_.preload;
  if (!options_.writeCounter.empty()) {
    if (pipe2(reportPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    preloaded.insert(preloaded.begin(), options_.writeCounter);
    env["KOLVA_TEST_WRITE_REPORT_FD"] = std::to_string(kReportFd);
  }
  if (!preloaded.empty()) {
    // The loader splits LD_PRELOAD at blanks as well as colons, so a
    // checkout under "/srv/my boards" cannot be named there: each library
    // goes in by its bare name, found through its folder in
    // LD_LIBRARY_PATH, which splits at colons only.
    std::string names, folders;
    for (const std::string& library : preloaded) {
      const std::size_t slash = library.rfind('/');
      const std::string folder = slash == std::string::npos ? "." : library.substr(0, slash + 1);
      const std::string name = library.substr(slash == std::string::npos ? 0 : slash + 1);
      if (folder.find(':') != std::string::npos || name.find_first_of(": \t") != std::string::npos)
        throw std::runtime_error("cannot preload " + library + ": a colon or blank in its name");
      names += (names.empty() ? "" : ":") + name;
      folders += (folders.empty() ? "" : ":") + folder;
    }
    env["LD_PRELOAD"] = names;
    const auto inherited = env.find("LD_LIBRARY_PATH");
    if (inherited != env.end() && !inherited->second.empty()) folders += ":" + inherited->second;
    env["LD_LIBRARY_PATH"] = folders;
    env["ASAN_OPTIONS"] = env["ASAN_OPTIONS"] + (env["ASAN_OPTIONS"].empty() ? "" : ":") + "verify_asan_link_order=0";
  }
  std::vector<std::string> envStrings;
  for (const auto& [k, v] : env) envStrings.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);
  // As root the program runs as nobody: from a copy that user can reach.
  if (options_.unprivileged) program = testsupport::UnprivilegedPath(program);
  std::vector<char*> argv{program.data()};
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
    throw std::runtime_error(std::string("pty: ") + strerror(errno));
  char slaveName[128];
  if (ptsname_r(master_, slaveName, sizeof slaveName) != 0)
    throw std::runtime_error(std::string("ptsname: ") + strerror(errno));
  struct winsize ws {};
  ws.ws_row = static_cast<unsigned short>(rows_);
  ws.ws_col = static_cast<unsigned short>(cols_);
  ioctl(master_, TIOCSWINSZ, &ws);
  tcgetattr(master_, &initialTermios_);

  int errPipe[2];
  if (pipe2(errPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  // vfork: a fork copies the test process's page tables, which under
  // AddressSanitizer costs more than the start of the program itself.
  pid_ = vfork();
  if (pid_ < 0) throw std::runtime_error(std::string("vfork: ") + strerror(errno));
  if (pid_ == 0) {
    // The child shares the parent's memory until it execs: system calls
    // only, on what was made ready above.
    close(errPipe[0]);
    if (setsid() < 0) ChildFail(errPipe[1], errno);
    int slave = open(slaveName, O_RDWR);
    if (slave < 0) ChildFail(errPipe[1], errno);
    ioctl(slave, TIOCSCTTY, 0);
    if (dup2(slave, 0) < 0 || dup2(slave, 1) < 0 || dup2(slave, 2) < 0) ChildFail(errPipe[1], errno);
    if (slave > 2) close(slave);
    if (reportPipe[1] >= 0 && dup2(reportPipe[1], kReportFd) < 0) ChildFail(errPipe[1], errno);
    // Default handling of every signal (a test runner may ignore SIGPIPE,
    // and ignored signals survive exec), nothing blocked.
    for (int sig = 1; sig < NSIG; ++sig) signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (!options_.cwd.empty() && chdir(options_.cwd.c_str()) != 0) ChildFail(errPipe[1], errno);
    if (options_.unprivileged && geteuid() == 0) {
      // The raw calls: glibc's would hand the change to every thread of
      // the test process, whose memory this child shares until it execs.
      if (syscall(SYS_setgid, 65534) != 0 || syscall(SYS_setuid, 65534) != 0) ChildFail(errPipe[1], errno);
    }
    execve(argv[0], argv.data(), envp.data());
    ChildFail(errPipe[1], errno);
  }
  close(errPipe[1]);
  if (reportPipe[1] >= 0) {
    close(reportPipe[1]);
    reportFd_ = reportPipe[0];
    fcntl(reportFd_, F_SETFL, fcntl(reportFd_, F_GETFL) | O_NONBLOCK);
  }
  int childErr = 0;
  ssize_t n;
  do n = read(errPipe[0], &childErr, sizeof childErr);
  while (n < 0 && errno == EINTR);
  close(errPipe[0]);
  if (n == static_cast<ssize_t>(sizeof childErr)) {
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    close(master_);
    master_ = -1;
    throw std::runtime_error("cannot start " + program + ": " + strerror(childErr));
  }
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);

  vt_ = vterm_new(rows_, cols_);
  vterm_set_utf8(vt_, 1);
  vterm_output_set_callback(vt_, &Callbacks::Output, this);
  screen_ = vterm_obtain_screen(vt_);
  // By field name: libvterm 0.3 adds fields (sb_clear) that a list by
  // position would leave out.
  static const VTermScreenCallbacks kScreenCallbacks = [] {
    VTermScreenCallbacks callbacks{};
    callbacks.settermprop = &Callbacks::SetTermProp;
    callbacks.bell = &Callbacks::Bell;
    return callbacks;
  }();
  vterm_screen_set_callbacks(screen_, &kScreenCallbacks, this);
  vterm_screen_enable_altscreen(screen_, 1);
  vterm_screen_reset(screen_, 1);
  lastOutputMs_ = NowMs();
}

PtyTerminal::~PtyTerminal() {
  // Takes in the last output first, so that a sanitizer report written at the very end is still
  // found.
  Pump(0);
  std::string report = SanitizerReport();
  if (!report.empty()) ADD_FAILURE() << "the program's output holds a sanitizer report:\n" << report;
  if (pid_ > 0) {
    // The whole group: the program and whatever it started.
    kill(-pid_, SIGKILL);
    // A program that Reap has already collected must not be waited for again.
    if (!exitCode_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  if (master_ >= 0) close(master_);
  if (reportFd_ >= 0) close(reportFd_);
  if (vt_) vterm_free(vt_);
}

// ------------------------------------------------------------------ screen

Cell PtyTerminal::CellAt(int col, int row) const {
  Cell out;
  // Columns and rows count from 1, and a position off the screen gives a default Cell. libvterm
  // counts from 0, so column 80 is asked for as 79.
  if (col < 1 || col > cols_ || row < 1 || row > rows_) return out;
  VTermScreenCell c{};
  VTermPos pos{row - 1, col - 1};
  if (!vterm_screen_get_cell(screen_, pos, &c)) return out;
  char32_t ch = c.chars[0];
  // An empty cell holds 0, and the right half of a wide character holds -1; both read as a blank.
  if (ch == 0 || ch == static_cast<char32_t>(-1)) ch = U' ';
  out.ch = ch;
  out.cp437 = UnicodeToCp437(ch);
  out.bold = c.attrs.bold;
  out.reverse = c.attrs.reverse;
  out.underline = c.attrs.underline != 0;
  out.blink = c.attrs.blink;

  // Gives a PC colour from 0 to 15; the defaults become 7 on 0. For an indexed colour the low
  // three bits are reordered and the bright bit is kept: index 9, bright red, gives 4 + 8 = 12.
  auto toDos = [this](VTermColor col, bool fg, bool& isDefault) {
    isDefault = fg ? VTERM_COLOR_IS_DEFAULT_FG(&col) : VTERM_COLOR_IS_DEFAULT_BG(&col);
    if (isDefault) return fg ? 7 : 0;
    if (VTERM_COLOR_IS_INDEXED(&col) && col.indexed.idx < 16)
      return kAnsiToDos[col.indexed.idx & 7] + (col.indexed.idx & 8);
    // Any other colour: the nearest of the 16 in the emulator's palette.
    vterm_screen_convert_color_to_rgb(screen_, &col);
    // Nearest means the smallest squared RGB distance. On a tie the lower palette index stays, and
    // the result is reordered like an indexed colour.
    VTermState* state = vterm_obtain_state(vt_);
    int best = 0;
    long bestDist = LONG_MAX;
    for (int i = 0; i < 16; ++i) {
      VTermColor p;
      vterm_state_get_palette_color(state, i, &p);
      vterm_state_convert_color_to_rgb(state, &p);
      long dr = p.rgb.red - col.rgb.red, dg = p.rgb.green - col.rgb.green, db = p.rgb.blue - col.rgb.blue;
      long d = dr * dr + dg * dg + db * db;
      if (d < bestDist) {
        bestDist = d;
        best = i;
      }
    }
    return kAnsiToDos[best & 7] + (best & 8);
  };
  out.fg = toDos(c.fg, true, out.fgDefault);
  out.bg = toDos(c.bg, false, out.bgDefault);
  return out;
}

std::string PtyTerminal::TextAt(int col, int row, int len) const {
  std::string out;
  for (int c = col; c < col + len; ++c) out += EncodeUtf8(CellAt(c, row).ch);
  return out;
}

std::string PtyTerminal::RowText(int row) const { return TextAt(1, row, cols_); }

// There is one byte per column, so column c is at index c - 1. RowText has no such rule, since a
// glyph there can take several bytes.
std::string PtyTerminal::RowBytes(int row) const {
  std::string out;
  for (int c = 1; c <= cols_; ++c) out += static_cast<char>(CellAt(c, row).cp437);
  return out;
}

std::string PtyTerminal::ScreenText() const {
  std::string out;
  for (int r = 1; r <= rows_; ++r) out += RowText(r) + "\n";
  return out;
}

CursorState PtyTerminal::Cursor() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return {pos.col + 1, pos.row + 1, cursorVisible_};
}

std::string PtyTerminal::Dump() const {
  std::ostringstream s;
  auto cur = Cursor();
  s << "screen " << cols_ << "x" << rows_ << ", cursor " << cur.col << "," << cur.row
    << (cur.visible ? " shown" : " hidden") << (altScreen_ ? ", alternate screen" : "")
    << ", " << raw_.size() << " bytes written";
  if (exitCode_) s << ", ended with " << *exitCode_;
  s << "\n    ";
  // The ruler is indented by four characters, the width of the "%2d |" before each row. Column 20
  // shows a 2 above its 0.
  for (int c = 1; c <= cols_; ++c) s << (c % 10 == 0 ? char('0' + (c / 10) % 10) : ' ');
  s << "\n    ";
  for (int c = 1; c <= cols_; ++c) s << char('0' + c % 10);
  s << "\n";
  for (int r = 1; r <= rows_; ++r) {
    char num[16];
    snprintf(num, sizeof num, "%2d |", r);
    s << num << RowText(r) << "|\n";
  }
  // Attributes as runs: "cols 1-80 4F" (bg fg in hex, then b/r/u flags).
  s << "attributes (bg fg in hex, b bold, r reverse, u underline, d default colour):\n";
  for (int r = 1; r <= rows_; ++r) {
    s << (r < 10 ? " " : "") << r << ":";
    int start = 1;
    auto key = [&](int c) {
      Cell x = CellAt(c, r);
      char buf[16];
      snprintf(buf, sizeof buf, "%X%X%s%s%s%s", x.bg, x.fg, x.bold ? "b" : "", x.reverse ? "r" : "",
               x.underline ? "u" : "", (x.fgDefault || x.bgDefault) ? "d" : "");
      return std::string(buf);
    };
    // The loop runs one past the last column so that the final run is printed too. A plain row of
    // 80 default cells ends at c = 81 as "1-80=07d".
    for (int c = 2; c <= cols_ + 1; ++c) {
      if (c <= cols_ && key(c) == key(start)) continue;
      s << " " << start;
      if (c - 1 != start) s << "-" << c - 1;
      s << "=" << key(start);
      start = c;
    }
    s << "\n";
  }
  return s.str();
}

// ------------------------------------------------------------------ input

bool PtyTerminal::Send(std::string_view bytes) {
  Pump(0);
  long long deadline = NowMs() + options_.timeoutMs;
  while (!bytes.empty() && master_ >= 0) {
    ssize_t n = write(master_, bytes.data(), bytes.size());
    if (n > 0) {
      // A write may take only part of the bytes; the rest goes round again.
      bytes.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return false;  // the program is gone
    if (NowMs() >= deadline) return false;
    // The program is not reading: take its output meanwhile so neither side
    // blocks the other.
    pollfd p{master_, POLLOUT, 0};
    poll(&p, 1, 10);
    Pump(0);
  }
  return bytes.empty();
}

void PtyTerminal::FlushToChild() {
  if (toChild_.empty()) return;
  std::string pending;
  // The queue is emptied before sending because Send calls Pump, which calls this method again.
  // That inner call must find only new replies, not the same ones.
  pending.swap(toChild_);
  Send(pending);
}

void PtyTerminal::SendKey(Key key) {
  Pump(0);  // the cursor-key mode as the program has set it by now
  VTermKey vk = VTERM_KEY_NONE;
  VTermModifier mod = VTERM_MOD_NONE;
  switch (key) {
    case Key::Up: vk = VTERM_KEY_UP; break;
    case Key::Down: vk = VTERM_KEY_DOWN; break;
    case Key::Left: vk = VTERM_KEY_LEFT; break;
    case Key::Right: vk = VTERM_KEY_RIGHT; break;
    case Key::Home: vk = VTERM_KEY_HOME; break;
    case Key::End: vk = VTERM_KEY_END; break;
    case Key::PgUp: vk = VTERM_KEY_PAGEUP; break;
    case Key::PgDn: vk = VTERM_KEY_PAGEDOWN; break;
    case Key::Ins: vk = VTERM_KEY_INS; break;
    case Key::Del: vk = VTERM_KEY_DEL; break;
    // The keys from here to Esc have fixed sequences that do not depend on a terminal mode, so
    // they bypass libvterm.
    case Key::Enter: Send(xterm::kEnter); return;
    case Key::Tab: Send(xterm::kTab); return;
    case Key::ShiftTab: Send(xterm::kShiftTab); return;
    case Key::Backspace: Send(xterm::kBackspace); return;
    case Key::Esc: Send(xterm::kEsc); return;
    default:
      // This relies on the function keys following F1 without gaps in Key: F5 gives 4 + 1 = 5. A
      // new key that is not a function key needs its own case above.
      vk = static_cast<VTermKey>(VTERM_KEY_FUNCTION(static_cast<int>(key) - static_cast<int>(Key::F1) + 1));
      break;
  }
  // libvterm passes the sequence to Callbacks::Output, which only queues it, so the flush must
  // follow.
  vterm_keyboard_key(vt_, vk, mod);
  FlushToChild();
}

void PtyTerminal::SendAlt(char ch) { Send(std::string{'\x1b', ch}); }

void PtyTerminal::SendCtrl(char letter) {
  // Keeping the low five bits makes the control code: 'c' becomes 'C', 0x43, and then 3. The cast
  // is needed because toupper does not accept negative values.
  Send(std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(letter)) & 0x1f)));
}

void PtyTerminal::SendMouse(MouseButton button, int col, int row, bool press) {
  char buf[48];
  // This is the SGR mouse form, with positions counted from 1 and M for press, m for release. It
  // is sent whatever mouseMode_ says.
  snprintf(buf, sizeof buf, "\x1b[<%d;%d;%d%c", static_cast<int>(button), col, row, press ? 'M' : 'm');
  Send(buf);
}

void PtyTerminal::Click(MouseButton button, int col, int row) {
  SendMouse(button, col, row, true);
  // A wheel step is a press alone; it has no release.
  if (button != MouseButton::WheelUp && button != MouseButton::WheelDown) SendMouse(button, col, row, false);
}

// ------------------------------------------------------------------ waiting

bool PtyTerminal::Pump(int timeoutMs) {
  if (master_ < 0) return false;
  if (outputEnded_) {
    // Nothing more can come; do not spin on the hung-up descriptor.
    if (timeoutMs > 0) usleep(static_cast<useconds_t>(std::min(timeoutMs, 10)) * 1000);
    return false;
  }
  // Only this poll waits, for up to timeoutMs; the reads after it take what is there. The result
  // is true only when bytes arrived, so a hangup without output gives false.
  pollfd p{master_, POLLIN, 0};
  int r = poll(&p, 1, timeoutMs);
  if (r <= 0) {
    TakeReports();
    return false;
  }
  bool got = false;
  char buf[65536];
  for (;;) {
    ssize_t n = read(master_, buf, sizeof buf);
    if (n > 0) {
      // raw_ keeps every byte, so SanitizerReport can find text that has long left the screen.
      raw_.append(buf, static_cast<size_t>(n));
      vterm_input_write(vt_, buf, static_cast<size_t>(n));
      got = true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) break;
    outputEnded_ = true;  // EIO: every holder of the slave side has closed it
    break;
  }
  if (got) lastOutputMs_ = NowMs();
  TakeReports();
  // The input just parsed may have asked for replies, such as a cursor position; a program waiting
  // for one would otherwise hang.
  FlushToChild();
  return got;
}

void PtyTerminal::TakeReports() {
  if (reportFd_ < 0) return;
  char buf[65536];
  ssize_t n;
  while ((n = read(reportFd_, buf, sizeof buf)) > 0) reports_.append(buf, static_cast<size_t>(n));
  // Records: an 8-byte length, then that many bytes.
  std::size_t at = 0;
  // A record may arrive in pieces, so an incomplete tail waits for the next call. With 16 bytes
  // buffered and a first length of 5, one record is taken, 13 bytes are erased and 3 remain.
  while (reports_.size() - at >= sizeof(std::int64_t)) {
    std::int64_t size;
    // Copied out because a length can start at an unaligned offset.
    std::memcpy(&size, reports_.data() + at, sizeof size);
    if (reports_.size() - at - sizeof size < static_cast<std::size_t>(size)) break;
    writes_.push_back(reports_.substr(at + sizeof size, static_cast<std::size_t>(size)));
    at += sizeof size + static_cast<std::size_t>(size);
  }
  reports_.erase(0, at);
}

bool PtyTerminal::WaitUntil(const std::function<bool()>& pred, int timeoutMs) {
  long long deadline = NowMs() + Timeout(timeoutMs);
  Pump(0);
  for (;;) {
    // The condition is tested before the end of output and the deadline, so it is checked at least
    // once, and also against the last output.
    if (pred()) return true;
    if (outputEnded_) return false;
    long long left = deadline - NowMs();
    if (left <= 0) return false;
    // Re-check at least every 50 ms for conditions not driven by output.
    Pump(static_cast<int>(std::min<long long>(left, 50)));
  }
}

bool PtyTerminal::WaitForText(int row, std::string_view text, int timeoutMs) {
  return WaitUntil([&] { return RowText(row).find(text) != std::string::npos; }, timeoutMs);
}

bool PtyTerminal::WaitForTextAt(int col, int row, std::string_view text, int timeoutMs) {
  // TextAt counts cells, so the length must be in code points: "é" is two bytes but one cell.
  int len = static_cast<int>(DecodeUtf8(text).size());
  return WaitUntil([&] { return TextAt(col, row, len) == text; }, timeoutMs);
}

bool PtyTerminal::WaitForScreenText(std::string_view text, int timeoutMs) {
  return WaitUntil(
      [&] {
        // Rows are searched one at a time, so text that wraps onto the next row is not found.
        for (int r = 1; r <= rows_; ++r)
          if (RowText(r).find(text) != std::string::npos) return true;
        return false;
      },
      timeoutMs);
}

bool PtyTerminal::WaitForCell(int col, int row, const std::function<bool(const Cell&)>& pred, int timeoutMs) {
  return WaitUntil([&] { return pred(CellAt(col, row)); }, timeoutMs);
}

bool PtyTerminal::WaitForQuiet(int quietMs, int timeoutMs) {
  long long start = NowMs();
  long long deadline = start + Timeout(timeoutMs);
  // Silence is measured from the call, not from earlier output, and each arrival restarts it.
  // Output that has ended counts as quiet.
  long long last = start;
  for (;;) {
    long long now = NowMs();
    if (now - last >= quietMs) return true;
    if (now >= deadline) return false;
    long long wait = std::min(last + quietMs - now, deadline - now);
    if (Pump(static_cast<int>(std::max<long long>(wait, 1)))) last = NowMs();
    if (outputEnded_) return true;
  }
}

void PtyTerminal::Reap(bool block) {
  // The exit is collected once; after that the system may give the pid to another process.
  if (exitCode_ || pid_ <= 0) return;
  int status = 0;
  pid_t r;
  do r = waitpid(pid_, &status, block ? 0 : WNOHANG);
  while (r < 0 && errno == EINTR);
  if (r != pid_) return;
  if (WIFEXITED(status)) {
    exitCode_ = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    termSignal_ = WTERMSIG(status);
    // Follows the shell's convention: a program killed by SIGKILL, 9, gives 137.
    exitCode_ = 128 + termSignal_;
  }
}

void PtyTerminal::Drain() {
  // What the program wrote just before it ended may still be in the pty;
  // take it until the slave side is closed or nothing comes for a while
  // (a grandchild may hold the slave open).
  long long deadline = NowMs() + 500;
  while (!outputEnded_ && NowMs() < deadline)
    if (!Pump(30)) break;
}

std::optional<int> PtyTerminal::WaitForExit(int timeoutMs) {
  long long deadline = NowMs() + Timeout(timeoutMs);
  for (;;) {
    Reap(false);
    if (exitCode_) {
      // Draining before the return lets the test look at the program's final screen.
      Drain();
      return exitCode_;
    }
    long long left = deadline - NowMs();
    if (left <= 0) return std::nullopt;
    // The steps are short because a program can end without any output to wake the poll.
    Pump(static_cast<int>(std::min<long long>(left, 20)));
  }
}

bool PtyTerminal::Running() {
  Reap(false);
  return !exitCode_;
}

void PtyTerminal::Signal(int sig) {
  // Only the program itself gets the signal, not its group, and none is sent once its exit has
  // been collected.
  if (pid_ > 0 && !exitCode_) kill(pid_, sig);
}

void PtyTerminal::Hangup() {
  Pump(0);
  // Closing the master hangs up the terminal, and the kernel sends SIGHUP to the session leader.
  // Output not read before this is lost, hence the Pump.
  if (master_ >= 0) close(master_);
  master_ = -1;
  outputEnded_ = true;
}

// ------------------------------------------------------------------ resize

void PtyTerminal::Resize(int cols, int rows) {
  // Output already written was laid out for the old size, so it is parsed before the emulator
  // changes. The emulator then changes before the program gets SIGWINCH, so the redraw meets the
  // new size.
  Pump(0);
  cols_ = cols;
  rows_ = rows;
  vterm_set_size(vt_, rows, cols);
  if (master_ < 0) return;
  struct winsize ws {};
  ws.ws_row = static_cast<unsigned short>(rows);
  ws.ws_col = static_cast<unsigned short>(cols);
  ioctl(master_, TIOCSWINSZ, &ws);
}

// ------------------------------------------------------------------ output

bool PtyTerminal::TerminalGivenBack(std::string* whatIsWrong) const {
  std::string wrong;
  auto add = [&](const std::string& s) { wrong += (wrong.empty() ? "" : "; ") + s; };
  if (altScreen_) add("still on the alternate screen");
  if (!cursorVisible_) add("cursor hidden");
  if (mouseMode_ != 0) add("mouse reporting left on (mode " + std::to_string(mouseMode_) + ")");
  struct termios now {};
  // After Hangup there is no master to ask, and only the emulator's state above is judged.
  if (master_ >= 0 && tcgetattr(master_, &now) == 0) {
    // Only the masked bits count, so a change in another mode bit is not reported.
    auto differs = [](tcflag_t a, tcflag_t b, tcflag_t mask) { return (a & mask) != (b & mask); };
    if (differs(now.c_lflag, initialTermios_.c_lflag, ICANON)) add("canonical input not restored");
    if (differs(now.c_lflag, initialTermios_.c_lflag, ECHO)) add("echo not restored");
    if (differs(now.c_lflag, initialTermios_.c_lflag, ISIG)) add("signal keys not restored");
    if (differs(now.c_lflag, initialTermios_.c_lflag, IEXTEN)) add("extended input not restored");
    if (differs(now.c_iflag, initialTermios_.c_iflag, ICRNL | IXON)) add("input CR/flow control not restored");
    if (differs(now.c_oflag, initialTermios_.c_oflag, OPOST | ONLCR)) add("output processing not restored");
  }
  // The string is written on success too, when it becomes empty; a null pointer is allowed.
  if (whatIsWrong) *whatIsWrong = wrong;
  return wrong.empty();
}

std::string PtyTerminal::SanitizerReport() const {
  // AddressSanitizer and LeakSanitizer start with "==PID==ERROR: ";
  // UndefinedBehaviorSanitizer with "FILE:LINE:COL: runtime error: ".
  size_t at = std::string::npos;
  // npos is the largest size_t, so min ends up with the earliest mark that is present.
  for (const char* mark : {"==ERROR: ", ": runtime error: ", "WARNING: AddressSanitizer"}) at = std::min(at, raw_.find(mark));
  if (at == std::string::npos) return "";
  // Going back to the start of the line keeps what stands before the mark, such as the process id
  // or the source position.
  size_t start = raw_.rfind('\n', at);
  start = start == std::string::npos ? 0 : start + 1;
  return raw_.substr(start, 4000);
}

}  // namespace e2e
