// kfaconv on a full file system: a small tmpfs (mounted by the test, so it
// needs root; skipped otherwise) filled up to a given number of free pages
// before each run, over a range of amounts so that the space runs out at
// many points of both conversions. Nothing half-written may be left (no
// part of a block, no scratch file, no journal, each echo's settings once),
// and once space is freed a rerun leaves exactly what a clean conversion
// leaves.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/board.h"
#include "tests/support/text.h"

namespace fs = std::filesystem;
using testsupport::Lines;
using testsupport::RunBinary;
using testsupport::RunResult;
using testsupport::TempBoard;
using testsupport::kDst;
using testsupport::kSuite;

namespace {

constexpr int kEchoes = 300;
// Free pages left before a run: from none to more than the conversion needs.
const int kFreePages[] = {0, 1, 2, 3, 4, 6, 8, 11, 16, 22, 32, 45, 64, 90, 128, 180, 256, 360};

std::string Tag(int i) { return "E" + std::to_string(1000 + i); }
std::string DstText(int i) { return "MT=Echo " + Tag(i) + "\r\nFD=C:\\FILES\\" + Tag(i) + "\r\n\r\nDF=TRUE\r\n"; }
std::string Block(int i) {
  std::string block = Tag(i) + "\r\n";
  for (const std::string& line : Lines(DstText(i))) block += "    " + line + "\r\n";
  return block + "END\r\n";
}
// Every third message file and the log have LF line ends: they are copied
// with their line ends mended, which needs space.
std::string MsgText(int i) {
  const std::string eol = i % 3 == 0 ? "\n" : "\r\n";
  return std::string(200, 'm') + eol + "New file in " + Tag(i) + eol;
}
std::string LogText() {
  std::string log;
  for (int i = 0; i < 3000; ++i) log += "12:00:00 Processed file " + std::to_string(i) + "\n";
  return log;
}
std::string Mended(const std::string& text) {
  std::string out;
  for (const std::string& line : Lines(text)) out += line + "\r\n";
  return out;
}

class FullDiskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testsupport::RunningAsRoot()) GTEST_SKIP() << "mounting a small tmpfs needs root; the full-disk tests are skipped";
    std::string tmpl = (fs::temp_directory_path() / "kolva-fulldisk-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    mountPoint_ = tmpl;
    if (mount("tmpfs", mountPoint_.c_str(), "tmpfs", 0, "size=24m") != 0) {
      const std::string why = std::strerror(errno);
      rmdir(mountPoint_.c_str());
      mountPoint_.clear();
      GTEST_SKIP() << "cannot mount a tmpfs here (" << why << "); the full-disk tests are skipped";
    }
    {
      testsupport::ScopedEnv tmp("TMPDIR", mountPoint_);
      board_ = std::make_unique<TempBoard>();
    }
    TempBoard& b = *board_;
    b.StandardBoard();
    b.Write(kSuite + "KOLVA.INI", "[GT]\r\nMAILDRIVE=D\r\n");
    b.MakeDir("D:\\MAILIN\\FILEIN\\VUDEDOR");
    ASSERT_EQ(RunBinary("kfaconv", {}, b.env(), "D\n").exitCode, 0);  // KOLVA.INI settled
    for (int i = 0; i < kEchoes; ++i) {
      b.Write(kDst + Tag(i) + ".DST", DstText(i));
      b.Write(kDst + Tag(i) + ".MSG", MsgText(i));
    }
    b.Write(kDst + "VUDEDOR.LOG", LogText());
  }

  void TearDown() override {
    board_.reset();
    if (!mountPoint_.empty()) {
      umount2(mountPoint_.c_str(), MNT_DETACH);
      rmdir(mountPoint_.c_str());
    }
  }

  // Both directories' files (KOLVA.INI aside).
  std::map<std::string, std::string> Files() const {
    std::map<std::string, std::string> out;
    for (const std::string& dir : {kSuite, kDst}) {
      std::error_code ec;
      for (const auto& e : fs::directory_iterator(board_->Host(dir), ec)) {
        const std::string name = e.path().filename().string();
        if (name != "KOLVA.INI") out[dir + name] = testsupport::ReadText(e.path().string());
      }
    }
    return out;
  }
  void Restore(const std::map<std::string, std::string>& files) {
    for (const auto& [path, bytes] : Files()) board_->Remove(path);
    for (const auto& [path, bytes] : files) board_->Write(path, bytes);
  }

  // Fills the file system up to `pages` free pages.
  void Fill(int pages) {
    struct statvfs st {};
    ASSERT_EQ(statvfs(mountPoint_.c_str(), &st), 0);
    const long long free = static_cast<long long>(st.f_bavail) * static_cast<long long>(st.f_bsize);
    const long long want = free - static_cast<long long>(pages) * 4096;
    const int fd = open(filler().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    if (want > 0) {
      EXPECT_EQ(posix_fallocate(fd, 0, want), 0);
    }
    close(fd);
  }
  std::string filler() const { return mountPoint_ + "/filler"; }

  RunResult Run(const std::string& sw) { return RunBinary("kfaconv", {sw}, board_->env(), "", 60); }

  // The run ended as the programs end: completed, or a run-time error
  // report whose number is the exit code.
  static void ExpectCleanEnding(const RunResult& r, const std::string& what) {
    const std::vector<std::string> lines = Lines(r.out);
    ASSERT_FALSE(lines.empty()) << what;
    if (r.exitCode == 0) {
      EXPECT_EQ(lines.back(), ".run completed.") << what;
      return;
    }
    static const testsupport::Pattern report(R"(Runtime error (\d+) at .+\.)");
    std::vector<std::string> m;
    ASSERT_TRUE(report.Matches(lines.back(), &m)) << what << ": " << lines.back();
    EXPECT_EQ(std::stoi(m[1]), r.exitCode) << what;
  }

  // No scratch file, no journal, every message file and the log whole in
  // one of their places.
  void ExpectNothingHalfWritten(const std::string& what) {
    for (const char* name : {"KFACONV.JNL", "~KFACONV.TMP", "TEMP.CTL"}) {
      EXPECT_FALSE(board_->Exists(kSuite + name)) << what << ": " << name;
      EXPECT_FALSE(board_->Exists(kDst + name)) << what << ": " << name;
    }
    auto whole = [&](const std::string& name, const std::string& text) {
      const std::string a = board_->Read(kDst + name), b = board_->Read(kSuite + name);
      return a == text || a == Mended(text) || b == text || b == Mended(text);
    };
    for (int i = 0; i < kEchoes; ++i) EXPECT_TRUE(whole(Tag(i) + ".MSG", MsgText(i))) << what << ": " << Tag(i);
    EXPECT_TRUE(whole("VUDEDOR.LOG", LogText())) << what;
  }

  std::unique_ptr<TempBoard> board_;
  std::string mountPoint_;
};

TEST_F(FullDiskTest, ToNewLeavesEachEchoOnceAndTheRerunCompletesIt) {
  const auto start = Files();
  ASSERT_EQ(Run("/TO_NEW").exitCode, 0);
  const auto clean = Files();
  int failed = 0;
  for (int pages : kFreePages) {
    const std::string what = "/TO_NEW with " + std::to_string(pages) + " free pages";
    Restore(start);
    Fill(pages);
    const RunResult r = Run("/TO_NEW");
    ExpectCleanEnding(r, what);
    failed += r.exitCode != 0;
    ExpectNothingHalfWritten(what);
    // The control file holds whole blocks only, each of a DstFile erased.
    std::string ctl = board_->Read(kSuite + "VUDEDOR.CTL");
    for (int i = 0; i < kEchoes; ++i) {
      const std::size_t at = ctl.find(Block(i));
      const bool inCtl = at != std::string::npos;
      if (inCtl) ctl.erase(at, Block(i).size());
      const bool inDst = board_->Read(kDst + Tag(i) + ".DST") == DstText(i);
      EXPECT_NE(inCtl, inDst) << what << ": " << Tag(i);
    }
    EXPECT_EQ(ctl, "") << what << ": bytes that belong to no block";

    fs::remove(filler());
    const RunResult again = Run("/TO_NEW");
    EXPECT_EQ(again.exitCode, 0) << what << "\n" << again.out;
    EXPECT_TRUE(Files() == clean) << what << ": the rerun's files differ from a clean conversion's";
  }
  EXPECT_GT(failed, 0) << "the disk never ran full";
}

TEST_F(FullDiskTest, ToOldLeavesNoHalfFileAndTheRerunCompletesIt) {
  ASSERT_EQ(Run("/TO_NEW").exitCode, 0);
  const auto start = Files();
  const std::string ctl = board_->Read(kSuite + "VUDEDOR.CTL");
  ASSERT_EQ(Run("/TO_OLD").exitCode, 0);
  const auto clean = Files();
  int failed = 0;
  for (int pages : kFreePages) {
    const std::string what = "/TO_OLD with " + std::to_string(pages) + " free pages";
    Restore(start);
    Fill(pages);
    const RunResult r = Run("/TO_OLD");
    ExpectCleanEnding(r, what);
    failed += r.exitCode != 0;
    ExpectNothingHalfWritten(what);
    // Until the run completes, the control file stays whole; a DstFile is
    // there whole or not at all.
    if (r.exitCode != 0) {
      EXPECT_EQ(board_->Read(kSuite + "VUDEDOR.CTL"), ctl) << what;
    }
    for (int i = 0; i < kEchoes; ++i) {
      const std::string dst = kDst + Tag(i) + ".DST";
      if (board_->Exists(dst)) {
        EXPECT_EQ(board_->Read(dst), DstText(i)) << what;
      }
    }

    fs::remove(filler());
    const RunResult again = Run("/TO_OLD");
    if (r.exitCode != 0) {
      EXPECT_EQ(again.exitCode, 0) << what << "\n" << again.out;
    }
    EXPECT_TRUE(Files() == clean) << what << ": the rerun's files differ from a clean conversion's";
  }
  EXPECT_GT(failed, 0) << "the disk never ran full";
}

}  // namespace
