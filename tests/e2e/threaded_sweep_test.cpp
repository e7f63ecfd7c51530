// A long sweep runs on every processor the program may use; it must write
// what the sweep on one processor writes, byte for byte: the same results
// file, console lines (zero divisors included) and exit status, and after a
// fatal error part-way the same complete lines before it.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "program_runner.hpp"

#if defined(__linux__)
#include <sched.h>
#endif

namespace tmstack::e2e {
namespace {

constexpr double PI_VALUE = 3.1415927;

std::string Number(double x) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", x);
  return text;
}

struct Medium {
  double n, k, d;
};

std::string Params(double wavelength, const std::string& sweep, const std::vector<Medium>& media) {
  std::string text =
      "out\r\n" + std::to_string(media.size()) + "\r\n" + Number(wavelength) + "\r\n" + sweep;
  for (std::size_t j = 0; j < media.size(); ++j) {
    text += Number(media[j].n) + "\r\n" + Number(media[j].k) + "\r\n";
    if (j > 0 && j + 1 < media.size()) text += Number(media[j].d) + "\r\n";
  }
  return text;
}

// Under a medium of index 1, a layer of this index has xi = q = 0 at 30
// degrees exactly, where its matrix meets a zero divisor.
const double kZeroAt30 = std::sin(30 * PI_VALUE / 180);
// Sweeps by 2^-10 degrees, so that 30 is one of the angles.
const std::string kFineSweep = "0\r\n90\r\n0.0009765625\r\n";

struct Ran {
  Outcome outcome;
  std::string results;
};

Ran RunCase(const std::string& params) {
  TempDir dir;
  dir.Write("a.txt", params);
  Ran run{RunIn(dir), dir.Read("out.txt").value_or("<missing>")};
  return run;
}

#if defined(__linux__)
// The program inherits this thread's affinity: one processor, one thread.
Ran RunOnOneProcessor(const std::string& params) {
  cpu_set_t original;
  EXPECT_EQ(sched_getaffinity(0, sizeof original, &original), 0);
  cpu_set_t one;
  CPU_ZERO(&one);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &original)) {
      CPU_SET(cpu, &one);
      break;
    }
  }
  EXPECT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  Ran run = RunCase(params);
  EXPECT_EQ(sched_setaffinity(0, sizeof original, &original), 0);
  return run;
}
#endif

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    ++count;
  return count;
}

TEST(ThreadedSweep, WritesWhatOneThreadWrites) {
#if !defined(__linux__)
  GTEST_SKIP() << "sets the affinity with Linux calls";
#else
  if (UnderRunner()) GTEST_SKIP() << "the runner's processes need not inherit the affinity";
  struct Case {
    const char* what;
    std::string params;
    int status;
    std::size_t zero_divisor_lines;  // at least
  };
  const std::string zero = ConsoleText("YOU CANNOT DIVIDE BY ZERO\n");
  const Case cases[] = {
      {"ten media, clean",
       Params(0.55, "0\r\n90\r\n0.0009\r\n",
              {{1.5, 0, 0},
               {1.38, 0, 0.1},
               {2.3, 0.01, 0.07},
               {1.38, 0, 0.1},
               {2.3, 0.01, 0.07},
               {1.38, 0, 0.1},
               {2.3, 0.01, 0.07},
               {1.38, 0, 0.1},
               {2.3, 0.01, 0.07},
               {1, 0, 0}}),
       0, 0},
      {"a zero divisor at one point, with stale values",
       Params(0.63, kFineSweep, {{1, 0, 0}, {kZeroAt30, 0, 0.2}, {2.0, 0.1, 0.1}, {1.5, 0, 0}}), 0,
       1},
      {"a zero divisor at every point",
       Params(0.63, "0\r\n20\r\n0.001\r\n",
              {{1.5, 0, 0}, {0, 0, 0.05}, {2.0, 0.1, 0.1}, {1, 0, 0}}),
       0, 40000},
      // Beyond 30 degrees the thick layer's phase grows imaginary, and near
      // 35 degrees cosh overflows: the zero divisor before is reported, the
      // lines before the failing point are kept.
      {"a zero divisor, then an overflow part-way",
       Params(0.5, kFineSweep, {{1, 0, 0}, {kZeroAt30, 0, 200}, {1.5, 0, 0}}), 205, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Ran threaded = RunCase(c.params);
    const Ran single = RunOnOneProcessor(c.params);
    EXPECT_EQ(threaded.outcome.status, c.status);
    EXPECT_GE(Count(threaded.outcome.console, zero), c.zero_divisor_lines);
    EXPECT_GT(Count(threaded.results, "\r\n"), 15000u) << "too short to be threaded";
    EXPECT_EQ(threaded.outcome.status, single.outcome.status);
    EXPECT_EQ(threaded.outcome.console, single.outcome.console);
    EXPECT_TRUE(threaded.results == single.results) << "results differ: " << threaded.results.size()
                                                    << " vs " << single.results.size() << " bytes";
  }
#endif
}

}  // namespace
}  // namespace tmstack::e2e
