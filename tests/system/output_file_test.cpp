#include <tmstack/system/output_file.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>

#include "support/expect_run_time_error.hpp"
#include "support/temp_dir.hpp"

namespace tmstack {
namespace {

namespace fs = std::filesystem;
using testing_support::FailsWith;

constexpr Place CREATE{1, 1};
constexpr Place WRITE{1, 2};
constexpr Place CLOSE{1, 3};

class OutputFileTest : public testing::Test {
 protected:
  std::string Path(const char* name) const { return (dir_ / name).string(); }
  std::string Contents(const char* name) const { return testing_support::ReadFile(dir_ / name); }
  void Put(const char* name, const std::string& bytes) const { dir_.Write(name, bytes); }

  testing_support::TempDir dir_;
  // Large buffer inside: keep it off the stack.
  std::unique_ptr<OutputFile> file_ = std::make_unique<OutputFile>();
};

TEST_F(OutputFileTest, ReplacesAnExistingFileAndWritesTheLinesOnClose) {
  Put("out.txt", std::string(1000, 'x'));
  file_->Create(Path("out.txt"), Path("a.txt").c_str(), CREATE);
  file_->WriteLines("one\r\n", WRITE);
  file_->WriteLines("two\r\n", WRITE);
  file_->Close(CLOSE);
  EXPECT_EQ(Contents("out.txt"), "one\r\ntwo\r\n");
}

TEST_F(OutputFileTest, KeepsEveryLineAcrossManyBufferFills) {
  file_->Create(Path("out.txt"), Path("a.txt").c_str(), CREATE);
  std::string expected;
  for (int i = 0; i < 20000; ++i) {
    const std::string line = std::to_string(i) + "\r\n";
    file_->WriteLines(line, WRITE);
    expected += line;
  }
  // The way out after an error: what is buffered is written, nothing else.
  file_->KeepCompleteLines();
  EXPECT_EQ(Contents("out.txt"), expected);
}

// The writes are cut at line ends near each page of the file; whatever the
// lengths, every byte arrives once and in order, a line longer than a page
// included.
TEST_F(OutputFileTest, KeepsLinesOfAnyLengthAcrossPageBoundaries) {
  file_->Create(Path("out.txt"), Path("a.txt").c_str(), CREATE);
  std::mt19937 random(7);
  std::string expected;
  for (int i = 0; i < 3000; ++i) {
    const std::size_t length = i % 97 == 0 ? 5000 + random() % 9000 : 1 + random() % 40;
    std::string line(length, static_cast<char>('a' + i % 26));
    line += "\r\n";
    file_->WriteLines(line, WRITE);
    expected += line;
  }
  file_->Close(CLOSE);
  EXPECT_EQ(Contents("out.txt"), expected);
}

// A second writer of the same file is refused before it changes anything,
// and the first one's lines are all kept.
TEST_F(OutputFileTest, FileLockedByAnotherWriterIsAccessDenied) {
  file_->Create(Path("out.txt"), Path("a.txt").c_str(), CREATE);
  file_->WriteLines("first\r\n", WRITE);
  file_->KeepCompleteLines();  // written out and closed: the lock is gone
  file_->Create(Path("out.txt"), Path("a.txt").c_str(), CREATE);
  file_->WriteLines(std::string(60000, 'x') + "\r\n", WRITE);
  file_->WriteLines(std::string(10000, 'y') + "\r\n", WRITE);  // the first is written out

  auto other = std::make_unique<OutputFile>();
  EXPECT_TRUE(
      FailsWith([&] { other->Create(Path("out.txt"), Path("a.txt").c_str(), CREATE); }, 5, CREATE));
  EXPECT_TRUE(other->HeldByAnother());
  file_->Close(CLOSE);
  EXPECT_EQ(Contents("out.txt"),
            std::string(60000, 'x') + "\r\n" + std::string(10000, 'y') + "\r\n");
  // Once closed, the file is free again.
  other->Create(Path("out.txt"), Path("a.txt").c_str(), CREATE);
  EXPECT_FALSE(other->HeldByAnother());
  other->Close(CLOSE);
  EXPECT_EQ(Contents("out.txt"), "");
}

// Only a file with content is emptied: emptying an empty one (a file just
// created) has ext4 write the whole new file out at its close. Emptying
// shows in the time stamp, which a close without writes leaves alone.
TEST_F(OutputFileTest, EmptiesOnlyAFileWithContent) {
  const auto long_ago = fs::file_time_type::clock::now() - std::chrono::hours(24 * 365);
  struct Case {
    const char* name;
    std::string before;
    bool emptied;
  };
  for (const Case& c : {Case{"empty.txt", "", false}, Case{"full.txt", "old\r\n", true}}) {
    SCOPED_TRACE(c.name);
    Put(c.name, c.before);
    fs::last_write_time(dir_ / c.name, long_ago);
    file_->Create(Path(c.name), Path("a.txt").c_str(), CREATE);
    file_->Close(CLOSE);
    EXPECT_EQ(Contents(c.name), "");
    EXPECT_EQ(fs::last_write_time(dir_ / c.name) != long_ago, c.emptied);
  }
}

TEST_F(OutputFileTest, NeverReplacesTheProtectedFile) {
  Put("a.txt", "parameters\r\n");
  const std::string spelled = (dir_ / "." / "a.txt").string();
  EXPECT_TRUE(FailsWith([&] { file_->Create(spelled, Path("a.txt").c_str(), CREATE); }, 5, CREATE));
  EXPECT_EQ(Contents("a.txt"), "parameters\r\n");
}

TEST_F(OutputFileTest, CreateFailuresReportDosNumbers) {
  fs::create_directory(dir_ / "folder");
  EXPECT_TRUE(FailsWith([&] { file_->Create(Path("folder"), "a.txt", CREATE); }, 5, CREATE));
  EXPECT_FALSE(file_->HeldByAnother()) << "a folder is not a locked file";
  EXPECT_TRUE(
      FailsWith([&] { file_->Create(Path("missing/out.txt"), "a.txt", CREATE); }, 3, CREATE));
  const std::string with_nul = Path("out") + std::string(1, '\0') + ".txt";
  EXPECT_TRUE(FailsWith([&] { file_->Create(with_nul, "a.txt", CREATE); }, 3, CREATE));
  EXPECT_FALSE(fs::exists(dir_ / "out"));
}

TEST_F(OutputFileTest, FullDiskIsDiskWriteError) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  file_->Create("/dev/full", Path("a.txt").c_str(), CREATE);
  file_->WriteLines("line\r\n", WRITE);
  EXPECT_TRUE(FailsWith([&] { file_->Close(CLOSE); }, 101, CLOSE));
}

}  // namespace
}  // namespace tmstack
