// What the conversions and the batch journal share: see conversion_io.h.
#include "converter/conversion_io.h"

#include <array>

#include "echodata/formats.h"
#include "platform/dos/errors.h"

namespace conversion {

namespace {

// Eight tables, so that the sum takes eight bytes a step.
using CrcTables = std::array<std::array<std::uint32_t, 256>, 8>;

constexpr CrcTables MakeCrcTables() {
  CrcTables t{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[0][i] = c;
  }
  for (std::size_t k = 1; k < 8; ++k)
    for (std::size_t i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
  return t;
}

constexpr CrcTables kCrcTables = MakeCrcTables();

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
  const auto& t = kCrcTables;
  crc = ~crc;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t n = bytes.size();
  while (n >= 8) {
    const std::uint32_t lo = crc ^ (std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                                    std::uint32_t(p[3]) << 24);
    crc = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^ t[3][p[4]] ^
          t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
    p += 8;
    n -= 8;
  }
  while (n-- > 0) crc = t[0][(crc ^ *p++) & 0xFF] ^ (crc >> 8);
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
