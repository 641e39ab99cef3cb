// The names of one directory: see name_index.h.
#include "platform/dos/name_index.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/dos/ascii.h"

namespace dos::internal {

// Keeps a directory's names in an open-addressed table with linear probing, found in any letter
// case. A name is upper-cased and hashed into a Key, Locate walks the tags from the slot the hash
// gives and confirms a match by the stored spelling, and Find, Insert and Erase work on the Place
// it returns. That Place is remembered, so whatever changes the table must also correct or drop
// the memo. Grow rebuilds both arrays together, since a tag and its slot share one index.
bool ShortName::Assign(std::string_view text) {
  if (text.size() > kCapacity) return false;
  std::memcpy(text_, text.data(), text.size());
  size_ = static_cast<std::uint8_t>(text.size());
  return true;
}

std::string_view NameSpellings::operator[](std::size_t i) const {
  return i == 0 ? first_.view() : std::string_view((*more_)[i - 1]);
}

// Keeps first_ the smallest spelling and more_ sorted without duplicates. With "Foo" stored,
// adding "FOO" puts "FOO" in first_ and moves "Foo" to the front of more_, because 'O' sorts
// before 'o'.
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

// When the first spelling goes, the smallest of the rest takes its place. With none left, only
// first_set_ is cleared: the old text stays in first_, so front() means nothing once empty() is
// true.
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

// The view points into this object, so it must not be used after the spellings change.
std::string_view NameSpellings::Pick(std::string_view name) const {
  if (!first_set_) return {};
  if (more_) {
    for (const std::string& v : *more_)
      if (v == name) return v;
  }
  return first_.view();
}

namespace {

// `name` upper-cased as the index keys it; false for a name longer than
// any 8.3 name.
bool KeyOf(std::string_view name, std::string& key) {
  if (name.size() > ShortName::kCapacity) return false;
  key.assign(name);
  UpperInPlace(key);
  return true;
}

}  // namespace

const NameEntry* NameIndex::Find(std::string_view name) const {
  std::string key;
  if (!KeyOf(name, key)) return nullptr;
  const auto it = map_.find(key);
  return it == map_.end() ? nullptr : &it->second;
}

NameEntry* NameIndex::Find(std::string_view name) {
  return const_cast<NameEntry*>(static_cast<const NameIndex*>(this)->Find(name));
}

NameEntry* NameIndex::Insert(std::string_view name) {
  std::string key;
  if (!KeyOf(name, key)) return nullptr;
  auto [it, added] = map_.try_emplace(std::move(key));
  if (added) it->second.spellings.Add(name);
  return &it->second;
}

void NameIndex::Erase(std::string_view name) {
  std::string key;
  if (KeyOf(name, key)) map_.erase(key);
}

}  // namespace dos::internal
