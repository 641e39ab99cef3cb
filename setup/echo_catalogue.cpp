// The echo catalogue: the echo list as read and the main menu's rows.
#include "setup/echo_catalogue.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "echodata/echo_table.h"
#include "kolvaini/settings_file.h"
#include "kolvaini/site_config.h"
#include "kolvaini/strings.h"
#include "platform/dos/ascii.h"
#include "platform/dos/environment.h"
#include "platform/dos/errors.h"
#include "platform/dos/files.h"
#include "platform/dos/text_files.h"

// ------------------------------------------------------------------ state

std::vector<EchoListEntry> EchoList;
std::vector<std::string> EchoCatalogue;
std::vector<EchoListFileEntry> NetworkList;
std::string NetworkListPath;

namespace {

bool listLoaded = false;                           // the files have been read this run
bool catalogueBuilt = false;                       // BuildEchoCatalogue ran on the lists as read
bool listRowsMade = false;                         // the rows of the lists as read are kept (listRows)
// The main menu's keys so far (StartEchoListKey; 0 before the first), and
// the key and path of the last check that the echo list is there.
long keySerial = 0;
long checkedKey = 0;
std::string checkedPath;
const EchoListEntry* currentEntry = nullptr;       // result of the last look-up
std::unordered_map<std::string, std::size_t> networkIndex;  // upper-cased tag -> NetworkList index
// Index of the first entry of each tag, so that a look-up on every
// highlighted row does not walk a list of many thousand lines. Built once
// the list is read; it gives the same entry as a walk from the head.
//
// Open addressing over the list's own tags: a slot holds an entry's index
// + 1 (0: empty), with at least twice as many slots as entries, so that it
// costs 8 bytes or less per line and a look-up a probe or two.
class TagIndex {
 public:
  void Clear() { slots_.clear(); }
  void Build(const std::vector<EchoListEntry>& list) {
    std::size_t n = 16;
    while (n < 2 * list.size()) n *= 2;
    slots_.assign(n, 0);
    for (std::size_t i = 0; i < list.size(); ++i) {
      std::uint32_t& slot = slots_[Probe(list, list[i].EchoTag)];
      if (slot == 0) slot = static_cast<std::uint32_t>(i + 1);  // the first of a tag stays
    }
  }
  // The index of the first entry of `tag`, or -1.
  long Find(const std::vector<EchoListEntry>& list, std::string_view tag) const {
    if (slots_.empty()) return -1;
    return static_cast<long>(slots_[Probe(list, tag)]) - 1;
  }

 private:
  // The slot that holds `tag`, or the empty slot where it would go.
  std::size_t Probe(const std::vector<EchoListEntry>& list, std::string_view tag) const {
    const std::size_t mask = slots_.size() - 1;
    std::size_t at = std::hash<std::string_view>{}(tag) & mask;
    while (slots_[at] != 0 && list[slots_[at] - 1].EchoTag.view() != tag) at = (at + 1) & mask;
    return at;
  }
  std::vector<std::uint32_t> slots_;
};
TagIndex firstOfTag;

constexpr std::size_t kListLineKept = 100;  // an echo list line is read up to here
constexpr std::size_t kRowKept = 78;        // a catalogue row holds at most this
constexpr int kTagColumns = 12;             // a row's tag is padded to this width

constexpr std::string_view kFileEchoPrefix = "FA/";

// Columns `from`..`from`+`count`-1 (1-based) of the line, or the part of them
// that the line holds.
std::string_view Columns(std::string_view line, std::size_t from, std::size_t count) {
  if (line.size() < from) return {};
  return line.substr(from - 1, count);
}

bool IsFileEcho(std::string_view tag) { return tag.starts_with(kFileEchoPrefix); }

// The name a row taken from the echo list gives a carried echo: characters 4
// to 7 of the row with blanks removed at both ends. At most 4 characters, so
// a carried echo with a longer tag never matches.
std::string_view RowEchoName(std::string_view row) { return dos::TrimBlanks(Columns(row, 4, 4)); }

std::string Cut(std::string text, std::size_t n) {
  if (text.size() > n) text.resize(n);
  return text;
}

// PathExists of the echo list, which runs on every look-up: a plain path
// (no wildcard) names an entry exactly when it resolves to one that can be
// looked at, which costs two stats where the directory search also stats
// the directory and reads the attributes.
bool EchoListPresent(std::string_view path) {
  if (path.empty() || path.back() == '\\' || path.find_first_of("*?") != std::string_view::npos)
    return PathExists(path);
  return dos::FileIdentityOf(path).exists;
}

void ReadEchoListFile(dos::TextReader& file) {
  // A line longer than any value kept ends the run instead of filling the
  // memory.
  file.LimitLines(dos::kLongestKeptLine);
  ReadEchoListLines(file, EchoList);
  file.Close();
}

void IndexEchoList() { firstOfTag.Build(EchoList); }

// The network's list of FILEBONE=, when the setting names one that can be
// read and is no refused list: its carriable tags, each once.
void LoadNetworkList() {
  NetworkList.clear();
  networkIndex.clear();
  NetworkListPath = ReadIni("KFASETUP", "FILEBONE");
  if (NetworkListPath.empty()) return;
  std::string bytes;
  if (dos::TryReadAll(NetworkListPath, bytes) != dos::kNoError) return;
  dos::StringLineSource lines(std::move(bytes));
  EchoListFile list = ::ReadEchoListFile(lines);
  if (list.refused()) return;
  for (EchoListFileEntry& e : list.entries) {
    if (!TagProblem(e.tag).empty()) continue;
    if (!networkIndex.try_emplace(UpperText(e.tag), NetworkList.size()).second) continue;
    NetworkList.push_back(std::move(e));
  }
}

}  // namespace

// ------------------------------------------------------------------ start-up

void InitEchoList() {
  listLoaded = false;
  keySerial = checkedKey = 0;
  checkedPath.clear();
  EchoList.clear();
  firstOfTag.Clear();
  currentEntry = nullptr;
  catalogueBuilt = listRowsMade = false;
}

// ------------------------------------------------------------------ reading

EchoListEntry ParseEchoListLine(std::string_view line) {
  if (line.size() > kListLineKept) line = line.substr(0, kListLineKept);
  EchoListEntry entry;
  entry.EchoTag = dos::TrimBlanks(Columns(line, 1, 7));
  entry.Flag = Columns(line, 8, 1);
  entry.Description = Columns(line, 10, 28);
  entry.SponsorName = Columns(line, 39, 16);
  entry.SponsorNode = Columns(line, 57, 7);
  return entry;
}

void ReadEchoListLines(dos::LineSource& lines, std::vector<EchoListEntry>& into) {
  // The first line is taken before the end is tested: an empty file still
  // yields one (empty) entry.
  std::string line;
  bool got = lines.ReadLine(line);
  if (!got) line.clear();
  do {
    into.push_back(ParseEchoListLine(line));
  } while (lines.ReadLine(line));
}

void LoadEchoList() {
  // ReadIni gives back an empty value both for a missing key and for "KEY=";
  // WriteIni leaves KOLVA.INI untouched when the line is there already, so the
  // repeated LOCALECHOS default costs no rewrite.
  if (ReadIni("KFASETUP", "ECHOLIST").empty())
    WriteIni("KFASETUP", "ECHOLIST=" + dos::GetEnv("GTPATH") + "\\ECHOLIST.BBS");
  if (ReadIni("KFASETUP", "LOCALECHOS").empty()) WriteIni("KFASETUP", "LOCALECHOS=");

  std::string path = ReadIni("KFASETUP", "ECHOLIST");
  // Within one key of the main menu, the first look-up checks; outside the
  // menu's keys, every one does.
  if (keySerial == 0 || checkedKey != keySerial || checkedPath != path) {
    if (!EchoListPresent(path)) {
      dos::Stop(1, {"EchoList not found in please check settings in KOLVA.INI",
                    "ECHOLIST=" + DosPathOnHost(path) + " was not found; set ECHOLIST= in [KFASETUP] of " +
                        UpperText(IniPath())});
    }
    checkedKey = keySerial;
    checkedPath = path;
  }

  if (listLoaded) return;

  EchoList.clear();
  currentEntry = nullptr;
  {
    dos::TextReader file;
    file.Open(path);
    ReadEchoListFile(file);
  }

  // With an empty LOCALECHOS the path names the directory itself, and the
  // open fails like that of a missing file: no local echoes.
  std::string localPath = dos::GetEnv("GTPATH") + "\\KOLVA\\" + ReadIni("KFASETUP", "LOCALECHOS");
  {
    dos::TextReader file;
    if (file.TryOpen(localPath) == dos::kNoError) ReadEchoListFile(file);
  }

  IndexEchoList();
  LoadNetworkList();
  listLoaded = true;
  catalogueBuilt = listRowsMade = false;
}

const EchoListFileEntry* FindNetworkListEntry(std::string_view tag) {
  LoadEchoList();
  const auto it = networkIndex.find(UpperText(tag));
  return it == networkIndex.end() ? nullptr : &NetworkList[it->second];
}

const EchoListEntry* FindEchoListEntry(std::string_view tag) {
  LoadEchoList();
  const long found = firstOfTag.Find(EchoList, tag);
  currentEntry = found < 0 ? nullptr : &EchoList[static_cast<std::size_t>(found)];
  return currentEntry;
}

void StartEchoListKey() { ++keySerial; }

const EchoListEntry* CurrentEchoListEntry() { return currentEntry; }

// ------------------------------------------------------------------ catalogue

namespace {

// The rows the echo list and the network list give, sorted as the catalogue
// is, and the names those rows give carried echoes (as BuildCatalogueRows
// makes them). They change only when the lists are read again, so a rebuild
// after an add, an edit or a delete makes only the carried echoes' own rows
// and merges them in.
struct ListRows {
  std::vector<std::string> rows;
  std::unordered_set<std::string> named;
};

ListRows MakeListRows(const std::vector<EchoListEntry>& list, const std::vector<EchoListFileEntry>& network) {
  ListRows out;
  std::vector<std::string>& rows = out.rows;

  // The file echoes of the echo list, in list order; a carried echo is
  // named by characters 4 to 7 of its row.
  for (const EchoListEntry& entry : list) {
    if (!IsFileEcho(entry.EchoTag)) continue;
    rows.push_back(Cut(dos::PadRight(entry.EchoTag, kTagColumns) + entry.Description, kRowKept));
  }
  out.named.reserve(rows.size());
  for (const std::string& row : rows) out.named.emplace(RowEchoName(row));

  // The network list's echoes that the echo list does not name, each with
  // its description; a carried one among them is named by its tag as
  // written.
  if (!network.empty()) {
    std::unordered_set<std::string> offered;  // upper-cased tags of the rows so far
    for (const EchoListEntry& entry : list)
      if (IsFileEcho(entry.EchoTag)) offered.insert(UpperText(entry.EchoTag.view().substr(kFileEchoPrefix.size())));
    std::unordered_set<std::string> fromNetwork;  // upper-cased
    for (const EchoListFileEntry& e : network) {
      if (offered.contains(UpperText(e.tag)) || !fromNetwork.insert(UpperText(e.tag)).second) continue;
      rows.push_back(Cut(dos::PadRight(std::string(kFileEchoPrefix) + e.tag, kTagColumns) + e.description, kRowKept));
      out.named.insert(e.tag);
    }
  }

  // Ascending byte order, bytes compared as unsigned (std::string's ordering
  // through char_traits<char>), a row that is the beginning of another first;
  // equal rows keep their order, as the exchange passes would leave them.
  std::stable_sort(rows.begin(), rows.end());
  return out;
}

// The catalogue: the list's rows (Listed set on every carried echo they
// name) with a row for every carried echo they do not name, its message
// title as description, merged in their order (a list row before an equal
// carried one, as one stable sort of them all would leave them), and the
// add row last.
std::vector<std::string> MergeRows(const ListRows& list, EchoEntry* table) {
  std::vector<std::string> own;
  for (EchoEntry* echo = table; echo != nullptr; echo = echo->Next) {
    if (!echo->Listed && list.named.contains(echo->Tag)) echo->Listed = true;
    if (echo->Listed) continue;
    own.push_back(Cut(dos::PadRight(std::string(kFileEchoPrefix) + echo->Tag, kTagColumns) + echo->MsgHeader,
                      kRowKept));
  }
  std::stable_sort(own.begin(), own.end());
  std::vector<std::string> rows;
  rows.reserve(list.rows.size() + own.size() + 1);
  std::merge(list.rows.begin(), list.rows.end(), std::make_move_iterator(own.begin()),
             std::make_move_iterator(own.end()), std::back_inserter(rows));
  rows.emplace_back(kAddEchoRow);
  return rows;
}

ListRows listRows;

}  // namespace

std::vector<std::string> BuildCatalogueRows(const std::vector<EchoListEntry>& list, EchoEntry* table,
                                            const std::vector<EchoListFileEntry>& network) {
  std::vector<std::string> rows;

  // The file echoes of the echo list, in list order.
  for (const EchoListEntry& entry : list) {
    if (!IsFileEcho(entry.EchoTag)) continue;
    rows.push_back(Cut(dos::PadRight(entry.EchoTag, kTagColumns) + entry.Description, kRowKept));
  }

  // Mark the carried echoes that those rows name. A set of the names gives
  // the same flags as comparing every echo with every row.
  {
    std::unordered_set<std::string_view> named;  // views into rows, dropped before rows grows
    named.reserve(rows.size());
    for (const std::string& row : rows) named.insert(RowEchoName(row));
    for (EchoEntry* echo = table; echo != nullptr; echo = echo->Next)
      if (named.contains(echo->Tag)) echo->Listed = true;
  }

  // The network list's echoes that the echo list does not name, each with
  // its description; a carried one among them is listed by its row.
  if (!network.empty()) {
    std::unordered_set<std::string> offered;  // upper-cased tags of the rows so far
    for (const EchoListEntry& entry : list)
      if (IsFileEcho(entry.EchoTag)) offered.insert(UpperText(entry.EchoTag.view().substr(kFileEchoPrefix.size())));
    std::unordered_set<std::string> fromNetwork;  // upper-cased
    std::unordered_set<std::string_view> named;   // as written, as the rows name them
    for (const EchoListFileEntry& e : network) {
      if (offered.contains(UpperText(e.tag)) || !fromNetwork.insert(UpperText(e.tag)).second) continue;
      rows.push_back(Cut(dos::PadRight(std::string(kFileEchoPrefix) + e.tag, kTagColumns) + e.description, kRowKept));
      named.insert(e.tag);
    }
    for (EchoEntry* echo = table; echo != nullptr; echo = echo->Next)
      if (named.contains(echo->Tag)) echo->Listed = true;
  }

  // Every carried echo the list does not name gets a row of its own, with
  // its message title as description.
  for (EchoEntry* echo = table; echo != nullptr; echo = echo->Next) {
    if (echo->Listed) continue;
    rows.push_back(Cut(dos::PadRight(std::string(kFileEchoPrefix) + echo->Tag, kTagColumns) + echo->MsgHeader,
                       kRowKept));
  }

  // Ascending byte order, bytes compared as unsigned (std::string's ordering
  // through char_traits<char>), a row that is the beginning of another first;
  // equal rows keep their order, as the exchange passes would leave them.
  std::stable_sort(rows.begin(), rows.end());

  rows.emplace_back(kAddEchoRow);
  return rows;
}

void BuildEchoCatalogue() {
  // The first build of the lists as read makes every row and sorts them
  // once, keeping nothing more (the start-up's work); the first rebuild
  // makes the list's rows again and keeps them for the rebuilds after it,
  // which make only the carried echoes' own rows (MergeRows: the same rows
  // in the same order).
  if (!catalogueBuilt) {
    catalogueBuilt = true;
    EchoCatalogue = BuildCatalogueRows(EchoList, EchoTable, NetworkList);
    return;
  }
  if (!listRowsMade) {
    listRows = MakeListRows(EchoList, NetworkList);
    listRowsMade = true;
  }
  EchoCatalogue = MergeRows(listRows, EchoTable);
}
