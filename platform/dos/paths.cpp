// DOS paths on Linux: drive letters through the dosdevices links, names
// matched without regard to case, only 8.3 names visible.
#include "platform/dos/paths.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <utility>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>

#include "platform/dos/ascii.h"
#include "platform/dos/errors.h"
#include "platform/dos/internal.h"

namespace dos {

namespace {

// Characters DOS does not allow in a file name: control characters, DEL
// and the separators and wildcards of its command line. One table look-up
// per character, since every name of a large directory is checked.
constexpr std::array<bool, 256> kForbiddenInName = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = true;
  t[0x7F] = true;
  for (unsigned char c : std::string_view(" \"*+,/:;<=>?[\\]|")) t[c] = true;
  return t;
}();

bool ForbiddenInName(unsigned char c) { return kForbiddenInName[c]; }

// How many names of a directory share each hash of an upper-case spelling:
// 8 bytes a name, and enough for most look-ups of one name, which need to
// know only that the name is not there in any letter case, or there once.
class NameCounts {
 public:
  void Reserve(std::size_t n) { Rehash(n); }
  void Add(std::string_view name) {
    if ((used_ + 1) * 2 > slots_.size()) Rehash(used_ + 1);
    ++Place(Hash(name)).count;
  }
  void Remove(std::string_view name) {
    if (Slot* s = Find(Hash(name)); s && s->count > 0) --s->count;
  }
  // An upper bound of the spellings of `name` (another name may share its hash).
  std::uint32_t Count(std::string_view name) {
    const Slot* s = Find(Hash(name));
    return s ? s->count : 0;
  }

 private:
  struct Slot {
    std::uint32_t hash = 0;  // 0: empty
    std::uint32_t count = 0;
  };
  static std::uint32_t Hash(std::string_view name) {
    std::uint32_t h = 2166136261u;
    for (char c : name) {
      h ^= static_cast<unsigned char>(UpperChar(c));
      h *= 16777619u;
    }
    return h | 1u;  // never 0
  }
  Slot* Find(std::uint32_t hash) {
    if (slots_.empty()) return nullptr;
    for (std::size_t i = hash & (slots_.size() - 1);; i = (i + 1) & (slots_.size() - 1)) {
      if (slots_[i].hash == hash) return &slots_[i];
      if (slots_[i].hash == 0) return nullptr;
    }
  }
  Slot& Place(std::uint32_t hash) {
    for (std::size_t i = hash & (slots_.size() - 1);; i = (i + 1) & (slots_.size() - 1)) {
      if (slots_[i].hash == hash) return slots_[i];
      if (slots_[i].hash == 0) {
        ++used_;
        slots_[i].hash = hash;
        return slots_[i];
      }
    }
  }
  // Room for `n` hashes at half load; hashes no name has any more go.
  void Rehash(std::size_t n) {
    std::size_t size = 16;
    while (size < 2 * n) size *= 2;
    std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(size));
    used_ = 0;
    for (const Slot& o : old)
      if (o.count > 0) Place(o.hash).count = o.count;
  }
  std::vector<Slot> slots_;  // a power of two in size
  std::size_t used_ = 0;     // slots holding a hash
};

// The names of one directory, keyed by their upper-cased spelling. Valid
// while the directory's identity and change times are those recorded; the
// platform's own creates, renames and erases update it in place (see
// DirChange), so a program that fills a directory does not relist it for
// every new name.
struct DirListing {
  dev_t dev = 0;
  ino_t ino = 0;
  struct timespec mtime {};
  struct timespec ctime {};
  internal::NameIndex byUpper;
  std::vector<std::string> names;  // SortedNames' answer: valid 8.3 names sorted by upper case
  // The names that the reading of the directory did not show as regular
  // files (directories, links, types it could not tell), and every name
  // added since: only these need a look at the entry to know its type.
  std::unordered_set<std::string> notRegular;
  // A listing read for look-ups of single names has no byUpper until a
  // look-up needs it (a name there in another letter case, or perhaps
  // twice; a search; a change): the names read wait in `read`, counted in
  // `counts`. `readWhole`: `read` still holds every name (an erase since
  // leaves it stale, and the directory is then read again).
  bool indexed = true;
  std::vector<internal::ShortName> read;
  bool readWhole = true;
  NameCounts counts;
};

bool SameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool Matches(const DirListing& l, const struct stat& st) {
  return l.dev == st.st_dev && l.ino == st.st_ino && SameTime(l.mtime, st.st_mtim) && SameTime(l.ctime, st.st_ctim);
}

void Record(DirListing& l, const struct stat& st) {
  l.dev = st.st_dev;
  l.ino = st.st_ino;
  l.mtime = st.st_mtim;
  l.ctime = st.st_ctim;
}

std::map<std::string, DirListing>& ListingCache() {
  static std::map<std::string, DirListing> cache;
  return cache;
}

void AddName(DirListing& l, const std::string& name) {
  if (l.indexed) {
    internal::AddName(l.byUpper, name);
  } else {
    l.counts.Add(name);
    l.read.emplace_back().Assign(name);
  }
  l.notRegular.insert(name);
}

void RemoveName(DirListing& l, const std::string& name) {
  if (l.indexed) {
    internal::RemoveName(l.byUpper, name);
  } else {
    l.counts.Remove(name);
    l.readWhole = false;
  }
  l.notRegular.erase(name);
}

// Makes the byUpper of a listing read for look-ups of single names, from
// the names read; false when they no longer tell (the directory is then
// read again).
bool Index(DirListing& l) {
  if (l.indexed) return true;
  if (!l.readWhole) return false;
  l.byUpper.Reserve(l.read.size());
  for (const internal::ShortName& n : l.read) internal::AddName(l.byUpper, n.view());
  l.read = {};
  l.counts = {};
  l.indexed = true;
  return true;
}

void SortNames(DirListing& l) {
  l.names.clear();
  l.names.reserve(l.byUpper.size());
  std::vector<std::pair<std::string_view, const internal::NameSpellings*>> keys;
  keys.reserve(l.byUpper.size());
  l.byUpper.ForEach(
      [&](std::string_view upper, const internal::NameEntry& e) { keys.emplace_back(upper, &e.spellings); });
  std::sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [upper, spellings] : keys)
    for (std::size_t i = 0; i < spellings->size(); ++i) l.names.emplace_back((*spellings)[i]);
}

// Directories already resolved: the upper-cased DOS directory (drive letter
// and components) -> its host directory, under the drive root it was
// resolved from.
struct ResolvedDir {
  std::string root;
  std::string host;
};

std::unordered_map<std::string, ResolvedDir>& ResolvedDirs() {
  static std::unordered_map<std::string, ResolvedDir> dirs;
  return dirs;
}

// Splits one component into its base and extension as DOS parses a name.
// False when it cannot be a DOS name (forbidden characters, two dots, an
// empty base). `dotted`: the component has a dot (its extension may still be
// empty).
bool SplitComponent(std::string_view comp, std::string_view& base, std::string_view& ext, bool& dotted) {
  // One pass over the characters: every name of a large directory's
  // listing, and every name a directory operation is given, comes through.
  size_t dot = std::string_view::npos;
  for (size_t i = 0; i < comp.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(comp[i]);
    if (c == '.') {
      if (dot != std::string_view::npos) return false;  // a second dot
      dot = i;
    } else if (ForbiddenInName(c)) {
      return false;
    }
  }
  dotted = dot != std::string_view::npos;
  base = comp.substr(0, dot);
  ext = dotted ? comp.substr(dot + 1) : std::string_view{};
  return !base.empty();
}

// Normalises one component as DOS does when it parses a name: the base is
// cut to 8 characters and the extension to 3. Returns false when the
// component cannot be a DOS name (see SplitComponent).
bool NormaliseComponent(std::string_view comp, std::string& out) {
  std::string_view base, ext;
  bool dotted = false;
  if (!SplitComponent(comp, base, ext, dotted)) return false;
  out.assign(base.substr(0, 8));
  if (dotted && !ext.empty()) {
    out += '.';
    out.append(ext.substr(0, 3));
  }
  return true;
}

}  // namespace

std::string DosDevicesDir() {
  if (const char* d = std::getenv("KOLVA_DOSDEVICES"); d && *d) return d;
  if (const char* w = std::getenv("WINEPREFIX"); w && *w) return std::string(w) + "/dosdevices";
  std::string config;
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x) {
    config = x;
  } else {
    const char* home = std::getenv("HOME");
    config = std::string(home ? home : "") + "/.config";
  }
  return config + "/kolva/dosdevices";
}

namespace {
// SetDriveNote's notes, by upper-case drive letter.
std::string& DriveNote(char drive) {
  static std::string notes[26];
  static std::string none;
  const char d = UpperChar(drive);
  if (d < 'A' || d > 'Z') {
    none.clear();
    return none;
  }
  return notes[d - 'A'];
}
}  // namespace

void SetDriveNote(char drive, std::string note) { DriveNote(drive) = std::move(note); }

std::string DriveHint(char drive) {
  std::string d(1, UpperChar(drive));
  std::string hint = "drive " + d + ": is not linked in " + DosDevicesDir() + " (ln -s DIRECTORY " + DosDevicesDir() +
                     "/" + std::string(1, static_cast<char>(std::tolower(static_cast<unsigned char>(drive)))) + ":)";
  const std::string& note = DriveNote(drive);
  if (!note.empty()) hint += ", " + note;
  return hint;
}

bool IsValid83Name(std::string_view name) {
  // A name that NormaliseComponent would leave as it is: nothing to cut and
  // no trailing dot. Checked in place, without the normalised copy: every
  // entry of a large directory's listing passes through here.
  if (name.size() > 12) return false;  // no 8.3 name is longer
  std::string_view base, ext;
  bool dotted = false;
  if (!SplitComponent(name, base, ext, dotted)) return false;
  return base.size() <= 8 && ext.size() <= 3 && (!dotted || !ext.empty());
}

bool WildcardMatch(std::string_view pattern, std::string_view name) {
  auto split = [](std::string_view s, std::string_view& base, std::string_view& ext) {
    size_t dot = s.find('.');
    base = s.substr(0, dot);
    ext = dot == std::string_view::npos ? std::string_view{} : s.substr(dot + 1);
  };
  std::string_view pb, pe, nb, ne;
  split(pattern, pb, pe);
  split(name, nb, ne);
  auto field = [](std::string_view p, std::string_view n) {
    size_t i = 0;
    for (; i < p.size(); ++i) {
      char pc = p[i];
      if (pc == '*') return true;
      if (pc == '?') continue;  // matches one character, or nothing at the end
      if (i >= n.size() || UpperChar(pc) != UpperChar(n[i])) return false;
    }
    return i >= n.size();
  };
  // A pattern without a dot matches only names without an extension ("*"
  // included: it matches any base that has none).
  if (pattern.find('.') == std::string_view::npos && !ne.empty()) return false;
  return field(pb, nb) && field(pe, ne);
}

namespace internal {

namespace {

// The two host files of the case twins met last, for the report.
std::string& LastCaseTwins() {
  static std::string twins;
  return twins;
}

}  // namespace

void NoteCaseTwins(const std::string& hostDir, const std::string& a, const std::string& b) {
  const std::string prefix = hostDir == "/" ? "" : hostDir;
  LastCaseTwins() = prefix + "/" + a + " and " + prefix + "/" + b;
}

std::string CaseTwinsHint() {
  return "Two files differ only in letter case, which DOS cannot hold: " + LastCaseTwins() +
         "; rename or remove one of them.";
}

bool HasCaseTwins(const NameEntry& entry, const std::string& hostDir) {
  if (entry.spellings.size() < 2) return false;
  NoteCaseTwins(hostDir, std::string(entry.spellings[0]), std::string(entry.spellings[1]));
  return true;
}

void AddName(NameIndex& names, std::string_view name) {
  NameEntry* entry = names.Insert(name);
  if (!entry) return;  // no 8.3 name
  entry->spellings.Add(name);
}

void RemoveName(NameIndex& names, std::string_view name) {
  NameEntry* entry = names.Find(name);
  if (!entry) return;
  entry->spellings.Remove(name);
  if (entry->spellings.empty()) names.Erase(name);
}

std::string_view StoredSpelling(const NameIndex& names, std::string_view name) {
  const NameEntry* e = names.Find(name);
  return e ? e->spellings.Pick(name) : std::string_view();
}

namespace {
long listingsBuilt = 0;
}  // namespace

long ListingsBuilt() { return listingsBuilt; }

namespace {

// The current listing of a host directory, read again when it changed.
// `known`: a stat of the directory made a moment ago. `indexed`: with its
// byUpper; else it may have only the counts of its names. `every`, when
// given: the directory is read now, and every name it holds, 8.3 or not,
// is also put there (sorted).
DirListing* CurrentListing(const std::string& hostDir, const struct stat* known = nullptr, bool indexed = true,
                           std::vector<std::string>* every = nullptr) {
  struct stat st {};
  if (known) {
    st = *known;
  } else if (stat(hostDir.c_str(), &st) != 0) {
    return nullptr;
  }
  if (!S_ISDIR(st.st_mode)) return nullptr;
  auto& cache = ListingCache();
  auto it = cache.find(hostDir);
  if (!every && it != cache.end() && Matches(it->second, st) && (!indexed || Index(it->second))) return &it->second;
  DIR* d = opendir(hostDir.c_str());
  if (!d) return nullptr;
  ++listingsBuilt;
  DirListing listing;
  Record(listing, st);
  // The names first, then the table made at its size at once.
  std::vector<internal::ShortName> names;
  while (struct dirent* e = readdir(d)) {
    std::string_view n(e->d_name);
    if (every && n != "." && n != "..") every->emplace_back(n);
    if (!IsValid83Name(n)) continue;
    names.emplace_back().Assign(n);
    if (e->d_type != DT_REG) listing.notRegular.emplace(n);
  }
  closedir(d);
  if (every) std::sort(every->begin(), every->end());
  if (indexed) {
    listing.byUpper.Reserve(names.size());
    for (const internal::ShortName& n : names) internal::AddName(listing.byUpper, n.view());
  } else {
    listing.indexed = false;
    listing.counts.Reserve(names.size());
    for (const internal::ShortName& n : names) listing.counts.Add(n.view());
    listing.read = std::move(names);
  }
  auto& slot = cache[hostDir];
  slot = std::move(listing);
  return &slot;
}

// Whether the counts of a listing not indexed settle a look-up of `name`
// (an upper-case 8.3 name or the spelling asked for): when `exact` (the
// name is there as spelled) that it is there once, else that it is not
// there in any letter case. Otherwise the look-up needs the listing's
// byUpper.
bool SettledByCounts(DirListing& l, std::string_view name, bool exact) {
  if (l.indexed) return false;
  const std::uint32_t n = l.counts.Count(name);
  return exact ? n == 1 : n == 0;
}

}  // namespace

// The entry of `name` (an upper-case 8.3 name or the spelling asked for) in
// the current listing of hostDir (`st`: its stat made a moment ago, or
// nullptr), when the listing's counts do not settle the look-up without it
// (see SettledByCounts: `exact`, the name is there as spelled); nullptr
// when they do, when the name is not there in any letter case, or when the
// directory cannot be read.
const NameEntry* FindListed(const std::string& hostDir, const struct stat* st, std::string_view name, bool exact) {
  DirListing* l = CurrentListing(hostDir, st, false);
  if (l && !SettledByCounts(*l, name, exact)) l = CurrentListing(hostDir, st, true);
  return l && l->indexed ? l->byUpper.Find(name) : nullptr;
}

bool TakeNames(const std::string& hostDir, const struct stat& st, NameIndex& names, std::vector<std::string>* every) {
  DirListing* l = CurrentListing(hostDir, &st, true, every);
  if (!l) return false;
  names = std::move(l->byUpper);
  ForgetListing(hostDir);
  return true;
}

void ForgetListing(const std::string& hostDir) { ListingCache().erase(hostDir); }

const std::vector<std::string>* SortedNames(const std::string& hostDir, const std::unordered_set<std::string>** notRegular) {
  DirListing* l = CurrentListing(hostDir);
  if (!l) return nullptr;
  SortNames(*l);
  if (notRegular) *notRegular = &l->notRegular;
  return &l->names;
}

DirChange::DirChange(const std::string& hostPath) {
  size_t cut = hostPath.find_last_of('/');
  dir_ = cut == 0 ? "/" : hostPath.substr(0, cut);
  name_ = hostPath.substr(cut + 1);
  auto& cache = ListingCache();
  auto it = cache.find(dir_);
  struct stat st {};
  // Only a listing that is current now can be kept current.
  tracked_ = it != cache.end() && stat(dir_.c_str(), &st) == 0 && Matches(it->second, st);
}

void DirChange::Done(bool added) {
  if (!tracked_) return;
  auto& cache = ListingCache();
  auto it = cache.find(dir_);
  struct stat st {};
  if (it == cache.end() || stat(dir_.c_str(), &st) != 0) return;
  if (IsValid83Name(name_)) {
    if (added) AddName(it->second, name_);
    else RemoveName(it->second, name_);
  }
  Record(it->second, st);
}

std::string ResolveInDirectory(const std::string& hostDir, const std::string& name, bool& exists,
                               bool* isDir, bool* twins) {
  // The exact spelling first: one stat, and the listing only to see that
  // the name is not there twice.
  struct stat st {};
  std::string prefix = hostDir == "/" ? "" : hostDir;
  if (twins) *twins = false;
  if (stat((prefix + "/" + name).c_str(), &st) == 0) {
    exists = true;
    if (isDir) *isDir = S_ISDIR(st.st_mode);
    if (twins) {
      const NameEntry* e = FindListed(hostDir, nullptr, name, true);
      *twins = e && HasCaseTwins(*e, hostDir);
    }
    return name;
  }
  const NameEntry* e = FindListed(hostDir, nullptr, name, false);
  if (twins) *twins = e && HasCaseTwins(*e, hostDir);
  if (e && !e->spellings.empty()) {
    const std::string found(e->spellings.front());
    exists = true;
    if (isDir) *isDir = stat((prefix + "/" + found).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    return found;
  }
  exists = false;
  if (isDir) *isDir = false;
  return name;
}

int DriveRoot(char drive, std::string& root) {
  drive = UpperChar(drive);
  if (drive < 'A' || drive > 'Z') return kInvalidDrive;
  std::string dir = DosDevicesDir();
  // Drive roots are looked up once per dosdevices directory and letter.
  static std::map<std::string, std::string> roots;
  std::string key = dir + '\n' + drive;
  if (auto it = roots.find(key); it != roots.end()) {
    root = it->second;
    return kNoError;
  }
  for (char c : {static_cast<char>(std::tolower(drive)), drive}) {
    std::string link = dir + "/" + std::string(1, c) + ":";
    struct stat st {};
    if (stat(link.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      char* real = realpath(link.c_str(), nullptr);
      root = real ? real : link;
      std::free(real);
      if (root == "/") root.clear();  // so that root + "/" + name stays clean
      roots[key] = root;
      return kNoError;
    }
  }
  return kInvalidDrive;
}

}  // namespace internal

namespace {

// A DOS path taken apart: its drive letter (upper case; C when it names
// none) and its components ("\" and "/" both separate); `plain` when none
// of them is "." or "..".
struct PathParts {
  char drive = 'C';
  std::vector<std::string_view> comps;
  bool plain = true;
};

PathParts SplitDosPath(std::string_view rest) {
  PathParts p;
  if (rest.size() >= 2 && rest[1] == ':') {
    p.drive = UpperChar(rest[0]);
    rest.remove_prefix(2);
  }
  for (size_t i = 0; i <= rest.size();) {
    size_t j = rest.find_first_of("\\/", i);
    if (j == std::string_view::npos) j = rest.size();
    if (j > i) p.comps.push_back(rest.substr(i, j - i));
    i = j + 1;
  }
  p.plain = std::none_of(p.comps.begin(), p.comps.end(), [](std::string_view c) { return c == "." || c == ".."; });
  return p;
}

// The key of a plain path's directory in the cache of resolved directories:
// the drive and the upper-cased names of the directories on the way. False
// when one of them is no valid 8.3 name.
bool DirectoryKey(char drive, const std::vector<std::string_view>& comps, std::string& key) {
  key.assign(1, drive);
  for (size_t k = 0; k + 1 < comps.size(); ++k) {
    std::string name;
    if (!NormaliseComponent(comps[k], name)) return false;
    key += '\\';
    key += UpperText(name);
  }
  return true;
}

// The common case, a path without "." or "..": its directory is looked up
// in the cache of resolved directories (one stat to see it is still there)
// instead of being resolved name by name. False when the cache does not
// know the directory (or it is gone), and the path is to be walked.
bool ResolveThroughCache(const std::string& root, const std::string& dirKey, std::string_view last,
                         HostPath& result) {
  auto& dirs = ResolvedDirs();
  auto it = dirs.find(dirKey);
  if (it == dirs.end() || it->second.root != root) return false;
  std::string name;
  if (!NormaliseComponent(last, name)) {
    result.error = kPathNotFound;
    return true;
  }
  const std::string& dirHost = it->second.host;
  const std::string prefix = dirHost == "/" ? "" : dirHost;
  // The entry spelled exactly, then the directory, whose listing (read
  // again only when the directory changed) tells whether the name is held
  // twice.
  struct stat st {};
  const bool exact = stat((prefix + "/" + name).c_str(), &st) == 0;
  if (stat(dirHost.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    dirs.erase(it);
    return false;
  }
  // The listing (current as of that stat) knows the name in another letter
  // case, that there is none (a new name is made as DOS makes it, in upper
  // case), or that it is there twice.
  result.host = prefix + "/" + (exact ? name : UpperText(name));
  result.exists = exact;
  const internal::NameEntry* found = internal::FindListed(dirHost, &st, name, exact);
  if (found && internal::HasCaseTwins(*found, dirHost)) {
    result.error = kFileExists;
    return true;
  }
  if (!exact && found && !found->spellings.empty()) {
    result.host = prefix + "/" + std::string(found->spellings.front());
    result.exists = true;
  }
  return true;
}

// Resolves the path name by name from the drive's root, "." and ".."
// included. False when it fails (result.error set).
bool ResolveByWalking(const std::string& root, const std::vector<std::string_view>& comps, HostPath& result) {
  std::vector<std::string> resolved;  // host names below the root
  bool lastExists = true;              // the root itself exists
  for (size_t k = 0; k < comps.size(); ++k) {
    std::string_view comp = comps[k];
    bool last = k + 1 == comps.size();
    if (comp == ".") {
      if (last) lastExists = true;
      continue;
    }
    if (comp == "..") {
      if (!resolved.empty()) resolved.pop_back();
      if (last) lastExists = true;
      continue;
    }
    std::string name;
    if (!NormaliseComponent(comp, name)) {
      result.error = kPathNotFound;
      return false;
    }
    std::string dir = root;
    for (const auto& r : resolved) dir += "/" + r;
    bool exists = false, isDir = false, twins = false;
    std::string actual =
        internal::ResolveInDirectory(dir.empty() ? "/" : dir, name, exists, last ? nullptr : &isDir, &twins);
    if (twins) {
      result.error = kFileExists;
      return false;
    }
    if (!last && (!exists || !isDir)) {
      result.error = kPathNotFound;
      return false;
    }
    if (!exists) actual = UpperText(actual);  // a new name, as DOS makes it
    resolved.push_back(actual);
    lastExists = exists;
  }
  std::string host = root;
  for (const auto& r : resolved) host += "/" + r;
  if (host.empty()) host = "/";
  result.host = std::move(host);
  result.exists = lastExists;
  return true;
}

}  // namespace

HostPath ToHostPath(std::string_view dosPath) {
  HostPath result;
  const PathParts parts = SplitDosPath(dosPath);
  result.drive = parts.drive;
  std::string root;
  if (int err = internal::DriveRoot(result.drive, root)) {
    result.error = err;
    return result;
  }
  const std::vector<std::string_view>& comps = parts.comps;
  const bool plain = !comps.empty() && parts.plain;
  std::string dirKey;
  if (plain) {
    if (!DirectoryKey(result.drive, comps, dirKey)) {
      result.error = kPathNotFound;
      return result;
    }
    if (ResolveThroughCache(root, dirKey, comps.back(), result)) return result;
  }
  if (!ResolveByWalking(root, comps, result)) return result;
  if (plain) {
    // The directory of a plain path is remembered for the next look-up.
    std::string dir = result.host.substr(0, result.host.find_last_of('/'));
    ResolvedDirs()[dirKey] = ResolvedDir{root, dir.empty() ? "/" : dir};
  }
  return result;
}

int TryFindDirectory(std::string_view dosPath) {
  const HostPath h = ToHostPath(dosPath);
  if (h.error) return h.error;
  struct stat st {};
  if (!h.exists || ::stat(h.host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return kPathNotFound;
  return kNoError;
}

namespace {

// One valid 8.3 name of a directory listed by DirectoryFinder, with the
// type its listing gave.
struct ListedName {
  char text[internal::ShortName::kCapacity];
  std::uint8_t size;
  std::uint8_t type;  // the entry's d_type
  std::string_view view() const { return {text, size}; }
};

// Orders names by their upper-case spelling, as DOS compares them.
int CompareUpper(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char x = static_cast<unsigned char>(UpperChar(a[i]));
    const unsigned char y = static_cast<unsigned char>(UpperChar(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

}  // namespace

struct DirectoryFinder::Resolved {
  struct Dir {
    std::string host;               // "/" for the root of the host
    std::vector<ListedName> names;  // sorted by upper case, once listed
    bool listed = false;
  };
  // The upper-cased DOS directory ("C", "C\\FILES") -> its host directory.
  std::unordered_map<std::string, Dir> dirs;

  // Lists `dir` once; false when it cannot be read.
  static bool List(Dir& dir) {
    if (dir.listed) return true;
    DIR* d = ::opendir(dir.host.c_str());
    if (!d) return false;
    ++internal::listingsBuilt;
    while (const struct dirent* e = ::readdir(d)) {
      const std::string_view n(e->d_name);
      if (!IsValid83Name(n)) continue;
      ListedName& l = dir.names.emplace_back();
      std::memcpy(l.text, n.data(), n.size());
      l.size = static_cast<std::uint8_t>(n.size());
      l.type = e->d_type;
    }
    ::closedir(d);
    std::sort(dir.names.begin(), dir.names.end(),
              [](const ListedName& a, const ListedName& b) { return CompareUpper(a.view(), b.view()) < 0; });
    dir.names.shrink_to_fit();
    dir.listed = true;
    return true;
  }

  // The entries of a listed directory spelled `name` in any letter case:
  // [first, first + count).
  static std::size_t Locate(const Dir& dir, std::string_view name, std::size_t& count) {
    const std::vector<ListedName>& names = dir.names;
    auto same = [&](std::size_t i) { return i < names.size() && CompareUpper(names[i].view(), name) == 0; };
    const std::size_t first = static_cast<std::size_t>(
        std::lower_bound(names.begin(), names.end(), name,
                         [](const ListedName& a, std::string_view b) { return CompareUpper(a.view(), b) < 0; }) -
        names.begin());
    count = 0;
    while (same(first + count)) ++count;
    return first;
  }

  // Whether the entry at `host` that the listing showed with `type` is a
  // directory (links followed).
  static bool IsDirectory(const std::string& host, std::uint8_t type) {
    if (type == DT_DIR) return true;
    if (type != DT_LNK && type != DT_UNKNOWN) return false;
    struct stat st {};
    return ::stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }

  // Looks `comp` up in `dir`: TryFindDirectory's answer when it is the
  // last name of the path, else 0 with the directory it names in `next`
  // (kNoError and no `next` when `dir` cannot be listed: the caller asks
  // TryFindDirectory itself).
  int Find(Dir& dir, std::string_view comp, const std::string& key, bool last, Dir*& next, bool& unlisted) {
    std::string name;
    if (!NormaliseComponent(comp, name)) return kPathNotFound;
    unlisted = !List(dir);
    if (unlisted) return kNoError;
    std::size_t count = 0;
    const std::size_t at = Locate(dir, name, count);
    if (count == 0) return kPathNotFound;
    if (count > 1) {
      internal::NoteCaseTwins(dir.host, std::string(dir.names[at].view()), std::string(dir.names[at + 1].view()));
      return kFileExists;
    }
    std::string host = (dir.host == "/" ? "" : dir.host) + "/" + std::string(dir.names[at].view());
    if (!IsDirectory(host, dir.names[at].type)) return kPathNotFound;
    if (last) return kNoError;
    Dir& made = dirs[key];
    made.host = std::move(host);
    next = &made;
    return kNoError;
  }
};

DirectoryFinder::DirectoryFinder() : resolved_(std::make_unique<Resolved>()) {}
DirectoryFinder::~DirectoryFinder() = default;

int DirectoryFinder::TryFind(std::string_view dosPath) {
  Resolved& r = *resolved_;
  bool unlisted = false;
  const PathParts parts = SplitDosPath(dosPath);
  const char drive = parts.drive;
  std::string root;
  if (int err = internal::DriveRoot(drive, root)) return err;
  const std::vector<std::string_view>& comps = parts.comps;
  if (comps.empty() || !parts.plain) return TryFindDirectory(dosPath);

  std::string key(1, drive);
  auto [at, fresh] = r.dirs.try_emplace(key);
  if (fresh) at->second.host = root.empty() ? "/" : root;
  Resolved::Dir* dir = &at->second;
  for (size_t k = 0; k < comps.size(); ++k) {
    const bool last = k + 1 == comps.size();
    if (!last) {
      // A directory on the way that was resolved already.
      std::string name;
      if (!NormaliseComponent(comps[k], name)) return kPathNotFound;
      key += '\\';
      key += UpperText(name);
      if (auto known = r.dirs.find(key); known != r.dirs.end()) {
        dir = &known->second;
        continue;
      }
    }
    Resolved::Dir* next = nullptr;
    const int err = r.Find(*dir, comps[k], key, last, next, unlisted);
    if (unlisted) return TryFindDirectory(dosPath);
    if (err != kNoError || last) return err;
    dir = next;
  }
  return kNoError;
}

}  // namespace dos
