// Code page 437 as the screen shows it: the glyph of every byte, and back.
//
// The table is the one the PC's character generator drew (with the control
// bytes' glyphs, ☺ for 1 ... ▼ for 31, and ⌂ for 127). Byte 0 and the blank
// both read back as a space (0x20); 255 is the no-break space.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace e2e {

// The Unicode glyph of a code page 437 byte (byte 0 gives U+0020).
char32_t Cp437ToUnicode(std::uint8_t byte);

// The byte whose glyph is `cp`; also accepts the usual look-alikes (U+03B2
// for ß, U+03BC for µ, U+2126 for Ω, U+2205 for φ, U+2208 for ε). Returns '?' when the
// glyph is not on the code page, and 0x20 for U+0000.
std::uint8_t UnicodeToCp437(char32_t cp);

// True when `cp` is the glyph of some byte (after the look-alikes).
bool IsCp437Glyph(char32_t cp);

// Bytes -> UTF-8 text of their glyphs (for expected pictures built from bytes).
std::string Cp437ToUtf8(std::string_view bytes);

// UTF-8 text -> code points. Malformed bytes give U+FFFD each.
std::u32string DecodeUtf8(std::string_view utf8);
std::string EncodeUtf8(char32_t cp);

}  // namespace e2e
