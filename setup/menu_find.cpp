// Find in the main menu.
#include "setup/menu_find.h"

#include <algorithm>

#include "setup/echo_catalogue.h"
#include "setup/input_field.h"
#include "setup/main_menu.h"
#include "setup/pick_list.h"
#include "setup/screen_kit.h"

namespace {

constexpr int kFindSlot = 4;  // the screen under the field's box

// The field: "Find: " and 30 characters, in a box over rows 13-15 (the
// list's bottom frame, the free row and the panel's top frame), centred.
constexpr std::string_view kFindPrompt = "Find: ";
constexpr int kFindWidth = 30;
constexpr int kFindCol = 22;  // the box runs from column 21 to 60
constexpr int kFindRow = 14;

// A catalogue row holds its tag in its first 12 characters.
constexpr std::size_t kTagColumns = 12;

std::string LastFind;

char Fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// True when `hay` contains `folded` (already lower case), letter case aside.
bool ContainsFolded(std::string_view hay, std::string_view folded) {
  if (folded.size() > hay.size()) return false;
  const char first = folded.front();
  const std::size_t last = hay.size() - folded.size();
  for (std::size_t at = 0; at <= last; ++at) {
    if (Fold(hay[at]) != first) continue;
    std::size_t k = 1;
    while (k < folded.size() && Fold(hay[at + k]) == folded[k]) ++k;
    if (k == folded.size()) return true;
  }
  return false;
}

bool RowMatches(std::string_view row, std::string_view folded) {
  std::string_view tag = row.substr(0, std::min(row.size(), kTagColumns));
  while (!tag.empty() && tag.back() == ' ') tag.remove_suffix(1);
  if (ContainsFolded(tag, folded)) return true;
  return row.size() > kTagColumns && ContainsFolded(row.substr(kTagColumns), folded);
}

// Asks for the text, starting from the last one (a character typed first
// replaces it, Enter takes it again). True with a non-empty text after Enter.
bool AskFindText(std::string& text) {
  const InputFieldSettingsRecord saved = InputFieldSettings;
  InputFieldSettings.PromptFg = kYellow;  // as the add dialog: yellow prompt,
  InputFieldSettings.PromptBg = kBlack;   // white field, white frame on black
  InputFieldSettings.FieldFg = kWhite;
  InputFieldSettings.FieldBg = kBlack;
  InputFieldSettings.BoxFg = kWhite;
  InputFieldSettings.BoxBg = kBlack;
  InputFieldSettings.ClearOnFirstKey = true;
  InputFieldSettings.CursorAtStart = false;

  SaveScreen(kFindSlot);
  text = LastFind;
  const bool entered = ReadInputField(kFindCol, kFindRow, kFindWidth, kFindPrompt, kSingle, text);
  RestoreScreen(kFindSlot);
  DisposeScreen(kFindSlot);

  InputFieldSettings = saved;
  return entered && !text.empty();
}

std::string Folded(std::string_view text) {
  std::string folded(text);
  std::transform(folded.begin(), folded.end(), folded.begin(), Fold);
  return folded;
}

}  // namespace

const std::string& LastFindText() { return LastFind; }

bool CatalogueRowHolds(std::string_view row, std::string_view text) {
  return !text.empty() && RowMatches(row, Folded(text));
}

int FindCatalogueRow(const std::vector<std::string>& rows, int from, std::string_view text) {
  // The add row is the last one; only the rows before it are echoes.
  const int echoes = static_cast<int>(rows.size()) - 1;
  if (text.empty() || echoes < 1) return 0;
  const std::string folded = Folded(text);
  from = std::clamp(from, 0, echoes);
  for (int step = 1; step <= echoes; ++step) {
    const int i = (from + step - 1) % echoes + 1;
    if (RowMatches(rows[static_cast<std::size_t>(i - 1)], folded)) return i;
  }
  return 0;
}

bool MenuFindKey(std::uint8_t& key, int item) {
  if (key != '/' && key != kKeyF3) return false;
  const bool ask = key == '/' || LastFind.empty();
  key = ' ';
  if (ask) {
    std::string text;
    if (!AskFindText(text)) return true;
    LastFind = text;
  }
  const int found = FindCatalogueRow(EchoCatalogue, item, LastFind);
  if (found == 0) {
    Beep();
    ShowMenuMessage("Not found: " + LastFind);
  } else {
    PickListJumpTo(found);
  }
  return true;
}
