// The sweep engine against the loop of At: the same bits, the same zero
// divisors at the same points, the same failures after the same points, and
// the evaluator's state afterwards; for the span call, for many jobs at
// once, past failures, and with an output that stops it. (The span tests
// were in tests/optics with the span call before it moved here.)

#include <tmstack/sweep/sweep_engine.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include <tmstack/numeric/run_time_error.hpp>
#include <tmstack/optics/gradient_evaluator.hpp>
#include <tmstack/parallel/block_plan.hpp>
#include <tmstack/parallel/processor_count.hpp>
#include <tmstack/parallel/worker_pool.hpp>
#include <tmstack/sweep/span.hpp>
#include "support/stacks.hpp"
#include "support/zero_divisor_log.hpp"

namespace tmstack {
namespace {

using testing_support::MakeStack;
using testing_support::SPECIAL_ANGLE;
using testing_support::ZeroDivisorAtTheSpecialAngle;
using testing_support::ZeroDivisorLog;

struct Kind {
  Polarisation pol;
  Quantities wanted;
};
constexpr Kind KINDS[] = {{Polarisation::P, Quantities::Reflection},
                          {Polarisation::P, Quantities::WithTransmission},
                          {Polarisation::S, Quantities::Reflection},
                          {Polarisation::S, Quantities::WithTransmission}};

struct Outcome {
  std::vector<Amplitudes> values;
  std::vector<std::int32_t> zero_divisors;
  std::optional<RunTimeError> error;
  Amplitudes after;  // At(45) once the sweep is done
};

// threads < 0: the loop of At.
Outcome Evaluate(const Stack& stack, Kind kind, const std::vector<Real>& angles, int threads) {
  Outcome outcome;
  ZeroDivisorLog log;
  StackEvaluator evaluator(stack, log, kind.pol, kind.wanted);
  (void)evaluator.At(10);  // a point before, so the sweep does not start at 0
  outcome.values.assign(angles.size(), Amplitudes{{-1, -1}, {-1, -1}, -1, -1});
  try {
    if (threads >= 0) {
      SweepSpan(evaluator, angles, outcome.values, threads);
    } else {
      for (std::size_t i = 0; i < angles.size(); ++i) outcome.values[i] = evaluator.At(angles[i]);
    }
    outcome.after = evaluator.At(45);
  } catch (const RunTimeError& error) {
    outcome.error = error;
  }
  outcome.zero_divisors = log.Points;
  return outcome;
}

// A sweep with the special angle at the given positions (block edges
// included) and an overflowing angle at `fail`.
std::vector<Real> Angles(std::size_t count, std::initializer_list<std::size_t> special,
                         std::optional<std::size_t> fail = {}) {
  std::vector<Real> angles(count);
  for (std::size_t i = 0; i < count; ++i) angles[i] = 60.0 * static_cast<Real>(i) / count;
  for (std::size_t i : special) angles[i] = SPECIAL_ANGLE;
  if (fail) angles[*fail] = 1e308;  // theta0 overflows
  return angles;
}

bool Same(const Amplitudes& a, const Amplitudes& b) {
  return a.r == b.r && a.t == b.t && a.R == b.R && a.T == b.T;
}

void ExpectSame(const Outcome& swept, const Outcome& one_by_one, std::size_t compare) {
  for (std::size_t i = 0; i < compare; ++i)
    ASSERT_TRUE(Same(swept.values[i], one_by_one.values[i])) << "point " << i;
  EXPECT_EQ(swept.zero_divisors, one_by_one.zero_divisors);
  ASSERT_EQ(swept.error.has_value(), one_by_one.error.has_value());
  if (swept.error) {
    EXPECT_EQ(swept.error->Number, one_by_one.error->Number);
    EXPECT_EQ(swept.error->At, one_by_one.error->At);
  } else {
    EXPECT_TRUE(Same(swept.after, one_by_one.after));
  }
}

TEST(SweepSpan, MatchesTheLoopOfAtForEveryKindAndThreadCount) {
  const std::size_t edge = BLOCK_POINTS;
  struct Case {
    const char* name;
    Stack stack;
    std::vector<Real> angles;
    std::size_t compare;  // the points before the error
  };
  const std::vector<Case> cases{
      // 4 * edge starts a block after a clean one: it continues that block's state.
      {"zero divisors across blocks", ZeroDivisorAtTheSpecialAngle(),
       Angles(40000, {0, edge - 1, edge, 4 * edge, 5000, 5001, 39999}), 40000},
      // Zero divisors before and after the failing point: only those before it count.
      {"first error in order", ZeroDivisorAtTheSpecialAngle(),
       Angles(40000, {100, 20000, 30000}, 23456), 23456},
      {"every point a zero divisor", MakeStack(0.63, {{1.5}, {0, 0, 0.05}, {2.0, 0.1, 0.1}, {1}}),
       Angles(20000, {}), 20000},
      {"short, a zero index",
       MakeStack(0.63, {{1.5, 0}, {0, 0, 0.05}, {2.0, 0.1, 0.1}, {1, 0}}),
       {0, 20, 41.8, 60, 89.9},
       5},
      {"empty", ZeroDivisorAtTheSpecialAngle(), {}, 0},
  };
  for (const Case& c : cases) {
    for (const Kind& kind : KINDS) {
      const Outcome one_by_one = Evaluate(c.stack, kind, c.angles, -1);
      for (int threads : {1, 2, 0}) {
        SCOPED_TRACE(::testing::Message()
                     << c.name << ", kind " << (&kind - KINDS) << ", threads " << threads);
        ExpectSame(Evaluate(c.stack, kind, c.angles, threads), one_by_one, c.compare);
      }
    }
  }
}

// The library's evaluation: every thread count gives At's values, a short
// last block included; an angle outside 0 ... 90 is refused before anything.
TEST(SweepSpan, PhysicsIsAtOnEveryThreadCount) {
  OpticalStack stack{.Wavelength = 0.633, .Index = {{1.5, 0}}, .Thickness = {0}};
  for (int j = 0; j < 30; ++j) {
    stack.Index.push_back(j % 2 == 0 ? Complex{2.1, 0.01 * j} : Complex{0.2, 3.4});
    stack.Thickness.push_back(0.01 * (j + 1));
  }
  stack.Index.push_back({1.33, 0}), stack.Thickness.push_back(0);
  const PhysicsEvaluator evaluator(stack, Polarisation::P);
  std::vector<Real> angles;
  for (int i = 0; i < 3 * static_cast<int>(BLOCK_POINTS) + 7; ++i) angles.push_back(i * 0.0011);
  for (int threads : {1, 2, 0}) {
    std::vector<Amplitudes> out(angles.size());
    SweepSpan(evaluator, angles, out, threads);
    for (std::size_t i = 0; i < angles.size(); ++i) {
      const Amplitudes at = evaluator.At(angles[i]);
      ASSERT_TRUE(out[i].r == at.r && out[i].t == at.t && out[i].R == at.R && out[i].T == at.T)
          << "threads " << threads << ", point " << i;
    }
  }
  std::vector<Amplitudes> out(2, Amplitudes{{-1, -1}, {-1, -1}, -1, -1});
  const std::vector<Real> outside{10, 91};
  EXPECT_THROW(SweepSpan(evaluator, outside, out), std::invalid_argument);
  EXPECT_EQ(out[0].R, -1);
}

// An evaluator's extras (here the derivatives) reach the span in order, on
// every thread count: those of one block of all the angles.
TEST(SweepSpan, ExtrasAreTheEvaluatorsOnEveryThreadCount) {
  const OpticalStack stack{.Wavelength = 0.633,
                           .Index = {{1.515, 0}, {0.197, 3.09}, {1.46, 0.001}, {1.332, 0}},
                           .Thickness = {0, 0.048, 0.01, 0}};
  const GradientEvaluator evaluator(stack, Polarisation::S);
  std::vector<Real> angles;
  for (int i = 0; i < 2 * static_cast<int>(BLOCK_POINTS) + 3; ++i) angles.push_back(i * 0.17);
  std::vector<Amplitudes> whole(angles.size());
  std::vector<Real> whole_extras(angles.size() * evaluator.ExtrasPerPoint());
  evaluator.EvaluateBlock(angles, whole, whole_extras);
  for (int threads : {1, 2, 0}) {
    std::vector<Amplitudes> out(angles.size());
    std::vector<Real> extras(whole_extras.size(), -1);
    SweepSpan(evaluator, angles, out, threads, extras);
    for (std::size_t i = 0; i < extras.size(); ++i)
      ASSERT_TRUE(extras[i] == whole_extras[i] ||
                  (std::isnan(extras[i]) && std::isnan(whole_extras[i])))
          << "threads " << threads << ", extra " << i;
    EXPECT_EQ(out.back().R, whole.back().R);
  }
}

// A short physics sweep into an output that takes blocks in place is cut
// into small blocks over the threads: At's bits at every point, the short
// last block's too, on every thread count; a block whose angles fail is put
// point by point after the others, in order, the others' points unchanged.
TEST(SweepEngine, ShortPhysicsSweepsInPlaceAreAtOnEveryThreadCount) {
  class Failing final : public SweepAngles {
   public:
    explicit Failing(std::int64_t fail) : fail_(fail) {}
    Real Angle(std::int64_t i) const override {
      if (i == fail_) throw RunTimeError{.Number = 205, .At = {1, 2}};
      return 40 + 0.04 * static_cast<Real>(i);
    }

   private:
    std::int64_t fail_;
  };
  class Straight final : public SweepValues {
   public:
    explicit Straight(std::size_t points)
        : values(points, Amplitudes{{-1, -1}, {-1, -1}, -1, -1}) {}
    std::vector<Amplitudes> values;
    std::vector<std::int64_t> failures;
    bool InPlace() const override { return true; }
    void PutInPlace(const SweepBlock& block, std::span<const Amplitudes> put,
                    std::span<const Real> /*extras*/) override {
      std::copy(put.begin(), put.end(), values.begin() + block.First);
    }
    void PutFailure(const SweepBlock& /*block*/, std::int64_t i, const RunTimeError&) override {
      failures.push_back(i);
    }
    void Store(std::size_t /*job*/, std::int64_t i, const Amplitudes& value) override {
      values[static_cast<std::size_t>(i)] = value;
    }
  };
  // 22 media: 200 angles are worth two threads, in blocks of 64.
  OpticalStack stack{.Wavelength = 0.633, .Index = {{1.515, 0}}, .Thickness = {0}};
  for (int j = 0; j < 20; ++j) {
    stack.Index.push_back(j % 2 == 0 ? Complex{2.1, 0.01 * j} : Complex{0.2, 3.4});
    stack.Thickness.push_back(0.01 * (j + 1));
  }
  stack.Index.push_back({1.332, 0}), stack.Thickness.push_back(0);
  const PhysicsEvaluator physics(stack, Polarisation::P);
  for (const std::int64_t points : {1, 63, 200, 400, 1000}) {
    for (const std::int64_t fail : {std::int64_t{-1}, points / 2}) {
      for (const int threads : {1, 2, 4, 0}) {
        SCOPED_TRACE(::testing::Message()
                     << points << " points, failing " << fail << ", " << threads << " threads");
        const Failing angles(fail);
        const SweepJob job{.Physics = &physics, .Angles = &angles, .Points = points};
        Straight output(static_cast<std::size_t>(points));
        RunSweep({&job, 1}, output, {.Threads = threads, .Failures = OnFailure::GoOn});
        EXPECT_EQ(output.failures,
                  fail < 0 ? std::vector<std::int64_t>{} : std::vector<std::int64_t>{fail});
        for (std::int64_t i = 0; i < points; ++i) {
          if (i == fail) continue;
          ASSERT_TRUE(Same(output.values[static_cast<std::size_t>(i)], physics.At(angles.Angle(i))))
              << "point " << i;
        }
      }
    }
  }
}

// Extras go in place, once a block, by the thread that claims it: when a
// pool thread stalls on block 5 (another process has its processor), the
// calling thread computes the block again for its values and goes on
// without waiting for it; the extras are whole when the sweep returns.
TEST(SweepSpan, ExtrasInPlaceAreWholeWhenABlockIsComputedTwice) {
  constexpr int STALLING = 5;
  class Stalling final : public AngleEvaluator {
   public:
    std::thread::id caller = std::this_thread::get_id();
    mutable std::atomic<bool> stalled{false};
    mutable std::atomic<bool> woke{false};  // the stalled thread slept its time
    mutable std::atomic<int> computed{0};   // block STALLING's computations
    void EvaluateBlock(std::span<const Real> angles, std::span<Amplitudes> out,
                       std::span<Real> extras) const override {
      const auto block = static_cast<int>(angles[0]) / static_cast<int>(BLOCK_POINTS);
      const bool on_caller = std::this_thread::get_id() == caller;
      if (on_caller && block < STALLING) {
        // Leaves block STALLING to the pool thread.
        for (int i = 0; i < 1000 && !stalled; ++i)
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      if (block == STALLING) {
        ++computed;
        if (!on_caller) {
          stalled = true;
          std::this_thread::sleep_for(std::chrono::milliseconds(300));
          woke = true;
        }
      }
      for (std::size_t i = 0; i < angles.size(); ++i) {
        out[i] = {{angles[i], 0}, {0, 0}, angles[i], 0};
        if (!extras.empty()) extras[2 * i] = angles[i], extras[2 * i + 1] = -angles[i];
      }
    }
    std::size_t ExtrasPerPoint() const override { return 2; }
    int MediaCount() const override { return 10; }
  };
  // Which thread claims block 5 is up to the scheduler: tried until a pool thread has.
  bool staged = false;
  for (int attempt = 0; attempt < 20 && !staged; ++attempt) {
    Stalling evaluator;
    std::vector<Real> angles(16 * BLOCK_POINTS);
    for (std::size_t i = 0; i < angles.size(); ++i) angles[i] = static_cast<Real>(i);
    std::vector<Amplitudes> out(angles.size());
    std::vector<Real> extras(2 * angles.size(), 0.5);
    // The angles are not angles of incidence: the evaluator's block call, unchecked.
    const ListAngles list(angles);
    const SweepJob job{
        .Physics = &evaluator, .Angles = &list, .Points = static_cast<std::int64_t>(angles.size())};
    class Output final : public SweepValues {
     public:
      Output(std::vector<Amplitudes>& out, std::vector<Real>& extras, const Stalling& evaluator)
          : out_(out), extras_(extras), evaluator_(evaluator) {
        KeepExtras(2, true);
      }
      bool put_before_waking = false;  // the last block put while block 5's thread slept
      void AfterBlock() override { put_before_waking = !evaluator_.woke; }
      void Store(std::size_t, std::int64_t i, const Amplitudes& values) override {
        out_[static_cast<std::size_t>(i)] = values;
      }
      Real* ExtrasOf(std::size_t) override { return extras_.data(); }

     private:
      std::vector<Amplitudes>& out_;
      std::vector<Real>& extras_;
      const Stalling& evaluator_;
    } output(out, extras, evaluator);
    RunSweep({&job, 1}, output, {.Threads = 2});
    if (!evaluator.stalled) continue;
    staged = true;
    EXPECT_EQ(evaluator.computed, 2);
    EXPECT_TRUE(output.put_before_waking);
    for (std::size_t i = 0; i < angles.size(); ++i) {
      ASSERT_EQ(out[i].R, angles[i]) << i;
      ASSERT_TRUE(extras[2 * i] == angles[i] && extras[2 * i + 1] == -angles[i]) << i;
    }
  }
  EXPECT_TRUE(staged);
}

TEST(SweepSpan, TheFixturesDoWhatTheyClaim) {
  const std::size_t edge = BLOCK_POINTS;
  const auto angles = Angles(40000, {0, edge - 1, edge, 4 * edge, 5000, 5001, 39999});
  const Outcome one_by_one = Evaluate(ZeroDivisorAtTheSpecialAngle(), KINDS[0], angles, -1);
  // One zero divisor at each special point (numbered after the point before
  // the sweep; 20000 is at 30 degrees too).
  EXPECT_EQ(one_by_one.zero_divisors,
            (std::vector<std::int32_t>{1, 256, 257, 1025, 5001, 5002, 20001, 40000}));
  // The stale M12 shows: a special point keeps the previous point's, so the
  // same angle gives different results after different points.
  EXPECT_NE(one_by_one.values[4 * edge].R, one_by_one.values[5000].R);
  EXPECT_EQ(one_by_one.values[5000].R, one_by_one.values[5001].R);
}

// Many jobs at once, as the Python module hands its rows: what each row's
// loop of At gives (catching each failure and going on), every point put
// exactly once, in sweep order, and the zero divisors and failures in order.
// With KeepSums the same, and each kept block's sums those of the lanes for
// its angles; replayed blocks keep none.
class Recorder final : public SweepValues {
 public:
  struct Put {
    std::size_t job;
    std::int64_t i;
    std::optional<Amplitudes> values;  // none: it failed
    int error = 0;
  };
  struct KeptSums {
    std::size_t job;
    std::int64_t first;
    std::vector<TransmissionSums> sums;
  };
  std::vector<Put> puts;
  std::vector<KeptSums> sums;
  bool keep = true;
  int stop_after_blocks = -1;

  void Store(std::size_t job, std::int64_t i, const Amplitudes& values) override {
    puts.push_back({job, i, values});
  }
  void StoreSums(std::size_t job, std::int64_t first,
                 std::span<const TransmissionSums> kept) override {
    sums.push_back({job, first, {kept.begin(), kept.end()}});
  }
  void PutFailure(const SweepBlock& block, std::int64_t i, const RunTimeError& error) override {
    puts.push_back({block.Job, i, std::nullopt, error.Number});
  }
  bool Keep(int slot, const SweepBlock& block, std::span<const Real> angles,
            std::span<const Amplitudes> values) override {
    return keep && SweepValues::Keep(slot, block, angles, values);
  }
  void AfterBlock() override {
    if (stop_after_blocks >= 0 && blocks_++ == stop_after_blocks) throw std::runtime_error("stop");
  }

 private:
  int blocks_ = 0;
};

struct Row {
  Stack stack;
  std::vector<Real> angles;
};

std::vector<Row> Rows() {
  std::vector<Row> rows;
  const Stack stacks[] = {
      ZeroDivisorAtTheSpecialAngle(),
      MakeStack(0.63, {{1.5}, {1e200, 1e200, 0.05}, {1}}),  // every point fails
      MakeStack(0.63, {{1.5}, {0.2, 3.4, 0.05}, {1}}),
  };
  for (int k = 0; k < 30; ++k) {
    const std::size_t count = k % 5 == 0 ? 3000 : static_cast<std::size_t>(k % 7);  // 0 to 6
    rows.push_back({stacks[k % 3], Angles(count, {})});
    if (count > 2) rows.back().angles[count / 2] = SPECIAL_ANGLE;
    if (count > 5 && k % 2 == 0) rows.back().angles[count - 2] = 1e308;
  }
  return rows;
}

void ExpectKeptSumsOfTheLanes(const Recorder& recorder, const std::vector<Row>& rows,
                              const Kind& kind, bool kept) {
  if (!kept) {
    EXPECT_TRUE(recorder.sums.empty());
    return;
  }
  std::size_t points = 0;
  for (const Recorder::KeptSums& block : recorder.sums) {
    ZeroDivisorLog log;
    const StackEvaluator lanes(rows[block.job].stack, log, kind.pol, kind.wanted);
    const std::span<const Real> angles =
        std::span(rows[block.job].angles)
            .subspan(static_cast<std::size_t>(block.first), block.sums.size());
    std::vector<Amplitudes> values(angles.size());
    std::vector<TransmissionSums> want(angles.size());
    ASSERT_TRUE(lanes.EvaluateClean(angles, values, want));
    ASSERT_EQ(0, std::memcmp(block.sums.data(), want.data(), want.size() * sizeof want[0]));
    points += block.sums.size();
  }
  EXPECT_GT(points, 4 * BLOCK_POINTS);  // the clean rows' blocks
}

TEST(SweepEngine, ManyJobsGoingOnPastFailuresAreTheirLoopsOfAt) {
  const std::vector<Row> rows = Rows();
  for (const Kind& kind : KINDS) {
    for (const auto& [keep, keep_sums] : {std::pair{true, false}, std::pair{false, false},
                                          std::pair{true, true}, std::pair{false, true}}) {
      if (keep_sums && kind.wanted != Quantities::Reflection) continue;
      std::vector<Recorder::Put> expected;
      std::vector<std::pair<std::size_t, std::int32_t>> expected_zero_divisors;
      for (std::size_t job = 0; job < rows.size(); ++job) {
        ZeroDivisorLog log;
        StackEvaluator evaluator(rows[job].stack, log, kind.pol, kind.wanted);
        for (std::size_t i = 0; i < rows[job].angles.size(); ++i) {
          const auto at = static_cast<std::int64_t>(i);
          try {
            expected.push_back({job, at, evaluator.At(rows[job].angles[i])});
          } catch (const RunTimeError& error) {
            expected.push_back({job, at, std::nullopt, error.Number});
          }
        }
        for (std::int32_t point : log.Points) expected_zero_divisors.emplace_back(job, point);
      }
      // Each row's sink numbers its points from 0; the failing ones keep
      // theirs in the engine.
      struct RowSink final : ZeroDivisorSink {
        std::size_t job = 0;
        std::vector<std::pair<std::size_t, std::int32_t>>* all = nullptr;
        void ZeroDivisor(std::int32_t point) override { all->emplace_back(job, point); }
      };
      std::vector<std::pair<std::size_t, std::int32_t>> zero_divisors;
      std::vector<RowSink> sinks(rows.size());
      std::vector<ListAngles> angles;
      std::vector<SweepJob> jobs;
      angles.reserve(rows.size());
      for (std::size_t job = 0; job < rows.size(); ++job) {
        sinks[job].job = job;
        sinks[job].all = &zero_divisors;
        angles.emplace_back(rows[job].angles);
        jobs.push_back({.NewStack = &rows[job].stack,
                        .Sink = &sinks[job],
                        .Pol = kind.pol,
                        .Wanted = kind.wanted,
                        .Angles = &angles.back(),
                        .Points = static_cast<std::int64_t>(rows[job].angles.size()),
                        .KeepSums = keep_sums});
      }
      Recorder recorder;
      recorder.keep = keep;
      RunSweep(jobs, recorder, {.Threads = 4, .Failures = OnFailure::GoOn});
      ASSERT_EQ(recorder.puts.size(), expected.size());
      for (std::size_t n = 0; n < expected.size(); ++n) {
        const Recorder::Put& got = recorder.puts[n];
        const Recorder::Put& want = expected[n];
        ASSERT_EQ(got.job, want.job) << n;
        ASSERT_EQ(got.i, want.i) << n;
        ASSERT_EQ(got.values.has_value(), want.values.has_value()) << n;
        if (want.values) {
          ASSERT_TRUE(Same(*got.values, *want.values)) << n;
        } else {
          EXPECT_EQ(got.error, want.error) << n;
        }
      }
      EXPECT_EQ(zero_divisors, expected_zero_divisors);
      ExpectKeptSumsOfTheLanes(recorder, rows, kind, keep && keep_sums);
    }
  }
}

TEST(SweepEngine, StopsAtTheFirstFailureOrWhenTheOutputSays) {
  const std::vector<Row> rows = Rows();
  std::vector<ListAngles> angles;
  std::vector<SweepJob> jobs;
  ZeroDivisorLog log;
  angles.reserve(rows.size());
  for (const Row& row : rows) {
    angles.emplace_back(row.angles);
    jobs.push_back({.NewStack = &row.stack,
                    .Sink = &log,
                    .Angles = &angles.back(),
                    .Points = static_cast<std::int64_t>(row.angles.size())});
  }
  // Row 0 has an overflowing angle near its end; row 1 fails everywhere.
  Recorder stopped;
  EXPECT_THROW(RunSweep(jobs, stopped, {.Threads = 4}), RunTimeError);
  ASSERT_FALSE(stopped.puts.empty());
  EXPECT_FALSE(stopped.puts.back().values.has_value());
  EXPECT_EQ(stopped.puts.back().job, 0u);
  EXPECT_EQ(stopped.puts.back().i, 2998);
  EXPECT_EQ(stopped.puts.size(), 2999u);

  Recorder interrupted;
  interrupted.stop_after_blocks = 2;
  EXPECT_THROW(RunSweep(jobs, interrupted, {.Threads = 4, .Failures = OnFailure::GoOn}),
               std::runtime_error);
  EXPECT_EQ(interrupted.puts.size(), 3 * BLOCK_POINTS);  // row 0's first three blocks
}

TEST(SweepEngine, ThreadsAsAskedAndNoneForShortSweeps) {
  const Stack stack = ZeroDivisorAtTheSpecialAngle();  // 4 media
  const std::vector<Real> angles = Angles(100000, {});
  const ListAngles list(angles);
  const auto job = [&](std::int64_t points) {
    return SweepJob{.NewStack = &stack, .Angles = &list, .Points = points};
  };
  const SweepJob long_sweep = job(100000);
  const SweepJob short_sweep = job(100);
  EXPECT_EQ(SweepThreads({&long_sweep, 1}, {.Threads = 2}), 2);
  EXPECT_EQ(SweepThreads({&long_sweep, 1}, {.Threads = 1}), 1);
  EXPECT_EQ(SweepThreads({&short_sweep, 1}, {.Threads = 8}), 1);
  // 100000 x 4 point-media are worth 48 threads at most, however many are asked for.
  EXPECT_EQ(SweepThreads({&long_sweep, 1}, {.Threads = 40000}), 48);
  // Many short jobs together are a long sweep.
  const std::vector<SweepJob> rows(4000, job(40));
  EXPECT_EQ(SweepThreads(rows, {.Threads = 3}), 3);
  // Derivatives cost GRADIENT_COST plain points each: 2048 angles x 3 media
  // of them are worth 7 threads, of the values alone none.
  const OpticalStack three{.Wavelength = 0.633,
                           .Index = {{1.515, 0}, {0.197, 3.09}, {1.332, 0}},
                           .Thickness = {0, 0.048, 0}};
  const GradientEvaluator derivatives(three, Polarisation::P);
  const PhysicsEvaluator values(three, Polarisation::P);
  const SweepJob with_derivatives{.Physics = &derivatives, .Angles = &list, .Points = 2048};
  const SweepJob without{.Physics = &values, .Angles = &list, .Points = 2048};
  static_assert(GradientEvaluator::GRADIENT_COST == 10);
  EXPECT_EQ(SweepThreads({&with_derivatives, 1}, {.Threads = 8}), 7);
  EXPECT_EQ(SweepThreads({&without, 1}, {.Threads = 8}), 1);
}

// Which threads compute a sweep: as many as asked for at most, and for one
// thread the calling one, every block in the lanes (kept, none put point by
// point); the pool's threads are started once, not again for the next sweep.
TEST(SweepEngine, AtMostTheThreadsAskedForComputeBlocksInTheLanes) {
  class Threads final : public SweepValues {
   public:
    std::mutex mutex;
    std::set<std::thread::id> computing;
    std::int64_t kept = 0;
    std::int64_t one_by_one = 0;
    bool Keep(int slot, const SweepBlock& block, std::span<const Real> angles,
              std::span<const Amplitudes> values) override {
      const std::lock_guard lock(mutex);
      computing.insert(std::this_thread::get_id());
      return SweepValues::Keep(slot, block, angles, values);
    }
    void PutBlock(int slot, const SweepBlock& block) override {
      ++kept;
      SweepValues::PutBlock(slot, block);
    }
    void PutPoint(const SweepBlock& block, std::int64_t i, Real angle,
                  const Amplitudes& values) override {
      ++one_by_one;
      SweepValues::PutPoint(block, i, angle, values);
    }
    void Store(std::size_t /*job*/, std::int64_t /*i*/, const Amplitudes& /*values*/) override {}
  };
  const Stack stack = MakeStack(0.63, {{1.5}, {0.2, 3.4, 0.05}, {1}});
  const std::vector<Real> angles = Angles(200 * BLOCK_POINTS, {});
  const ListAngles list(angles);
  const auto points = static_cast<std::int64_t>(angles.size());
  const SweepJob program{.NewStack = &stack, .Angles = &list, .Points = points};
  const PhysicsEvaluator physics(
      {.Wavelength = 0.63, .Index = {{1.5, 0}, {0.2, 3.4}, {1, 0}}, .Thickness = {0, 0.05, 0}},
      Polarisation::P);
  const SweepJob library{.Physics = &physics, .Angles = &list, .Points = points};
  int started = -1;
  for (const SweepJob* job : {&program, &library}) {
    for (int threads : {1, 2, 3, 1, 2, 3}) {
      SCOPED_TRACE(::testing::Message()
                   << (job == &program ? "program" : "library") << ", " << threads << " threads");
      Threads output;
      RunSweep({job, 1}, output, {.Threads = threads});
      EXPECT_LE(output.computing.size(), static_cast<std::size_t>(threads));
      EXPECT_EQ(output.kept, 200);
      EXPECT_EQ(output.one_by_one, 0);
      if (threads == 1) {
        EXPECT_EQ(output.computing, std::set{std::this_thread::get_id()});
      }
      // The pool keeps its threads for the next sweep: a later sweep of 3
      // (the caller and two of the pool's) starts none, or one in place of
      // a thread still on its way back from the last sweep when this one
      // asks (a busy machine), never both.
      if (threads == 3 && UsableProcessorCountOnce() >= 3) {
        if (started >= 0) {
          EXPECT_LT(PoolThreadsStarted() - started, threads - 1);
        }
        started = PoolThreadsStarted();
      }
    }
  }
}

}  // namespace
}  // namespace tmstack
