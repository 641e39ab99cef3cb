// gen_setup_board: writes a large board for the setup program's benchmarks.
//
//   gen_setup_board DIR [--scale S] [--layout dst|ctl] [--lines N] [--carried M]
//
// At scale S the echo list has 20,000 x S lines (half of them file echoes,
// "FA/" + a 4-character name; the other half mail echoes) and the board
// carries 5,000 x S echoes: four in five are named by the echo list, the
// rest carried only, with tags of 5 to 8 characters. --lines and --carried
// give the counts directly. The layout is the old one (one DstFile per echo
// in D:\MAILIN\FILEIN\VUDEDOR) or the new one (C:\BBS\KOLVA\VUDEDOR.CTL).
//
// DIR gets the drives c/ and d/, their links in DIR/dosdevices, GT Power's
// files in C:\GT, KOLVA.INI with MAILDRIVE=D (no first-run question) and the
// [KFASETUP] defaults, and DIR/env.sh with the variables to run the programs
// on it (source it, then run kfasetup or bench_setup_load).
//
// A host-side tool like the tests' board helper: it builds the Linux tree
// that the drives stand for, so it writes host files directly.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr long kBaseLines = 20000;
constexpr long kBaseCarried = 5000;

struct Options {
  fs::path dir;
  long scale = 1;
  bool controlFile = false;
  long lines = -1;
  long carried = -1;
};

[[noreturn]] void Usage() {
  std::cerr << "usage: gen_setup_board DIR [--scale S] [--layout dst|ctl] [--lines N] [--carried M]\n";
  std::exit(2);
}

Options ParseArgs(int argc, char** argv) {
  Options o;
  std::vector<std::string> args(argv + 1, argv + argc);
  for (std::size_t i = 0; i < args.size(); ++i) {
    auto value = [&]() -> std::string {
      if (i + 1 >= args.size()) Usage();
      return args[++i];
    };
    if (args[i] == "--scale") o.scale = std::stol(value());
    else if (args[i] == "--layout") {
      std::string v = value();
      if (v == "ctl") o.controlFile = true;
      else if (v != "dst") Usage();
    } else if (args[i] == "--lines") o.lines = std::stol(value());
    else if (args[i] == "--carried") o.carried = std::stol(value());
    else if (!args[i].empty() && args[i][0] == '-') Usage();
    else if (o.dir.empty()) o.dir = args[i];
    else Usage();
  }
  if (o.dir.empty() || o.scale < 1) Usage();
  if (o.lines < 0) o.lines = kBaseLines * o.scale;
  if (o.carried < 0) o.carried = kBaseCarried * o.scale;
  return o;
}

// A name of `width` characters from A-Z0-9 for number n (base 36, leading
// letters so that names read as words: n = 0 gives "AAAA").
std::string Name(long n, int width) {
  static constexpr std::string_view digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string out(static_cast<std::size_t>(width), 'A');
  for (int i = width - 1; i >= 0 && n > 0; --i, n /= 36) out[static_cast<std::size_t>(i)] = digits[n % 36];
  return out;
}

std::string Pad(std::string s, std::size_t n) {
  s.resize(n, ' ');
  return s;
}

// An open host file that ends its lines with CR LF.
class DosText {
 public:
  explicit DosText(const fs::path& path) : out_(path, std::ios::binary | std::ios::trunc) {
    if (!out_) Fail(path);
    path_ = path;
  }
  ~DosText() {
    out_.close();
    if (!out_) Fail(path_);
  }
  void Line(std::string_view text) { out_ << text << "\r\n"; }

 private:
  [[noreturn]] static void Fail(const fs::path& path) {
    std::cerr << "gen_setup_board: cannot write " << path << "\n";
    std::exit(1);
  }
  std::ofstream out_;
  fs::path path_;
};

void WriteText(const fs::path& path, const std::vector<std::string>& lines) {
  DosText out(path);
  for (const auto& l : lines) out.Line(l);
}

// A carried echo's tag: those named by the echo list share its 4-character
// file echo names (every other list line is a file echo, so the k-th file
// echo exists while k < lines / 2); the rest have 5 to 8 characters.
std::string CarriedTag(long i, long carried, long fileEchoes) {
  long named = carried * 4 / 5;
  if (named > fileEchoes) named = fileEchoes;
  if (i < named) return Name(i * (fileEchoes / (named ? named : 1)), 4);
  long k = i - named;
  return Name(k, 5 + static_cast<int>(k % 4));
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = ParseArgs(argc, argv);
  const fs::path c = o.dir / "c", d = o.dir / "d", devices = o.dir / "dosdevices";
  const fs::path gt = c / "GT", suite = c / "BBS" / "KOLVA", dstDir = d / "MAILIN" / "FILEIN" / "VUDEDOR";
  std::error_code ec;
  for (const fs::path& p : {devices, gt / "LOGS", gt / "XBS", gt / "KOLVA", suite, c / "TEMP", dstDir})
    fs::create_directories(p);
  for (const auto& [link, target] : {std::pair{devices / "c:", c}, std::pair{devices / "d:", d}}) {
    fs::remove(link, ec);
    fs::create_directory_symlink(fs::absolute(target), link);
  }

  WriteText(gt / "GT.CNF", {"; GT Power configuration (benchmark board)", "SM Sysop", "LO C:\\GT\\LOGS", "BB C:\\GT\\XBS"});
  WriteText(gt / "GTMDIR.BBS", {"0 NETMAIL ~C:\\GT\\NETMAIL\\,X", "1 ~$C:\\GT\\MSGS\\NET\\,X"});
  WriteText(gt / "SCHEDULE.BBS", {"NET 250", "NODE 12"});
  WriteText(suite / "KOLVA.INI", {"[GT]", "MAILDRIVE=D", "[KFASETUP]", "HELP=TRUE", "EDITOR=Q.EXE",
                                  "ECHOLIST=C:\\GT\\ECHOLIST.BBS", "LOCALECHOS="});

  // The echo list: file echoes and mail echoes in turn.
  const long fileEchoes = (o.lines + 1) / 2;
  {
    DosText list(gt / "ECHOLIST.BBS");
    for (long i = 0; i < o.lines; ++i) {
      long k = i / 2;
      std::string tag = i % 2 == 0 ? "FA/" + Name(k, 4) : "M" + Name(k, 6);
      list.Line(Pad(tag, 7) + " " + " " + Pad("File area number " + std::to_string(k), 28) + " " +
                Pad("Sponsor " + std::to_string(k % 997), 16) + "  " + Pad("1:" + std::to_string(k % 400) + "/1", 7));
    }
  }

  // The carried echoes.
  if (o.controlFile) {
    DosText ctl(suite / "VUDEDOR.CTL");
    for (long i = 0; i < o.carried; ++i) {
      std::string tag = CarriedTag(i, o.carried, fileEchoes);
      ctl.Line(tag);
      ctl.Line("    ;  generated settings of " + tag);
      ctl.Line("    MT=Carried echo " + std::to_string(i));
      ctl.Line("    FD=D:\\FILES\\" + tag);
      if (i % 3 == 0) ctl.Line("    DF=TRUE");
      ctl.Line("END");
    }
  } else {
    for (long i = 0; i < o.carried; ++i) {
      std::string tag = CarriedTag(i, o.carried, fileEchoes);
      std::vector<std::string> lines = {";  generated settings of " + tag, "MT=Carried echo " + std::to_string(i),
                                        "FD=D:\\FILES\\" + tag};
      if (i % 3 == 0) lines.push_back("DF=TRUE");
      WriteText(dstDir / (tag + ".DST"), lines);
    }
  }

  // A shell file, so plain LF line ends.
  std::ofstream env(o.dir / "env.sh", std::ios::trunc);
  env << "export KOLVA_DOSDEVICES='" << fs::absolute(devices).string() << "'\n"
      << "export KOLVA='C:\\BBS' GTPATH='C:\\GT' TEMP='C:\\TEMP'\n";
  std::cout << "board " << fs::absolute(o.dir).string() << ": " << o.lines << " echo list lines, " << o.carried
            << " carried echoes (" << (o.controlFile ? "VUDEDOR.CTL" : "DST files") << ")\n";
  return 0;
}
