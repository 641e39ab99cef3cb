// The names of one directory in one open-addressed table: see name_index.h.
#include "platform/dos/name_index.h"


#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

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

bool NameSpellings::AreOf(const ShortName& upper) const {
  return first_set_ && SameUpperText(first_.view(), upper.view());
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

// Tags hash the upper-case name with FNV-1a: short keys, one multiply per
// byte.
constexpr std::uint32_t kHashStart = 2166136261u;
constexpr std::uint32_t kHashFactor = 16777619u;

}  // namespace

template <class T>
TableArray<T>::TableArray(std::size_t n) {
  const std::size_t bytes = n * sizeof(T);
  data_ = static_cast<T*>(::operator new(bytes == 0 ? 1 : bytes));
  for (std::size_t i = 0; i < n; ++i) new (data_ + i) T();
  size_ = n;
}

template <class T>
void TableArray<T>::Free() {
  if (!data_) return;
  for (std::size_t i = 0; i < size_; ++i) data_[i].~T();
  ::operator delete(data_);
  data_ = nullptr;
  size_ = 0;
}

template class TableArray<std::uint32_t>;
template class TableArray<NameIndex::Slot>;

NameIndex& NameIndex::operator=(NameIndex&& o) noexcept {
  if (this == &o) return *this;
  tags_ = std::move(o.tags_);
  slots_ = std::move(o.slots_);
  used_ = o.used_;
  erased_ = o.erased_;
  memoKey_ = o.memoKey_;
  memo_ = o.memo_;
  memoValid_ = o.memoValid_;
  o.tags_ = {};
  o.slots_ = {};
  o.used_ = o.erased_ = 0;
  o.memoValid_ = false;
  return *this;
}

bool NameIndex::MakeKey(std::string_view name, Key& key) {
  if (name.size() > ShortName::kCapacity) return false;
  std::uint32_t h = kHashStart;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = UpperChar(name[i]);
    key.upper.text_[i] = c;
    h = (h ^ static_cast<unsigned char>(c)) * kHashFactor;
  }
  key.upper.size_ = static_cast<std::uint8_t>(name.size());
  key.tag = h < kFirstTag ? h + kFirstTag : h;  // clear of the empty and erased marks
  return true;
}

NameIndex::Place NameIndex::Locate(const Key& key) const {
  if (memoValid_ && memoKey_ == key) return memo_;
  Place place;
  if (tags_.empty()) return place;  // nothing to remember: an insert grows first
  const std::uint32_t tag = key.tag;
  const std::size_t mask = tags_.size() - 1;
  bool freeSeen = false;
  for (std::size_t i = tag & mask;; i = (i + 1) & mask) {
    const std::uint32_t t = tags_[i];
    if (t == tag && slots_[i].entry.spellings.AreOf(key.upper)) {
      place.slot = static_cast<long>(i);
      break;
    }
    if (t < kFirstTag && !freeSeen) {
      place.free = i;
      freeSeen = true;
    }
    if (t == kEmpty) break;
  }
  memoKey_ = key;
  memo_ = place;
  memoValid_ = true;
  return place;
}

const NameEntry* NameIndex::Find(std::string_view name) const {
  Key key;
  if (!MakeKey(name, key)) return nullptr;
  const long at = Locate(key).slot;
  return at < 0 ? nullptr : &slots_[static_cast<std::size_t>(at)].entry;
}

NameEntry* NameIndex::Find(std::string_view name) {
  return const_cast<NameEntry*>(static_cast<const NameIndex*>(this)->Find(name));
}

NameEntry* NameIndex::Insert(std::string_view name) {
  Key key;
  if (!MakeKey(name, key)) return nullptr;
  Place place = Locate(key);
  if (place.slot >= 0) return &slots_[static_cast<std::size_t>(place.slot)].entry;
  // At most 3/4 of the slots in use, erased ones counted: every probe ends.
  if (tags_.empty() || (used_ + erased_ + 1) * 4 > tags_.size() * 3) {
    Grow(used_ + 1);
    place = Locate(key);
  }
  const std::size_t i = place.free;
  if (tags_[i] == kErased) --erased_;
  tags_[i] = key.tag;
  slots_[i].entry = NameEntry{};
  slots_[i].entry.spellings.Add(name);
  ++used_;
  memo_ = Place{static_cast<long>(i), 0};  // memoKey_ is `key` already
  return &slots_[i].entry;
}

void NameIndex::Erase(std::string_view name) {
  Key key;
  if (!MakeKey(name, key)) return;
  const long at = Locate(key).slot;
  if (at < 0) return;
  const std::size_t i = static_cast<std::size_t>(at);
  tags_[i] = kErased;
  slots_[i].entry = NameEntry{};
  --used_;
  ++erased_;
  memo_ = Place{-1, i};  // the name is gone, and its slot may be taken again
}

void NameIndex::Reserve(std::size_t n) {
  if ((n + erased_) * 4 > tags_.size() * 3) Grow(n);
}

void NameIndex::Grow(std::size_t atLeast) {
  std::size_t size = 16;
  while (size * 3 < atLeast * 4 + 4) size *= 2;
  if (size < tags_.size()) size = tags_.size();  // erased slots are dropped, the size kept
  TableArray<std::uint32_t> oldTags = std::move(tags_);
  TableArray<Slot> oldSlots = std::move(slots_);
  tags_ = TableArray<std::uint32_t>(size);
  slots_ = TableArray<Slot>(size);
  erased_ = 0;
  memoValid_ = false;
  const std::size_t mask = size - 1;
  for (std::size_t from = 0; from < oldTags.size(); ++from) {
    if (oldTags[from] < kFirstTag) continue;
    std::size_t i = oldTags[from] & mask;
    while (tags_[i] != kEmpty) i = (i + 1) & mask;
    tags_[i] = oldTags[from];
    slots_[i] = std::move(oldSlots[from]);
  }
}

}  // namespace dos::internal
