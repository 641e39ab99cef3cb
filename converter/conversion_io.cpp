// What the conversions and the batch journal share: see conversion_io.h.
#include "converter/conversion_io.h"

#include <array>

#include "echodata/formats.h"
#include "platform/dos/errors.h"

namespace conversion {

namespace {

constexpr std::array<std::uint32_t, 256> kCrcTable = [] {
  std::array<std::uint32_t, 256> t{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[i] = c;
  }
  return t;
}();

}  // namespace

std::string Shown(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F || (b >= 0x80 && b <= 0x9F)) c = '?';
  }
  return out;
}

std::uint32_t Crc32(std::string_view bytes, std::uint32_t crc) {
  crc = ~crc;
  for (const char c : bytes) crc = kCrcTable[(crc ^ static_cast<unsigned char>(c)) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

std::string DirOf(std::string_view path) {
  const std::size_t cut = path.find_last_of("\\/");
  return cut == std::string_view::npos ? std::string() : std::string(path.substr(0, cut + 1));
}

void OpenDir(dos::Directory& dir, const std::string& dosDir) {
  if (int err = dir.TryOpen(dosDir)) dos::RunError(err, "open", dosDir);
}

void BeginWhole(dos::WholeFile& file, dos::Directory& dir, const std::string& name) {
  if (int err = file.TryBegin(name)) dos::RunError(err, "create", dir.path() + name);
}

void PlaceWhole(dos::WholeFile& file, dos::Directory& dir, const std::string& name) {
  if (int err = file.TryPlace()) {
    const std::string onDisk = dir.NameOnDisk(name);
    if (!onDisk.empty() && err == dos::kAccessDenied) dos::RunError(err, "erase", dir.path() + onDisk);
    dos::RunError(err, "create", dir.path() + name);
  }
}

const std::string& DstBlock(dos::Directory& dir, const std::string& name, std::string_view tag, DstReading& r,
                            std::uint8_t* attr) {
  if (int err = dir.TryOpenText(name, r.in, attr)) dos::RunError(err, "open", dir.path() + name);
  EchoBlockText(tag, r.in, r.block, r.line);
  r.in.Close();
  return r.block;
}

}  // namespace conversion
