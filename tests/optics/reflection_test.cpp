#include "optics/reflection.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <string>

#include "complex/complex_functions.hpp"
#include "optics/layer_terms.hpp"
#include "support/expect_run_time_error.hpp"

namespace tmstack {
namespace {

using testing_support::FailsWith;

struct Medium {
  Real n;
  Real k;
  Real d = 0;
};

StackParams Stack(Real wavelength, std::initializer_list<Medium> media) {
  StackParams params;
  params.Wavelength = wavelength;
  params.LayerCount = static_cast<std::int32_t>(media.size());
  int j = 1;
  for (const Medium& m : media) {
    params.Index[j] = {m.n, m.k};
    params.Thickness[j] = m.d;
    ++j;
  }
  params.Thickness[1] = 0;
  params.Thickness[params.LayerCount] = 0;
  return params;
}

// One sweep point as the run evaluates it, with terms kept across calls.
struct Point {
  LayerTerms terms;
  Complex r{0, 0};

  Real R(const StackParams& params, Real angle) {
    ComputeLayerTerms(params, angle, terms.LayerMatrix, terms.NCosTheta, terms.Phase,
                      terms.CosThetaOverN);
    ComputeReflection(params, terms.CosThetaOverN, terms.LayerMatrix, r);
    Real reflectance = 0;
    ComplexAbs2(r, reflectance);
    return reflectance;
  }
};

// The angle in degrees whose conversion with PI_VALUE gives theta radians.
Real Degrees(Real theta) { return theta * 180 / PI_VALUE; }

TEST(Reflection, OneMediumReflectsNothing) {
  const StackParams one = Stack(0.63, {{1.5, 0}});
  Point point;
  for (Real angle : {0.0, 30.0, 89.0}) EXPECT_EQ(point.R(one, angle), 0) << angle;
}

TEST(Reflection, TwoMediaFollowFresnel) {
  const StackParams air_glass = Stack(0.63, {{1.0, 0}, {1.5, 0}});
  Point point;
  EXPECT_NEAR(point.R(air_glass, 0), 0.04, 1e-15);                // ((1 - 1.5) / (1 + 1.5))^2
  EXPECT_LT(point.R(air_glass, Degrees(std::atan(1.5))), 1e-20);  // Brewster's angle
  // Rising towards 1 at grazing incidence.
  EXPECT_LT(point.R(air_glass, 80), point.R(air_glass, 89));
  EXPECT_LT(point.R(air_glass, 89), point.R(air_glass, 89.99));
  EXPECT_GT(point.R(air_glass, 89.99), 0.99);
  // rp = (n2 cos t1 - n1 cos t2) / (n2 cos t1 + n1 cos t2) at 30 degrees
  const Real t1 = 30 * PI_VALUE / 180;
  const Real t2 = std::asin(std::sin(t1) / 1.5);
  const Real rp = (1.5 * std::cos(t1) - std::cos(t2)) / (1.5 * std::cos(t1) + std::cos(t2));
  EXPECT_NEAR(point.R(air_glass, 30), rp * rp, 1e-15);
}

TEST(Reflection, TotalInternalReflectionBeyondTheCriticalAngle) {
  const StackParams glass_air = Stack(0.63, {{1.5, 0}, {1.0, 0}});
  Point point;
  EXPECT_LT(point.R(glass_air, 41.0), 1);  // critical angle: arcsin(1/1.5), about 41.8
  for (Real angle = 42; angle < 90; angle += 4) EXPECT_NEAR(point.R(glass_air, angle), 1, 1e-12);
}

TEST(Reflection, ZeroThicknessLayerChangesNothing) {
  const StackParams bare = Stack(0.63, {{1.5, 0}, {1.0, 0}});
  const StackParams coated = Stack(0.63, {{1.5, 0}, {2.0, 0.1, 0}, {1.0, 0}});
  Point a;
  Point b;
  for (Real angle : {0.0, 20.0, 40.0, 60.0})
    EXPECT_NEAR(a.R(bare, angle), b.R(coated, angle), 1e-15);
}

// A thin metal film on a prism: the surface plasmon resonance.
TEST(Reflection, MetalFilmShowsSharpResonance) {
  const StackParams spr = Stack(0.63, {{1.5, 0}, {0.2, 3.4, 0.05}, {1, 0}});
  Point point;
  Real best_angle = 0;
  Real best = 2;
  for (int i = 0; i < 100; ++i) {
    const Real angle = i * 0.1 + 40;
    const Real r = point.R(spr, angle);
    if (r < best) {
      best = r;
      best_angle = angle;
    }
  }
  EXPECT_NEAR(best_angle, 44.4, 1e-9);
  EXPECT_NEAR(best, 0.0125, 0.00005);
  // The same film written with a negative k is a gain medium: R above 1.
  const StackParams gain = Stack(0.63, {{1.5, 0}, {0.2, -3.4, 0.05}, {1, 0}});
  EXPECT_GT(point.R(gain, 45), 1);
}

TEST(Reflection, ZeroIndexKeepsThePreviousValues) {
  const StackParams stack = Stack(0.63, {{1.5, 0}, {0, 0, 0.05}, {1, 0}});
  Point point;
  testing::internal::CaptureStdout();
  point.R(stack, 40);
  const std::string console = testing::internal::GetCapturedStdout();
  EXPECT_EQ(console, "YOU CANNOT DIVIDE BY ZERO\nYOU CANNOT DIVIDE BY ZERO\n");
  // Both divisions by the index failed: q_2 is still xi_2.
  EXPECT_EQ(point.terms.CosThetaOverN[2], point.terms.NCosTheta[2]);
}

TEST(Reflection, ZeroWavelengthIsDivisionByZero) {
  const StackParams stack = Stack(0, {{1.5, 0}, {1, 0}});
  Point point;
  EXPECT_TRUE(FailsWith([&] { point.R(stack, 10); }, 200, PHASE_FACTOR_PLACE));
}

TEST(Reflection, ThickAbsorberOverflows) {
  const StackParams stack = Stack(0.63, {{1.5, 0}, {0.2, 3.4, 100}, {1, 0}});
  Point point;
  EXPECT_TRUE(FailsWith([&] { point.R(stack, 40); }, 205, REAL_COSH_PLACE));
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
