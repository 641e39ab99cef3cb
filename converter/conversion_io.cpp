// What the conversions and the batch journal share: see conversion_io.h.
#include "converter/conversion_io.h"

#include "echodata/formats.h"
#include "platform/dos/errors.h"

namespace conversion {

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
