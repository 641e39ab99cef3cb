// Drive links from an emulator's configuration: see drive_links.h.
#include "platform/dos/drive_links.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

#include "platform/dos/ascii.h"
#include "platform/dos/console.h"
#include "platform/dos/paths.h"
#include "platform/dos/sys.h"

namespace dos {

namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The words of a command line: blanks separate them, a double-quoted part
// keeps its blanks (the quotes go).
std::vector<std::string> Words(std::string_view line) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false, quoted = false;
  for (char c : line) {
    if (c == '"') {
      quoted = !quoted;
      inWord = true;
    } else if (!quoted && (c == ' ' || c == '\t')) {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(word);
  return words;
}

// The command a word names, as DOS finds it: the name without its
// directory and .COM/.EXE, in lower case ("D:\DOSEMU\LREDIR.COM" -> "lredir").
std::string CommandName(std::string_view word) {
  const std::size_t cut = word.find_last_of("\\/");
  std::string name = Lower(cut == std::string_view::npos ? word : word.substr(cut + 1));
  for (const char* ext : {".com", ".exe"})
    if (name.size() > 4 && name.ends_with(ext)) name.resize(name.size() - 4);
  return name;
}

// "c" or "c:" -> 'C'; 0 for anything else.
char DriveLetter(std::string_view word) {
  if (word.size() == 2 && word[1] != ':') return 0;
  if (word.empty() || word.size() > 2) return 0;
  const char c = word[0];
  if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
  if (c >= 'A' && c <= 'Z') return c;
  return 0;
}

// A host path as the emulator takes it: "~" is the home directory, a
// relative path starts at the configuration's directory; trailing slashes go.
std::string HostDirectory(std::string path, const std::string& home, const std::string& baseDir) {
  if (path == "~" || path.starts_with("~/")) path = home + path.substr(1);
  if (!path.starts_with("/")) path = baseDir + "/" + path;
  // Written plainly: without "." and "..", doubled or trailing slashes.
  std::vector<std::string> parts;
  std::size_t at = 0;
  while (at <= path.size()) {
    std::size_t end = path.find('/', at);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(at, end - at);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    at = end + 1;
  }
  std::string out;
  for (const std::string& part : parts) out += "/" + part;
  return out.empty() ? "/" : out;
}

// DOSBox's mount options that take a value ("-t cdrom", "-freesize 1000").
bool MountOptionTakesValue(const std::string& option) {
  static const std::set<std::string> valued = {"-t", "-freesize", "-label", "-size", "-usecd", "-ioctl_dx"};
  return valued.contains(option);
}

// DOSBox: mount [options] X PATH [options].
ConfiguredDrive ParseMount(const std::vector<std::string>& words, ConfiguredDrive d, const std::string& home,
                           const std::string& baseDir) {
  std::vector<std::string> positional;
  std::string type = "dir";
  for (std::size_t i = 1; i < words.size(); ++i) {
    const std::string option = Lower(words[i]);
    if (!option.starts_with("-")) {
      positional.push_back(words[i]);
    } else if (option == "-u") {
      d.problem = "unmounts a drive; not understood";
      return d;
    } else if (MountOptionTakesValue(option)) {
      if (i + 1 < words.size()) {
        if (option == "-t") type = Lower(words[i + 1]);
        ++i;
      }
    }
  }
  if (positional.size() != 2 || DriveLetter(positional[0]) == 0) {
    d.problem = "not understood (mount DRIVE PATH)";
    return d;
  }
  d.letter = DriveLetter(positional[0]);
  d.directory = HostDirectory(positional[1], home, baseDir);
  if (type == "cdrom")
    d.problem = "a CD-ROM drive (-t cdrom); not linkable";
  else if (type == "floppy")
    d.problem = "a floppy drive (-t floppy); not linkable";
  else if (type == "overlay")
    d.problem = "an overlay on another drive (-t overlay); not linkable";
  else if (type != "dir")
    d.problem = "a drive of type " + type + "; not linkable";
  return d;
}

// dosemu2: lredir [options] X: LINUX\FS\PATH (or \\linux\fs\PATH, or /PATH).
ConfiguredDrive ParseLredir(const std::vector<std::string>& words, ConfiguredDrive d) {
  std::vector<std::string> positional;
  for (std::size_t i = 1; i < words.size(); ++i)
    if (!words[i].starts_with("-")) positional.push_back(words[i]);
  if (positional.empty()) return d;  // lists the redirections
  const std::string first = Lower(positional[0]);
  if (first == "del" || first == "delete" || first == "help" || Lower(words.back()) == "-d") {
    d.problem = "not understood (it removes a redirection or asks for help)";
    return d;
  }
  std::string path;
  if (positional.size() == 2 && positional[0].size() == 2 && DriveLetter(positional[0]) != 0) {
    d.letter = DriveLetter(positional[0]);
    path = positional[1];
  } else if (positional.size() == 1) {
    path = positional[0];
  } else {
    d.problem = "not understood (lredir DRIVE: LINUX\\FS\\PATH)";
    return d;
  }
  if (path.find('%') != std::string::npos) {
    d.problem = "not understood: the path holds a DOS variable";
    return d;
  }
  std::string lowered = Lower(path);
  std::size_t skip = 0;
  if (lowered.starts_with("\\\\linux\\fs"))
    skip = 10;
  else if (lowered.starts_with("linux\\fs"))
    skip = 8;
  path = path.substr(skip);
  for (char& c : path)
    if (c == '\\') c = '/';
  if (!path.starts_with("/")) {
    d.problem = "not understood: no host path (LINUX\\FS\\PATH)";
    return d;
  }
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  d.directory = path;
  if (d.letter == 0) d.problem = "gives no drive letter (lredir takes the next free one); not linkable";
  return d;
}

// The value of a dosemu setting line ($_name = "value" or = ["value"]).
std::string SettingValue(std::string_view line) {
  const std::size_t eq = line.find('=');
  std::string value(eq == std::string_view::npos ? std::string_view{} : line.substr(eq + 1));
  std::string out;
  for (char c : value)
    if (c != '"' && c != '[' && c != ']' && c != '\'') out += c;
  return out;
}

// A configuration line without its blanks and its CR.
std::string Trimmed(std::string_view s) { return std::string(TrimBlanks(s, " \t\r")); }

// Whether `dir` is `root` or lies below it.
bool Within(const std::string& dir, const std::string& root) {
  return dir == root || (dir.starts_with(root) && (root.ends_with("/") || dir[root.size()] == '/'));
}

// ------------------------------------------------------------- the links

// Makes `path` and its parents as directories.
int MakeDirectories(const std::string& path) {
  for (std::size_t pos = 0; pos != std::string::npos;) {
    pos = path.find('/', pos + 1);
    const std::string part = path.substr(0, pos);
    if (sys::Mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return errno;
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return errno;
  return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

// The spelling of the entry "x:" in `dir`, either letter case; empty when none.
std::string ExistingEntry(const std::string& dir, char letter) {
  const std::string wanted = std::string(1, static_cast<char>(letter - 'A' + 'a')) + ":";
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return {};
  std::string found;
  while (dirent* e = ::readdir(d)) {
    if (Lower(e->d_name) == wanted) {
      found = e->d_name;
      if (found == wanted) break;  // the spelling the programs make first
    }
  }
  ::closedir(d);
  return found;
}

bool SamePlace(const std::string& a, const std::string& b) {
  if (a == b) return true;
  char ra[PATH_MAX], rb[PATH_MAX];
  return ::realpath(a.c_str(), ra) != nullptr && ::realpath(b.c_str(), rb) != nullptr && std::strcmp(ra, rb) == 0;
}

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Links one drive and says so; true when the drive is linked afterwards.
bool LinkOne(const std::string& devices, const ConfiguredDrive& d, bool replace) {
  const std::string drive = std::string(1, d.letter) + ":";
  const bool exists = IsDirectory(d.directory);
  if (!exists && !replace) {
    ConsoleWriteLine(drive + " " + d.directory + " does not exist; not linked (--replace links it all the same)");
    return false;
  }
  std::string name = ExistingEntry(devices, d.letter);
  std::string was;
  if (!name.empty()) {
    const std::string entry = devices + "/" + name;
    struct stat st {};
    if (::lstat(entry.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      ConsoleWriteLine(drive + " " + entry + " is not a link; kept as it is");
      return false;
    }
    char target[PATH_MAX];
    const ssize_t n = ::readlink(entry.c_str(), target, sizeof target - 1);
    std::string current = n < 0 ? std::string() : std::string(target, static_cast<std::size_t>(n));
    const std::string resolved = current.starts_with("/") ? current : devices + "/" + current;
    if (n >= 0 && SamePlace(resolved, d.directory)) {
      ConsoleWriteLine(drive + " -> " + d.directory + " (already linked)");
      return true;
    }
    if (!replace) {
      ConsoleWriteLine(drive + " is linked to " + current + "; kept (--replace links it to " + d.directory + ")");
      return false;
    }
    was = current;
  } else {
    name = std::string(1, static_cast<char>(d.letter - 'A' + 'a')) + ":";
  }
  // The new link is made under a scratch name and renamed into place, so
  // that the drive is never without a link on the way.
  const std::string scratch = devices + "/." + name + ".new" + std::to_string(::getpid());
  sys::Unlink(scratch.c_str());
  if (::symlink(d.directory.c_str(), scratch.c_str()) != 0 ||
      sys::Rename(scratch.c_str(), (devices + "/" + name).c_str()) != 0) {
    const int err = errno;
    sys::Unlink(scratch.c_str());
    ConsoleWriteLine("Cannot link " + drive + " in " + devices + ": " + std::strerror(err));
    return false;
  }
  std::string line = drive + " -> " + d.directory;
  if (!was.empty()) line += " (was " + was + ")";
  if (!exists) line += " (the directory does not exist)";
  ConsoleWriteLine(line);
  return true;
}

bool ReadWhole(const std::string& file, std::string& text, int& err) {
  const int fd = sys::Open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    err = errno;
    return false;
  }
  char buf[65536];
  for (;;) {
    const ssize_t n = sys::Read(fd, buf, sizeof buf);
    if (n < 0) {
      err = errno;
      sys::Close(fd);
      return false;
    }
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  sys::Close(fd);
  return true;
}

}  // namespace

std::vector<ConfiguredDrive> ParseEmulatorDrives(std::string_view text, const std::string& home,
                                                 const std::string& baseDir) {
  // A DOSBox configuration has sections; only [autoexec] holds commands.
  bool sections = false;
  {
    std::size_t at = 0;
    while (at < text.size()) {
      std::size_t end = text.find('\n', at);
      if (end == std::string_view::npos) end = text.size();
      if (Lower(Trimmed(text.substr(at, end - at))) == "[autoexec]") sections = true;
      at = end + 1;
    }
  }
  std::vector<ConfiguredDrive> out;
  std::vector<ConfiguredDrive> lredirPaths;
  bool inAutoexec = !sections;
  int number = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string raw(text.substr(at, end - at));
    at = end + 1;
    ++number;
    if (const std::size_t z = raw.find('\x1a'); z != std::string::npos) {
      raw.resize(z);
      at = text.size();  // a Ctrl-Z ends a DOS text file
    }
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    std::string line = Trimmed(raw);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line[0] == '[') {
      inAutoexec = !sections || Lower(line) == "[autoexec]";
      continue;
    }
    if (!inAutoexec) continue;
    ConfiguredDrive d;
    d.line = number;
    d.text = raw;
    const std::string lower = Lower(line);
    if (lower.starts_with("$_lredir_paths")) {
      for (const std::string& path : Words(SettingValue(line))) {
        ConfiguredDrive p = d;
        p.directory = HostDirectory(path, home, baseDir);
        lredirPaths.push_back(p);
      }
      continue;
    }
    if (lower.starts_with("$_hdimage")) {
      d.problem = "not understood: dosemu's own disks; link those drives by hand";
      out.push_back(d);
      continue;
    }
    if (line[0] == '@') line.erase(0, 1);
    const std::vector<std::string> words = Words(line);
    if (words.empty()) continue;
    const std::string command = CommandName(words[0]);
    if (command == "mount") {
      out.push_back(ParseMount(words, d, home, baseDir));
    } else if (command == "imgmount") {
      if (words.size() > 1) d.letter = DriveLetter(words[1]);
      d.problem = "a disk image (imgmount); not linkable";
      out.push_back(d);
    } else if (command == "lredir" || command == "lredir2") {
      ConfiguredDrive r = ParseLredir(words, d);
      if (!r.directory.empty() || !r.problem.empty()) out.push_back(r);
    }
  }
  // $_lredir_paths only allows paths; the lredir lines give the letters.
  for (ConfiguredDrive& p : lredirPaths) {
    bool used = false;
    for (const ConfiguredDrive& d : out)
      if (d.letter != 0 && !d.directory.empty() && Within(d.directory, p.directory)) used = true;
    if (used) continue;
    p.note = true;
    p.problem = p.directory + " may be redirected ($_lredir_paths), but no lredir line gives it a drive letter";
    out.push_back(p);
  }
  return out;
}

int LinkDrivesFrom(const std::string& file, bool replace) {
  std::string text;
  int err = 0;
  if (!ReadWhole(file, text, err)) {
    ConsoleWriteLine("Cannot read " + file + ": " + std::strerror(err));
    return 1;
  }
  const char* home = std::getenv("HOME");
  std::string baseDir = ".";
  if (const std::size_t slash = file.rfind('/'); slash != std::string::npos) baseDir = file.substr(0, slash + 1);
  if (!baseDir.starts_with("/")) {
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd) != nullptr) baseDir = std::string(cwd) + "/" + baseDir;
  }
  const std::vector<ConfiguredDrive> drives = ParseEmulatorDrives(text, home ? home : "", baseDir);
  const std::string devices = DosDevicesDir();

  int wanted = 0, linked = 0;
  std::map<char, int> firstLine;
  bool made = false;
  for (const ConfiguredDrive& d : drives) {
    const std::string place = file + "(" + std::to_string(d.line) + "): ";
    if (d.note) {
      ConsoleWriteLine(place + d.problem);
      continue;
    }
    if (d.letter != 0) {
      if (const auto [it, fresh] = firstLine.try_emplace(d.letter, d.line); !fresh) {
        // The emulator keeps the first mount of a letter and refuses the rest.
        ConsoleWriteLine(place + std::string(1, d.letter) + ": mounted again; line " +
                         std::to_string(it->second) + " is the one that counts");
        continue;
      }
    }
    ++wanted;
    if (!d.problem.empty()) {
      ConsoleWriteLine(place + Trimmed(d.text) + ": " + d.problem);
      continue;
    }
    if (!made) {
      if (const int e = MakeDirectories(devices); e != 0) {
        ConsoleWriteLine("Cannot make the dosdevices directory " + devices + ": " + std::strerror(e));
        return 1;
      }
      made = true;
    }
    if (LinkOne(devices, d, replace)) ++linked;
  }
  if (wanted == 0) {
    ConsoleWriteLine("No drive found in " + file +
                     " (DOSBox: the mount lines of [autoexec]; dosemu2: lredir lines)");
    return 1;
  }
  ConsoleWriteLine(std::to_string(linked) + " of " + std::to_string(wanted) + " drive" + (wanted == 1 ? "" : "s") +
                   " linked in " + devices);
  return linked == wanted ? 0 : 1;
}

}  // namespace dos
