// The terminal key decoder on arbitrary bytes: it always makes progress,
// and feeding a burst in pieces decodes the same keys as feeding it whole.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/terminal/key_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto whole = term::DecodeKeys(bytes);
  // Every complete parse consumes at least one byte.
  std::string_view rest = bytes;
  while (!rest.empty()) {
    term::KeyParse p = term::ParseKey(rest, true);
    if (p.used == 0 || p.used > rest.size()) std::abort();
    rest.remove_prefix(p.used);
  }
  // Byte by byte without pauses gives the same codes as one burst.
  term::KeyDecoder d;
  for (char c : bytes) term::FeedKeyBytes(d, std::string_view(&c, 1));
  term::ExpireKeyBytes(d);
  std::vector<std::uint8_t> pieces;
  std::uint8_t code;
  while (term::TakeKey(d, code)) pieces.push_back(code);
  if (pieces != whole) std::abort();
  return 0;
}
