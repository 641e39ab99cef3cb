// The main menu over the echo catalogue.
#include "setup/main_menu.h"

#include "echodata/echo_table.h"
#include "kolvaini/strings.h"
#include "setup/detail_panel.h"
#include "setup/echo_catalogue.h"
#include "setup/menu_find.h"
#include "setup/menu_help.h"
#include "setup/pick_list.h"
#include "setup/screen_kit.h"

int LastShown = 0;

namespace {

// Catalogue rows hold at most this many characters.
constexpr int kCatalogueRowWidth = 78;

// The echo actions (D, E, Enter), which get every key the menu keeps not for
// itself.
PickListHook EchoActions = nullptr;

// The list's BeforeKeyHook: find ('/', F3) and help (F1) first, handing the
// key back as a blank, then the echo actions.
void MainMenuKey(std::uint8_t& key, int item) {
  StartEchoListKey();
  if (MenuFindKey(key, item)) return;
  if (key == kKeyF1) {
    ShowMenuHelp();
    key = ' ';
    return;
  }
  if (EchoActions) EchoActions(key, item);
}

void ForgetLastShown() { LastShown = 0; }

}  // namespace

std::string EchoNameOfRow(std::string_view row) {
  return StripChar(MidText(row, 4, PosFrom(row, " ", 1) - 4), 'b', ' ');
}

std::string EchoNameOfItem(int item) {
  if (item < 1 || item > static_cast<int>(EchoCatalogue.size())) return {};
  return EchoNameOfRow(EchoCatalogue[static_cast<std::size_t>(item - 1)]);
}

void ShowHighlightedEcho(std::uint8_t& /*key*/, int item) {
  if (item == LastShown) return;
  ShowEchoDetails(EchoNameOfItem(item), item);
  LastShown = item;
}

void RunMainMenu(PickListHook echoActions) {
  PickListSettings.Left = 3;
  PickListSettings.Top = 3;
  PickListSettings.Rows = 9;
  PickListSettings.AfterKeyHook = ShowHighlightedEcho;
  EchoTableChanged = ForgetLastShown;
  EchoActions = echoActions;
  PickListSettings.BeforeKeyHook = MainMenuKey;

  // The first panel; LastShown stays 0, so the first key draws it again.
  ShowEchoDetails(EchoNameOfItem(1), 1);
  RunPickList(EchoCatalogue, kCatalogueRowWidth, static_cast<int>(EchoCatalogue.size()));
}
