// Key decoding: tables of what terminals send, and the parser that walks
// them. Every entry is a key a terminal in common use sends; the codes are
// those the PC keyboard BIOS gave for the same key.
#include "platform/terminal/key_decoder.h"

#include <algorithm>

#include "platform/dos/cp437.h"

namespace term {
namespace {

constexpr char kEsc = '\x1b';
// A sequence longer than this without its final byte is garbage.
constexpr std::size_t kMaxSequence = 32;

// Extended keys: code alone and with Shift, Ctrl or Alt (0: skipped, the PC
// gave a scan code outside the kit's ranges, e.g. Ctrl+Up 141).
struct ModifiedKey {
  std::uint8_t plain, shift, ctrl, alt;
};

constexpr ModifiedKey kUp{200, 200, 0, 0};
constexpr ModifiedKey kDown{208, 208, 0, 0};
constexpr ModifiedKey kLeft{203, 203, 243, 0};
constexpr ModifiedKey kRight{205, 205, 244, 0};
constexpr ModifiedKey kHome{199, 199, 247, 0};
constexpr ModifiedKey kEnd{207, 207, 245, 0};
constexpr ModifiedKey kPgUp{201, 201, 138, 0};
constexpr ModifiedKey kPgDn{209, 209, 246, 0};
constexpr ModifiedKey kIns{210, 210, 0, 0};
constexpr ModifiedKey kDel{211, 211, 0, 0};
constexpr ModifiedKey kShiftTab{143, 143, 0, 0};
// F1..F10: 187..196, Shift 212..221, Ctrl 222..231, Alt 232..241;
// F11, F12: scan 133, 134 (Shift 135, 136, Ctrl 137, 138, Alt 139, 140) + 6.
constexpr ModifiedKey kF[12] = {
    {187, 212, 222, 232}, {188, 213, 223, 233}, {189, 214, 224, 234}, {190, 215, 225, 235},
    {191, 216, 226, 236}, {192, 217, 227, 237}, {193, 218, 228, 238}, {194, 219, 229, 239},
    {195, 220, 230, 240}, {196, 221, 231, 241}, {139, 141, 143, 145}, {140, 142, 144, 146},
};

// CSI or SS3 keys ending in a letter: ESC [ A, ESC O A, ESC [ 1 ; 5 A.
struct LetterKey {
  char final;
  ModifiedKey key;
};
constexpr LetterKey kLetterKeys[] = {
    {'A', kUp},    {'B', kDown},  {'C', kRight},  {'D', kLeft},  // xterm, VT100
    {'H', kHome},  {'F', kEnd},                                  // xterm
    {'P', kF[0]},  {'Q', kF[1]},  {'R', kF[2]},   {'S', kF[3]},  // VT100 PF1-PF4
    {'Z', kShiftTab},                                            // back tab
};

// CSI keys ending in '~' (or rxvt's '$' Shift, '^' Ctrl, '@' Ctrl+Shift):
// ESC [ n ~.
struct TildeKey {
  int number;
  ModifiedKey key;
};
constexpr TildeKey kTildeKeys[] = {
    {1, kHome},   {2, kIns},    {3, kDel},    {4, kEnd},    {5, kPgUp},   {6, kPgDn},
    {7, kHome},   {8, kEnd},                                             // rxvt
    {11, kF[0]},  {12, kF[1]},  {13, kF[2]},  {14, kF[3]},  {15, kF[4]},  // rxvt, old xterm
    {17, kF[5]},  {18, kF[6]},  {19, kF[7]},  {20, kF[8]},  {21, kF[9]},
    {23, kF[10]}, {24, kF[11]},
};

// SS3 keys that only SS3 sends: the keypad in application mode (ESC O p is
// 0, ESC O M Enter) and rxvt's Ctrl+arrows (ESC O a..d).
struct Ss3Char {
  char final;
  std::uint8_t code;
};
constexpr Ss3Char kSs3Chars[] = {
    {'M', 13},  {'j', '*'}, {'k', '+'}, {'l', ','}, {'m', '-'}, {'n', '.'}, {'o', '/'},
    {'p', '0'}, {'q', '1'}, {'r', '2'}, {'s', '3'}, {'t', '4'}, {'u', '5'}, {'v', '6'},
    {'w', '7'}, {'x', '8'}, {'y', '9'}, {'X', '='}, {'c', 244}, {'d', 243},
};

// Alt+key: ESC followed by the key. Scan codes of the PC keyboard.
struct AltKey {
  char ch;
  std::uint8_t code;
};
constexpr AltKey kAltKeys[] = {
    {'q', 16 + 128}, {'w', 17 + 128}, {'e', 18 + 128}, {'r', 19 + 128}, {'t', 20 + 128},
    {'y', 21 + 128}, {'u', 22 + 128}, {'i', 23 + 128}, {'o', 24 + 128}, {'p', 25 + 128},
    {'a', 30 + 128}, {'s', 31 + 128}, {'d', 32 + 128}, {'f', 33 + 128}, {'g', 34 + 128},
    {'h', 35 + 128}, {'j', 36 + 128}, {'k', 37 + 128}, {'l', 38 + 128},
    {'z', 44 + 128}, {'x', 45 + 128}, {'c', 46 + 128}, {'v', 47 + 128}, {'b', 48 + 128},
    {'n', 49 + 128}, {'m', 50 + 128},
    {'1', 120 + 128}, {'2', 121 + 128}, {'3', 122 + 128}, {'4', 123 + 128}, {'5', 124 + 128},
    {'6', 125 + 128}, {'7', 126 + 128}, {'8', 127 + 128}, {'9', 128 + 6}, {'0', 129 + 6},
    {'-', 130 + 6}, {'=', 131 + 6},
};

int AltCode(char ch) {
  if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  for (const AltKey& k : kAltKeys) {
    if (k.ch == ch) return k.code;
  }
  return -1;
}

// xterm's modifier parameter: 1 + (1 Shift, 2 Alt, 4 Ctrl, 8 Meta).
int WithModifier(const ModifiedKey& key, int modifier) {
  int bits = modifier > 1 ? modifier - 1 : 0;
  std::uint8_t code = key.plain;
  if (bits & (2 | 8)) {
    code = key.alt;
  } else if (bits & 4) {
    code = key.ctrl;
  } else if (bits & 1) {
    code = key.shift;
  }
  return code == 0 ? -1 : code;
}

// A mouse report's button byte (X10 and SGR share its layout): buttons 0-2
// in the low bits, 64 for the wheel, 32 for motion, 128 for buttons 8-11.
int MouseCode(int button, bool press) {
  if (!press || (button & (32 | 128))) return -1;
  int low = button & 3;
  if (button & 64) return 128 + low;  // wheel up, down, left, right
  if (low == 0) return 133;           // left button
  if (low == 2) return 132;           // right button
  return -1;                          // middle button, X10 release
}

// Splits CSI parameters "1;5" into numbers; false when they hold anything
// but digits and ';' (private sequences such as replies to queries).
bool ReadParams(std::string_view text, std::vector<int>& params) {
  params.assign(1, 0);
  bool any = false;
  for (char c : text) {
    if (c == ';') {
      params.push_back(0);
    } else if (c >= '0' && c <= '9') {
      if (params.back() < 10000) params.back() = params.back() * 10 + (c - '0');
      any = true;
    } else {
      return false;
    }
  }
  if (!any && params.size() == 1) params.clear();
  return true;
}

int Param(const std::vector<int>& params, std::size_t i, int fallback) {
  return i < params.size() && params[i] != 0 ? params[i] : fallback;
}

// ESC [ ... ; the caller has checked bytes[0..1].
KeyParse ParseCsi(std::string_view bytes, bool quiet) {
  const std::size_t size = bytes.size();
  auto incomplete = [&]() { return quiet ? KeyParse{size, -1} : KeyParse{0, -1}; };
  if (size < 3) return quiet ? KeyParse{2, -1} : KeyParse{0, -1};  // Alt+[ has no code

  if (bytes[2] == '[') {  // Linux console F1..F5: ESC [ [ A..E
    if (size < 4) return incomplete();
    char f = bytes[3];
    return {4, f >= 'A' && f <= 'E' ? kF[f - 'A'].plain : -1};
  }
  if (bytes[2] == 'M') {  // X10 mouse: ESC [ M b x y
    if (size < 6) return incomplete();
    int button = static_cast<unsigned char>(bytes[3]) - 32;
    return {6, MouseCode(button, (button & 3) != 3 || (button & 64))};
  }

  // Parameters 0x30-0x3F, intermediates 0x20-0x2F, final 0x40-0x7E; rxvt
  // ends Shift+key with '$'.
  // A sequence that runs past kMaxSequence bytes is cut there, however the
  // bytes arrive, and skipped.
  const std::size_t end = std::min(size, kMaxSequence);
  std::size_t i = 2;
  while (i < end && bytes[i] >= 0x30 && bytes[i] <= 0x3F) ++i;
  const std::size_t paramsEnd = i;
  if (i < end && bytes[i] == '$' && paramsEnd > 2 && bytes[2] != '<') {
    // rxvt Shift+key
  } else {
    while (i < end && bytes[i] >= 0x20 && bytes[i] <= 0x2F) ++i;
  }
  if (i >= kMaxSequence) return {kMaxSequence, -1};
  if (i >= size) return incomplete();
  const char final = bytes[i];
  if (final != '$' && (final < 0x40 || final > 0x7E)) return {i, -1};  // broken off
  const std::size_t used = i + 1;
  if (paramsEnd != i && final != '$') return {used, -1};  // intermediates: not a key

  std::string_view paramText = bytes.substr(2, paramsEnd - 2);
  if (!paramText.empty() && paramText[0] == '<') {  // SGR mouse: ESC [ < b ; x ; y M/m
    std::vector<int> p;
    if ((final != 'M' && final != 'm') || !ReadParams(paramText.substr(1), p) || p.size() != 3) {
      return {used, -1};
    }
    return {used, MouseCode(p[0], final == 'M')};
  }
  std::vector<int> params;
  if (!ReadParams(paramText, params)) return {used, -1};

  if (final == '~' || final == '$' || final == '^' || final == '@') {
    int modifier = Param(params, 1, 1);
    if (final == '$') modifier = 2;
    if (final == '^') modifier = 5;
    if (final == '@') modifier = 6;
    const int number = Param(params, 0, 0);
    for (const TildeKey& k : kTildeKeys) {
      if (k.number == number) return {used, WithModifier(k.key, modifier)};
    }
    return {used, -1};
  }
  if (final >= 'a' && final <= 'd') {  // rxvt Shift+arrows
    const ModifiedKey* arrows[] = {&kUp, &kDown, &kRight, &kLeft};
    return {used, WithModifier(*arrows[final - 'a'], 2)};
  }
  for (const LetterKey& k : kLetterKeys) {
    if (k.final == final) return {used, WithModifier(k.key, Param(params, 1, 1))};
  }
  return {used, -1};
}

// ESC O ... ; the caller has checked bytes[0..1].
KeyParse ParseSs3(std::string_view bytes, bool quiet) {
  const std::size_t size = bytes.size();
  std::size_t i = 2;
  while (i < size && i < 4 && bytes[i] >= '0' && bytes[i] <= '9') ++i;  // ESC O 5 P
  if (i >= size) {
    if (!quiet) return {0, -1};
    return size == 2 ? KeyParse{2, AltCode('O')} : KeyParse{size, -1};
  }
  const char final = bytes[i];
  if (final < 0x20 || final > 0x7E) {  // broken off: Alt+O, then what follows
    return i == 2 ? KeyParse{2, AltCode('O')} : KeyParse{i, -1};
  }
  const int modifier = i > 2 ? bytes[i - 1] - '0' : 1;
  const std::size_t used = i + 1;
  for (const LetterKey& k : kLetterKeys) {
    if (k.final == final) return {used, WithModifier(k.key, modifier)};
  }
  for (const Ss3Char& k : kSs3Chars) {
    if (k.final == final) return {used, k.code};
  }
  return {used, -1};
}

// A UTF-8 character, as its code page 437 byte.
KeyParse ParseUtf8(std::string_view bytes, bool quiet) {
  const auto lead = static_cast<unsigned char>(bytes[0]);
  std::size_t length = 0;
  char32_t ch = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    ch = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    ch = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    ch = lead & 0x07;
  } else {
    return {1, -1};  // not a lead byte
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (i >= bytes.size()) return quiet ? KeyParse{bytes.size(), -1} : KeyParse{0, -1};
    const auto b = static_cast<unsigned char>(bytes[i]);
    if ((b & 0xC0) != 0x80) return {i, -1};  // broken off: the next byte starts afresh
    ch = (ch << 6) | (b & 0x3F);
  }
  const int code = ch >= 0x80 ? UnicodeToCp437(ch) : -1;
  return {length, code};
}

// Decodes the pending bytes into codes; without `quiet`, an incomplete key
// at the end stays pending (with it, ParseKey takes every byte).
void Decode(KeyDecoder& decoder, bool quiet) {
  std::size_t start = 0;
  while (start < decoder.pending.size()) {
    KeyParse k = ParseKey(std::string_view(decoder.pending).substr(start), quiet);
    if (k.used == 0) break;
    if (k.code >= 0) decoder.keys.push_back(static_cast<std::uint8_t>(k.code));
    start += k.used;
  }
  decoder.pending.erase(0, start);
}

}  // namespace

KeyParse ParseKey(std::string_view bytes, bool quiet) {
  if (bytes.empty()) return {0, -1};
  const auto b0 = static_cast<unsigned char>(bytes[0]);
  if (b0 == kEsc) {
    if (bytes.size() == 1) return quiet ? KeyParse{1, 27} : KeyParse{0, -1};
    const auto b1 = static_cast<unsigned char>(bytes[1]);
    if (b1 == '[') return ParseCsi(bytes, quiet);
    if (b1 == 'O') return ParseSs3(bytes, quiet);
    // Esc followed by Esc, a control key or a non-ASCII character: two keys.
    if (b1 < 0x20 || b1 >= 0x7F) return {1, 27};
    return {2, AltCode(static_cast<char>(b1))};
  }
  if (b0 >= 0x80) return ParseUtf8(bytes, quiet);
  if (b0 == 0) return {1, -1};        // Ctrl+Space / Ctrl+@: scan 3, no code
  if (b0 == '\n') return {1, 13};     // Enter as LF
  if (b0 == 0x7F) return {1, 8};      // Backspace as DEL
  return {1, b0};
}

void FeedKeyBytes(KeyDecoder& decoder, std::string_view bytes) {
  decoder.pending.append(bytes);
  Decode(decoder, false);
}

void ExpireKeyBytes(KeyDecoder& decoder) { Decode(decoder, true); }

bool TakeKey(KeyDecoder& decoder, std::uint8_t& code) {
  if (decoder.keys.empty()) return false;
  code = decoder.keys.front();
  decoder.keys.pop_front();
  return true;
}

std::vector<std::uint8_t> DecodeKeys(std::string_view bytes) {
  KeyDecoder decoder;
  FeedKeyBytes(decoder, bytes);
  ExpireKeyBytes(decoder);
  return {decoder.keys.begin(), decoder.keys.end()};
}

}  // namespace term
