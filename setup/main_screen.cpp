// The main screen and its clock.
#include "setup/main_screen.h"

#include "echodata/echo_table.h"
#include "echodata/formats.h"
#include "kolvaini/strings.h"
#include "kolvaini/versions.h"
#include "platform/dos/ascii.h"
#include "setup/echo_catalogue.h"
#include "setup/main_menu.h"
#include "setup/screen_kit.h"

std::string ProgramFile;
std::string ProgramName;

namespace {

constexpr int kTitleFg = kWhite;  // white on red: title row, clock, help row
constexpr int kTitleBg = kRed;

constexpr std::string_view kHelpText =
    "ESC - Quit,   \"D\" - Delete Carried File Echo,   \"E\"/<CR> - Add/Edit File Echo";

// The load's progress window and the place of its one line.
constexpr int kProgressX1 = 22, kProgressY1 = 10, kProgressX2 = 57, kProgressY2 = 12;
constexpr int kProgressCol = 24, kProgressRow = 11;

void OpenLoadWindow() {
  OpenWindow(kProgressX1, kProgressY1, kProgressX2, kProgressY2, kWhite, kBlack, kSingle);
  SetTextColour(kYellow, kBlack);
}

void ShowLoadProgress(std::string_view tag) {
  PlaceCursor(kProgressCol, kProgressRow);
  WriteText("Reading .DST file for " + dos::PadRight(tag, kTagChars));
  ShowProgress();  // a slow drive shows how far the load is
}

void CloseLoadWindow() { CloseWindow(); }

}  // namespace

void UseLoadWindow() { EchoLoadShows = {OpenLoadWindow, ShowLoadProgress, CloseLoadWindow}; }

std::string ProgramNameOf(std::string_view programFile) {
  // Both separators count, so that a DOS-style path gives its name too.
  const std::size_t slash = programFile.find_last_of("/\\");
  std::string_view base = slash == std::string_view::npos ? programFile : programFile.substr(slash + 1);
  const std::size_t dot = base.rfind('.');
  if (dot != std::string_view::npos && dot > 0) base = base.substr(0, dot);
  return LeftText(UpperText(base), 8);
}

std::string TitleText(std::string_view programName) {
  std::string title;
  if (programName != "KFASETUP") title = "(" + std::string(programName) + ".EXE) - ";
  title += "KFASETUP";
  title += " v";
  title += kKfasetupVersion;
  return title;
}

void DrawMainScreen() {
  ProgramName = ProgramNameOf(ProgramFile);

  SetClock(66, 1, kTitleFg, kTitleBg);
  SetIdleHook(ClockHook);

  LastShown = 0;

  SaveScreen(1);
  CursorOff();

  // The colour under the cursor at start cannot be read from a terminal:
  // the screen is cleared in light grey on black.
  SetTextColour(kLightGrey, kBlack);
  ClearScreen();
  PlaceCursor(1, 1);
  for (int row = 1; row <= 24; ++row) WriteText(ReplicateText("\xB1", kScreenCols));

  const std::uint8_t title = MakeAttr(kTitleFg, kTitleBg);
  FastWrite(1, 1, title, RepeatChar(kScreenCols, ' '));
  FastWrite(3, 1, title, TitleText(ProgramName));
  FastWrite(1, 24, title, CentreText(kHelpText, kScreenCols, ' ', ' '));

  EchoCatalogue.clear();
  SaveScreen(2);

  UseLoadWindow();
  LoadEchoTable();
}

void LeaveMainScreen() {
  RestoreScreen(1);
  DisposeScreen(1);
  DisposeScreen(2);
  CursorOn();
  ShutdownScreen();
}
