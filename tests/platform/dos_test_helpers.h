// Small helpers the platform layer's tests share.
#pragma once

#include <string>
#include <vector>

#include "platform/dos/search.h"
#include "platform/dos/text_files.h"

namespace dostest {

// The names of a directory search's entries, in its order.
inline std::vector<std::string> Names(const std::vector<dos::DirEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.name);
  return out;
}

// Every line a source gives, to its end.
inline std::vector<std::string> ReadAllLines(dos::LineSource& src) {
  std::vector<std::string> out;
  std::string line;
  while (src.ReadLine(line)) out.push_back(line);
  return out;
}

}  // namespace dostest
