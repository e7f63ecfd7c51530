// End-to-end faults: full disks, a console that fails, huge and random
// parameter files (stops by signals: stop_test.cpp). Each case runs the
// program in a fresh folder and checks the exit status (never a signal), the
// console text and that nothing computed is lost: the results file holds
// exactly the complete lines computed before the fault.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "program_runner.hpp"
#include "sweep_files.hpp"

namespace tmstack::e2e {
namespace {

namespace fs = std::filesystem;

// Runs the program through the memory probe, killed (and failed) after
// `seconds`; standard output to `stdout_path` in place of the console pipe.
Outcome RunMeasured(const TempDir& dir, std::optional<std::string> stdout_path = std::nullopt,
                    std::optional<long long> file_size_limit = std::nullopt, int seconds = 60) {
  RunOptions options;
  options.stdout_path = std::move(stdout_path);
  options.file_size_limit = file_size_limit;
  options.measure_peak_memory = true;
  Running running(dir, options);
  return running.Wait(std::chrono::seconds(seconds));
}

// --- full disks and failing consoles -------------------------------------------

TEST(Faults, ResultsOnAFullDisk) {
  if (UnderRunner()) GTEST_SKIP() << "POSIX devices";
  // Two points stay in the buffer until the close; 20000 fill it during the
  // sweep.
  struct Case {
    std::string end;
    long count;
    std::string place;
  };
  for (const Case& c : {Case{"2", 2, "0001:000D"}, Case{"20000", 20000, "0001:000C"}}) {
    SCOPED_TRACE(c.count);
    TempDir dir;
    dir.Write("a.txt", SweepParams("out", c.end, "1"));
    fs::create_symlink("/dev/full", dir.Path() / "out.txt");
    const Outcome outcome = RunIn(dir);
    EXPECT_EQ(outcome.signal, 0);
    EXPECT_EQ(outcome.status, 101);
    EXPECT_EQ(outcome.console,
              ConsoleText(AnnounceLine(c.count, "out.txt") + "Calculating...Runtime error 101 at " +
                          c.place + ".\n"));
  }
}

// A disk that fills up part-way: a file-size limit the first writes fit and
// a later one crosses. The lines that did reach the disk stay, the line cut
// by the limit does not.
TEST(Faults, ResultsDiskFillingUpKeepsCompleteLines) {
  if (UnderRunner()) GTEST_SKIP() << "POSIX limits";
  constexpr long POINTS = 40000;
  constexpr std::size_t LIMIT = 100000;  // not a multiple of the line length
  TempDir dir;
  dir.Write("a.txt", SweepParams("out", EndFor(POINTS, 0.001), "0.001"));
  const Outcome outcome = RunMeasured(dir, std::nullopt, LIMIT);
  EXPECT_EQ(outcome.signal, 0) << "killed by a signal";
  EXPECT_EQ(outcome.status, 101);
  EXPECT_EQ(outcome.console, ConsoleText(AnnounceLine(POINTS, "out.txt") +
                                         "Calculating...Runtime error 101 at 0001:000C.\n"));
  const std::string kept = dir.Read("out.txt").value_or("");
  EXPECT_LE(kept.size(), LIMIT);
  EXPECT_GT(kept.size(), LIMIT - 2 * 18) << "lines that fitted were lost";
  const auto lines = Lines(kept);
  ExpectWellFormed(lines);
  ExpectSameLines(kept, CompletedPrefix(SweepParams(
                            "out", EndFor(static_cast<long>(lines.size()), 0.001), "0.001")));
}

TEST(Faults, ConsoleOnAFullDiskOrAClosedPipe) {
  if (UnderRunner()) GTEST_SKIP() << "POSIX devices and signals";
  for (const bool closed_pipe : {false, true}) {
    SCOPED_TRACE(closed_pipe ? "closed pipe" : "/dev/full");
    TempDir dir;
    dir.Write("a.txt", SweepParams("out", "2", "1"));
    RunOptions options;
    if (closed_pipe) {
      options.close_console_pipe = true;
    } else {
      options.stdout_path = "/dev/full";
    }
    const Outcome outcome = RunIn(dir, options);
    EXPECT_EQ(outcome.signal, 0) << "killed by a signal";
    EXPECT_EQ(outcome.status, 101);
    EXPECT_EQ(outcome.console, "");
    // The run stopped at its announcement, before the results file.
    EXPECT_FALSE(fs::exists(dir.Path() / "out.txt"));
  }
}

// The console goes away in the middle of a sweep that writes to it at every
// point: 101 at the next console line, and the lines computed before it are
// in the results file.
TEST(Faults, ConsoleClosedDuringTheSweepKeepsCompleteLines) {
  if (UnderRunner()) GTEST_SKIP() << "POSIX pipes and signals";
  TempDir dir;
  dir.Write("a.txt", ZeroDivisorParams("out", "1000"));
  RunOptions options;
  options.measure_peak_memory = true;
  Running running(dir, options);
  ASSERT_TRUE(running.ReadConsoleUntil("YOU CANNOT DIVIDE BY ZERO\n"));
  running.CloseConsole();
  const Outcome outcome = running.Wait();
  EXPECT_EQ(outcome.signal, 0) << "killed by a signal";
  EXPECT_EQ(outcome.status, 101);
  EXPECT_EQ(outcome.console.rfind(AnnounceLine(1000000, "out.txt") + "Calculating...", 0), 0u);
  const std::string kept = dir.Read("out.txt").value_or("");
  const auto lines = Lines(kept);
  ExpectWellFormed(lines);
  EXPECT_LT(lines.size(), 1000000u);
  ExpectSameLines(kept, CompletedPrefix(ZeroDivisorParams(
                            "out", EndFor(static_cast<long>(lines.size()), 0.001))));
}

// --- too little memory ------------------------------------------------------------

// The least limit of the given kind, to 16 KiB, in which a 2-point run
// completes: what the system needs to start the program and a short sweep.
long long LeastMemoryForAShortRun(std::optional<long long> RunOptions::*limit) {
  TempDir dir;
  dir.Write("a.txt", SweepParams("out", "2", "1"));
  long long fails = 64 << 10;
  long long completes = 256 << 20;
  while (completes - fails > (16 << 10)) {
    const long long middle = (fails + completes) / 2;
    RunOptions options;
    options.stdout_path = "/dev/null";
    options.*limit = middle;
    const Outcome outcome = RunIn(dir, options);
    (outcome.status == 0 && outcome.signal == 0 ? completes : fails) = middle;
  }
  return completes;
}

// Too little memory for the threads of a long sweep and the lines they
// compute ahead (ulimit -v or -d): it goes on with fewer slots, fewer
// threads, or on the calling thread alone, and writes the same bytes. Such
// limits ended it with an uncaught std::bad_alloc (status 134).
TEST(Faults, LittleMemoryGivesTheSameResults) {
  if (UnderRunner()) GTEST_SKIP() << "POSIX limits";
#ifdef TMSTACK_PROGRAM_SANITIZED
  GTEST_SKIP() << "the sanitizer runtime maps terabytes of shadow memory";
#endif
  // 300,000 points on every processor, with 6 MiB of lines ahead.
  const std::string params = SweepParams("out", EndFor(300000, 0.0003), "0.0003");
  const std::string expected = CompletedPrefix(params);
  struct Kind {
    const char* name;
    std::optional<long long> RunOptions::*limit;
  };
  for (const Kind& kind : {Kind{"ulimit -v", &RunOptions::address_space_limit},
                           Kind{"ulimit -d", &RunOptions::data_limit}}) {
    const long long least = LeastMemoryForAShortRun(kind.limit);
    std::printf("%s: a short run needs %lld KiB\n", kind.name, least >> 10);
    for (const long long more_kib : {64, 512, 1024, 2048, 3072, 4096, 6144, 8192, 12288, 16384}) {
      SCOPED_TRACE(testing::Message() << kind.name << ", " << more_kib << " KiB more");
      TempDir dir;
      dir.Write("a.txt", params);
      RunOptions options;
      options.*kind.limit = least + (more_kib << 10);
      const Outcome outcome = RunIn(dir, options);
      EXPECT_EQ(outcome.signal, 0);
      EXPECT_EQ(outcome.status, 0) << outcome.errors;
      EXPECT_EQ(outcome.console,
                ConsoleText(AnnounceLine(300000, "out.txt") + "Calculating...Done!\n"));
      EXPECT_TRUE(dir.Read("out.txt") == expected) << "the results differ";
    }
  }
}

// --- huge and random parameter files -------------------------------------------

// Writes `count` copies of `byte` to out, a megabyte at a time, so that the
// test itself never holds the file.
void WriteRun(std::ofstream& out, char byte, std::size_t count) {
  const std::string block(1 << 20, byte);
  for (; count >= block.size(); count -= block.size()) out.write(block.data(), block.size());
  out.write(block.data(), static_cast<std::streamsize>(count));
}

constexpr std::size_t HUGE_SIZE = 40u << 20;  // 40 MiB
// The program's own memory: what a small run peaks at, plus room for the
// noise of the allocator; the reader streams, so a huge file must not add.
constexpr long MEMORY_GROWTH_KIB = 4 * 1024;
// And small in any case, sanitizers included (a small run peaks at about
// 3 MiB, 7 MiB under AddressSanitizer, 19 MiB under ThreadSanitizer, whose
// shadow memory is mapped at start).
#ifdef TMSTACK_PROGRAM_THREAD_SANITIZED
constexpr long MEMORY_BOUND_KIB = 32 * 1024;
#else
constexpr long MEMORY_BOUND_KIB = 16 * 1024;
#endif

long BaselinePeakKib() {
  TempDir dir;
  dir.Write("a.txt", SweepParams("out", "2", "1"));
  const Outcome outcome = RunMeasured(dir, "/dev/null");
  EXPECT_EQ(outcome.status, 0);
  return outcome.peak_rss_kib;
}

TEST(Faults, HugeLinesAreStreamed) {
  if (UnderRunner()) GTEST_SKIP() << "POSIX resource usage";
  const long baseline = BaselinePeakKib();
  std::printf("peak RSS of a small run: %ld KiB\n", baseline);
  const std::string name64(64, 'n');
  struct Case {
    const char* what;
    std::string before;  // then HUGE_SIZE bytes of `fill`, then `after`
    char fill;
    std::string after;
    int status;
    std::string console;
  };
  const Case cases[] = {
      {"first line of 40 MiB", "", 'n',
       "\r\n3\r\n0.63\r\n40\r\n41\r\n0.5\r\n1.5\r\n0\r\n0.2\r\n3.4\r\n0.05\r\n1\r\n0\r\n", 0,
       AnnounceLine(2, name64) + "Calculating...Done!\n"},
      {"40 MiB of digits in a value", "out\r\n3\r\n0.63", '0',
       "\r\n40\r\n41\r\n0.5\r\n1.5\r\n0\r\n0.2\r\n3.4\r\n0.05\r\n1\r\n0\r\n", 0,
       AnnounceLine(2, "out.txt") + "Calculating...Done!\n"},
      {"40 MiB without a line end", "", 'x', "", 201, "Runtime error 201 at 0001:0004.\n"},
      {"40 MiB of blanks before a value", "out\r\n", ' ', "11\r\n", 201,
       "Runtime error 201 at 0001:0004.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    {
      std::ofstream out(dir.Path() / "a.txt", std::ios::binary);
      out << c.before;
      WriteRun(out, c.fill, HUGE_SIZE);
      out << c.after;
    }
    const Outcome outcome = RunMeasured(dir);
    std::printf("%s: status %d in %.2f s, peak RSS %ld KiB\n", c.what, outcome.status,
                outcome.seconds, outcome.peak_rss_kib);
    EXPECT_FALSE(outcome.killed);
    EXPECT_EQ(outcome.signal, 0);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.console, ConsoleText(c.console));
    EXPECT_LE(outcome.peak_rss_kib, baseline + MEMORY_GROWTH_KIB) << "the file was held";
    EXPECT_LE(outcome.peak_rss_kib, MEMORY_BOUND_KIB);
    if (c.status == 0) {
      const std::string results = c.fill == 'n' ? name64 : "out.txt";
      EXPECT_EQ(dir.Read(results), " 40.0000  0.8173\r\n 40.5000  0.8222\r\n");
    }
  }
}

// Random files: raw bytes, and lines drawn from pieces of the syntax so that
// the reader gets past its first values. Every run ends promptly with one
// of the program's own statuses and small memory.
TEST(Faults, RandomParameterFilesEndProperly) {
  if (UnderRunner()) GTEST_SKIP() << "POSIX resource usage";
  const long baseline = BaselinePeakKib();
  const std::vector<std::string> pieces = {
      "0",  "1",  "3",    "10",   "11",   "-2",   "$A", "$",   "0.5",  "1.5e1", "1e64", "1e-63",
      ".5", "1.", "+",    "-",    "e5",   "45",   "90", "0.2", "3.4",  "0.05",  " ",    "\t",
      "\r", "\n", "\r\n", "\x1A", "\x00", "\xFF", "um", "x",   "4e30", "-0"};
  const std::vector<std::string> valid = {"0",   "1",   "3",    "0.5", "1.5e1", "45",  "90",
                                          "0.2", "3.4", "0.05", "-0",  "-2",    "4e30"};
  std::mt19937_64 random(42);
  std::map<int, int> statuses;
  double slowest = 0;
  long peak = 0;
  constexpr int FILES = 300;
  for (int f = 0; f < FILES; ++f) {
    std::string bytes;
    if (f % 2 == 0) {
      bytes.resize(random() % 4096);
      for (char& b : bytes) b = static_cast<char>(random());
    } else {
      bytes = "out" + std::to_string(f) + "\r\n";
      // Mostly a valid count, so that many runs get past it.
      bytes +=
          random() % 4 == 0 ? pieces[random() % pieces.size()] : std::to_string(1 + random() % 10);
      bytes += "\r\n";
      const int count = static_cast<int>(random() % 40);
      for (int i = 0; i < count; ++i) {
        // Two in three from the valid values, the rest from anything.
        bytes +=
            random() % 3 != 0 ? valid[random() % valid.size()] : pieces[random() % pieces.size()];
        if (random() % 3 != 0) bytes += "\r\n";
      }
    }
    SCOPED_TRACE(testing::Message() << "file " << f);
    TempDir dir;
    dir.Write("a.txt", bytes);
    const Outcome outcome = RunMeasured(dir, "/dev/null", std::nullopt, 20);
    ++statuses[outcome.signal != 0 ? -outcome.signal : outcome.status];
    slowest = std::max(slowest, outcome.seconds);
    peak = std::max(peak, outcome.peak_rss_kib);
    EXPECT_FALSE(outcome.killed);
    ASSERT_EQ(outcome.signal, 0);
    const int s = outcome.status;
    EXPECT_TRUE(s == 0 || s == 2 || s == 3 || s == 5 || s == 101 || s == 106 || s == 200 ||
                s == 201 || s == 205 || s == 207)
        << "status " << s;
    EXPECT_LE(outcome.peak_rss_kib, baseline + MEMORY_GROWTH_KIB);
    EXPECT_LE(outcome.peak_rss_kib, MEMORY_BOUND_KIB);
  }
  std::printf(
      "%d random files: slowest run %.2f s, peak RSS %ld KiB (small run %ld KiB); statuses:", FILES,
      slowest, peak, baseline);
  for (const auto& [status, n] : statuses) std::printf(" %d x%d", status, n);
  std::printf("\n");
}

}  // namespace
}  // namespace tmstack::e2e
