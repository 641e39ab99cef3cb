// The names of one directory, for look-ups without regard to letter case
// (not for use outside platform/dos).
//
// Only valid 8.3 names are kept, and those are at most 12 characters long.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace dos::internal {

// A name of at most 12 characters, kept in place.
class ShortName {
 public:
  static constexpr std::size_t kCapacity = 12;
  ShortName() = default;
  // False (and nothing kept) when `text` is longer than kCapacity.
  bool Assign(std::string_view text);
  std::string_view view() const { return {text_, size_}; }

 private:
  char text_[kCapacity] = {};
  std::uint8_t size_ = 0;
};

// The spellings stored under one upper-case name (usually one; more are
// case twins, which DOS cannot hold), smallest first.
class NameSpellings {
 public:
  std::size_t size() const { return first_set_ ? 1 + (more_ ? more_->size() : 0) : 0; }
  bool empty() const { return !first_set_; }
  std::string_view operator[](std::size_t i) const;
  std::string_view front() const { return first_.view(); }
  // Adds a spelling (kept sorted; one already there is not added twice).
  void Add(std::string_view spelling);
  void Remove(std::string_view spelling);
  // The spelling `name` itself when it is stored so, else the first; empty
  // when there is none.
  std::string_view Pick(std::string_view name) const;

 private:
  ShortName first_;
  bool first_set_ = false;
  std::unique_ptr<std::vector<std::string>> more_;  // the second and later, sorted
};

struct NameEntry {
  NameSpellings spellings;
};

// Upper-case name -> its entry. Entry pointers stay valid until the entry
// is erased. An entry always holds at least one spelling (its name is
// erased with its last one).
class NameIndex {
 public:
  NameIndex() = default;
  // A moved-from index is empty.
  NameIndex(NameIndex&& o) noexcept : map_(std::move(o.map_)) { o.map_.clear(); }
  NameIndex& operator=(NameIndex&& o) noexcept {
    map_ = std::move(o.map_);
    o.map_.clear();
    return *this;
  }

  std::size_t size() const { return map_.size(); }
  // The entry of `name` (any letter case), or nullptr.
  NameEntry* Find(std::string_view name);
  const NameEntry* Find(std::string_view name) const;
  // The entry of `name`, made with `name` as its one spelling when there is
  // none; nullptr for a name longer than any 8.3 name, which is never kept.
  NameEntry* Insert(std::string_view name);
  // Drops the entry of `name` (any letter case), if any. An entry whose
  // last spelling goes must be erased so.
  void Erase(std::string_view name);
  // Room for `n` names without growing.
  void Reserve(std::size_t n) { map_.reserve(n); }
  // Calls f(upper-case name, entry) for every entry, in no set order.
  template <class F>
  void ForEach(F&& f) const {
    for (const auto& [upper, entry] : map_) f(std::string_view(upper), entry);
  }

 private:
  std::unordered_map<std::string, NameEntry> map_;
};

}  // namespace dos::internal
