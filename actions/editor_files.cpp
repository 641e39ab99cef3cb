#include "actions/editor_files.h"

#include "platform/dos/errors.h"
#include "platform/dos/files.h"
#include "platform/dos/text_files.h"

namespace {

// The scratch file of a rewrite, beside the file (no search of the suite
// looks for this name).
constexpr std::string_view kScratchName = "~KFACRLF.TMP";

}  // namespace

EditorFiles::EditorFiles(std::vector<std::string> dosPaths) {
  for (std::string& path : dosPaths) {
    dos::FileIdentity before = dos::FileIdentityOf(path);
    files_.push_back({std::move(path), before});
  }
}

void EditorFiles::MendLineEnds() const {
  for (const Handed& file : files_) {
    if (dos::FileIdentityOf(file.path) == file.before) continue;  // left alone (or still missing)
    std::string bytes;
    if (dos::TryReadAll(file.path, bytes) != dos::kNoError || !HasBareLineFeed(bytes)) continue;
    try {
      dos::ReplaceFile fresh(file.path, kScratchName);
      fresh.out().Write(WithDosLineEnds(bytes));
      fresh.Commit();
    } catch (const dos::RuntimeError&) {
      // The file stays whole as the editor wrote it; the scratch file is gone.
    }
  }
}

bool HasBareLineFeed(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) return true;
  }
  return false;
}

std::string WithDosLineEnds(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
    out += text[i];
  }
  return out;
}
