// The names of one directory, for look-ups without regard to letter case
// (not for use outside platform/dos).
//
// Only valid 8.3 names are kept, and those are at most 12 characters long,
// so every name is held inside its slot of one open-addressed table: no
// allocation per name, and a look-up reads one slot. A conversion looks a
// large directory up tens of thousands of times, each time between system
// calls that leave little of the table in the caches, so one slot instead
// of a bucket and a node is what a look-up costs.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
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
  // `text` in upper case (ASCII letters only, as DOS upper-cases names).
  bool AssignUpper(std::string_view text);
  std::string_view view() const { return {text_, size_}; }
  bool operator==(const ShortName& o) const { return view() == o.view(); }

 private:
  friend class NameIndex;  // upper-cases and hashes a name in one pass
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
  // Whether the spellings are those of `upper` (an upper-case name).
  bool AreOf(const ShortName& upper) const;

 private:
  ShortName first_;
  bool first_set_ = false;
  std::unique_ptr<std::vector<std::string>> more_;  // the second and later, sorted
};

struct NameEntry {
  NameSpellings spellings;
};

// `n` default-made T in one block.
template <class T>
class TableArray {
 public:
  TableArray() = default;
  explicit TableArray(std::size_t n);
  ~TableArray() { Free(); }
  TableArray(TableArray&& o) noexcept { *this = std::move(o); }
  TableArray& operator=(TableArray&& o) noexcept {
    if (this != &o) {
      Free();
      data_ = std::exchange(o.data_, nullptr);
      size_ = std::exchange(o.size_, 0);
    }
    return *this;
  }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T& operator[](std::size_t i) { return data_[i]; }
  const T& operator[](std::size_t i) const { return data_[i]; }

 private:
  void Free();
  T* data_ = nullptr;
  std::size_t size_ = 0;
};

// Upper-case name -> its entry. Entry pointers stay valid until the next
// Insert or Erase. An entry always holds at least one spelling (its name is
// erased with its last one), and a slot keeps only the entry: the name is
// known from any spelling, which saves a third of the table.
//
// The probe reads only a packed array of 4-byte tags (a name's hash, or
// empty or erased), so that the slots a probe passes cost a cache line per
// sixteen, and the entry itself is read once, on a match. The last name
// looked up is remembered with where it is (or where it would go) until the
// table changes, because a directory operation asks for the same name
// several times in a row: its spelling, then the entry to change.
class NameIndex {
 public:
  NameIndex() = default;
  // A moved-from index is empty.
  NameIndex(NameIndex&& o) noexcept { *this = std::move(o); }
  NameIndex& operator=(NameIndex&& o) noexcept;

  std::size_t size() const { return used_; }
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
  void Reserve(std::size_t n);
  // Calls f(upper-case name, entry) for every entry, in no set order.
  template <class F>
  void ForEach(F&& f) const {
    ShortName upper;
    for (std::size_t i = 0; i < tags_.size(); ++i) {
      if (tags_[i] < kFirstTag) continue;
      upper.AssignUpper(slots_[i].entry.spellings.front());
      f(upper.view(), slots_[i].entry);
    }
  }

 private:
  // Tags: kEmpty ends a probe, kErased does not; a full slot holds its
  // name's hash, moved clear of those two.
  static constexpr std::uint32_t kEmpty = 0;
  static constexpr std::uint32_t kErased = 1;
  static constexpr std::uint32_t kFirstTag = 2;
  struct Slot {
    NameEntry entry;
  };
  // Where a name is, as a probe found it.
  struct Place {
    long slot = -1;        // its slot, or -1
    std::size_t free = 0;  // when absent: the first slot that an insert may take
  };
  // A name as the table looks it up: upper-cased, with its tag.
  struct Key {
    ShortName upper;
    std::uint32_t tag = 0;
    bool operator==(const Key& o) const { return tag == o.tag && upper == o.upper; }
  };
  // Upper-cases `name` and hashes it in one pass; false (and nothing made)
  // for a name longer than any 8.3 name.
  static bool MakeKey(std::string_view name, Key& key);
  Place Locate(const Key& key) const;
  void Grow(std::size_t atLeast);

  TableArray<std::uint32_t> tags_;  // a power of two in size, or empty
  TableArray<Slot> slots_;          // beside tags_
  std::size_t used_ = 0;             // full slots
  std::size_t erased_ = 0;           // erased slots (they end no probe)
  // The last name located and its place, while the table is unchanged.
  mutable Key memoKey_;
  mutable Place memo_;
  mutable bool memoValid_ = false;
};

}  // namespace dos::internal
