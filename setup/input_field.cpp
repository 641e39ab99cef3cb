/*
 * Edits one line of text inside a framed field. StartInputFieldEdit builds the state,
 * ApplyInputFieldKey changes it one key at a time without touching the screen, and the step flags
 * it returns tell the loop in ReadInputField what to redraw, when to sound a tone and when to
 * stop. The caller's text is written only when an ending key arrives, so cancelling needs no undo.
 * The cursor stays between 1 and the field width and at most one place past the text; PutChar and
 * the erasing keys depend on that.
 */
#include "setup/input_field.h"

#include <algorithm>

#include "setup/screen_kit.h"

InputFieldSettingsRecord InputFieldSettings;

void InitInputFieldSettings() { InputFieldSettings = InputFieldSettingsRecord{}; }

// ------------------------------------------------------------------ the model

namespace {

int Length(const InputFieldEdit& e) { return static_cast<int>(e.text.size()); }

// The cursor's place just after the text, or on the last column of a full field.
int PosAfterText(const InputFieldEdit& e) { return Length(e) < e.width ? Length(e) + 1 : e.width; }

void PutChar(InputFieldEdit& e, char c) {
  // Pre: pos <= length + 1, so an overwrite past the end is an append.
  const auto at = static_cast<std::size_t>(e.pos - 1);
  if (e.insert) {
    // A full field takes no more characters; the cursor still moves on.
    if (Length(e) < e.width) e.text.insert(at, 1, c);
  } else if (at < e.text.size()) {
    e.text[at] = c;
  } else {
    e.text.push_back(c);
  }
  // The cursor stops on the last column, so in overwrite mode further characters keep replacing
  // the last one: width 3, "abc" and pos 3, then typing x and y, gives "aby".
  if (e.pos < e.width) ++e.pos;
}

}  // namespace

InputFieldEdit StartInputFieldEdit(std::string_view start, int width,
                                   const InputFieldSettingsRecord& settings) {
  InputFieldEdit e;
  e.width = std::max(width, 1);
  e.text = std::string(start.substr(0, static_cast<std::size_t>(e.width)));
  e.pos = settings.CursorAtStart ? 1 : PosAfterText(e);
  e.insert = settings.InsertMode;
  e.firstKey = true;
  return e;
}

InputFieldStep ApplyInputFieldKey(InputFieldEdit& e, std::uint8_t key,
                                  const InputFieldSettingsRecord& settings) {
  InputFieldStep step;
  const bool first = e.firstKey;
  e.firstKey = false;

  // Ending keys are looked up before the key table, so a code listed in EndKeys stores the text
  // even where the switch below would treat it otherwise.
  if (std::find(settings.EndKeys.begin(), settings.EndKeys.end(), key) != settings.EndKeys.end()) {
    step.ended = true;
    return step;
  }
  switch (key) {
    case kKeyRight:
    case kKeyMouseRight:
      // Stops one place past the text: with width 5 and "abc" the cursor goes from 3 to 4 and no
      // further.
      if (e.pos < e.width && e.pos <= Length(e)) {
        ++e.pos;
        step.placeCursor = true;
      }
      return step;
    case kKeyLeft:
    case kKeyMouseLeft:
      if (e.pos > 1) {
        --e.pos;
        step.placeCursor = true;
      }
      return step;
    case kKeyHome:
      e.pos = 1;
      step.placeCursor = true;
      return step;
    case kKeyEnd:
      // On the last column the text already holds at least width - 1 characters, so PosAfterText
      // would give the same column.
      if (e.pos < e.width) {
        e.pos = PosAfterText(e);
        step.placeCursor = true;
      }
      return step;
    case kKeyIns:
      e.insert = !e.insert;
      step.shapeChanged = true;
      return step;
    case kKeyDel:
      if (e.pos <= Length(e)) {
        e.text.erase(static_cast<std::size_t>(e.pos - 1), 1);
        step.drawField = true;
      }
      return step;
    case kKeyBackspace:
      if (e.pos > 1) {
        --e.pos;
        e.text.erase(static_cast<std::size_t>(e.pos - 1), 1);
        step.drawField = true;
      }
      return step;
    case kKeyAltD:
      e.text.clear();
      e.pos = 1;
      step.drawField = true;
      return step;
    case kKeyEsc:
    case kKeyMouseRightButton:
      if (settings.EscEnds)
        step.cancelled = true;
      else
        step.refused = true;
      return step;
    case kKeyMouseUp:
    case kKeyMouseDown:
      return step;
    default:
      break;
  }
  if (key >= 32 && key <= 126) {
    // Any earlier key, even an arrow or a refused one, has used up firstKey. Clearing must also
    // reset pos, or PutChar's precondition would no longer hold.
    if (first && settings.ClearOnFirstKey) {
      e.text.clear();
      e.pos = 1;
    }
    PutChar(e, static_cast<char>(key));
    step.drawField = true;
    return step;
  }
  step.refused = true;
  return step;
}

// ------------------------------------------------------------------ the screen

InputFieldLayout InputFieldGeometry(int x, int y, int width, std::string_view prompt) {
  // With x 22, width 30 and a six-character prompt, v is 37: the box spans columns 21 to 60, the
  // prompt starts at 23 and the field at 29.
  InputFieldLayout g;
  g.prompt = std::string(prompt.substr(0, 80));
  const int pl = static_cast<int>(g.prompt.size());
  const int v = width + pl + 1;  // inner width: prompt, field and one blank
  if (x + v - 1 > kScreenCols) x = kScreenCols + 1 - v;
  g.boxLeft = x - 1;
  g.boxTop = y - 1;
  g.boxRight = x + v + 1;
  g.boxBottom = y + 1;
  g.promptCol = x + 1;
  g.fieldCol = x + pl + 1;
  return g;
}

namespace {

void DrawField(int col, int row, std::string_view text, int width,
               const InputFieldSettingsRecord& s) {
  FastWrite(col, row, MakeAttr(s.FieldFg, s.FieldBg), PadText(text, width, static_cast<char>(s.PadChar)));
}

void ShapeFor(bool insert) {
  if (insert)
    CursorHalf();
  else
    CursorOn();
}

}  // namespace

bool ReadInputField(int x, int y, int width, std::string_view prompt, int style,
                    std::string& text) {
  const InputFieldSettingsRecord& s = InputFieldSettings;
  width = std::clamp(width, 1, kScreenCols);
  const InputFieldLayout g = InputFieldGeometry(x, y, width, prompt);

  FillBox(g.boxLeft, g.boxTop, g.boxRight, g.boxBottom, s.BoxFg, s.BoxBg, style);
  if (!g.prompt.empty()) FastWrite(g.promptCol, y, MakeAttr(s.PromptFg, s.PromptBg), g.prompt);

  InputFieldEdit e = StartInputFieldEdit(text, width, s);
  // Read before ShapeFor and PlaceCursor change the cursor, as its place and shape are put back at
  // the end.
  const CursorInfo saved = GetCursor();
  ShapeFor(e.insert);
  DrawField(g.fieldCol, y, e.text, width, s);
  PlaceCursor(g.fieldCol + e.pos - 1, y);

  bool stored = false;
  for (;;) {
    const InputFieldStep step = ApplyInputFieldKey(e, GetKey(), s);
    if (step.ended) {
      // The edit began with the text cut to the width, so an ending key stores the cut text even
      // if nothing was typed.
      text = e.text;
      stored = true;
      break;
    }
    if (step.cancelled) break;
    if (step.refused) {
      if (s.Beep) Beep();
      continue;
    }
    if (step.shapeChanged) ShapeFor(e.insert);
    if (step.drawField) DrawField(g.fieldCol, y, e.text, width, s);
    // Typing and deleting set only drawField although they can move the cursor too, so either flag
    // places it.
    if (step.drawField || step.placeCursor) PlaceCursor(g.fieldCol + e.pos - 1, y);
  }

  // The field shows what the caller now holds: the edited text, or the
  // starting text after Esc.
  DrawField(g.fieldCol, y, text, width, s);
  PlaceCursor(saved.col, saved.row);
  SetCursorShape(saved.top, saved.bottom);
  return stored;
}
