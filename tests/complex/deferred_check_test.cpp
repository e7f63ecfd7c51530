// The plain-operator evaluations with one check at the end must give the
// same bits as the formulas evaluated operation by operation, and fail with
// the same error and place as the checked evaluation would.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <iterator>

#include <tmstack/complex/complex_functions.hpp>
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

bool SameBits(Real a, Real b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// Each formula with plain operators and with every operation checked: the
// same bits wherever the checked evaluation does not fail. Zero parts of
// either sign, the axes (the square root's cases), tiny and huge parts.
TEST(Modes, PlainAndCheckedGiveTheSameBits) {
  const Complex values[] = {{0, 0},        {-0.0, 0},      {0, -0.0},         {1.58, 0},
                            {-1.58, -0.0}, {0, 2.5},       {-0.0, -3},        {0.3, 0.01},
                            {-7.5, 12},    {-4, 1e-12},    {1e-300, -1e-300}, {1e10, 700},
                            {3, -4},       {1e150, 1e-150}};
  ZeroDivisorLog log;
  PlainArithmetic plain;
  CheckedArithmetic checked;
  for (const Complex a : values) {
    EXPECT_TRUE(
        SameBits(ComplexSqrtFormula::Apply(plain, a), ComplexSqrtFormula::Apply(checked, a)))
        << a.Re << " " << a.Im;
    const CosSin<Complex> plain_cos_sin = ComplexCosSinFormula::Apply(plain, a);
    const CosSin<Complex> checked_cos_sin = ComplexCosSinFormula::Apply(checked, a);
    EXPECT_TRUE(SameBits(plain_cos_sin.Cos, checked_cos_sin.Cos)) << a.Re << " " << a.Im;
    EXPECT_TRUE(SameBits(plain_cos_sin.Sin, checked_cos_sin.Sin)) << a.Re << " " << a.Im;
    EXPECT_TRUE(
        SameBits(ComplexAbs2Formula::Apply(plain, a), ComplexAbs2Formula::Apply(checked, a)));
    for (const Complex b : values) {
      EXPECT_TRUE(
          SameBits(ComplexMulFormula::Apply(plain, a, b), ComplexMulFormula::Apply(checked, a, b)));
      EXPECT_TRUE(
          SameBits(ComplexAddFormula::Apply(plain, a, b), ComplexAddFormula::Apply(checked, a, b)));
      EXPECT_TRUE(
          SameBits(ComplexSubFormula::Apply(plain, a, b), ComplexSubFormula::Apply(checked, a, b)));
      const Complex kept{7, -8};
      EXPECT_TRUE(SameBits(ComplexDivFormula::Apply(plain, a, b, kept, log.Report()),
                           ComplexDivFormula::Apply(checked, a, b, kept, log.Report())))
          << a.Re << " " << a.Im << " / " << b.Re << " " << b.Im;
    }
  }
  // Each zero divisor reported once by each evaluation: (0, 0), (-0, 0) and
  // (0, -0) and the tiny (1e-300, -1e-300), whose squares underflow.
  EXPECT_EQ(log.Points.size(), 2 * 4 * std::size(values));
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
