// The clean-block entry (the lanes) against the one-by-one evaluation: the
// same bits where it calls a block clean, and never clean where At meets a
// zero divisor or an error. The sweeps over blocks are tested in tests/sweep.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <random>
#include <span>
#include <vector>

#include <tmstack/complex/complex_functions.hpp>
#include <tmstack/numeric/run_time_error.hpp>
#include <tmstack/optics/lane_evaluation_paths.hpp>
#include <tmstack/optics/stack_evaluator.hpp>
#include <tmstack/parallel/block_plan.hpp>
#include "support/stacks.hpp"
#include "support/zero_divisor_log.hpp"

namespace tmstack {
namespace {

using testing_support::MakeStack;
using testing_support::SPECIAL_ANGLE;
using testing_support::ZeroDivisorAtTheSpecialAngle;
using testing_support::ZeroDivisorLog;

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
}

}  // namespace
}  // namespace tmstack

namespace tmstack {
namespace {

using LanePath = bool (*)(const LaneJob&, std::span<const Real>, std::span<Amplitudes>,
                          std::span<TransmissionSums>);

// The lanes against At on random stacks and angles: a block they call clean
// has At's bits exactly, and every block where At meets a zero divisor or an
// error is one they do not call clean. `path` evaluates the lanes (null: the
// evaluator's own choice). Half the evaluations of r and R alone keep their
// sums, and t and T formed from them must be those of an evaluator with
// WithTransmission whenever they are called clean, and not clean wherever
// that evaluator meets a zero divisor or an error.
int sums_clean = 0;
int sums_refused = 0;

void ExpectSumsGiveTransmission(const Stack& stack, Polarisation pol, std::span<const Real> angles,
                                std::span<const TransmissionSums> sums, int trial) {
  ZeroDivisorLog log;
  StackEvaluator all(stack, log, pol, Quantities::WithTransmission);
  std::vector<Amplitudes> expected(angles.size());
  bool failed = false;
  try {
    for (std::size_t i = 0; i < angles.size(); ++i) expected[i] = all.At(angles[i]);
  } catch (const RunTimeError&) {
    failed = true;
  }
  std::vector<Complex> t(angles.size());
  std::vector<Real> T(angles.size());
  const bool clean =
      FormTransmissionInLanes(stack.Index[1], stack.Index[stack.MediaCount], pol, sums, t, T);
  if (failed || !log.Points.empty()) {
    ++sums_refused;
    ASSERT_FALSE(clean) << "trial " << trial;
    return;
  }
  if (!clean) {
    ++sums_refused;
    return;
  }
  ++sums_clean;
  for (std::size_t i = 0; i < angles.size(); ++i) {
    ASSERT_EQ(t[i], expected[i].t) << "trial " << trial << ", angle " << angles[i];
    ASSERT_EQ(T[i], expected[i].T) << "trial " << trial << ", angle " << angles[i];
  }
}

void ExpectLanesGiveAtsBits(LanePath path) {
  sums_clean = sums_refused = 0;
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
    const bool keep_sums = wanted == Quantities::Reflection && trial % 8 < 4;
    std::vector<TransmissionSums> sums(keep_sums ? angles.size() : 0);
    const StackConstants constants = ComputeStackConstants(stack);
    const bool clean = path == nullptr ? one_by_one.EvaluateClean(angles, lanes, sums)
                                       : path({stack, constants, pol, wanted}, angles, lanes, sums);
    if (keep_sums && clean) ExpectSumsGiveTransmission(stack, pol, angles, sums, trial);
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
  EXPECT_GT(sums_clean, 400);
  EXPECT_GT(sums_refused, 5);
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
