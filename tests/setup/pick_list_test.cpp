// The pick list's key table and layout, on the pure model.
#include "setup/pick_list.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

// Main-menu-like hot keys: every echo row's letter is F, the last row's A.
std::vector<char> MenuHotKeys(int count) {
  // count must be at least 1, because back() on an empty vector is undefined. With count 1 the
  // single row gets A.
  std::vector<char> keys(static_cast<std::size_t>(count), 'F');
  keys.back() = 'A';
  return keys;
}

PickListSettingsRecord MenuSettings() {
  PickListSettingsRecord s;
  s.Left = 3;
  s.Top = 3;
  s.Rows = 9;
  return s;
}

// last holds the redraw of the final key only; the redraws of earlier keys are overwritten. After
// an empty key list it is still in its initial state.
struct KeyRun {
  PickListModel model;
  PickListRedraw last;
};

// Runs keys from row 1 on a model whose height and scrolling come from the real layout. With the
// menu settings, 20 items give 9 rows that scroll, and 9 items give 9 rows that do not, which
// decides between stopping and wrapping at the ends.
KeyRun Press(int count, const std::vector<std::uint8_t>& keys,
          const PickListSettingsRecord& settings = MenuSettings()) {
  const std::vector<std::string> items(static_cast<std::size_t>(count), "FA/X        Echo");
  const PickListLayout l = LayOutPickList(settings, items, 78, count, 25);
  KeyRun run;
  run.model = PickListModel{count, l.R, l.Scrolls, 1, 1};
  const std::vector<char> hot = MenuHotKeys(count);
  // The model is changed in place, so each key starts from where the previous one left the
  // highlight.
  for (std::uint8_t k : keys) run.last = ActOnPickListKey(run.model, k, settings, hot);
  return run;
}

constexpr std::uint8_t kDown = 208, kUp = 200, kHome = 199, kEnd = 207, kPgUp = 201,
                       kPgDn = 209, kMouseUp = 128, kMouseDown = 129;
using K = PickListRedraw::Kind;

// plain is the row that loses the highlight and high the row that gains it. They are compared only
// for kTwoRows, so rows of other kinds leave them at 0.
struct KeyCase {
  const char* what;
  int count;
  std::vector<std::uint8_t> keys;
  int current, first;
  K lastKind;
  int plain = 0, high = 0;  // for kTwoRows
};

// Since the tail is itself a key list, calls can be nested: nine downs followed by nine ups is
// Times(9, kDown, Times(9, kUp)).
std::vector<std::uint8_t> Times(int n, std::uint8_t key, std::vector<std::uint8_t> then = {}) {
  std::vector<std::uint8_t> keys(static_cast<std::size_t>(n), key);
  keys.insert(keys.end(), then.begin(), then.end());
  return keys;
}

// Paging in 20 items with 9 rows: the first PgDn goes from 1 to 10 and shows 10 first. The second
// goes to 19, but the last page starts at 20 - 9 + 1 = 12, so 12 stays on top. The third would
// pass the end and stops at 20. PgUp from 15 reaches 6, which lies on the first page, so the
// highlight goes to 1.
const KeyCase kKeyCases[] = {
    // Nine rows or fewer: the list wraps; mouse moves never do.
    {"down moves within the rows", 5, {kDown}, 2, 1, K::kTwoRows, 1, 2},
    {"up on row 1 wraps to the last", 5, {kUp}, 5, 1, K::kTwoRows, 1, 5},
    {"down on the last row wraps to 1", 5, Times(5, kDown), 1, 1, K::kTwoRows, 5, 1},
    {"mouse up on row 1 stays", 5, {kMouseUp}, 1, 1, K::kTwoRows, 1, 1},
    {"mouse down on the last row stays", 5, Times(4, kDown, {kMouseDown}), 5, 1, K::kTwoRows, 5, 5},
    {"nine rows exactly still wrap", 9, {kUp}, 9, 1, K::kTwoRows, 1, 9},
    {"pgdn without scrolling goes to the last", 5, {kPgDn}, 5, 1, K::kTwoRows, 1, 5},
    {"pgup without scrolling goes to 1", 5, {kDown, kDown, kPgUp}, 1, 1, K::kTwoRows, 3, 1},
    {"pgup on row 1 without scrolling: nothing", 5, {kPgUp}, 1, 1, K::kNothing},
    {"home on row 1: nothing", 5, {kHome}, 1, 1, K::kNothing},
    {"end without scrolling", 5, {kEnd}, 5, 1, K::kAllRows},
    {"single row: down stays on it", 1, {kDown}, 1, 1, K::kTwoRows, 1, 1},
    // More rows: stops at the ends, scrolls one row past the box.
    {"up on row 1 stops", 20, {kUp}, 1, 1, K::kTwoRows, 1, 1},
    {"down within the box", 20, Times(8, kDown), 9, 1, K::kTwoRows, 8, 9},
    {"down past the box scrolls", 20, Times(9, kDown), 10, 2, K::kAllRows},
    {"up above the box scrolls", 20, Times(9, kDown, Times(9, kUp)), 1, 1, K::kAllRows},
    {"up within the box after a scroll", 20, Times(9, kDown, {kUp, kUp}), 8, 2, K::kTwoRows, 9, 8},
    {"down on the last row stops", 20, {kEnd, kDown}, 20, 12, K::kTwoRows, 20, 20},
    {"mouse down scrolls like down", 20, Times(9, kMouseDown), 10, 2, K::kAllRows},
    {"end", 20, {kEnd}, 20, 12, K::kAllRows},
    {"end on the last row: nothing", 20, {kEnd, kEnd}, 20, 12, K::kNothing},
    {"home", 20, {kEnd, kHome}, 1, 1, K::kAllRows},
    {"pgdn a page", 20, {kPgDn}, 10, 10, K::kAllRows},
    {"pgdn near the end keeps the last page", 20, {kPgDn, kPgDn}, 19, 12, K::kAllRows},
    {"pgdn past the end goes to the last", 20, {kPgDn, kPgDn, kPgDn}, 20, 12, K::kAllRows},
    {"pgup a page", 20, {kEnd, kPgUp}, 11, 3, K::kAllRows},
    {"pgup from the first page goes to 1", 20, Times(4, kDown, {kPgUp}), 1, 1, K::kAllRows},
    {"pgup from 15 lands on the first page: 1", 20, {kEnd, kUp, kUp, kUp, kUp, kUp, kPgUp}, 1, 1,
     K::kAllRows},
    {"pgup on row 1 redraws and stays", 20, {kPgUp}, 1, 1, K::kAllRows},
    // Letter jump: F to the next echo row, A to the last row.
    {"F moves to the next echo row", 20, {'F'}, 2, 1, K::kTwoRows, 1, 2},
    {"f is taken as F", 20, {'f'}, 2, 1, K::kTwoRows, 1, 2},
    {"A jumps to the last row", 20, {'A'}, 20, 12, K::kAllRows},
    {"A within the rows shown", 5, {'A'}, 5, 1, K::kTwoRows, 1, 5},
    {"F skips the last row and wraps to 1", 20, {kEnd, kUp, 'F'}, 1, 1, K::kAllRows},
    {"F from the last row wraps to 1", 20, {'A', 'F'}, 1, 1, K::kAllRows},
    {"F twice after Home", 30, {kEnd, kHome, 'F', 'F'}, 3, 1, K::kTwoRows, 2, 3},
    {"other letters do nothing", 20, {'D', 'Z', 'e'}, 1, 1, K::kNothing},
    {"A when on the only A row: nothing", 20, {'A', 'A'}, 20, 12, K::kNothing},
    {"other keys do nothing", 20, {0, 32, 9, 203, 205}, 1, 1, K::kNothing},
};

TEST(PickListKeys, Table) {
  for (const KeyCase& c : kKeyCases) {
    SCOPED_TRACE(c.what);
    const KeyRun run = Press(c.count, c.keys);
    EXPECT_EQ(run.model.Current, c.current);
    EXPECT_EQ(run.model.First, c.first);
    EXPECT_EQ(run.last.kind, c.lastKind);
    // None of the keys in the table ends the list; those that do have their own test.
    EXPECT_FALSE(run.last.ends);
    if (c.lastKind == K::kTwoRows) {
      EXPECT_EQ(run.last.plainItem, c.plain);
      EXPECT_EQ(run.last.highItem, c.high);
    }
  }
}

TEST(PickListKeys, LetterJumpOutOfViewPutsTheRowFirst) {
  // Rows 1..20 with only row 15 lettered Q: the jump shows it on the box's
  // first row; near the end the last page is shown instead.
  PickListSettingsRecord s = MenuSettings();
  // The letters are indexed from 0 and the rows from 1, so hot[14] belongs to row 15 and hot[27]
  // to row 28. A zero marks a row without a letter.
  std::vector<char> hot(30, 0);
  hot[14] = 'Q';
  hot[27] = 'Z';
  PickListModel m{30, 9, true, 1, 1};
  // The small q finds the row lettered Q, because letters are raised before the search.
  PickListRedraw r = ActOnPickListKey(m, 'q', s, hot);
  EXPECT_EQ(r.kind, K::kAllRows);
  EXPECT_EQ(m.Current, 15);
  EXPECT_EQ(m.First, 15);
  r = ActOnPickListKey(m, 'Z', s, hot);
  EXPECT_EQ(m.Current, 28);
  // With row 28 on top the box would need rows up to 36, but there are only 30. The last page
  // starts at 30 - 9 + 1 = 22.
  EXPECT_EQ(m.First, 22);
}

TEST(PickListKeys, JumpToAnItem) {
  // The move a hook asks for (a find): as a letter jump to that row; the
  // row already highlighted, or a number outside the list, changes nothing.
  struct Case {
    const char* what;
    int current, first, item;
    K kind;
    int newCurrent, newFirst;
  } cases[] = {
      {"among the rows shown", 4, 2, 9, K::kTwoRows, 9, 2},
      {"below them: shown first", 4, 2, 15, K::kAllRows, 15, 15},
      {"above them: shown first", 20, 14, 3, K::kAllRows, 3, 3},
      {"near the end: the last page", 4, 2, 27, K::kAllRows, 27, 22},
      {"the row highlighted", 4, 2, 4, K::kNothing, 4, 2},
      {"row 0", 4, 2, 0, K::kNothing, 4, 2},
      {"past the last row", 4, 2, 31, K::kNothing, 4, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // In the first row of the table the box shows rows 2 to 10, so a jump to 9 only moves the
    // highlight while one to 15 has to scroll. Item 27 would need rows up to 35 and gets the last
    // page, from 22.
    PickListModel m{30, 9, true, c.current, c.first};
    const PickListRedraw r = JumpToPickListItem(m, c.item);
    EXPECT_EQ(r.kind, c.kind);
    EXPECT_EQ(m.Current, c.newCurrent);
    EXPECT_EQ(m.First, c.newFirst);
    if (c.kind == K::kTwoRows) {
      EXPECT_EQ(r.plainItem, c.current);
      EXPECT_EQ(r.highItem, c.item);
    }
  }
}

TEST(PickListKeys, EndingKeys) {
  PickListSettingsRecord s = MenuSettings();
  // EscEnds governs 27 and 132 only: 13 still ends the list when the switch is off.
  struct Case {
    std::uint8_t key;
    int escEnds;
    bool ends;
  } cases[] = {{13, 1, true},  {133, 1, true}, {27, 1, true},  {132, 1, true},
               {27, 0, false}, {132, 0, false}, {13, 0, true}, {32, 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "key " << int(c.key) << " EscEnds " << c.escEnds);
    // One settings record serves all the rows here, so the switch must be set anew for each.
    s.EscEnds = c.escEnds;
    PickListModel m{20, 9, true, 4, 1};
    const PickListRedraw r = ActOnPickListKey(m, c.key, s, MenuHotKeys(20));
    EXPECT_EQ(r.ends, c.ends);
    // A key that ends the list leaves the highlight where it is and asks for no redraw, so the
    // item chosen can still be read from Current.
    EXPECT_EQ(m.Current, 4);
    EXPECT_EQ(r.kind, K::kNothing);
  }
  // EndKeys are tested as the key comes, before letters are raised.
  s.EndKeys = {'e'};
  PickListModel m{20, 9, true, 1, 1};
  EXPECT_TRUE(ActOnPickListKey(m, 'e', s, MenuHotKeys(20)).ends);
  EXPECT_FALSE(ActOnPickListKey(m, 'E', s, MenuHotKeys(20)).ends);
}

TEST(PickListKeys, ModelKeepsItsInvariantUnderAnyKeys) {
  const std::uint8_t keys[] = {kDown, kUp, kHome, kEnd, kPgUp, kPgDn, kMouseUp, kMouseDown,
                               'F', 'A', 'a', 'Q', 0, 32};
  // The seed is fixed, so a failing run gives the same keys again.
  std::mt19937 rng(12345);
  // The counts crowd around 9 and 18, where a list of nine visible rows starts to scroll and where
  // its second page is just full.
  for (int count : {1, 2, 8, 9, 10, 11, 17, 18, 19, 20, 255, 1000}) {
    for (int rows : {1, 3, 9}) {
      PickListSettingsRecord s = MenuSettings();
      s.Rows = rows;
      // The box is never taller than the list. With 2 items and 9 rows it has 2 rows and does not
      // scroll.
      const int r = std::min(rows, count);
      PickListModel m{count, r, r < count, 1, 1};
      std::vector<char> hot(static_cast<std::size_t>(count), 0);
      // Every third row gets a letter, A and F in turn, and the rest have none. Jumps therefore
      // cover several rows at once and often leave the box.
      for (int i = 0; i < count; i += 3) hot[static_cast<std::size_t>(i)] = (i % 2) ? 'F' : 'A';
      for (int step = 0; step < 2000; ++step) {
        const std::uint8_t k = keys[rng() % std::size(keys)];
        ActOnPickListKey(m, k, s, hot);
        // Together these say 1 <= First <= Current <= First + r - 1 <= count: the highlight is in
        // the box and the box is filled with real rows. They are assertions because further steps
        // from a broken model would prove nothing.
        ASSERT_GE(m.First, 1);
        ASSERT_LE(m.First, m.Current) << "count " << count << " rows " << rows << " key " << int(k);
        ASSERT_LE(m.Current, m.First + r - 1) << "count " << count << " key " << int(k);
        ASSERT_LE(m.First + r - 1, count);
      }
    }
  }
}

TEST(PickListLayoutTest, BoxFollowsItemsAndScreen) {
  PickListSettingsRecord s = MenuSettings();
  std::vector<std::string> items(20, std::string(43, 'x'));
  items[3] = std::string(90, 'y');  // cut to the item width
  PickListLayout l = LayOutPickList(s, items, 40, 20, 25);
  // The width is the longest item plus one, after items are cut to the limit passed in: 40 + 1
  // here, and 43 + 1 once the limit is 78.
  EXPECT_EQ(l.W, 41);
  items[3] = "short";
  l = LayOutPickList(s, items, 78, 20, 25);
  EXPECT_EQ(l.W, 44);
  EXPECT_EQ(l.X1, 3);
  // The right edge is X1 + W + 5, so 3 + 44 + 5 = 52, and the bottom edge is Y1 + R + 1, so 3 + 9
  // + 1 = 13.
  EXPECT_EQ(l.X2, 52);  // rows of at most 43 characters end at column 52
  EXPECT_EQ(l.Y1, 3);
  EXPECT_EQ(l.Y2, 13);
  EXPECT_EQ(l.R, 9);
  EXPECT_TRUE(l.Scrolls);

  // Few rows: the box is exactly as high as the rows.
  l = LayOutPickList(s, items, 78, 4, 25);
  // The count passed in decides the number of rows, not the size of the vector, which still holds
  // 20 items.
  EXPECT_EQ(l.R, 4);
  EXPECT_EQ(l.Y2, 8);
  EXPECT_FALSE(l.Scrolls);
  l = LayOutPickList(s, items, 78, 9, 25);
  // Scrolling begins only when there are more items than rows; nine items in nine rows need none.
  EXPECT_FALSE(l.Scrolls);

  // A set width wins; a box below the screen is cut to its last row.
  s.Width = 10;
  // Nine rows from here would put the bottom edge on row 30. It is cut to 25, which leaves 25 - 20
  // - 1 = 4 rows for items.
  s.Top = 20;
  l = LayOutPickList(s, items, 78, 20, 25);
  EXPECT_EQ(l.W, 10);
  EXPECT_EQ(l.X2, 18);
  EXPECT_EQ(l.Y2, 25);
  EXPECT_EQ(l.R, 4);
  EXPECT_TRUE(l.Scrolls);
}

}  // namespace
