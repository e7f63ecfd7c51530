// The plain-operator evaluations with one check at the end must give the
// same bits as the formulas evaluated operation by operation, and fail with
// the same error and place as the checked evaluation would.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

#include "complex/complex_functions.hpp"
#include "support/expect_run_time_error.hpp"
#include "support/zero_divisor_log.hpp"

namespace tmstack {
namespace {

using testing_support::FailsWith;
using testing_support::ZeroDivisorLog;

bool SameBits(Complex a, Complex b) {
  return std::bit_cast<std::uint64_t>(a.Re) == std::bit_cast<std::uint64_t>(b.Re) &&
         std::bit_cast<std::uint64_t>(a.Im) == std::bit_cast<std::uint64_t>(b.Im);
}

TEST(ComplexCosSin, SameBitsAsCosThenSin) {
  // Zero parts of either sign take the shortcut without calls.
  for (Complex a : {Complex{0, 0}, Complex{-0.0, 0}, Complex{0, -0.0}, Complex{1.58, 0},
                    Complex{-1.58, -0.0}, Complex{0, 2.5}, Complex{-0.0, -3}, Complex{0.3, 0.01},
                    Complex{-7.5, 12}, Complex{1e-300, -1e-300}, Complex{1e10, 700}}) {
    Complex cosine{9, 9};
    Complex sine{9, 9};
    ComplexCosSin(a, cosine, sine);
    Complex expected_cosine;
    Complex expected_sine;
    ComplexCos(a, expected_cosine);
    ComplexSin(a, expected_sine);
    EXPECT_TRUE(SameBits(cosine, expected_cosine)) << a.Re << " " << a.Im;
    EXPECT_TRUE(SameBits(sine, expected_sine)) << a.Re << " " << a.Im;
  }
}

TEST(ComplexCosSin, OverflowFailsWhereComplexCosWould) {
  Complex cosine;
  Complex sine;
  for (Real im : {710.0, -710.0, 1e300})
    EXPECT_TRUE(FailsWith(
        [&] {
          ComplexCosSin({0.5, im}, cosine, sine);
        },
        205, REAL_COSH_PLACE))
        << im;
}

TEST(DeferredChecks, FirstBadOperationDecidesThePlace) {
  Complex c;
  Real y;
  ZeroDivisorLog log;
  // The quotient of ComplexSqrt overflows before arctan would hide it.
  EXPECT_TRUE(FailsWith([&] { ComplexSqrt({1e-300, 1e300}, c); }, 205, COMPLEX_SQRT_PLACE));
  EXPECT_TRUE(FailsWith([&] { ComplexSqrt({1e200, 1}, c); }, 205, COMPLEX_SQRT_PLACE));
  // The divisor is fine, the quotient overflows.
  EXPECT_TRUE(FailsWith(
      [&] {
        ComplexDiv({1e300, 0}, {1e-10, 0}, c, log.Report());
      },
      205, COMPLEX_DIV_PLACE));
  EXPECT_TRUE(FailsWith([&] { ComplexSub({-1e308, 0}, {1e308, 0}, c); }, 205, COMPLEX_SUB_PLACE));
  EXPECT_TRUE(FailsWith([&] { ComplexAdd({0, 1e308}, {0, 1e308}, c); }, 205, COMPLEX_ADD_PLACE));
  // Each product is finite, their difference is not.
  EXPECT_TRUE(FailsWith(
      [&] {
        ComplexMul({1e154, 1e154}, {1e154, -1e154}, c);
      },
      205, COMPLEX_MUL_PLACE));
  EXPECT_TRUE(FailsWith([&] { ComplexAbs2({1e154, 1e154}, y); }, 205, COMPLEX_ABS2_PLACE));
}

TEST(DeferredChecks, FiniteResultsWhoseSumOverflowsAreNoError) {
  // The quick test sums the results; a false alarm must give the values.
  Complex c;
  ZeroDivisorLog log;
  ComplexAdd({1e308, 0}, {0, 1.5e308}, c);
  EXPECT_TRUE(SameBits(c, {1e308, 1.5e308}));
  ComplexMul({1e308, 0}, {1, 1.5}, c);
  EXPECT_TRUE(SameBits(c, {1e308 * 1 - 0 * 1.5, 0 * 1.0 + 1e308 * 1.5}));
  ComplexDiv({1e308, 1.5e308}, {1, 0}, c, log.Report());
  EXPECT_TRUE(SameBits(c, {1e308, 1.5e308}));
}

TEST(DeferredChecks, ResultUntouchedByAZeroDivisorAndExactOtherwise) {
  Complex c{3, 4};
  ZeroDivisorLog log;
  ComplexDiv({1, 1}, {1e-170, 0}, c, log.Report());  // its square underflows: the zero divisor
  EXPECT_TRUE(SameBits(c, {3, 4}));
  EXPECT_EQ(log.Points.size(), 1u);
  ComplexDivBy({1, 2}, {3, 4}, 25, c, log.Report());
  EXPECT_TRUE(SameBits(c, {(1.0 * 3 + 2.0 * 4) / 25, (2.0 * 3 - 1.0 * 4) / 25}));
}

}  // namespace
}  // namespace tmstack
