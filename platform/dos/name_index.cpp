// The names of one directory in one open-addressed table: see name_index.h.
#include "platform/dos/name_index.h"

#include <algorithm>
#include <cstring>

#include "platform/dos/ascii.h"

namespace dos::internal {

bool ShortName::Assign(std::string_view text) {
  if (text.size() > kCapacity) return false;
  std::memcpy(text_, text.data(), text.size());
  size_ = static_cast<std::uint8_t>(text.size());
  return true;
}

bool ShortName::AssignUpper(std::string_view text) {
  if (text.size() > kCapacity) return false;
  for (std::size_t i = 0; i < text.size(); ++i) text_[i] = UpperChar(text[i]);
  size_ = static_cast<std::uint8_t>(text.size());
  return true;
}

std::string_view NameSpellings::operator[](std::size_t i) const {
  return i == 0 ? first_.view() : std::string_view((*more_)[i - 1]);
}

void NameSpellings::Add(std::string_view spelling) {
  if (!first_set_) {
    first_set_ = first_.Assign(spelling);
    return;
  }
  if (spelling == first_.view()) return;
  if (!more_) more_ = std::make_unique<std::vector<std::string>>();
  std::vector<std::string>& more = *more_;
  if (std::find(more.begin(), more.end(), spelling) != more.end()) return;
  if (spelling < first_.view()) {
    // The new one is the smallest: it takes the first place.
    more.insert(more.begin(), std::string(first_.view()));
    first_.Assign(spelling);
    return;
  }
  more.insert(std::lower_bound(more.begin(), more.end(), spelling), std::string(spelling));
}

void NameSpellings::Remove(std::string_view spelling) {
  if (!first_set_) return;
  if (spelling == first_.view()) {
    if (more_ && !more_->empty()) {
      first_.Assign(more_->front());
      more_->erase(more_->begin());
    } else {
      first_set_ = false;
    }
  } else if (more_) {
    more_->erase(std::remove(more_->begin(), more_->end(), spelling), more_->end());
  }
  if (more_ && more_->empty()) more_.reset();
}

std::string_view NameSpellings::Pick(std::string_view name) const {
  if (!first_set_) return {};
  if (more_) {
    for (const std::string& v : *more_)
      if (v == name) return v;
  }
  return first_.view();
}

namespace {

// FNV-1a over the (upper-case) name: short keys, one multiply per byte.
std::uint32_t HashOf(std::string_view s) {
  std::uint32_t h = 2166136261u;
  for (unsigned char c : s) {
    h ^= c;
    h *= 16777619u;
  }
  return h;
}

}  // namespace

long NameIndex::Locate(const ShortName& upper, std::uint32_t h) const {
  if (slots_.empty()) return -1;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = h & mask;; i = (i + 1) & mask) {
    const Slot& s = slots_[i];
    if (s.state == kEmpty) return -1;
    if (s.state == kFull && s.hash == h && s.upper == upper) return static_cast<long>(i);
  }
}

const NameEntry* NameIndex::Find(std::string_view name) const {
  ShortName upper;
  if (!upper.AssignUpper(name)) return nullptr;
  const long at = Locate(upper, HashOf(upper.view()));
  return at < 0 ? nullptr : &slots_[static_cast<std::size_t>(at)].entry;
}

NameEntry* NameIndex::Find(std::string_view name) {
  return const_cast<NameEntry*>(static_cast<const NameIndex*>(this)->Find(name));
}

NameEntry* NameIndex::Insert(std::string_view name) {
  ShortName upper;
  if (!upper.AssignUpper(name)) return nullptr;
  const std::uint32_t h = HashOf(upper.view());
  if (const long at = Locate(upper, h); at >= 0) return &slots_[static_cast<std::size_t>(at)].entry;
  // At most 3/4 of the slots in use, erased ones counted: every probe ends.
  if ((used_ + erased_ + 1) * 4 > slots_.size() * 3) Grow(used_ + 1);
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = h & mask;
  while (slots_[i].state == kFull) i = (i + 1) & mask;
  Slot& s = slots_[i];
  if (s.state == kErased) --erased_;
  s.state = kFull;
  s.hash = h;
  s.upper = upper;
  s.entry = NameEntry{};
  ++used_;
  return &s.entry;
}

void NameIndex::Erase(std::string_view name) {
  ShortName upper;
  if (!upper.AssignUpper(name)) return;
  const long at = Locate(upper, HashOf(upper.view()));
  if (at < 0) return;
  Slot& s = slots_[static_cast<std::size_t>(at)];
  s.state = kErased;
  s.entry = NameEntry{};
  --used_;
  ++erased_;
}

void NameIndex::Reserve(std::size_t n) {
  if ((n + erased_) * 4 > slots_.size() * 3) Grow(n);
}

void NameIndex::Grow(std::size_t atLeast) {
  std::size_t size = 16;
  while (size * 3 < atLeast * 4 + 4) size *= 2;
  if (size < slots_.size()) size = slots_.size();  // erased slots are dropped, the size kept
  std::vector<Slot> old = std::move(slots_);
  slots_ = std::vector<Slot>(size);
  erased_ = 0;
  const std::size_t mask = size - 1;
  for (Slot& s : old) {
    if (s.state != kFull) continue;
    std::size_t i = s.hash & mask;
    while (slots_[i].state != kEmpty) i = (i + 1) & mask;
    slots_[i] = std::move(s);
  }
}

}  // namespace dos::internal
