// Code page 437, the character set of the PC's text screen, in Unicode.
//
// The screen cells hold code page 437 bytes; the terminal shows each byte as
// the glyph the PC's character generator drew for it, control bytes included
// (1 is a smiling face, 16 a right-pointing triangle, 250 the middle dot).
// Typed characters travel the other way: a Unicode character that the code
// page has becomes its byte.
#pragma once

#include <cstdint>
#include <string>

namespace term {

// The glyph of a code page 437 byte. 0 shows as a blank; 255 is the
// no-break space.
char32_t Cp437ToUnicode(std::uint8_t byte);
// Appends a glyph's UTF-8 form (every glyph of the code page takes at most
// three bytes).
void AppendUtf8(std::string& out, char32_t glyph);

// The code page 437 byte of a character, or -1 when the code page has none.
// Printable ASCII maps to itself and 128-255 to their glyphs; the control
// glyphs (1-31, 127) are not typed characters and map to -1.
int UnicodeToCp437(char32_t ch);

}  // namespace term
