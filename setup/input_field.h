// The one-line input field: a framed prompt followed by an edit field of fixed
// width, with cursor keys, insert and overwrite modes, deletion keys, and
// Enter or Esc to finish.
//
// Its colours, fill character, modes and ending keys live in one global
// settings record, InputFieldSettings, which a caller may change before a
// call; InitInputFieldSettings gives it its defaults. Nothing else survives
// between calls.
//
// The editing itself is a pure model (InputFieldEdit, ApplyInputFieldKey) so
// that the key table can be checked without a screen; ReadInputField draws
// the model on the screen kit and feeds it keys from GetKey.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "setup/screen_kit.h"

struct InputFieldSettingsRecord {
  std::uint8_t PadChar = 250;   // shown in the empty part of the field (middle dot)
  bool EscEnds = true;          // Esc and the right mouse button end without storing
  bool Beep = true;             // a refused key sounds a tone
  bool InsertMode = false;      // mode each edit starts in: true insert, false overwrite
  bool CursorAtStart = false;   // true: cursor starts on the first character; false: after the text
  bool ClearOnFirstKey = false; // a character typed as the very first key replaces the whole text
  int FieldFg = kBlack, FieldBg = kLightGrey;   // colours of the field
  int PromptFg = kWhite, PromptBg = kBlack;  // colours of the prompt
  int BoxFg = kWhite, BoxBg = kBlack;      // colours of the frame and of the box inside
  std::vector<std::uint8_t> EndKeys{13, 133};  // end the edit and store the text
};

// The global settings record of the input field.
extern InputFieldSettingsRecord InputFieldSettings;

// Start-up step: the settings record gets its defaults.
void InitInputFieldSettings();

// ------------------------------------------------------------------ the model

// State of one edit. Invariants: text.size() <= width; 1 <= pos <= width and
// pos <= text.size() + 1.
struct InputFieldEdit {
  int width = 1;
  std::string text;      // T
  int pos = 1;           // P, the cursor's place in the field, from 1
  bool insert = false;   // the insert flag
  bool firstKey = true;  // no key has been handled yet
};

// What the screen has to do after one key.
struct InputFieldStep {
  bool drawField = false;    // the field (text, pad, cursor) is drawn again
  bool placeCursor = false;  // only the cursor moves
  bool shapeChanged = false; // the insert flag flipped: new cursor shape
  bool refused = false;      // the key is refused (a tone when Beep is set)
  bool ended = false;        // an ending key: the text parameter takes the text
  bool cancelled = false;    // Esc / right button: the text parameter is kept
};

// Starts an edit of `start` (cut to `width`) under the given settings.
InputFieldEdit StartInputFieldEdit(std::string_view start, int width,
                                   const InputFieldSettingsRecord& settings);

// Acts on one key code as the input field's key table says.
InputFieldStep ApplyInputFieldKey(InputFieldEdit& edit, std::uint8_t key,
                                  const InputFieldSettingsRecord& settings);

// ------------------------------------------------------------------ the screen

// Where the frame, the prompt and the field stand on the screen.
struct InputFieldLayout {
  int boxLeft, boxTop, boxRight, boxBottom;  // frame corners
  int promptCol;                             // prompt column (row = y)
  int fieldCol;                              // first column of the field
  std::string prompt;                        // the prompt as shown (at most 80)
};
InputFieldLayout InputFieldGeometry(int x, int y, int width, std::string_view prompt);

// Runs one edit: draws the frame (style `style`, a DrawBox style other than 0)
// with the prompt at column x + 1 of row y and the field of `width` characters
// right after it, then edits until an ending key or (when EscEnds) Esc or the
// right mouse button. `text` is the value to start from; after an ending key
// it holds the edited text, after Esc it is left as it was. The frame and the
// prompt stay on the screen; the cursor goes back to where it was, with its
// shape. Returns true when the edit ended with an ending key.
bool ReadInputField(int x, int y, int width, std::string_view prompt, int style,
                    std::string& text);
