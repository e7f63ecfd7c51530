#include <tmstack/complex/complex.hpp>

#include <gtest/gtest.h>

#include "support/expect_run_time_error.hpp"
#include "support/zero_divisor_log.hpp"

namespace tmstack {
namespace {

using testing_support::FailsWith;
using testing_support::ZeroDivisorLog;

// The number of zero divisors the division reports.
std::size_t ReportedDivision(Complex a, Complex b, Complex& c) {
  ZeroDivisorLog log;
  ComplexDiv(a, b, c, log.Report(7));
  for (std::int32_t point : log.Points) EXPECT_EQ(point, 7);
  return log.Points.size();
}

TEST(ComplexArithmetic, FormulasPartByPart) {
  Complex c{};
  ComplexAdd({1, 2}, {3, -5}, c);
  EXPECT_EQ(c, (Complex{4, -3}));
  ComplexSub({1, 2}, {3, -5}, c);
  EXPECT_EQ(c, (Complex{-2, 7}));
  ComplexMul({1, 2}, {3, 4}, c);
  EXPECT_EQ(c, (Complex{-5, 10}));
  Real y = 0;
  ComplexAbs2({3, -4}, y);
  EXPECT_EQ(y, 25);
}

TEST(ComplexArithmetic, DivisionEvaluatesTheWrittenFormula) {
  Complex c{};
  EXPECT_EQ(ReportedDivision({1, 2}, {3, 4}, c), 0u);
  // (1*3 + 2*4) / 25 and (2*3 - 1*4) / 25, rounded once each.
  EXPECT_EQ(c, (Complex{11.0 / 25.0, 2.0 / 25.0}));
  EXPECT_NEAR(c.Re, 0.44, 1e-16);
  EXPECT_NEAR(c.Im, 0.08, 1e-16);

  // A small divisor is still a divisor.
  EXPECT_EQ(ReportedDivision({1, 0}, {0, 1e-10}, c), 0u);
  EXPECT_EQ(c, (Complex{0, -1e10}));
}

TEST(ComplexArithmetic, ZeroDivisorReportsAndLeavesTheResultAlone) {
  const Complex divisors[] = {{0, 0}, {-0.0, 0}, {1e-170, 0}, {0, -1e-200}};
  for (const Complex& b : divisors) {
    Complex c{7, -8};
    EXPECT_EQ(ReportedDivision({1, 2}, b, c), 1u) << b.Re << " " << b.Im;
    EXPECT_EQ(c, (Complex{7, -8}));
  }
}

// The result variable may be an operand: every operation reads its operands
// before it writes.
TEST(ComplexArithmetic, ResultMayAliasAnOperand) {
  const Complex a{1.25, -2.5};
  const Complex b{-3.5, 0.75};
  Complex expected{};
  Complex c = a;

  ComplexMul(a, b, expected);
  ComplexMul(c, b, c);
  EXPECT_EQ(c, expected);

  c = b;
  ZeroDivisorLog log;
  ComplexDiv(a, b, expected, log.Report());
  ComplexDiv(a, c, c, log.Report());
  EXPECT_EQ(c, expected);

  c = a;
  ComplexSub(a, b, expected);
  ComplexSub(c, b, c);
  EXPECT_EQ(c, expected);

  c = a;
  ComplexMul(c, c, c);
  ComplexMul(a, a, expected);
  EXPECT_EQ(c, expected);
}

TEST(ComplexArithmetic, OverflowIsFatalAtTheOperation) {
  Complex c{};
  Real y = 0;
  ZeroDivisorLog log;
  EXPECT_TRUE(FailsWith([&] { ComplexMul({1e200, 0}, {1e200, 0}, c); }, 205, COMPLEX_MUL_PLACE));
  EXPECT_TRUE(FailsWith(
      [&] {
        ComplexAdd({1.7e308, 0}, {1.7e308, 0}, c);
      },
      205, COMPLEX_ADD_PLACE));
  // The squares of a part of about 1.3e154 leave the double range.
  EXPECT_TRUE(FailsWith([&] { ComplexAbs2({1.4e154, 0}, y); }, 205, COMPLEX_ABS2_PLACE));
  EXPECT_TRUE(FailsWith(
      [&] {
        ComplexDiv({1, 1}, {1.4e154, 0}, c, log.Report());
      },
      205, COMPLEX_DIV_PLACE));
  ComplexAbs2({1.2e154, 0}, y);
  EXPECT_EQ(y, 1.2e154 * 1.2e154);
}

}  // namespace
}  // namespace tmstack
