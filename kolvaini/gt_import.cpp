// The GT Power import: see gt_import.h.
#include "kolvaini/gt_import.h"

#include <optional>

#include "kolvaini/settings_file.h"
#include "kolvaini/site_paths.h"
#include "kolvaini/strings.h"
#include "platform/dos/console.h"
#include "platform/dos/environment.h"
#include "platform/dos/errors.h"
#include "platform/dos/search.h"
#include "platform/dos/text_files.h"

namespace {

constexpr int kReadLength = static_cast<int>(kMaxText);

// The line as a 255-character text would hold it.
std::string Cut(const std::string& line) { return LeftText(line, kReadLength); }

// GT Power's files are plain files: directories and volume labels are not.
constexpr std::uint8_t kFileMask = dos::kAttrReadOnly | dos::kAttrHidden | dos::kAttrSystem | dos::kAttrArchive;

// A directory search for one file; its stamp text when found.
bool FindStamp(const std::string& path, std::string& stamp) {
  for (const dos::DirEntry& e : dos::FindFiles(path, kFileMask)) {
    if (e.attr & (dos::kAttrDirectory | dos::kAttrVolume)) continue;
    stamp = FileStamp(e.stamp);
    return true;
  }
  return false;
}

// GTMDIR.BBS and SCHEDULE.BBS: in GTPATH, else in XBSPATH.
bool FindGtFile(const std::string& name, std::string& stamp) {
  return FindStamp(GtPath() + "\\" + name, stamp) || FindStamp(ReadIni("GT", "XBSPATH") + "\\" + name, stamp);
}

// Opens a file in GTPATH's directory, else in XBSPATH's; false when both fail.
bool OpenGtFile(dos::TextReader& in, const std::string& name) {
  if (in.TryOpen(dos::GetEnv("GTPATH") + "\\" + name) == 0) return true;
  return in.TryOpen(ReadIni("GT", "XBSPATH") + "\\" + name) == 0;
}

void WriteGt(const std::string& entry) { WriteIni("GT", entry); }

// Asks until the answer gives a drive letter; stops when input has ended.
char AskMailDrive() {
  for (;;) {
    MissingInfoNotice();
    dos::ConsoleWrite("Your MailDrive? ");
    std::string answer;
    if (!dos::ConsoleReadLine(answer)) {
      dos::ConsoleWriteLine();
      dos::Stop(1, {"No answer for MailDrive: standard input has ended."});
    }
    if (char drive = MailDriveLetter(answer)) return drive;
  }
}

}  // namespace

std::string FileStamp(std::uint32_t packed) { return std::to_string(static_cast<std::int32_t>(packed)); }

GtCnfValues ReadGtCnf(dos::LineSource& lines) {
  GtCnfValues v;
  std::string raw;
  while (lines.ReadLine(raw)) {
    const std::string line = Cut(raw);
    const std::string code = LeftText(line, 2);
    const std::string value = MidText(line, 4, kReadLength);
    // Codes are compared as stored: "lo" or "Sm" do not count.
    if (code == "SM") {
      v.sysopMsg.push_back(value);
      v.lines.push_back({"SYSOPMSG", value});
    } else if (code == "LO") {
      v.logPath.push_back(value);
      v.lines.push_back({"LOGPATH", value});
    } else if (code == "BB") {
      v.xbsPath.push_back(value);
      v.lines.push_back({"XBSPATH", value});
    }
  }
  return v;
}

bool ReadGtMdir(dos::LineSource& lines, std::string& netmail) {
  std::string raw;
  while (lines.ReadLine(raw)) {
    std::string word = WordText(Cut(raw), 2);
    const int comma = PosFrom(word, ",", 1);
    if (comma > 0) word = LeftText(word, comma - 1);
    if (word.empty() || word[0] != '~') continue;
    const std::size_t rest = word.find_first_not_of("#$<^~");
    netmail = rest == std::string::npos ? std::string() : word.substr(rest);
    return true;
  }
  return false;
}

void ReadSchedule(dos::LineSource& lines, std::string& node, std::string& net) {
  std::string raw;
  while (lines.ReadLine(raw)) {
    const std::string line = UpperText(Cut(raw));
    // "NETWORK ..." counts as a NET line too.
    if (LeftText(line, 3) == "NET") net = MidText(line, 5, kReadLength);
    if (LeftText(line, 4) == "NODE") node = MidText(line, 6, kReadLength);
  }
}

std::string PadNumber(std::string_view number) {
  std::string out(number);
  while (out.size() < 3) out.insert(out.begin(), '0');
  return out;
}

char MailDriveLetter(std::string_view answer) {
  const std::size_t first = answer.find_first_not_of(" \t");
  if (first == std::string_view::npos) return 0;
  const std::size_t last = answer.find_last_not_of(" \t");
  std::string_view word = answer.substr(first, last - first + 1);
  // One letter, as a drive is written: "D", "d:", "D:\".
  const bool driveForm = word.size() >= 2 && word[1] == ':' &&
                         (word.size() == 2 || (word.size() == 3 && (word[2] == '\\' || word[2] == '/')));
  if (driveForm) word = word.substr(0, 1);
  if (word.size() != 1) return 0;
  const char c = UpperText(word)[0];
  return c >= 'A' && c <= 'Z' ? c : 0;
}

void ImportGtConfig() {
  // 1-2: GT.CNF's stamp; stored at once on a first run, so the section
  // starts with it. A missing GT.CNF has the stamp of packed 0.
  std::string cnfStamp;
  if (!FindStamp(GtPath() + "\\GT.CNF", cnfStamp)) cnfStamp = FileStamp(0);
  if (ReadIni("GT", "CNFDATE").empty()) WriteGt("CNFDATE=" + cnfStamp);

  // 3-4: the one value GT Power does not keep.
  ResetMissingInfoNotice();
  if (ReadIni("GT", "MAILDRIVE").empty()) WriteGt(std::string("MAILDRIVE=") + AskMailDrive());

  // 5: log path and sysop message. GT.CNF is read at most once for steps
  // 5 and 6 together; each step stops with its own message when it cannot.
  std::optional<GtCnfValues> cnf;
  auto readCnf = [&](int exitCode, const char* message) {
    if (cnf) return;
    dos::TextReader in;
    const std::string path = dos::GetEnv("GTPATH") + "\\GT.CNF";
    if (in.TryOpen(path) != 0) {
      const std::string linuxHint = LinuxPathHint();
      dos::Stop(exitCode, {message, !linuxHint.empty() ? linuxHint
                                                   : "It was looked for as " + DosPathOnHost(path) +
                                                         "; GTPATH names GT Power's directory"});
    }
    cnf = ReadGtCnf(in);
    in.Close();
  };
  if (ReadIni("GT", "LOGPATH").empty() || ReadIni("GT", "CNFDATE") != cnfStamp) {
    readCnf(1, "Hey! I need to open GT.CNF and can't");
    for (const GtCnfLine& l : cnf->lines) {
      if (l.key != "XBSPATH") WriteGt(l.key + "=" + l.value);
    }
  }

  // 6: the XBS path, the second place for GTMDIR.BBS and SCHEDULE.BBS.
  if (ReadIni("GT", "XBSPATH").empty() || ReadIni("GT", "CNFDATE") != cnfStamp) {
    readCnf(1, "I need some information from GT.CNF, but can't find it!");
    for (const std::string& x : cnf->xbsPath) WriteGt("XBSPATH=" + x);
  }

  // 7-8: the netmail directory.
  std::string mdirStamp;
  if (!FindGtFile("GTMDIR.BBS", mdirStamp)) dos::Stop(1, {"Sorry! I cannot find GTMDIR.BBS"});
  if (ReadIni("GT", "NETMAILMSG").empty() || ReadIni("GT", "GTMDIRDATE") != mdirStamp) {
    dos::TextReader in;
    if (!OpenGtFile(in, "GTMDIR.BBS")) dos::Stop(1, {"Hey! I need to be able to open GTMDIR.BBS and can't"});
    std::string netmail;
    const bool found = ReadGtMdir(in, netmail);
    in.Close();
    if (found) WriteGt("NETMAILMSG=" + netmail);
  }

  // 9-10: node and net.
  std::string scheduleStamp;
  if (!FindGtFile("SCHEDULE.BBS", scheduleStamp)) dos::Stop(1, {"Sorry! I cannot find SCHEDULE.BBS"});
  if (ReadIni("GT", "NODE.NET").empty() || ReadIni("GT", "SCHEDULEDATE") != scheduleStamp) {
    dos::TextReader in;
    if (!OpenGtFile(in, "SCHEDULE.BBS")) dos::Stop(1, {"Hey! I need to be able to open SCHEDULE.BBS and can't"});
    std::string node, net;
    ReadSchedule(in, node, net);
    in.Close();
    WriteGt("NODE.NET=" + PadNumber(node) + "." + PadNumber(net));
  }

  // 11-13: the stamps, last, so that a stop above leaves the old ones.
  if (ReadIni("GT", "GTMDIRDATE") != mdirStamp) WriteGt("GTMDIRDATE=" + mdirStamp);
  if (ReadIni("GT", "SCHEDULEDATE") != scheduleStamp) WriteGt("SCHEDULEDATE=" + scheduleStamp);
  if (ReadIni("GT", "CNFDATE") != cnfStamp) WriteGt("CNFDATE=" + cnfStamp);
}
