// The threaded Span and the block entries against the one-by-one evaluation:
// the same bits, the same zero divisors at the same points, the same error
// after the same points, and the same state afterwards.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <random>
#include <span>
#include <vector>

#include "complex/complex_functions.hpp"
#include "optics/lane_evaluation_paths.hpp"
#include "optics/stack_evaluator.hpp"
#include "parallel/block_plan.hpp"
#include "runtime/run_time_error.hpp"
#include "support/stacks.hpp"
#include "support/zero_divisor_log.hpp"

namespace tmstack {
namespace {

using testing_support::MakeStack;
using testing_support::ZeroDivisorLog;

constexpr Real SPECIAL_ANGLE = 30;

// A layer whose index equals sin(theta0) of SPECIAL_ANGLE under a medium of
// index 1: there its xi and q are exactly 0 and the layer matrix's division
// by q meets a zero divisor, at that angle and no other.
Stack ZeroDivisorAtTheSpecialAngle() {
  const Real index = std::sin(SPECIAL_ANGLE * PI_VALUE / 180);
  return MakeStack(0.63, {{1.0}, {index, 0, 0.2}, {2.0, 0.1, 0.1}, {1.5}});
}

struct Outcome {
  std::vector<Amplitudes> reflections;
  std::vector<std::int32_t> zero_divisors;
  std::optional<RunTimeError> error;
  Amplitudes after;  // At(45) once the span is done
};

Outcome Evaluate(const Stack& stack, const std::vector<Real>& angles, bool as_span) {
  Outcome outcome;
  ZeroDivisorLog log;
  StackEvaluator evaluator(stack, log);
  (void)evaluator.At(10);  // a point before, so the span does not start at 0
  outcome.reflections.assign(angles.size(), Amplitudes{{-1, -1}, {-1, -1}, -1, -1});
  try {
    if (as_span) {
      evaluator.Span(angles, outcome.reflections);
    } else {
      for (std::size_t i = 0; i < angles.size(); ++i)
        outcome.reflections[i] = evaluator.At(angles[i]);
    }
    outcome.after = evaluator.At(45);
  } catch (const RunTimeError& error) {
    outcome.error = error;
  }
  outcome.zero_divisors = log.Points;
  return outcome;
}

// A sweep long enough for every thread, with the special angle at the given
// positions (block edges included) and an overflowing angle at `fail`.
std::vector<Real> Angles(std::size_t count, std::initializer_list<std::size_t> special,
                         std::optional<std::size_t> fail = {}) {
  std::vector<Real> angles(count);
  for (std::size_t i = 0; i < count; ++i) angles[i] = 60.0 * static_cast<Real>(i) / count;
  for (std::size_t i : special) angles[i] = SPECIAL_ANGLE;
  if (fail) angles[*fail] = 1e308;  // theta0 overflows
  return angles;
}

void ExpectSame(const Outcome& span, const Outcome& one_by_one, std::size_t compare) {
  for (std::size_t i = 0; i < compare; ++i) {
    ASSERT_EQ(span.reflections[i].r, one_by_one.reflections[i].r) << "point " << i;
    ASSERT_EQ(span.reflections[i].R, one_by_one.reflections[i].R) << "point " << i;
  }
  EXPECT_EQ(span.zero_divisors, one_by_one.zero_divisors);
  ASSERT_EQ(span.error.has_value(), one_by_one.error.has_value());
  if (span.error) {
    EXPECT_EQ(span.error->Number, one_by_one.error->Number);
    EXPECT_EQ(span.error->At, one_by_one.error->At);
  } else {
    EXPECT_EQ(span.after.r, one_by_one.after.r);
  }
}

TEST(StackEvaluatorBlocks, SpanMatchesOneByOneAcrossBlocks) {
  const std::size_t edge = BLOCK_POINTS;
  const Stack stack = ZeroDivisorAtTheSpecialAngle();
  // 4 * edge starts a block after a clean one: it continues that block's state.
  const auto angles = Angles(40000, {0, edge - 1, edge, 4 * edge, 5000, 5001, 39999});
  const Outcome one_by_one = Evaluate(stack, angles, false);
  // The fixture does what it claims: one zero divisor at each special point
  // (numbered after the point before the span; 20000 is at 30 degrees too).
  EXPECT_EQ(one_by_one.zero_divisors,
            (std::vector<std::int32_t>{1, 256, 257, 1025, 5001, 5002, 20001, 40000}));
  // The stale M12 shows: a special point keeps the previous point's, so the
  // same angle gives different results after different points.
  EXPECT_NE(one_by_one.reflections[4 * edge].R, one_by_one.reflections[5000].R);
  EXPECT_EQ(one_by_one.reflections[5000].R, one_by_one.reflections[5001].R);
  ExpectSame(Evaluate(stack, angles, true), one_by_one, angles.size());
}

TEST(StackEvaluatorBlocks, SpanStopsAtTheFirstErrorInOrder) {
  const Stack stack = ZeroDivisorAtTheSpecialAngle();
  // Zero divisors before and after the failing point: only those before it
  // are reported, and every point before it holds its result.
  const auto angles = Angles(40000, {100, 20000, 30000}, 23456);
  const Outcome one_by_one = Evaluate(stack, angles, false);
  ASSERT_TRUE(one_by_one.error);
  EXPECT_EQ(one_by_one.error->Number, 205);
  ExpectSame(Evaluate(stack, angles, true), one_by_one, 23456);
}

TEST(StackEvaluatorBlocks, EveryPointAZeroDivisor) {
  const Stack stack = MakeStack(0.63, {{1.5}, {0, 0, 0.05}, {2.0, 0.1, 0.1}, {1}});
  const auto angles = Angles(20000, {});
  const Outcome one_by_one = Evaluate(stack, angles, false);
  EXPECT_GE(one_by_one.zero_divisors.size(), 2u * 20000);
  ExpectSame(Evaluate(stack, angles, true), one_by_one, angles.size());
}

TEST(StackEvaluatorBlocks, EvaluateCleanLeavesTheEvaluatorAndReportsNothing) {
  ZeroDivisorLog log;
  StackEvaluator evaluator(ZeroDivisorAtTheSpecialAngle(), log);
  const Real clean[] = {10, 20};
  const Real special[] = {20, SPECIAL_ANGLE, 40};
  Amplitudes out[3];
  EXPECT_TRUE(evaluator.EvaluateClean(clean, out));
  EXPECT_FALSE(evaluator.EvaluateClean(special, out));
  const Real overflow[] = {1e308};
  EXPECT_FALSE(evaluator.EvaluateClean(overflow, out));
  EXPECT_TRUE(log.Points.empty());
  EXPECT_EQ(evaluator.NextPoint(), 0);
  // ResumeAfter(20) then At(30) is At(20) then At(30): the stale M12 of 20.
  ZeroDivisorLog reference_log;
  StackEvaluator reference(ZeroDivisorAtTheSpecialAngle(), reference_log);
  (void)reference.At(20);
  evaluator.ResumeAfter(20, 1);
  EXPECT_EQ(evaluator.At(SPECIAL_ANGLE).r, reference.At(SPECIAL_ANGLE).r);
  EXPECT_EQ(log.Points, reference_log.Points);
  EXPECT_EQ(log.Points, (std::vector<std::int32_t>{1}));
}

}  // namespace
}  // namespace tmstack

namespace tmstack {
namespace {

using LanePath = bool (*)(const LaneJob&, std::span<const Real>, std::span<Amplitudes>);

// The lanes against At on random stacks and angles: a block they call clean
// has At's bits exactly, and every block where At meets a zero divisor or an
// error is one they do not call clean. `path` evaluates the lanes (null: the
// evaluator's own choice).
void ExpectLanesGiveAtsBits(LanePath path) {
  std::mt19937_64 rng(20);
  std::uniform_real_distribution<double> unit(0, 1);
  int clean_blocks = 0;
  int reported_blocks = 0;
  for (int trial = 0; trial < 4000; ++trial) {
    std::vector<testing_support::Medium> media(1 + rng() % MAX_LAYERS);
    for (auto& m : media) {
      m = {unit(rng) * 4, unit(rng) < 0.5 ? 0 : unit(rng) * 5 - 0.5, unit(rng) * 2};
      if (unit(rng) < 0.03) m.n = m.k = 0;  // a zero index: zero divisors
    }
    const Stack stack = MakeStack(0.2 + unit(rng) * 2, media);
    std::vector<Real> angles(1 + rng() % 9);
    for (Real& angle : angles) angle = unit(rng) * 200 - 100;
    if (unit(rng) < 0.02) angles.back() = 1e308;

    // Each kind of evaluator in turn.
    const Polarisation pol = trial % 2 == 0 ? Polarisation::P : Polarisation::S;
    const Quantities wanted = trial % 4 < 2 ? Quantities::Reflection : Quantities::WithTransmission;
    ZeroDivisorLog log;
    StackEvaluator one_by_one(stack, log, pol, wanted);
    std::vector<Amplitudes> expected(angles.size());
    bool failed = false;
    try {
      for (std::size_t i = 0; i < angles.size(); ++i) expected[i] = one_by_one.At(angles[i]);
    } catch (const RunTimeError&) {
      failed = true;
    }
    std::vector<Amplitudes> lanes(angles.size());
    const StackConstants constants = ComputeStackConstants(stack);
    const bool clean = path == nullptr ? one_by_one.EvaluateClean(angles, lanes)
                                       : path({stack, constants, pol, wanted}, angles, lanes);
    if (failed || !log.Points.empty()) {
      ++reported_blocks;
      ASSERT_FALSE(clean) << "trial " << trial;
      continue;
    }
    if (!clean) continue;
    ++clean_blocks;
    for (std::size_t i = 0; i < angles.size(); ++i) {
      ASSERT_EQ(lanes[i].r, expected[i].r) << "trial " << trial << ", angle " << angles[i];
      ASSERT_EQ(lanes[i].R, expected[i].R) << "trial " << trial << ", angle " << angles[i];
      ASSERT_EQ(lanes[i].t, expected[i].t) << "trial " << trial << ", angle " << angles[i];
      ASSERT_EQ(lanes[i].T, expected[i].T) << "trial " << trial << ", angle " << angles[i];
    }
  }
  // Most blocks are clean, and the others were met too.
  EXPECT_GT(clean_blocks, 2500);
  EXPECT_GT(reported_blocks, 50);
}

TEST(StackEvaluatorBlocks, LanesGiveAtsBitsOnRandomStacks) { ExpectLanesGiveAtsBits(nullptr); }

// Both builds of the lanes, whichever the evaluator chooses here.
TEST(StackEvaluatorBlocks, Sse2LanesGiveAtsBitsOnRandomStacks) {
  ExpectLanesGiveAtsBits(EvaluateInLanesSse2);
}

TEST(StackEvaluatorBlocks, Avx2LanesGiveAtsBitsOnRandomStacks) {
#if defined(TMSTACK_AVX2_LANES)
  if (!HasAvx2Lanes()) GTEST_SKIP() << "this processor has no AVX2";
  ExpectLanesGiveAtsBits(EvaluateInLanesAvx2);
#else
  GTEST_SKIP() << "built without the AVX2 lanes";
#endif
}

}  // namespace
}  // namespace tmstack
