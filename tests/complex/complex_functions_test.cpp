#include <tmstack/complex/complex_functions.hpp>

#include <gtest/gtest.h>

#include <cmath>

#include "support/expect_run_time_error.hpp"

namespace tmstack {
namespace {

using testing_support::FailsWith;

constexpr Real ROUNDING = 1e-15;
// Off the real axis the root's angle is formed with PI_VALUE, which exceeds pi
// by about 4.6e-8: the parts of a root of modulus 2 can be off by 5e-8.
constexpr Real PI_VALUE_ERROR = 1e-7;

TEST(ComplexSqrt, ClosedFirstQuadrantRoot) {
  const Real root2 = std::sqrt(2.0);
  const struct {
    Complex a;
    Complex root;
  } cases[] = {
      {{4, 0}, {2, 0}},
      {{-4, 0}, {0, 2}},
      {{0, 0}, {0, 0}},
      {{3, 4}, {2, 1}},
      {{-3, 4}, {1, 2}},
      {{0, 4}, {root2, root2}},
      // A negative imaginary part gives the root of -a.
      {{0, -4}, {root2, root2}},
      {{-3, -4}, {2, 1}},
      {{3, -4}, {1, 2}},
  };
  for (const auto& c : cases) {
    Complex root{};
    ComplexSqrt(c.a, root);
    EXPECT_NEAR(root.Re, c.root.Re, PI_VALUE_ERROR) << c.a.Re << " " << c.a.Im;
    EXPECT_NEAR(root.Im, c.root.Im, PI_VALUE_ERROR) << c.a.Re << " " << c.a.Im;
  }
}

TEST(ComplexSqrt, RealAxisGivesExactParts) {
  Complex root{};
  ComplexSqrt({4, 0}, root);
  EXPECT_EQ(root, (Complex{2, 0}));
  ComplexSqrt({-4, 0}, root);
  EXPECT_EQ(root, (Complex{0, 2}));
  ComplexSqrt({0, 0}, root);
  EXPECT_EQ(root, (Complex{0, 0}));
}

// PI_VALUE is a little above pi, so just above the negative real axis the
// half angle passes pi/2 and the real part comes out a tiny negative number.
TEST(ComplexSqrt, EightDigitPiShowsNearTheNegativeAxis) {
  Complex root{};
  ComplexSqrt({-4, 1e-12}, root);
  EXPECT_LT(root.Re, 0);
  EXPECT_GT(root.Re, -1e-7);
  EXPECT_NEAR(root.Im, 2, 1e-12);
}

TEST(ComplexSqrt, AliasedResult) {
  Complex a{3, 4};
  ComplexSqrt(a, a);
  EXPECT_NEAR(a.Re, 2, 4 * ROUNDING);
  EXPECT_NEAR(a.Im, 1, 4 * ROUNDING);
}

TEST(ComplexTrigonometry, KnownValues) {
  Complex c{};
  ComplexCos({0, 0}, c);
  EXPECT_EQ(c, (Complex{1, 0}));
  ComplexSin({0, 0}, c);
  EXPECT_EQ(c, (Complex{0, 0}));
  ComplexSin({3.14159265358979323846 / 2, 0}, c);
  EXPECT_NEAR(c.Re, 1, ROUNDING);
  EXPECT_NEAR(c.Im, 0, ROUNDING);
  ComplexCos({0, 1}, c);
  EXPECT_NEAR(c.Re, std::cosh(1.0), 2 * ROUNDING);
  EXPECT_EQ(c.Im, 0);
  // cos(x + iy) = cos x cosh y - i sin x sinh y
  ComplexCos({0.5, -0.25}, c);
  EXPECT_NEAR(c.Re, std::cos(0.5) * std::cosh(0.25), 2 * ROUNDING);
  EXPECT_NEAR(c.Im, std::sin(0.5) * std::sinh(0.25), 2 * ROUNDING);
  ComplexSin({0.5, -0.25}, c);
  EXPECT_NEAR(c.Re, std::sin(0.5) * std::cosh(0.25), 2 * ROUNDING);
  EXPECT_NEAR(c.Im, -std::cos(0.5) * std::sinh(0.25), 2 * ROUNDING);
}

TEST(RealHyperbolic, OverflowsWhateverTheSign) {
  Real y = 0;
  RealCosh(709.0, y);
  EXPECT_GT(y, 1e307);
  for (Real x : {710.0, -710.0}) {
    EXPECT_TRUE(FailsWith([&] { RealCosh(x, y); }, 205, REAL_COSH_PLACE)) << x;
    EXPECT_TRUE(FailsWith([&] { RealSinh(x, y); }, 205, REAL_SINH_PLACE)) << x;
  }
  Complex c{};
  EXPECT_TRUE(FailsWith([&] { ComplexCos({1, 800}, c); }, 205, REAL_COSH_PLACE));
}

}  // namespace
}  // namespace tmstack
