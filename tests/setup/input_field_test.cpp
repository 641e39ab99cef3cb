// The input field's key table, walked on the pure edit model, and its
// frame geometry.
#include "setup/input_field.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "setup/screen_kit.h"

namespace {

// Running is also the result when the keys simply run out. A refused key leaves the outcome at
// Running, so refusals are counted apart from it.
enum class Outcome { Running, Ended, Cancelled };

// The end state of one run together with what was collected on the way. text, pos and insert are
// copied from the edit model once the keys are done, while refused and drawn grow key by key.
struct FieldRun {
  std::string text;
  int pos = 0;
  bool insert = false;
  int refused = 0;  // keys that would sound a tone
  Outcome outcome = Outcome::Running;
  std::vector<bool> drawn;  // per key: the field is drawn again
};

// Plays the keys one at a time on a fresh edit model and stops at the first key that ends or
// cancels, so later keys in the list are not applied and get no entry in drawn. The settings go to
// the start and to each key, since both depend on them.
FieldRun Feed(const std::string& start, int width, const std::vector<std::uint8_t>& keys,
         const InputFieldSettingsRecord& s) {
  InputFieldEdit e = StartInputFieldEdit(start, width, s);
  FieldRun r;
  for (std::uint8_t k : keys) {
    InputFieldStep st = ApplyInputFieldKey(e, k, s);
    // These four bounds hold after each key, not just at the end. The cursor counts from 1 and may
    // stand one past the text, but not past the field: "AB" in 8 columns allows up to 3, a full
    // "ABCD" in 4 columns only up to 4.
    EXPECT_LE(static_cast<int>(e.text.size()), e.width);
    EXPECT_GE(e.pos, 1);
    EXPECT_LE(e.pos, e.width);
    EXPECT_LE(e.pos, static_cast<int>(e.text.size()) + 1);
    // Recorded before the two exits below, so the key that ends the run has its entry as well.
    r.drawn.push_back(st.drawField);
    if (st.refused) ++r.refused;
    if (st.ended) { r.outcome = Outcome::Ended; break; }
    if (st.cancelled) { r.outcome = Outcome::Cancelled; break; }
  }
  r.text = e.text;
  r.pos = e.pos;
  r.insert = e.insert;
  return r;
}

std::vector<std::uint8_t> Keys(std::string_view typed) {
  return std::vector<std::uint8_t>(typed.begin(), typed.end());
}
// The standard library has no + for vectors. The left side is taken by value and extended, so
// neither operand changes. A bare brace list cannot be an operand, which is why the table spells
// out the vector type before each +.
std::vector<std::uint8_t> operator+(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Rows are filled by position, so the order of the members matters and a new one belongs at the
// end. The four switches may be left off a row; their defaults equal those that
// InitInputFieldSettings sets.
struct Case {
  const char* name;
  std::string start;
  int width;
  std::vector<std::uint8_t> keys;
  std::string text;  // T afterwards
  int pos;           // P afterwards
  int refused;
  Outcome outcome;
  bool insertMode = false;
  bool cursorAtStart = false;
  bool clearOnFirst = false;
  bool escEnds = true;
};

constexpr std::uint8_t R = kKeyRight, L = kKeyLeft, H = kKeyHome, E = kKeyEnd, I = kKeyIns,
                       D = kKeyDel, B = kKeyBackspace, AD = kKeyAltD, ESC = kKeyEsc, CR = kKeyEnter;

TEST(InputFieldModel, KeyTable) {
  // Two rows show the full field. Overwriting "ABCDEF" into width 4 fills ABCD with the cursor
  // held on 4, then E and F each replace the last character, giving ABCF. Backspace in a full
  // "ABCD" starts with the cursor on D, not after it, so C goes and ABD is left with the cursor on
  // 3.
  const std::vector<Case> cases = {
      {"empty start: cursor on column 1", "", 8, {}, "", 1, 0, Outcome::Running},
      {"start text: cursor after it", "ABC", 8, {}, "ABC", 4, 0, Outcome::Running},
      {"full start: cursor on the last column", "ABCDEFGH", 8, {}, "ABCDEFGH", 8, 0, Outcome::Running},
      {"start text longer than the field is cut", "ABCDEFGHIJ", 8, {}, "ABCDEFGH", 8, 0, Outcome::Running},
      {"CursorAtStart", "ABC", 8, {}, "ABC", 1, 0, Outcome::Running, false, true},
      {"typing appends", "", 8, Keys("UTILS"), "UTILS", 6, 0, Outcome::Running},
      {"overwrite past the width keeps replacing the last character", "", 4, Keys("ABCDEF"), "ABCF", 4, 0,
       Outcome::Running},
      {"insert past the width ignores extra characters without a tone", "", 4, Keys("ABCDEF"), "ABCD", 4, 0,
       Outcome::Running, true},
      {"overwrite in the middle", "ABCD", 8, std::vector<std::uint8_t>{H, R} + Keys("x"), "AxCD", 3, 0,
       Outcome::Running},
      {"insert in the middle", "ABCD", 8, std::vector<std::uint8_t>{H, R} + Keys("x"), "AxBCD", 3, 0,
       Outcome::Running, true},
      {"insert into a full field changes nothing but the cursor", "ABCD", 4, std::vector<std::uint8_t>{H} + Keys("x"),
       "ABCD", 2, 0, Outcome::Running, true},
      {"Ins flips to insert", "ABCD", 8, std::vector<std::uint8_t>{H, I} + Keys("x"), "xABCD", 2, 0,
       Outcome::Running},
      {"Right stops one past the text", "AB", 8, {H, R, R, R, R}, "AB", 3, 0, Outcome::Running},
      {"Right never passes the last column", "ABCD", 4, {H, R, R, R, R, R}, "ABCD", 4, 0, Outcome::Running},
      {"mouse right and left move as the arrows", "ABC", 8, {H, kKeyMouseRight, kKeyMouseRight, kKeyMouseLeft},
       "ABC", 2, 0, Outcome::Running},
      {"Left stops at column 1", "AB", 8, {L, L, L, L}, "AB", 1, 0, Outcome::Running},
      {"End after Home", "ABC", 8, {H, E}, "ABC", 4, 0, Outcome::Running},
      {"End in a full field", "ABCD", 4, {H, E}, "ABCD", 4, 0, Outcome::Running},
      {"Del removes the character under the cursor", "ABCD", 8, {H, R, D}, "ACD", 2, 0, Outcome::Running},
      {"Del past the end: nothing, no tone", "AB", 8, {D}, "AB", 3, 0, Outcome::Running},
      {"Backspace removes the character before the cursor", "ABCD", 8, {B}, "ABC", 4, 0, Outcome::Running},
      {"Backspace on column 1: nothing, no tone", "AB", 8, {H, B}, "AB", 1, 0, Outcome::Running},
      {"Backspace on the last column of a full field", "ABCD", 4, {B}, "ABD", 3, 0, Outcome::Running},
      {"Alt+D empties the field", "ABCD", 8, {AD}, "", 1, 0, Outcome::Running},
      {"mouse up and down do nothing", "AB", 8, {kKeyMouseUp, kKeyMouseDown}, "AB", 3, 0, Outcome::Running},
      {"Enter ends", "AB", 8, Keys("C") + std::vector<std::uint8_t>{CR}, "ABC", 4, 0, Outcome::Ended},
      {"left mouse button ends", "AB", 8, {kKeyMouseLeftButton}, "AB", 3, 0, Outcome::Ended},
      {"Enter on an empty field ends with the empty text", "", 8, {CR}, "", 1, 0, Outcome::Ended},
      {"Esc cancels", "AB", 8, Keys("X") + std::vector<std::uint8_t>{ESC}, "ABX", 4, 0, Outcome::Cancelled},
      {"right mouse button cancels", "AB", 8, {kKeyMouseRightButton}, "AB", 3, 0, Outcome::Cancelled},
      {"Esc refused when EscEnds is off", "AB", 8, {ESC, kKeyMouseRightButton}, "AB", 3, 2, Outcome::Running, false,
       false, false, false},
      {"control characters, 127-255 and function keys are refused", "AB", 8,
       {1, 9, 10, 127, 134, 161, 187, 196, 200, 208, 255, 0}, "AB", 3, 12, Outcome::Running},
      {"ClearOnFirstKey: a character as first key replaces the text", "OLD", 8, Keys("N"), "N", 2, 0,
       Outcome::Running, false, false, true},
      {"ClearOnFirstKey: not after another key", "OLD", 8, std::vector<std::uint8_t>{E} + Keys("N"), "OLDN", 5, 0,
       Outcome::Running, false, false, true},
      {"ClearOnFirstKey off keeps the text", "OLD", 8, Keys("N"), "OLDN", 5, 0, Outcome::Running},
  };
  for (const Case& c : cases) {
    // The trace also covers the checks inside Feed, which would not otherwise tell which row
    // failed.
    SCOPED_TRACE(c.name);
    // A new record for each row keeps one row's switches from reaching the next, and the shared
    // InputFieldSettings is not touched.
    InputFieldSettingsRecord s;
    s.InsertMode = c.insertMode;
    s.CursorAtStart = c.cursorAtStart;
    s.ClearOnFirstKey = c.clearOnFirst;
    s.EscEnds = c.escEnds;
    FieldRun r = Feed(c.start, c.width, c.keys, s);
    EXPECT_EQ(r.text, c.text);
    EXPECT_EQ(r.pos, c.pos);
    EXPECT_EQ(r.refused, c.refused);
    EXPECT_EQ(r.outcome, c.outcome);
  }
}

TEST(InputFieldModel, RedrawsOnlyWhenTheTextMayChange) {
  InputFieldSettingsRecord s;
  // Step by step: x overwrites B, giving "AxC" with the cursor on 3; Del takes C, Backspace takes
  // x, and Alt+D clears the remaining A. The four keys that only move the cursor or flip the mode
  // ask for no redraw.
  FieldRun r = Feed("ABC", 8, {kKeyHome, kKeyRight, 'x', kKeyDel, kKeyBackspace, kKeyAltD, kKeyIns, kKeyEnd}, s);
  EXPECT_EQ(r.drawn, (std::vector<bool>{false, false, true, true, true, true, false, false}));
  EXPECT_TRUE(r.insert);
}

TEST(InputFieldModel, Defaults) {
  // Two fields are spoilt first, so the test shows that the call really sets them and does not
  // merely find the values the program started with.
  InputFieldSettings.PadChar = 'x';
  InputFieldSettings.EndKeys.clear();
  InitInputFieldSettings();
  const InputFieldSettingsRecord& s = InputFieldSettings;
  EXPECT_EQ(s.PadChar, 250);
  EXPECT_TRUE(s.EscEnds);
  EXPECT_TRUE(s.Beep);
  EXPECT_FALSE(s.InsertMode);
  EXPECT_FALSE(s.CursorAtStart);
  EXPECT_FALSE(s.ClearOnFirstKey);
  EXPECT_EQ(s.FieldFg, 0);
  EXPECT_EQ(s.FieldBg, 7);
  EXPECT_EQ(s.PromptFg, 15);
  EXPECT_EQ(s.PromptBg, 0);
  EXPECT_EQ(s.BoxFg, 15);
  EXPECT_EQ(s.BoxBg, 0);
  // Vectors compare in order, so the same two keys the other way round would fail.
  EXPECT_EQ(s.EndKeys, (std::vector<std::uint8_t>{13, 133}));
}

TEST(InputFieldGeometry, TheProgramsCallAndTheRightEdge) {
  // The prompt has 37 characters with its final blank. It starts one column right of x, at 16, so
  // the field begins at 16 + 37 = 53 and ends at 60; the frame stands two columns beyond that.
  InputFieldLayout g = InputFieldGeometry(15, 10, 8, "The name of the .DST file to create? ");
  EXPECT_EQ(g.boxLeft, 14);
  EXPECT_EQ(g.boxTop, 9);
  EXPECT_EQ(g.boxRight, 62);
  EXPECT_EQ(g.boxBottom, 11);
  EXPECT_EQ(g.promptCol, 16);
  EXPECT_EQ(g.fieldCol, 53);

  // A field that would run past column 80 is moved left so that it ends there.
  g = InputFieldGeometry(70, 5, 8, "Name? ");
  // Unshifted, the six prompt characters from column 71 would put the field on 77 to 84. It is
  // moved to 73, so its eight columns end at 80.
  EXPECT_EQ(g.fieldCol + 8 - 1, 80);
  EXPECT_EQ(g.boxRight, 82);  // the frame's right edge is clipped by the kit

  // No prompt: the field starts one column right of x.
  g = InputFieldGeometry(10, 5, 8, "");
  EXPECT_EQ(g.fieldCol, 11);

  // A prompt over 80 characters is cut.
  g = InputFieldGeometry(1, 5, 1, std::string(100, 'p'));
  EXPECT_EQ(g.prompt.size(), 80u);
}

}  // namespace
