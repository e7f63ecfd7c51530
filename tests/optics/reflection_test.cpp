#include <tmstack/optics/reflection.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <vector>

#include <tmstack/complex/complex_functions.hpp>
#include <tmstack/optics/layer_terms.hpp>
#include <tmstack/optics/stack_evaluator.hpp>
#include "support/expect_run_time_error.hpp"
#include "support/stacks.hpp"
#include "support/zero_divisor_log.hpp"

namespace tmstack {
namespace {

using testing_support::FailsWith;
using testing_support::MakeStack;
using testing_support::ZeroDivisorLog;

// One evaluator per stack, as the run keeps one for its sweep.
struct Point {
  ZeroDivisorLog zero_divisors;
  StackEvaluator evaluator;
  explicit Point(const Stack& stack) : evaluator(stack, zero_divisors) {}
  Real R(Real angle) { return evaluator.At(angle).R; }
};

// Two media (Fresnel), total internal reflection and layers of thickness 0
// are checked against an independent reference in physics_reference_test.cpp.

// A thin metal film on a prism: the surface plasmon resonance.
TEST(Reflection, MetalFilmShowsSharpResonance) {
  Point spr(MakeStack(0.63, {{1.5, 0}, {0.2, 3.4, 0.05}, {1, 0}}));
  Real best_angle = 0;
  Real best = 2;
  for (int i = 0; i < 100; ++i) {
    const Real angle = i * 0.1 + 40;
    const Real r = spr.R(angle);
    if (r < best) {
      best = r;
      best_angle = angle;
    }
  }
  EXPECT_NEAR(best_angle, 44.4, 1e-9);
  EXPECT_NEAR(best, 0.0125, 0.00005);
  // The same film written with a negative k is a gain medium: R above 1.
  Point gain(MakeStack(0.63, {{1.5, 0}, {0.2, -3.4, 0.05}, {1, 0}}));
  EXPECT_GT(gain.R(45), 1);
}

TEST(Reflection, ZeroIndexReportsEachDivisionWithItsPoint) {
  Point point(MakeStack(0.63, {{1.5, 0}, {0, 0, 0.05}, {1, 0}}));
  point.R(40);
  point.R(41);
  // Both divisions by the index, at each point.
  EXPECT_EQ(point.zero_divisors.Points, (std::vector<std::int32_t>{0, 0, 1, 1}));
  EXPECT_EQ(point.evaluator.NextPoint(), 2);
}

TEST(Reflection, MediaCountOutsideOneToTenIsRejected) {
  ZeroDivisorLog log;
  for (std::int32_t count : {0, -1, 11, 65535}) {
    Stack stack = MakeStack(0.63, {{1.5, 0}, {1, 0}});
    stack.MediaCount = count;
    EXPECT_TRUE(
        FailsWith([&] { StackEvaluator evaluator(stack, log); }, 201, STACK_LAYER_COUNT_PLACE))
        << count;
  }
}

TEST(Reflection, ZeroWavelengthIsDivisionByZero) {
  Point point(MakeStack(0, {{1.5, 0}, {1, 0}}));
  EXPECT_TRUE(FailsWith([&] { point.R(10); }, 200, PHASE_FACTOR_PLACE));
}

TEST(Reflection, ThickAbsorberOverflows) {
  Point point(MakeStack(0.63, {{1.5, 0}, {0.2, 3.4, 100}, {1, 0}}));
  EXPECT_TRUE(FailsWith([&] { point.R(40); }, 205, REAL_COSH_PLACE));
}

TEST(MatrixMul, ResultMayAliasAFactor) {
  const Matrix2 a{{1, 2}, {-0.5, 0.25}, {3, -1}, {0.125, 4}};
  const Matrix2 b{{0.5, -2}, {1, 1}, {-3, 0.5}, {2, -0.75}};
  Matrix2 expected{};
  MatrixMul(a, b, expected);
  Matrix2 c = a;
  MatrixMul(c, b, c);
  EXPECT_EQ(c, expected);
  c = b;
  MatrixMul(a, c, c);
  EXPECT_EQ(c, expected);
  MatrixMul(IDENTITY_MATRIX, a, c);
  EXPECT_EQ(c, a);
}

}  // namespace
}  // namespace tmstack
