// kit_demo: a scripted program on the screen kit, for the kit's screen tests.
// It reaches the screen only through setup/screen_kit.h.
//
//   kit_demo [--clock] [--child PROGRAM [ARGS...]]
//
// Before the kit takes the terminal it writes the plain line
// "kit_demo starting". Then it draws this picture (columns and rows from 1,
// attributes bg*16+fg in hex):
//   row 1        blanks in 4F; "KIT DEMO" from column 3 in 4F; with --clock
//                the clock at column 66 in white on red
//   rows 2-23    medium shade 0xB1 in 17, except what follows
//   rows 3-7     FillBox style 1 at 3..14 in 1F, "Single" at 5,5;
//                style 2 at 17..28 in 4E, "Double" at 19,5;
//                style 3 at 31..42 in 70, "Sides" at 33,5;
//                style 4 at 45..56 in 0A, "TopBot" at 47,5;
//                DrawBox style '*' (42) at 59..70 in 1C (inside left shaded);
//                DrawVLine at column 73 style 1, 75 style 2, 77 style 5, in 1F
//   row 9        from column 3, "0123456789ABCDEF", digit i in fg i on bg 7-(i mod 8)
//   rows 11-14   from column 3, the bytes 0-255, 64 a row, in 0F
//   row 16       ClearArea(60,16,65,16) in 20: blanks from column 60 to 80
//   row 18       "Yellow on blue" at 3 in 1E, "White on red" at 20 in 4F,
//                "Black on grey" at 35 in 70, "Yellow on black" at 52 in 0E
//   row 20       "CLIPPED TEXT" written at column 75 in 1F (cut at column 80)
//   row 23       "Display: colour" or "Display: mono" at column 3 in 1F
//   row 24       blanks in 1E; from column 3 "Key " + the last key's code in
//                decimal + " #" + the number of keys so far (+ "  child N"
//                after a child program), padded to 40 ("Key - #0" at first)
//   row 25       blanks in 70; the key help from column 2 in 70
// The cursor is hidden.
//
// Keys (each one's code is shown on row 24 after its action, so a restored
// slot shows the new key too):
//   w  OpenWindow(20,12,60,18, 15 on 3, style 2), "Window N" at 22,13, cursor
//      placed at 22,14 and shown as a half block
//   c  CloseWindow
//   s  SaveScreen(1)        r  RestoreScreen(1)       d  DisposeScreen(1)
//   u  cursor at 40,20, underline      o  cursor off
//   b  Beep
//   x  run the child: SuspendScreen, the --child program (default: sh -c
//      'printf "\033[2J\033[H child output"; sleep 0.2'), ResumeScreen
//   e  a run-time error: "Runtime error 101 at write C:\KIT\DEMO.DAT."
//   k  kill itself with SIGTERM
//   q  quit (exit code 0); Esc twice in a row also quits
// After the screen is given back, a normal end writes "kit_demo done".
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/dos/errors.h"
#include "setup/screen_kit.h"

namespace {

struct Demo {
  bool clock = false;
  std::vector<std::string> child{"/bin/sh", "-c", "printf \"\\033[2J\\033[H child output\"; sleep 0.2"};
  int keys = 0;        // keys read so far
  int windows = 0;     // windows opened so far
  int lastChild = -1;  // status of the last child program, -1 none
};

Demo demo;

void DrawPicture() {
  SetTextColour(7, 0);
  ClearScreen();
  std::string shade = RepeatChar(80, '\xB1');
  for (int row = 2; row <= 23; ++row) FastWrite(1, row, 0x17, shade);
  ClearArea(1, 1, 80, 1, 15, 4);
  FastWrite(3, 1, 0x4F, "KIT DEMO");

  FillBox(3, 3, 14, 7, 15, 1, 1);
  FastWrite(5, 5, 0x1F, "Single");
  FillBox(17, 3, 28, 7, 14, 4, 2);
  FastWrite(19, 5, 0x4E, "Double");
  FillBox(31, 3, 42, 7, 0, 7, 3);
  FastWrite(33, 5, 0x70, "Sides");
  FillBox(45, 3, 56, 7, 10, 0, 4);
  FastWrite(47, 5, 0x0A, "TopBot");
  DrawBox(59, 3, 70, 7, 12, 1, '*');
  DrawVLine(73, 3, 7, 15, 1, 1);
  DrawVLine(75, 3, 7, 15, 1, 2);
  DrawVLine(77, 3, 7, 15, 1, 5);

  const char* digits = "0123456789ABCDEF";
  for (int i = 0; i < 16; ++i) FastWrite(3 + i, 9, MakeAttr(i, 7 - i % 8), std::string(1, digits[i]));

  for (int r = 0; r < 4; ++r) {
    std::string bytes;
    for (int i = 0; i < 64; ++i) bytes += static_cast<char>(r * 64 + i);
    FastWrite(3, 11 + r, 0x0F, bytes);
  }

  ClearArea(60, 16, 65, 16, 0, 2);
  FastWrite(3, 18, 0x1E, "Yellow on blue");
  FastWrite(20, 18, 0x4F, "White on red");
  FastWrite(35, 18, 0x70, "Black on grey");
  FastWrite(52, 18, 0x0E, "Yellow on black");
  FastWrite(75, 20, 0x1F, "CLIPPED TEXT");
  FastWrite(3, 23, 0x1F, ColourDisplay() ? "Display: colour" : "Display: mono");

  ClearArea(1, 24, 80, 24, 14, 1);
  FastWrite(3, 24, 0x1E, "Key - #0");
  ClearArea(1, 25, 80, 25, 0, 7);
  FastWrite(2, 25, 0x70, "w/c window  s/r/d slot  u/o cursor  b beep  x child  e error  k kill  q quit");
  CursorOff();
}

void ShowKey(int code) {
  std::string text = "Key " + std::to_string(code) + " #" + std::to_string(demo.keys);
  if (demo.lastChild >= 0) text += "  child " + std::to_string(demo.lastChild);
  FastWrite(3, 24, 0x1E, PadText(text, 40, ' '));
}

// Runs the child program with the terminal handed back; its exit status, or
// 127 when it could not be started.
int RunChild() {
  SuspendScreen();
  int status = 127;
  pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv;
    for (auto& a : demo.child) argv.push_back(a.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  if (pid > 0) {
    int st = 0;
    while (waitpid(pid, &st, 0) < 0) {
    }
    status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  }
  ResumeScreen();
  return status;
}

int Run() {
  std::printf("kit_demo starting\n");
  std::fflush(stdout);
  InitScreenKit();
  if (demo.clock) {
    SetClock(66, 1, 15, 4);
    SetIdleHook(ClockHook);
  }
  DrawPicture();
  bool lastWasEsc = false;
  for (;;) {
    std::uint8_t key = GetKey();
    ++demo.keys;
    switch (key) {
      case 'w':
        ++demo.windows;
        OpenWindow(20, 12, 60, 18, 15, 3, 2);
        FastWrite(22, 13, 0x3F, "Window " + std::to_string(demo.windows));
        PlaceCursor(22, 14);
        CursorHalf();
        break;
      case 'c': CloseWindow(); break;
      case 's': SaveScreen(1); break;
      case 'r': RestoreScreen(1); break;
      case 'd': DisposeScreen(1); break;
      case 'u':
        PlaceCursor(40, 20);
        CursorOn();
        break;
      case 'o': CursorOff(); break;
      case 'b': Beep(); break;
      case 'x': demo.lastChild = RunChild(); break;
      case 'e': dos::RunError(dos::kDiskWriteError, "write", "C:\\KIT\\DEMO.DAT");
      case 'k': kill(getpid(), SIGTERM); break;
      case 'q': return 0;
      case kKeyEsc:
        if (lastWasEsc) return 0;
        break;
      default: break;
    }
    ShowKey(key);
    lastWasEsc = key == kKeyEsc;
  }
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--clock") {
      demo.clock = true;
    } else if (arg == "--child" && i + 1 < argc) {
      demo.child.assign(argv + i + 1, argv + argc);
      break;
    }
  }
  int code = dos::RunProgram(Run);
  if (code == 0) std::printf("kit_demo done\n");
  return code;
}
