// The environment, as the DOS programs see it.
#include "platform/dos/environment.h"

#include <cstring>

#include "platform/dos/ascii.h"

extern char** environ;

namespace dos {

std::string GetEnv(std::string_view name) {
  // Names are matched on their first 31 characters.
  auto upper = [](std::string_view s) { return UpperText(s.substr(0, 31)); };
  std::string want = upper(name);
  const char* found = nullptr;
  for (char** e = environ; e && *e; ++e) {
    const char* eq = std::strchr(*e, '=');
    if (!eq) continue;
    std::string_view key(*e, static_cast<std::size_t>(eq - *e));
    if (upper(key) != want) continue;
    if (key == name) return eq + 1;  // the exact spelling wins over another case
    if (!found) found = eq + 1;
  }
  return found ? found : "";
}

}  // namespace dos
