// End-to-end stops: Ctrl-C (SIGINT), SIGTERM and SIGHUP in the middle of a
// sweep, while the run waits in the system, and at its very start; and a
// second run on a results file that another run is writing.
//
// What holds in each case: the results file keeps exactly the complete lines
// computed, the console has nothing after its last whole line but what the
// run had written, and the status is what a shell expects: 255 after Ctrl-C,
// a death by the signal after SIGTERM and SIGHUP.
//
// The tests wait on sync points (console text, the program asleep in the
// system, bytes read), never on fixed sleeps.

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "program_runner.hpp"
#include "sweep_files.hpp"

namespace tmstack::e2e {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;

// The promise: a stopped run is gone within a second.
constexpr double STOP_SECONDS = 1.0;
// How long a run that does not stop is given before it is killed (and the
// test fails): long enough that a loaded machine is no excuse.
constexpr seconds GIVE_UP{10};

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The points whose results line the run has written when the console shows
// `lines` zero-divisor lines: one comes before the first point, then two per
// point before its results line, and the run stops at a console line or after
// a point's line, never elsewhere.
std::size_t PointsShown(std::size_t lines) { return lines == 0 ? 0 : (lines - 1) / 2; }

// A run stopped in a sweep that prints the zero-divisor lines: its console is
// the announcement, "Calculating..." and whole zero-divisor lines only, and the
// results file holds exactly the points the console shows as done.
void ExpectStoppedZeroDivisorSweep(const Outcome& outcome, const std::string& kept,
                                   std::size_t shown_before_signal) {
  const std::size_t shown = Count(outcome.console, "ZERO");
  std::string console = AnnounceLine(1000000, "out.txt") + "Calculating...";
  for (std::size_t i = 0; i < shown; ++i) console += ZERO_DIVISOR_LINE;
  console = ConsoleText(console);
  // Not EXPECT_EQ: a run that did not stop leaves megabytes to compare.
  const auto differ =
      std::mismatch(console.begin(), console.end(), outcome.console.begin(), outcome.console.end());
  EXPECT_TRUE(console == outcome.console)
      << "the console differs from byte " << (differ.first - console.begin()) << " on: "
      << outcome.console.substr(static_cast<std::size_t>(differ.first - console.begin()), 80);
  const auto lines = Lines(kept);
  ExpectWellFormed(lines);
  EXPECT_GE(lines.size(), PointsShown(shown_before_signal)) << "points shown were lost";
  EXPECT_EQ(lines.size(), PointsShown(shown));
  ExpectSameLines(kept, CompletedPrefix(ZeroDivisorParams(
                            "out", EndFor(static_cast<long>(lines.size()), 0.001))));
}

void ExpectEndedBy(const Outcome& outcome, int signal) {
  if (signal == SIGINT) {
    EXPECT_EQ(outcome.signal, 0) << "killed by a signal";
    EXPECT_EQ(outcome.status, 255);
  } else {
    EXPECT_EQ(outcome.signal, signal) << "exit status " << outcome.status;
  }
}

struct SignalCase {
  const char* name;
  int signal;
};
const SignalCase STOP_SIGNALS[] = {{"SIGINT", SIGINT}, {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}};

// Wine turns SIGINT into the console's Ctrl-C event, but has no console close
// to make of SIGTERM or SIGHUP (it ends the process itself).
bool RunnerCanSend(int signal) { return !UnderRunner() || signal == SIGINT; }

TEST(Stops, SignalMidSweepKeepsEveryPointShown) {
  for (const SignalCase& c : STOP_SIGNALS) {
    SCOPED_TRACE(c.name);
    if (!RunnerCanSend(c.signal)) {
      std::printf("%s: skipped under the runner\n", c.name);
      continue;
    }
    TempDir dir;
    dir.Write("a.txt", ZeroDivisorParams("out", "1000"));
    Running running(dir);
    // 5000 points: one buffer written out and more than half the next one
    // still in memory, which a death by the signal would lose.
    ASSERT_TRUE(running.ReadConsoleUntil("ZERO", 10001));
    const std::size_t shown = Count(running.ConsoleSoFar(), "ZERO");
    running.Signal(c.signal);
    const Outcome outcome = running.Wait(GIVE_UP);
    ASSERT_FALSE(outcome.killed) << "did not stop";
    EXPECT_LT(running.seconds_after_signal, STOP_SECONDS);
    ExpectEndedBy(outcome, c.signal);
    ExpectStoppedZeroDivisorSweep(outcome, dir.Read("out.txt").value_or(""), shown);
  }
}

// A long sweep without zero divisors, computed on every processor: the stop
// comes after a block written in order, and the file holds the first lines
// of a full run, a few buffers of them at least.
TEST(Stops, SignalMidSweepOnManyProcessorsKeepsTheFirstLines) {
  constexpr double STEP = 0.00001;  // 8.9 million points
  for (const SignalCase& c : STOP_SIGNALS) {
    SCOPED_TRACE(c.name);
    if (!RunnerCanSend(c.signal)) {
      std::printf("%s: skipped under the runner\n", c.name);
      continue;
    }
    TempDir dir;
    dir.Write("a.txt", SweepParams("out", "89", "0.00001"));
    Running running(dir);
    // Wait until the sweep has written out its buffer a few times.
    const auto results = dir.Path() / "out.txt";
    const auto give_up = std::chrono::steady_clock::now() + seconds(30);
    std::error_code error;
    while (!(fs::exists(results, error) && fs::file_size(results, error) >= 3 * 65536)) {
      ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "the results file did not grow";
      std::this_thread::sleep_for(milliseconds(2));
    }
    running.Signal(c.signal);
    const Outcome outcome = running.Wait(GIVE_UP);
    ASSERT_FALSE(outcome.killed) << "did not stop\n" << running.late_signal_state;
    EXPECT_LT(running.seconds_after_signal, STOP_SECONDS) << running.late_signal_state;
    ExpectEndedBy(outcome, c.signal);
    EXPECT_EQ(outcome.console, ConsoleText(AnnounceLine(8900000, "out.txt") + "Calculating..."));
    const std::string kept = dir.Read("out.txt").value_or("");
    const auto lines = Lines(kept);
    ExpectWellFormed(lines);
    EXPECT_GE(kept.size(), 3u * 65536);
    EXPECT_LT(lines.size(), 8900000u) << "the signal did not stop the sweep";
    ExpectSameLines(kept, CompletedPrefix(SweepParams(
                              "out", EndFor(static_cast<long>(lines.size()), STEP), "0.00001")));
  }
}

bool WaitUntilRead(int group, long long bytes) {
  const auto give_up = std::chrono::steady_clock::now() + seconds(30);
  while (GroupBytesRead(group) < bytes) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(milliseconds(2));
  }
  return true;
}

// Waits until the pipe read at fd holds nearly its capacity (no further line
// fits) and has stayed so at five looks 10 ms apart: its writer is blocked.
bool WaitUntilPipeFull(int fd) {
  const int capacity = ::fcntl(fd, F_GETPIPE_SZ);
  const auto give_up = std::chrono::steady_clock::now() + seconds(30);
  int same = 0;
  int last = -1;
  while (std::chrono::steady_clock::now() < give_up) {
    int queued = 0;
    if (::ioctl(fd, FIONREAD, &queued) != 0) return false;
    same = queued >= capacity - 4096 && queued == last ? same + 1 : 0;
    if (same >= 5) return true;
    last = queued;
    std::this_thread::sleep_for(milliseconds(10));
  }
  return false;
}

std::string DrainNonBlocking(int fd) {
  std::string text;
  char buffer[65536];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<std::size_t>(n));
  return text;
}

// Each case leaves the run waiting in the system, or reading for ever.
TEST(Stops, CtrlCEndsABlockedRunWithinASecond) {
  enum class Blocked { ParameterFifo, ParameterZero, ResultsFifo, ResultsFifoFull, ConsoleFull };
  struct Case {
    const char* name;
    Blocked how;
    bool under_runner;  // wine can do it too
  };
  // Windows has no EINTR: a call waiting in the system is not interrupted by
  // the Ctrl-C event, which only a check between calls sees. So under wine
  // only the file without end applies (and wine opens a host FIFO for reading
  // without waiting for a writer).
  const Case cases[] = {
      {"a.txt a FIFO without a writer (open waits)", Blocked::ParameterFifo, false},
      {"a.txt a link to /dev/zero (reads for ever)", Blocked::ParameterZero, true},
      {"results file a FIFO without a reader (open waits)", Blocked::ResultsFifo, false},
      {"results file a FIFO whose reader has stopped reading", Blocked::ResultsFifoFull, false},
      {"console a pipe nobody reads", Blocked::ConsoleFull, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (UnderRunner() && !c.under_runner) {
      std::printf("%s: skipped under the runner\n", c.name);
      continue;
    }
    TempDir dir;
    const auto results = dir.Path() / "out.txt";
    int fifo_reader = -1;
    switch (c.how) {
      case Blocked::ParameterFifo:
        ASSERT_EQ(::mkfifo((dir.Path() / "a.txt").c_str(), 0600), 0);
        break;
      case Blocked::ParameterZero:
        fs::create_symlink("/dev/zero", dir.Path() / "a.txt");
        break;
      case Blocked::ResultsFifo:
      case Blocked::ResultsFifoFull:
        dir.Write("a.txt", SweepParams("out", "89", "0.00001"));
        ASSERT_EQ(::mkfifo(results.c_str(), 0600), 0);
        if (c.how == Blocked::ResultsFifoFull)
          fifo_reader = ::open(results.c_str(), O_RDONLY | O_NONBLOCK);
        break;
      case Blocked::ConsoleFull:
        dir.Write("a.txt", ZeroDivisorParams("out", "1000"));
        break;
    }
    Running running(dir);
    std::size_t shown = 0;
    switch (c.how) {
      case Blocked::ParameterFifo:
        ASSERT_TRUE(WaitUntilBlocked(running.Pid()));
        break;
      case Blocked::ParameterZero:
        ASSERT_TRUE(WaitUntilRead(running.Pid(), 4 << 20));
        break;
      case Blocked::ResultsFifo:
        // No thread but the one that opens: asleep after "Calculating..." is
        // the open.
        ASSERT_TRUE(running.ReadConsoleUntil("Calculating..."));
        ASSERT_TRUE(WaitUntilBlocked(running.Pid()));
        break;
      case Blocked::ResultsFifoFull:
        ASSERT_TRUE(running.ReadConsoleUntil("Calculating..."));
        ASSERT_TRUE(WaitUntilPipeFull(fifo_reader));
        break;
      case Blocked::ConsoleFull:
        // Asleep alone could also be the writer waiting for the sweep's
        // threads; a pipe that is full and stays so is the console.
        ASSERT_TRUE(WaitUntilPipeFull(running.ConsoleFd()));
        break;
    }
    running.Interrupt();
    const Outcome outcome = running.Wait(GIVE_UP);
    ASSERT_FALSE(outcome.killed) << "did not stop";
    std::printf("%s: ended %.3f s after Ctrl-C\n", c.name, running.seconds_after_signal);
    EXPECT_LT(running.seconds_after_signal, STOP_SECONDS);
    ExpectEndedBy(outcome, SIGINT);
    switch (c.how) {
      case Blocked::ParameterFifo:
      case Blocked::ParameterZero:
        EXPECT_EQ(outcome.console, "");
        EXPECT_FALSE(fs::exists(results));
        break;
      case Blocked::ResultsFifo:
        EXPECT_EQ(outcome.console,
                  ConsoleText(AnnounceLine(8900000, "out.txt") + "Calculating..."));
        break;
      case Blocked::ResultsFifoFull: {
        EXPECT_EQ(outcome.console,
                  ConsoleText(AnnounceLine(8900000, "out.txt") + "Calculating..."));
        const std::string kept = DrainNonBlocking(fifo_reader);
        ::close(fifo_reader);
        const auto lines = Lines(kept);
        ExpectWellFormed(lines);
        EXPECT_GE(kept.size(), 4096u) << "the FIFO was not filled";
        ExpectSameLines(kept,
                        CompletedPrefix(SweepParams(
                            "out", EndFor(static_cast<long>(lines.size()), 0.00001), "0.00001")));
        break;
      }
      case Blocked::ConsoleFull:
        ExpectStoppedZeroDivisorSweep(outcome, dir.Read("out.txt").value_or(""), shown);
        break;
    }
  }
}

// A signal that is already there when the program starts (blocked until its
// first instruction): the handlers are the first thing it installs, so the
// run stops before it touches anything. A signal the parent ignores (nohup)
// stays ignored.
TEST(Stops, SignalAtTheStart) {
  if (UnderRunner()) GTEST_SKIP() << "the signal would reach wine's start-up, not the program";
  struct Case {
    const char* name;
    int signal;
    bool ignored;
  };
  const Case cases[] = {{"SIGINT", SIGINT, false},
                        {"SIGTERM", SIGTERM, false},
                        {"SIGHUP", SIGHUP, false},
                        {"SIGHUP ignored (nohup)", SIGHUP, true},
                        {"SIGINT ignored (a background job)", SIGINT, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.Write("a.txt", SweepParams("out", "2", "1"));
    RunOptions options;
    options.pending_signals = {c.signal};
    if (c.ignored) options.ignored_signals = {c.signal};
    Running running(dir, options);
    const Outcome outcome = running.Wait(GIVE_UP);
    ASSERT_FALSE(outcome.killed);
    if (c.ignored) {
      EXPECT_EQ(outcome.signal, 0);
      EXPECT_EQ(outcome.status, 0);
      EXPECT_EQ(outcome.console, ConsoleText(AnnounceLine(2, "out.txt") + "Calculating...Done!\n"));
      EXPECT_EQ(dir.Read("out.txt"), CompletedPrefix(SweepParams("out", "2", "1")));
    } else {
      ExpectEndedBy(outcome, c.signal);
      EXPECT_EQ(outcome.console, "");
      EXPECT_FALSE(fs::exists(dir.Path() / "out.txt"));
    }
  }
}

// Two runs on one results file: the second is refused where it would create
// the file, before changing anything, and the first completes undisturbed.
TEST(Stops, SecondRunOnTheSameResultsFileIsRefused) {
  TempDir dir;
  const std::string first_params = ZeroDivisorParams("out", "20");
  dir.Write("a.txt", first_params);
  // The first run holds the file and waits on its console, which is read
  // only once the second run has ended.
  Running first(dir);
  const auto give_up = std::chrono::steady_clock::now() + seconds(30);
  for (int queued = 0; queued < 32768;) {
    ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "the first run did not start its sweep";
    ASSERT_EQ(::ioctl(first.ConsoleFd(), FIONREAD, &queued), 0);
    std::this_thread::sleep_for(milliseconds(2));
  }
  dir.Write("a.txt", SweepParams("out", "100", "0.001"));
  const Outcome second = RunIn(dir);
  EXPECT_EQ(second.signal, 0);
  EXPECT_EQ(second.status, 5);
  EXPECT_EQ(second.console, ConsoleText(AnnounceLine(100000, "out.txt") +
                                        "Calculating...Runtime error 005 at 0001:000A.\n"));
  EXPECT_NE(second.errors.find("out.txt is being written by another run"), std::string::npos)
      << second.errors;

  const Outcome outcome = first.Wait();
  EXPECT_EQ(outcome.status, 0);
  EXPECT_TRUE(outcome.console.ends_with(ConsoleText("Done!\n")));
  EXPECT_EQ(dir.Read("out.txt"), CompletedPrefix(first_params));
}

}  // namespace
}  // namespace tmstack::e2e
