// The pick list: settings record, pure key model and the drawing on the
// screen kit's cells.
#include "setup/pick_list.h"

#include <algorithm>

#include "platform/dos/ascii.h"
#include "setup/screen_kit.h"

// Lays out a framed list, turns keys into moves and paints the rows those moves change.
// RunPickList fills the shared RunningList, then loops: GetKey supplies a key, ActOnPickListKey
// updates the model and returns a redraw request, and DrawRedraw paints it from RunningList. The
// model functions never touch the screen, while the drawing functions read the global settings and
// RunningList, so both must be filled in first. Hooks run on either side of each key and may move
// the highlight through PickListJumpTo, which works on the same model.
PickListSettingsRecord PickListSettings;

void InitPickListSettings() {
  // The whole record is replaced, so hooks, ending keys and positions set earlier go back to their
  // defaults along with the colours.
  PickListSettings = PickListSettingsRecord{};
  if (ColourDisplay()) {
    PickListSettings.BoxFg = kYellow;
    PickListSettings.BoxBg = kBlue;
    PickListSettings.NormalFg = kLightGrey;
    PickListSettings.NormalBg = kBlue;
    PickListSettings.HighFg = kWhite;
    PickListSettings.HighBg = kRed;
  } else {
    PickListSettings.BoxFg = kWhite;
    PickListSettings.BoxBg = kBlack;
    PickListSettings.NormalFg = kLightGrey;
    PickListSettings.NormalBg = kBlack;
    PickListSettings.HighFg = kWhite;
    PickListSettings.HighBg = kBlack;
  }
}

// ------------------------------------------------------------------ pure model

namespace {

// An item as the list keeps it: at most itemWidth characters.
std::string_view ItemText(const std::string& item, int itemWidth) {
  std::string_view text = item;
  // A negative itemWidth means no limit. The result is a view into item, so it must not outlive
  // that string.
  if (itemWidth >= 0 && text.size() > static_cast<std::size_t>(itemWidth)) {
    text = text.substr(0, static_cast<std::size_t>(itemWidth));
  }
  return text;
}

PickListRedraw TwoRows(int plain, int high) {
  PickListRedraw r;
  r.kind = PickListRedraw::kTwoRows;
  r.plainItem = plain;
  r.highItem = high;
  return r;
}

PickListRedraw AllRows() {
  PickListRedraw r;
  r.kind = PickListRedraw::kAllRows;
  return r;
}

}  // namespace

PickListLayout LayOutPickList(const PickListSettingsRecord& settings,
                              const std::vector<std::string>& items, int itemWidth, int count,
                              int screenRows) {
  PickListLayout l;
  if (settings.Width != 0) {
    l.W = settings.Width;
  } else {
    std::size_t longest = 0;
    for (int i = 0; i < count; ++i) {
      longest = std::max(longest, ItemText(items[static_cast<std::size_t>(i)], itemWidth).size());
    }
    l.W = static_cast<int>(longest) + 1;
  }
  l.R = std::min(settings.Rows, count);
  l.X1 = settings.Left;
  // The 5 covers the right frame column plus four cells around the text: a marker and two spaces
  // before it, a marker after it. With X1 = 1 and W = 10, X2 is 16 and columns 2-15 hold the row.
  l.X2 = l.X1 + l.W + 5;
  l.Y1 = settings.Top;
  l.Y2 = l.Y1 + l.R + 1;
  // With Top 20, 10 rows and a 25-row screen, Y2 would be 31; it becomes 25 and R drops to 4, rows
  // 21-24.
  if (l.Y2 > screenRows) {
    l.Y2 = screenRows;
    l.R = l.Y2 - l.Y1 - 1;
  }
  // A box too low on the screen for a single row still shows one (clipped),
  // so that the model's invariant holds.
  l.R = std::max(l.R, 1);
  // Tested after the clipping, so a list shortened by the screen edge scrolls even when Rows would
  // have held every item.
  l.Scrolls = l.R < count;
  return l;
}

PickListRedraw ActOnPickListKey(PickListModel& m, std::uint8_t key,
                                const PickListSettingsRecord& settings,
                                const std::vector<char>& hotKeys) {
  const int n = m.Count;
  const int r = m.R;
  int& c = m.Current;
  int& first = m.First;

  // Ending keys and 0 are tested as they come; the rest with a-z raised.
  if (std::find(settings.EndKeys.begin(), settings.EndKeys.end(), key) != settings.EndKeys.end()) {
    PickListRedraw ends;
    ends.ends = true;
    return ends;
  }
  // A BeforeKeyHook can set the key to 0 to swallow it, as long as 0 is not among the ending keys.
  if (key == 0) return {};
  const auto k = static_cast<std::uint8_t>(dos::UpperChar(static_cast<char>(key)));

  switch (k) {
    case kKeyEsc:
    case kKeyMouseRightButton: {
      PickListRedraw out;
      out.ends = settings.EscEnds == 1;
      return out;
    }
    case kKeyDown:
    case kKeyMouseDown: {
      const int was = c;
      if (c < n) {
        ++c;
      } else if (!m.Scrolls && k != kKeyMouseDown) {
        c = 1;
      }
      // With R = 5 and First = 3, moving from item 7 to 8 passes the last row shown, so First
      // becomes 4.
      if (c > first + r - 1) {
        ++first;
        return AllRows();
      }
      return TwoRows(was, c);
    }
    case kKeyUp:
    case kKeyMouseUp: {
      const int was = c;
      if (c > 1) {
        --c;
      } else if (!m.Scrolls && k != kKeyMouseUp) {
        c = n;
      }
      if (c < first) {
        --first;
        return AllRows();
      }
      return TwoRows(was, c);
    }
    case kKeyHome:
      if (c == 1) return {};
      c = 1;
      first = 1;
      return AllRows();
    case kKeyEnd:
      if (c == n) return {};
      c = n;
      // Fills the last page: 20 items and 5 rows give First = 16, showing 16-20.
      first = n - r + 1;
      return AllRows();
    case kKeyPgUp:
      if (m.Scrolls) {
        // Two tests in turn: a page up that lands on the first page goes on
        // to item 1.
        if (c > r) {
          c -= r;
          first = first > r ? first - r : 1;
        }
        if (c <= r) {
          c = 1;
          first = 1;
        }
        return AllRows();
      }
      if (c > 1) {
        const int was = c;
        c = 1;
        return TwoRows(was, c);
      }
      return {};
    case kKeyPgDn:
      if (m.Scrolls) {
        if (c + r > n) {
          c = n;
          first = n - r + 1;
        } else {
          c += r;
          // First is held back so the last page stays full. With 20 items, R = 5, First = 12 and
          // Current = 13, the highlight goes to 18 and First to 16, not 17.
          first = (first + 2 * r - 1 > n) ? n - r + 1 : first + r;
        }
        return AllRows();
      }
      if (c < n) {
        const int was = c;
        c = n;
        return TwoRows(was, c);
      }
      return {};
    default:
      break;
  }

  if (k >= 'A' && k <= 'Z') {
    // Letter jump: the next item after c, wrapping, whose first capital is
    // the letter; reaching c again means none.
    int i = c;
    for (;;) {
      // Stepping before testing leaves the current item out and guarantees an end: from item 4 of
      // 5 the order is 5, 1, 2, 3, then 4 stops the search.
      i = i < n ? i + 1 : 1;
      if (i == c) return {};
      const std::size_t at = static_cast<std::size_t>(i - 1);
      if (at < hotKeys.size() && static_cast<std::uint8_t>(hotKeys[at]) == k) break;
    }
    return JumpToPickListItem(m, i);
  }
  return {};
}

PickListRedraw JumpToPickListItem(PickListModel& m, int i) {
  if (i < 1 || i > m.Count || i == m.Current) return {};
  if (i >= m.First && i <= m.First + m.R - 1) {
    const int was = m.Current;
    m.Current = i;
    return TwoRows(was, i);
  }
  m.Current = i;
  // The target becomes the top row unless that would leave empty rows below. With 20 items and R =
  // 5, item 8 gives First = 8, but item 18 gives First = 16.
  m.First = (i + m.R - 1 > m.Count) ? m.Count - m.R + 1 : i;
  return AllRows();
}

// ------------------------------------------------------------------ drawing

namespace {

// The state of the run in progress (one at a time).
struct PickListRun {
  const std::vector<std::string>* items = nullptr;
  int itemWidth = 0;
  PickListLayout layout;
  PickListModel model;
  std::vector<char> hotKeys;  // the first capital of each item
};

// The list being run now; empty between runs.
PickListRun RunningList;

void DrawRow(int item, bool highlighted) {
  const PickListSettingsRecord& s = PickListSettings;
  const PickListLayout& l = RunningList.layout;
  const int row = l.Y1 + 1 + item - RunningList.model.First;
  const std::string text =
      PadText(ItemText((*RunningList.items)[static_cast<std::size_t>(item - 1)], RunningList.itemWidth), l.W, ' ');
  std::string line;
  line.reserve(text.size() + 4);
  const bool marked = s.Marked != nullptr && s.Marked(item);
  if (highlighted) {
    line += static_cast<char>(s.LeftMarker);
    line += "  ";
    line += text;
    line += static_cast<char>(s.RightMarker);
    FastWrite(l.X1 + 1, row, MakeAttr(s.HighFg, s.HighBg), line);
    if (marked) FastWrite(l.X1 + 2, row, MakeAttr(s.MarkFg, s.HighBg), std::string(1, static_cast<char>(s.Mark)));
  } else {
    line = "   ";
    line += text;
    line += ' ';
    FastWrite(l.X1 + 1, row, MakeAttr(s.NormalFg, s.NormalBg), line);
    if (marked) FastWrite(l.X1 + 2, row, MakeAttr(s.MarkFg, s.NormalBg), std::string(1, static_cast<char>(s.Mark)));
  }
}

void DrawScrollMarks() {
  const PickListSettingsRecord& s = PickListSettings;
  const PickListLayout& l = RunningList.layout;
  const PickListModel& m = RunningList.model;
  if (!l.Scrolls) return;
  const std::uint8_t markAttr = MakeAttr(s.BoxFg, s.BoxBg);
  if (m.First > 1) {
    FastWrite(l.X2, l.Y1 + 1, markAttr, "\x18");
  } else {
    // Puts the frame's own line back over an arrow drawn earlier, once nothing is hidden above.
    DrawVLine(l.X2, l.Y1 + 1, l.Y1 + 1, s.BoxFg, s.BoxBg, s.BoxStyle);
  }
  if (m.First + l.R - 1 < m.Count) {
    FastWrite(l.X2, l.Y2 - 1, markAttr, "\x19");
  } else {
    DrawVLine(l.X2, l.Y2 - 1, l.Y2 - 1, s.BoxFg, s.BoxBg, s.BoxStyle);
  }
}

void DrawAllRows() {
  const PickListModel& m = RunningList.model;
  for (int i = m.First; i <= m.First + RunningList.layout.R - 1 && i <= m.Count; ++i) DrawRow(i, false);
  DrawRow(m.Current, true);
  DrawScrollMarks();
}

void DrawRedraw(const PickListRedraw& redraw) {
  switch (redraw.kind) {
    case PickListRedraw::kTwoRows:
      // The plain row must come first: when both numbers are the same item, as at the end of a
      // scrolling list, the highlight has to be what remains.
      DrawRow(redraw.plainItem, false);
      DrawRow(redraw.highItem, true);
      break;
    case PickListRedraw::kAllRows:
      DrawAllRows();
      break;
    case PickListRedraw::kNothing:
      break;
  }
}


void HotKeysOf(const std::vector<std::string>& items, int itemWidth, int count, std::vector<char>& hotKeys) {
  hotKeys.resize(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    hotKeys[static_cast<std::size_t>(i)] = HotKeyChar(ItemText(items[static_cast<std::size_t>(i)], itemWidth));
  }
}

void DrawBoxAndRows() {
  const PickListSettingsRecord& s = PickListSettings;
  const PickListLayout& l = RunningList.layout;
  DrawBox(l.X1, l.Y1, l.X2, l.Y2, s.BoxFg, s.BoxBg, s.BoxStyle);
  // The inside of the box in the row colours. Cleared cell by cell rather
  // than with ClearArea, which runs on to column 80 and would wipe the
  // frame's right side and the screen beside the box.
  const std::string blank(static_cast<std::size_t>(std::max(l.X2 - l.X1 - 1, 0)), ' ');
  for (int row = l.Y1 + 1; row <= l.Y2 - 1; ++row) {
    FastWrite(l.X1 + 1, row, MakeAttr(s.NormalFg, s.NormalBg), blank);
  }
  DrawAllRows();
}

}  // namespace

void PickListItemsChanged(int item) {
  if (RunningList.items == nullptr) return;
  const std::vector<std::string>& items = *RunningList.items;
  const int count = static_cast<int>(items.size());
  if (count < 1) return;
  RunningList.layout = LayOutPickList(PickListSettings, items, RunningList.itemWidth, count, kScreenRows);
  HotKeysOf(items, RunningList.itemWidth, count, RunningList.hotKeys);
  PickListModel& m = RunningList.model;
  const int r = RunningList.layout.R;
  m.Count = count;
  m.R = r;
  m.Scrolls = RunningList.layout.Scrolls;
  m.Current = std::clamp(item, 1, count);
  // The rows shown stay where they were when the item is among them.
  if (m.Current < m.First || m.Current > m.First + r - 1) m.First = m.Current;
  m.First = std::clamp(m.First, 1, std::max(count - r + 1, 1));
  DrawBoxAndRows();
}

void PickListRedrawRows() {
  if (RunningList.items == nullptr) return;
  DrawAllRows();
}

void PickListJumpTo(int item) {
  if (RunningList.items == nullptr) return;
  // The model moves at once, so when BeforeKeyHook calls this, the key being handled then acts
  // from the new item.
  DrawRedraw(JumpToPickListItem(RunningList.model, item));
}

void RunPickList(const std::vector<std::string>& items, int itemWidth, int count) {
  count = std::min<long long>(count, static_cast<long long>(items.size()));
  if (count < 1) return;
  const PickListSettingsRecord& s = PickListSettings;

  RunningList.items = &items;
  RunningList.itemWidth = itemWidth;
  RunningList.layout = LayOutPickList(s, items, itemWidth, count, kScreenRows);
  RunningList.model = PickListModel{count, RunningList.layout.R, RunningList.layout.Scrolls, 1, 1};

  HotKeysOf(items, itemWidth, count, RunningList.hotKeys);
  DrawBoxAndRows();

  for (;;) {
    std::uint8_t key = GetKey();
    if (PickListSettings.BeforeKeyHook) PickListSettings.BeforeKeyHook(key, RunningList.model.Current);
    const PickListRedraw redraw = ActOnPickListKey(RunningList.model, key, PickListSettings, RunningList.hotKeys);
    DrawRedraw(redraw);
    if (PickListSettings.AfterKeyHook) PickListSettings.AfterKeyHook(key, RunningList.model.Current);
    if (redraw.ends) break;
  }
  RunningList = PickListRun{};
}
