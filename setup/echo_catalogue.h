// The echo catalogue: GT Power's echo list (ECHOLIST.BBS and the optional
// local echo file of the same layout) as read, and the rows of the main menu.
//
// LoadEchoList makes sure of the two [KFASETUP] keys ECHOLIST and LOCALECHOS
// and of the echo list file's presence on every call; only the first call
// after InitEchoList reads the files. BuildEchoCatalogue makes the rows once:
// the file echoes of the list ("FA/" tags), then every carried echo the list
// does not name, sorted together in ascending byte order, and last the row
// "[Add an unlisted file echo]".
//
// Guarantees: the catalogue holds every row the list and the table give (no
// fixed capacity); rows are at most 78 characters; look-ups find the first
// entry of a tag, as a walk from the head would.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "echodata/echo_list_file.h"
#include "platform/dos/text_files.h"

namespace dos {
class LineSource;
}
struct EchoEntry;

// A text of at most N characters, held in place (no allocation of its own:
// an echo list of many thousand lines would otherwise cost several times
// its size). An assignment keeps the first N characters. It reads as a
// std::string_view and converts to a std::string.
template <std::size_t N>
class BoundedString {
  static_assert(N > 0 && N < 256);

 public:
  BoundedString() = default;
  BoundedString(std::string_view text) { *this = text; }
  BoundedString& operator=(std::string_view text) {
    len_ = static_cast<std::uint8_t>(text.size() < N ? text.size() : N);
    text.copy(chars_, len_);
    return *this;
  }
  std::size_t size() const { return len_; }
  bool empty() const { return len_ == 0; }
  std::string_view view() const { return {chars_, len_}; }
  operator std::string_view() const { return view(); }
  operator std::string() const { return std::string(view()); }

  friend bool operator==(const BoundedString& a, std::string_view b) { return a.view() == b; }
  friend std::string operator+(std::string a, const BoundedString& b) { return a.append(b.view()); }
  friend std::ostream& operator<<(std::ostream& os, const BoundedString& t) { return os << t.view(); }

 private:
  char chars_[N] = {};
  std::uint8_t len_ = 0;
};

// One line of an echo list, cut into its columns.
struct EchoListEntry {
  BoundedString<7> EchoTag;       // columns 1-7, blanks removed at both ends
  BoundedString<1> Flag;          // column 8, stored only
  BoundedString<28> Description;  // columns 10-37, with its blanks
  BoundedString<16> SponsorName;  // columns 39-54, with its blanks
  BoundedString<7> SponsorNode;   // columns 57-63, with its blanks
};

// The entries in the order read: every line of the echo list file, then every
// line of the local echo file.
extern std::vector<EchoListEntry> EchoList;

// The network's list that [KFASETUP] FILEBONE= names (a FILEBONE.NA or
// FILEGATE.ZXX list, echodata/echo_list_file.h), as read by LoadEchoList:
// its entries whose tags can be carried, each tag once; empty without the
// setting, or when the list cannot be read or is refused. Its echoes join
// the catalogue's rows as the echo list's own do.
extern std::vector<EchoListFileEntry> NetworkList;
// The list's path as FILEBONE= gives it (empty without the setting).
extern std::string NetworkListPath;
// The network list's entry of the tag (letter case ignored), or nullptr.
const EchoListFileEntry* FindNetworkListEntry(std::string_view tag);

// The main menu's rows; row i (1-based) is EchoCatalogue[i-1], the row count
// is EchoCatalogue.size().
extern std::vector<std::string> EchoCatalogue;

// The text of the last row, which is not part of the sort.
inline constexpr std::string_view kAddEchoRow = "[Add an unlisted file echo]";

// The column layout of one line (the line is read up to its 100th character;
// a line that ends before a field gives it empty, inside a field the part
// present).
EchoListEntry ParseEchoListLine(std::string_view line);

// Start-up step: marks the echo list as not loaded (and empties it).
void InitEchoList();

// Writes the defaults "ECHOLIST=" + GTPATH + "\ECHOLIST.BBS" and "LOCALECHOS="
// when their values are empty; stops with exit code 1 and "EchoList not found
// in please check settings in KOLVA.INI" when no entry matches the ECHOLIST
// path; on the first call reads the echo list file (a failure to open or read
// it is a run-time error) and the local echo file GTPATH + "\KOLVA\" +
// LOCALECHOS (skipped quietly when it cannot be opened).
void LoadEchoList();

// LoadEchoList, then the first entry whose EchoTag equals `tag` byte for byte,
// or nullptr. The result is also the echo list's current entry.
const EchoListEntry* FindEchoListEntry(std::string_view tag);
// Marks the start of a key of the main menu. Until the next one, only the
// key's first look-up (LoadEchoList, FindEchoListEntry) checks that the echo
// list is there: an edit that looks the echo up and then draws the panel
// again checks it once, as a move of the highlight does. Before the first
// key, every look-up checks.
void StartEchoListKey();
// The result of the last FindEchoListEntry (nullptr before the first, or when
// it found none).
const EchoListEntry* CurrentEchoListEntry();

// Builds EchoCatalogue from EchoList and EchoTable, setting Listed on every
// carried echo that a row taken from the echo list names.
void BuildEchoCatalogue();

// The pure parts, for tests and the benchmark:
// appends one entry per line of the source (an empty source gives one empty
// entry, as the first line is read before the first end-of-file test);
void ReadEchoListLines(dos::LineSource& lines, std::vector<EchoListEntry>& into);
// the catalogue's rows for the given list, table and network list (Listed
// set as above; a network echo that the echo list names has the echo list's
// row only).
std::vector<std::string> BuildCatalogueRows(const std::vector<EchoListEntry>& list, EchoEntry* table,
                                            const std::vector<EchoListFileEntry>& network = {});
