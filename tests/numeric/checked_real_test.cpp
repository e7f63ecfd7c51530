#include <tmstack/numeric/checked_real.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "support/expect_run_time_error.hpp"

namespace tmstack {
namespace {

using testing_support::FailsWith;

constexpr Place AT{0x1234, 0xABCD};

struct FailingCase {
  const char* what;
  std::function<void()> call;
  int number;
};

TEST(CheckedReal, FailsWhereTheOperationLeavesTheFiniteRange) {
  const FailingCase cases[] = {
      {"product overflows", [] { Mul(1e200, 1e200, AT); }, 205},
      {"sum overflows", [] { Add(1.7e308, 1.7e308, AT); }, 205},
      {"difference overflows", [] { Sub(-1.7e308, 1.7e308, AT); }, 205},
      {"quotient overflows", [] { Div(1e300, 1e-300, AT); }, 205},
      {"zero divisor", [] { Div(1, 0, AT); }, 200},
      {"zero by zero is still a zero divisor", [] { Div(0, 0, AT); }, 200},
      {"negative zero divisor", [] { Div(1, -0.0, AT); }, 200},
      {"root of a negative", [] { Sqrt(-1e-300, AT); }, 207},
      {"exp overflows", [] { Exp(709.8, AT); }, 205},
  };
  for (const auto& c : cases) EXPECT_TRUE(FailsWith(c.call, c.number, AT)) << c.what;
}

TEST(CheckedReal, UnderflowAndEdgesAreSilent) {
  EXPECT_EQ(Mul(1e-200, 1e-200, AT), 0.0);
  EXPECT_EQ(Exp(-1000, AT), 0.0);
  EXPECT_EQ(Exp(709.7, AT), std::exp(709.7));
  EXPECT_EQ(Sqrt(-0.0, AT), 0.0);
  EXPECT_EQ(Div(0, 5, AT), 0.0);
  EXPECT_EQ(Add(std::numeric_limits<Real>::max(), 0, AT), std::numeric_limits<Real>::max());
}

TEST(CheckedReal, RoundsHalvesAwayFromZeroWithinThirtyTwoBits) {
  const struct {
    Real x;
    std::int32_t rounded;
  } cases[] = {
      {2.5, 3},
      {-2.5, -3},
      {2.4999999999999996, 2},
      {0.5, 1},
      {-0.5, -1},
      {0.49999999999999994, 0},
      {2147483647.4, 2147483647},
      {-2147483648.4, -2147483647 - 1},
  };
  for (const auto& c : cases) EXPECT_EQ(RoundToInt32(c.x, AT), c.rounded) << c.x;

  for (Real x : {2147483647.5, -2147483648.5, 1e10, -1e300})
    EXPECT_TRUE(FailsWith([x] { RoundToInt32(x, AT); }, 207, AT)) << x;
}

}  // namespace
}  // namespace tmstack
