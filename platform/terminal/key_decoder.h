// Turns the bytes a terminal sends for keys and mouse buttons into the
// screen kit's one-byte key codes. Pure: no terminal, no clock; the caller
// says when the input has gone quiet (to tell a lone Esc from the start of a
// sequence).
//
// Codes (as a PC keyboard BIOS gave them): an ordinary key gives its
// character; an extended key gives scan code + 128 (scan codes 15, 16-25,
// 30-38, 44-50, 59-68, 71-127) or scan code + 6 (128-140); mouse: left button
// 133, right button 132, wheel up 128, down 129, left 130, right 131. Keys
// the PC had no code for here are skipped (consumed, no code).
//
// What terminals send (xterm, VTE, konsole, the Linux console, rxvt, tmux and
// screen between them), and what it becomes:
//   Enter CR or LF -> 13; Backspace DEL or BS -> 8; Tab -> 9; Ctrl+letter ->
//   1-26; ESC alone (followed by nothing within the caller's Esc delay) -> 27;
//   NUL (Ctrl+Space) -> skipped.
//   ESC + letter or digit (Alt): Alt+Q..P 144-153, Alt+A..L 158-166, Alt+Z..M
//   172-178, Alt+1..9,0 248-255,134,135, Alt+- 136, Alt+= 137; others skipped.
//   CSI (ESC [) and SS3 (ESC O) keys, see kLetterKeys and kTildeKeys in
//   key_decoder.cpp, with xterm's modifier parameter (ESC [ 1 ; 5 D is
//   Ctrl+Left) and rxvt's $ ^ @ endings; ESC [ [ A..E are the Linux
//   console's F1..F5; ESC [ Z is Shift+Tab (143).
//   Mouse: SGR reports ESC [ < b ; x ; y M (presses only) and X10 reports
//   ESC [ M b x y.
//   UTF-8 characters: the code page 437 byte of the character, skipped when
//   the code page has none.
// Unknown or malformed sequences are consumed whole and skipped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace term {

// How one key at the front of a byte string reads.
struct KeyParse {
  std::size_t used = 0;  // bytes the key takes; 0: incomplete, wait for more
  int code = -1;         // its code, or -1 when the key is skipped
};

// Reads the key at the front of `bytes`. `quiet`: no more bytes are coming
// for now, so an incomplete sequence is taken as it stands (then `used` is
// never 0 for non-empty input).
KeyParse ParseKey(std::string_view bytes, bool quiet);

// A stream of key bytes and the codes decoded from it.
struct KeyDecoder {
  std::string pending;            // bytes of a key not complete yet
  std::deque<std::uint8_t> keys;  // decoded codes, oldest first
};

void FeedKeyBytes(KeyDecoder& decoder, std::string_view bytes);
// The input went quiet: whatever is pending is taken as it stands.
void ExpireKeyBytes(KeyDecoder& decoder);
// Takes the oldest decoded code; false when there is none.
bool TakeKey(KeyDecoder& decoder, std::uint8_t& code);

// The codes of a complete burst of bytes (fed, then expired).
std::vector<std::uint8_t> DecodeKeys(std::string_view bytes);

}  // namespace term
