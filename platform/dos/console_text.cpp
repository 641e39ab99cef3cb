// Code page 437 text in the console's character set: see console.h.
#include <langinfo.h>
#include <locale.h>

#include <cstring>
#include <string>
#include <string_view>

#include "platform/dos/console.h"
#include "platform/dos/cp437.h"

namespace dos {

namespace {

// Whether the locale the program was started in (LC_ALL, LC_CTYPE, LANG)
// writes UTF-8. Looked up once, without changing the program's own locale.
bool ConsoleIsUtf8() {
  static const bool utf8 = [] {
    const locale_t loc = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
    if (loc == static_cast<locale_t>(nullptr)) return false;
    const char* set = nl_langinfo_l(CODESET, loc);
    const bool yes = set != nullptr && (std::strcmp(set, "UTF-8") == 0 || std::strcmp(set, "utf8") == 0);
    freelocale(loc);
    return yes;
  }();
  return utf8;
}

}  // namespace

std::string ConsoleText(std::string_view cp437) {
  std::string out;
  out.reserve(cp437.size());
  const bool utf8 = ConsoleIsUtf8();
  for (const char ch : cp437) {
    const auto byte = static_cast<unsigned char>(ch);
    if (byte < 0x80) {
      out += ch;
    } else if (utf8) {
      term::AppendUtf8(out, term::Cp437ToUnicode(byte));
    } else {
      out += '?';
    }
  }
  return out;
}

}  // namespace dos
