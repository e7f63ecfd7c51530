#include "optics/amplitude_evaluator.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

#include "optics/stack_evaluator.hpp"
#include "support/expect_run_time_error.hpp"
#include "support/stacks.hpp"
#include "support/zero_divisor_log.hpp"

namespace tmstack {
namespace {

using testing_support::FailsWith;
using testing_support::MakeStack;
using testing_support::ZeroDivisorLog;
using C = std::complex<double>;

C Std(Complex z) { return {z.Re, z.Im}; }

// One interface between lossless media, by the textbook formulas for the
// electric field (r_p = (n2 cos1 - n1 cos2) / (n2 cos1 + n1 cos2)).
struct Fresnel {
  C r, t;
  double R, T;
};

Fresnel OneInterface(double n1, double n2, double angle, Polarisation pol) {
  const double theta1 = angle * PI_VALUE / 180;
  const double cos1 = std::cos(theta1);
  const C cos2 = std::sqrt(C(1 - std::pow(n1 * std::sin(theta1) / n2, 2), 0));
  Fresnel f;
  if (pol == Polarisation::S) {
    const C den = n1 * cos1 + n2 * cos2;
    f.r = (n1 * cos1 - n2 * cos2) / den;
    f.t = 2 * n1 * cos1 / den;
    f.T = std::real(n2 * cos2) / (n1 * cos1) * std::norm(f.t);
  } else {
    const C den = n2 * cos1 + n1 * cos2;
    f.r = (n2 * cos1 - n1 * cos2) / den;
    f.t = 2 * n1 * cos1 / den;
    f.T = std::real(n2 * std::conj(cos2)) / (n1 * cos1) * std::norm(f.t);
  }
  f.R = std::norm(f.r);
  return f;
}

TEST(AmplitudeEvaluator, OneInterfaceFollowsFresnel) {
  struct Case {
    double n1, n2, angle;
  };
  // below and beyond Brewster's and the critical angle, both ways
  const std::vector<Case> cases{{1.0, 1.5, 0},  {1.0, 1.5, 30},  {1.0, 1.5, 70}, {1.5, 1.0, 20},
                                {1.5, 1.0, 50}, {1.33, 2.3, 85}, {2.3, 1.33, 10}};
  for (Polarisation pol : {Polarisation::S, Polarisation::P}) {
    for (const Case& c : cases) {
      ZeroDivisorLog sink;
      AmplitudeEvaluator evaluator(MakeStack(0.5, {{c.n1}, {c.n2}}), pol, sink);
      const Amplitudes a = evaluator.At(c.angle);
      const Fresnel f = OneInterface(c.n1, c.n2, c.angle, pol);
      const auto where = ::testing::Message() << (pol == Polarisation::S ? "s " : "p ") << c.n1
                                              << " -> " << c.n2 << " at " << c.angle;
      EXPECT_LT(std::abs(Std(a.r) - f.r), 1e-14) << where;
      EXPECT_LT(std::abs(Std(a.t) - f.t), 1e-14) << where;
      EXPECT_NEAR(a.R, f.R, 1e-14) << where;
      EXPECT_NEAR(a.T, f.T, 1e-14) << where;
      EXPECT_TRUE(sink.Points.empty());
    }
  }
}

TEST(AmplitudeEvaluator, NormalIncidenceExample) {
  ZeroDivisorLog sink;
  AmplitudeEvaluator s(MakeStack(0.5, {{1.0}, {1.5}}), Polarisation::S, sink);
  AmplitudeEvaluator p(MakeStack(0.5, {{1.0}, {1.5}}), Polarisation::P, sink);
  const Amplitudes as = s.At(0);
  const Amplitudes ap = p.At(0);
  EXPECT_NEAR(as.r.Re, -0.2, 1e-15);
  EXPECT_NEAR(ap.r.Re, 0.2, 1e-15);
  EXPECT_NEAR(as.t.Re, 0.8, 1e-15);
  EXPECT_NEAR(ap.t.Re, 0.8, 1e-15);
  EXPECT_NEAR(as.T, 0.96, 1e-15);
  EXPECT_NEAR(ap.T, 0.96, 1e-15);
}

TEST(AmplitudeEvaluator, TmReflectionIsTheStackEvaluatorsBitForBit) {
  // The SPR example, a Bragg mirror and an exit index of 0 (zero divisors,
  // stale values) over a sweep.
  const std::vector<Stack> stacks{
      MakeStack(0.63, {{1.5}, {0.2, 3.4, 0.05}, {1}}),
      MakeStack(0.55, {{1.5}, {1.38, 0, 0.1}, {2.3, 0.01, 0.07}, {1.38, 0, 0.1}, {1}}),
      MakeStack(0.5, {{1.5}, {1.38, 0, 0.1}, {0}}),
  };
  for (const Stack& stack : stacks) {
    ZeroDivisorLog full_log;
    ZeroDivisorLog reflection_log;
    AmplitudeEvaluator full(stack, Polarisation::P, full_log);
    StackEvaluator reflection(stack, reflection_log);
    for (double angle = 0; angle < 90; angle += 0.7) {
      const Amplitudes a = full.At(angle);
      const Reflection b = reflection.At(angle);
      EXPECT_EQ(a.r, b.r) << angle;
      EXPECT_EQ(a.R, b.R) << angle;
    }
    // every point StackEvaluator reports, the full evaluation reports too
    for (std::int32_t point : reflection_log.Points)
      EXPECT_NE(std::find(full_log.Points.begin(), full_log.Points.end(), point),
                full_log.Points.end());
  }
}

TEST(AmplitudeEvaluator, GrazingIncidence) {
  // 90 degrees with PI_VALUE is just past grazing: almost nothing enters.
  // An incident index of 0 leaves q_1 = 0 (after its zero divisors): no
  // power enters at all, and T is 0 rather than a division by zero.
  for (Polarisation pol : {Polarisation::S, Polarisation::P}) {
    ZeroDivisorLog sink;
    AmplitudeEvaluator glass(MakeStack(0.5, {{1.0}, {1.5}}), pol, sink);
    const Amplitudes a = glass.At(90);
    EXPECT_LT(a.T, 1e-6);
    EXPECT_NEAR(a.R + a.T, 1, 1e-12);
    AmplitudeEvaluator nothing(MakeStack(0.5, {{0.0}, {1.5}}), pol, sink);
    EXPECT_EQ(nothing.At(30).T, 0);
  }
}

TEST(AmplitudeEvaluator, ErrorsAreTheStackEvaluators) {
  ZeroDivisorLog sink;
  EXPECT_TRUE(FailsWith([&] { AmplitudeEvaluator(MakeStack(0.5, {}), Polarisation::S, sink); },
                        ERROR_RANGE_CHECK, STACK_LAYER_COUNT_PLACE));
  AmplitudeEvaluator no_wavelength(MakeStack(0, {{1.5}, {1}}), Polarisation::S, sink);
  EXPECT_TRUE(FailsWith([&] { no_wavelength.At(10); }, ERROR_DIVISION_BY_ZERO, PHASE_FACTOR_PLACE));
  EXPECT_EQ(no_wavelength.NextPoint(), 0);
}

}  // namespace
}  // namespace tmstack
