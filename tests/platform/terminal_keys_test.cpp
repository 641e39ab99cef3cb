// The terminal backend's pure parts: the key decoder (bytes a terminal
// sends -> the kit's one-byte codes) and the code page 437 glyph table.
#include <gtest/gtest.h>

#include <clocale>
#include <cwchar>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/dos/cp437.h"
#include "platform/terminal/key_decoder.h"

namespace {

using Codes = std::vector<std::uint8_t>;

std::string Printable(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c == 0x1b) {
      out += "ESC ";
    } else if (c < 0x20 || c >= 0x7f) {
      out += "\\x" + std::string(1, "0123456789abcdef"[c >> 4]) + "0123456789abcdef"[c & 15] + " ";
    } else {
      out += static_cast<char>(c);
      out += ' ';
    }
  }
  return out;
}

struct KeyCase {
  std::string bytes;
  Codes codes;
};

TEST(KeyDecoder, WhatTerminalsSend) {
  const KeyCase cases[] = {
      // Ordinary and control keys.
      {"a", {'a'}},
      {"Z~ ", {'Z', '~', ' '}},
      {"\r", {13}},
      {"\n", {13}},
      {"\x7f", {8}},
      {"\x08", {8}},
      {"\t", {9}},
      {"\x03\x1c\x1a", {3, 28, 26}},  // Ctrl-C, Ctrl-\, Ctrl-Z are keys in raw mode
      {std::string(1, '\0'), {}},     // Ctrl+Space: no code
      {"\x1b", {27}},
      // Cursor keys, xterm (CSI) and application mode (SS3).
      {"\x1b[A", {200}},
      {"\x1b[B", {208}},
      {"\x1b[C", {205}},
      {"\x1b[D", {203}},
      {"\x1bOA", {200}},
      {"\x1bOD", {203}},
      {"\x1b[H", {199}},
      {"\x1b[1~", {199}},
      {"\x1bOH", {199}},
      {"\x1b[7~", {199}},  // rxvt
      {"\x1b[F", {207}},
      {"\x1b[4~", {207}},
      {"\x1bOF", {207}},
      {"\x1b[8~", {207}},
      {"\x1b[5~", {201}},
      {"\x1b[6~", {209}},
      {"\x1b[2~", {210}},
      {"\x1b[3~", {211}},
      // Function keys.
      {"\x1bOP", {187}},
      {"\x1bOQ", {188}},
      {"\x1bOR", {189}},
      {"\x1bOS", {190}},
      {"\x1b[11~", {187}},
      {"\x1b[15~", {191}},
      {"\x1b[17~", {192}},
      {"\x1b[21~", {196}},
      {"\x1b[23~", {139}},  // F11: scan 133 + 6
      {"\x1b[24~", {140}},
      {"\x1b[[A", {187}},   // Linux console
      {"\x1b[[E", {191}},
      // Modified keys (xterm's parameter, rxvt's endings).
      {"\x1b[1;5D", {243}},  // Ctrl+Left
      {"\x1b[1;5C", {244}},
      {"\x1b[1;5H", {247}},  // Ctrl+Home
      {"\x1b[1;5F", {245}},
      {"\x1b[5;5~", {138}},  // Ctrl+PgUp: scan 132 + 6
      {"\x1b[6;5~", {246}},
      {"\x1b[1;2A", {200}},  // Shift+Up is Up
      {"\x1b[1;5A", {}},     // Ctrl+Up: scan 141, no code
      {"\x1b[1;3B", {}},     // Alt+Down: scan 160, no code
      {"\x1b[1;2P", {212}},  // Shift+F1
      {"\x1b[15;5~", {226}}, // Ctrl+F5
      {"\x1b[21;3~", {241}}, // Alt+F10
      {"\x1bO2P", {212}},    // Shift+F1, older xterm
      {"\x1b[2$", {210}},    // rxvt Shift+Ins
      {"\x1b[5^", {138}},    // rxvt Ctrl+PgUp
      {"\x1bOd", {243}},     // rxvt Ctrl+Left
      {"\x1b[a", {200}},     // rxvt Shift+Up
      {"\x1b[Z", {143}},     // Shift+Tab
      // Alt+keys.
      {"\x1b" "d", {160}},
      {"\x1b" "D", {160}},
      {"\x1bq", {144}},
      {"\x1bp", {153}},
      {"\x1b" "a", {158}},
      {"\x1bl", {166}},
      {"\x1bz", {172}},
      {"\x1bm", {178}},
      {"\x1b" "1", {248}},
      {"\x1b" "8", {255}},
      {"\x1b" "9", {134}},
      {"\x1b" "0", {135}},
      {"\x1b-", {136}},
      {"\x1b=", {137}},
      {"\x1bO", {152}},     // Alt+O, nothing after it
      {"\x1b[", {}},        // Alt+[: no code
      {"\x1b;", {}},
      {"\x1b\x1b", {27, 27}},
      {"\x1b\r", {27, 13}},
      {"\x1b\x1b[A", {27, 200}},
      // Mouse: SGR and X10 reports.
      {"\x1b[<0;10;5M", {133}},
      {"\x1b[<0;10;5m", {}},     // release
      {"\x1b[<2;1;1M", {132}},
      {"\x1b[<1;1;1M", {}},      // middle button
      {"\x1b[<64;80;25M", {128}},
      {"\x1b[<65;3;4M", {129}},
      {"\x1b[<66;3;4M", {130}},
      {"\x1b[<67;3;4M", {131}},
      {"\x1b[<16;3;4M", {133}},  // Ctrl+click is a click
      {"\x1b[<32;3;4M", {}},     // motion
      {"\x1b[<0;3M", {}},        // malformed
      {"\x1b[M !!", {133}},
      {"\x1b[M\"!!", {132}},
      {"\x1b[M#!!", {}},         // X10 release
      {"\x1b[M`!!", {128}},
      {"\x1b[Ma!!", {129}},
      // Code page 437 characters typed in UTF-8.
      {"\xc3\xa4", {0x84}},          // a umlaut
      {"\xc3\x87", {0x80}},          // C cedilla
      {"\xe2\x96\x91", {0xB0}},      // light shade
      {"\xc2\xa0", {0xFF}},          // no-break space
      {"\xe2\x82\xac", {}},          // euro sign: not in the code page
      {"\xf0\x9f\x98\x80", {}},      // emoji
      {"\xe2\x98\xba", {}},          // the control-byte glyph of 1 is no typed key
      {"\xc3", {}},                  // cut off
      {"\xff", {}},                  // never valid
      {"\xc3" "a", {'a'}},           // broken off: the next byte counts
      // What is not a key is consumed and skipped; what follows still counts.
      {"\x1b[200~x", {'x'}},         // bracketed paste start
      {"\x1b[?1;2cx", {'x'}},        // a reply to a query
      {"\x1b[Ix", {'x'}},            // focus in
      {"\x1b[1;2 qx", {'x'}},        // intermediates
      {"\x1b[99~x", {'x'}},
      {"\x1b[1\x1b[A", {200}},       // broken off by the next sequence
      // A runaway sequence is cut after 32 bytes, however it arrives.
      {"\x1b[" + std::string(40, '1') + "~x", {'1', '1', '1', '1', '1', '1', '1', '1', '1', '1', '~', 'x'}},
      {"\x1b[A\x1b[B\x1bOPq", {200, 208, 187, 'q'}},
  };
  for (const KeyCase& c : cases) {
    EXPECT_EQ(term::DecodeKeys(c.bytes), c.codes) << Printable(c.bytes);
  }
}

TEST(KeyDecoder, LoneEscWaitsForTheInputToGoQuiet) {
  term::KeyDecoder d;
  std::uint8_t code = 0;
  term::FeedKeyBytes(d, "\x1b");
  EXPECT_FALSE(term::TakeKey(d, code));  // could be the start of a sequence
  term::FeedKeyBytes(d, "[");
  EXPECT_FALSE(term::TakeKey(d, code));
  term::FeedKeyBytes(d, "A");
  ASSERT_TRUE(term::TakeKey(d, code));
  EXPECT_EQ(code, 200);
  EXPECT_TRUE(d.pending.empty());

  term::FeedKeyBytes(d, "\x1b");
  term::ExpireKeyBytes(d);  // nothing came within the Esc delay
  ASSERT_TRUE(term::TakeKey(d, code));
  EXPECT_EQ(code, 27);
  EXPECT_FALSE(term::TakeKey(d, code));

  term::FeedKeyBytes(d, "x\x1b");  // a key before the Esc is there at once
  ASSERT_TRUE(term::TakeKey(d, code));
  EXPECT_EQ(code, 'x');
  EXPECT_FALSE(term::TakeKey(d, code));
}

// Random bytes, fed whole or in random pieces: the same codes, nothing held
// beyond one unfinished key, never a crash.
TEST(KeyDecoder, PiecesGiveTheSameCodesAsTheWhole) {
  std::mt19937 rng(1234);
  const std::string alphabet = "\x1b[O;<~$^@M0123456789ABCDHFPQRSZabcdmq\r\n\x7f\xc3\xa4\xe2\x96\x91 ";
  for (int round = 0; round < 2000; ++round) {
    std::string bytes;
    const int len = static_cast<int>(rng() % 40);
    for (int i = 0; i < len; ++i) {
      bytes += rng() % 8 == 0 ? static_cast<char>(rng() % 256) : alphabet[rng() % alphabet.size()];
    }
    term::KeyDecoder d;
    std::size_t at = 0;
    while (at < bytes.size()) {
      const std::size_t n = std::min<std::size_t>(1 + rng() % 5, bytes.size() - at);
      term::FeedKeyBytes(d, std::string_view(bytes).substr(at, n));
      ASSERT_LE(d.pending.size(), 40u) << Printable(bytes);
      at += n;
    }
    term::ExpireKeyBytes(d);
    EXPECT_TRUE(d.pending.empty());
    EXPECT_EQ(Codes(d.keys.begin(), d.keys.end()), term::DecodeKeys(bytes)) << Printable(bytes);
  }
}

TEST(Cp437, GlyphsOfTheScreenCharacters) {
  const struct {
    std::uint8_t byte;
    char32_t glyph;
  } cases[] = {{0x00, U' '},  {0x01, U'☺'}, {0x10, U'►'}, {0x11, U'◄'}, {0x18, U'↑'}, {0x19, U'↓'},
               {0x41, U'A'},  {0x7F, U'⌂'}, {0x84, U'ä'}, {0xB0, U'░'}, {0xB1, U'▒'}, {0xB2, U'▓'},
               {0xB3, U'│'},  {0xC4, U'─'}, {0xC9, U'╔'}, {0xCD, U'═'}, {0xDA, U'┌'}, {0xDB, U'█'},
               {0xE1, U'ß'},  {0xF9, U'∙'}, {0xFA, U'·'}, {0xFE, U'■'}, {0xFF, U'\u00A0'}};
  for (const auto& c : cases) EXPECT_EQ(term::Cp437ToUnicode(c.byte), c.glyph) << int(c.byte);
}

TEST(Cp437, EveryGlyphIsDistinctOneCellWideAndTypesBackAsItsByte) {
  const char* old = std::setlocale(LC_CTYPE, nullptr);
  const std::string saved = old != nullptr ? old : "C";
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  std::set<char32_t> seen;
  for (int b = 1; b < 256; ++b) {
    const char32_t g = term::Cp437ToUnicode(static_cast<std::uint8_t>(b));
    EXPECT_TRUE(seen.insert(g).second) << "byte " << b;
    EXPECT_EQ(wcwidth(static_cast<wchar_t>(g)), 1) << "byte " << b;
    if (b >= 0x20 && b != 0x7F) {
      EXPECT_EQ(term::UnicodeToCp437(g), b) << "byte " << b;
    }
  }
  EXPECT_EQ(term::UnicodeToCp437(U'☺'), -1);
  EXPECT_EQ(term::UnicodeToCp437(U'€'), -1);
  std::setlocale(LC_CTYPE, saved.c_str());
}

}  // namespace
