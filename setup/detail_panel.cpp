// The echo detail panel, written at the text cursor in its label and value
// colours; the cursor stays hidden.
#include "setup/detail_panel.h"

#include <string>

#include "echodata/echo_table.h"
#include "kolvaini/strings.h"
#include "platform/dos/ascii.h"
#include "setup/echo_catalogue.h"
#include "setup/screen_kit.h"

namespace {

constexpr int kLabelFg = kYellow;
constexpr int kValueFg = kWhite;
constexpr int kPanelBg = kBlack;

// One line of the panel: label, value, closing bracket, from column 5.
void PanelLine(int row, std::string_view label, std::string_view value) {
  PlaceCursor(5, row);
  SetTextColour(kLabelFg, kPanelBg);
  WriteText(label);
  SetTextColour(kValueFg, kPanelBg);
  WriteText(value);
  SetTextColour(kLabelFg, kPanelBg);
  WriteText("]");
}

}  // namespace

void ShowEchoDetails(std::string_view name, int row) {
  const EchoListEntry* listed = FindEchoListEntry("FA/" + std::string(name));
  const EchoEntry* carried = FindEchoEntry(name);

  FillBox(3, 15, 78, 22, kWhite, kBlack, kSingle);

  if (listed != nullptr) {
    PanelLine(21, "                  Sponsor: [",
              std::string(listed->SponsorName) + " at " + std::string(listed->SponsorNode));
  } else if (const EchoListFileEntry* network = FindNetworkListEntry(name)) {
    // An echo of the network's list (FILEBONE=): where it is listed. The
    // value is cut to the panel's width, the list's line kept in view.
    const std::string where = "(" + std::to_string(network->line) + ")";
    std::string path = NetworkListPath;
    constexpr std::size_t kRoom = 45;
    if (path.size() + where.size() > kRoom) path = "..." + path.substr(path.size() + where.size() + 3 - kRoom);
    PanelLine(21, "                Listed in: [", path + where);
  }
  if (carried != nullptr) {
    PanelLine(16, "  Flip Dir: [", dos::PadRight(carried->FlipDir, 58));
    PanelLine(17, "Unpack Dir: [", dos::PadRight(carried->UnpackDir, 58));
    PanelLine(18, "Msg Header: [", dos::PadRight(carried->MsgHeader, 31));
    PanelLine(19, "    Hide from .GL reports: [", carried->HideFromGl);
    PanelLine(20, "Delete old received files: [", carried->DeleteOld);
  } else if (row < static_cast<int>(EchoCatalogue.size())) {
    PlaceCursor(4, 17);
    SetTextColour(kValueFg, kPanelBg);
    WriteText(CentreText("This file echo is not carried on this system", 72, ' ', ' '));
  }
}
