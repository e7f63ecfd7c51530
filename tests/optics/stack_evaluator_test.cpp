#include <tmstack/optics/stack_evaluator.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <optional>
#include <vector>

#include <tmstack/numeric/run_time_error.hpp>
#include "optics/reference_amplitudes.hpp"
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

TEST(StackEvaluator, OneInterfaceFollowsFresnel) {
  struct Case {
    double n1, n2, angle;
  };
  // below and beyond Brewster's and the critical angle, both ways
  const std::vector<Case> cases{{1.0, 1.5, 0},  {1.0, 1.5, 30},  {1.0, 1.5, 70}, {1.5, 1.0, 20},
                                {1.5, 1.0, 50}, {1.33, 2.3, 85}, {2.3, 1.33, 10}};
  for (Polarisation pol : {Polarisation::S, Polarisation::P}) {
    for (const Case& c : cases) {
      ZeroDivisorLog sink;
      StackEvaluator evaluator(MakeStack(0.5, {{c.n1}, {c.n2}}), sink, pol,
                               Quantities::WithTransmission);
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

TEST(StackEvaluator, NormalIncidenceExample) {
  ZeroDivisorLog sink;
  StackEvaluator s(MakeStack(0.5, {{1.0}, {1.5}}), sink, Polarisation::S,
                   Quantities::WithTransmission);
  StackEvaluator p(MakeStack(0.5, {{1.0}, {1.5}}), sink, Polarisation::P,
                   Quantities::WithTransmission);
  const Amplitudes as = s.At(0);
  const Amplitudes ap = p.At(0);
  EXPECT_NEAR(as.r.Re, -0.2, 1e-15);
  EXPECT_NEAR(ap.r.Re, 0.2, 1e-15);
  EXPECT_NEAR(as.t.Re, 0.8, 1e-15);
  EXPECT_NEAR(ap.t.Re, 0.8, 1e-15);
  EXPECT_NEAR(as.T, 0.96, 1e-15);
  EXPECT_NEAR(ap.T, 0.96, 1e-15);
}

// What a sweep of one by one points gave: every value, each zero divisor's
// point, and the error of each failing point (the sweep goes on past it).
struct Trace {
  std::vector<ReferencePoint> points;
  std::vector<std::int32_t> zero_divisors;
  std::vector<std::optional<RunTimeError>> errors;
};

template <class Evaluate>
Trace Sweep(const std::vector<Real>& angles, ZeroDivisorLog& log, Evaluate evaluate) {
  Trace trace;
  for (Real angle : angles) {
    ReferencePoint point{{-1, -1}, {-1, -1}, -1, -1};
    std::optional<RunTimeError> error;
    try {
      point = evaluate(angle);
    } catch (const RunTimeError& e) {
      error = e;
    }
    trace.points.push_back(point);
    trace.errors.push_back(error);
  }
  trace.zero_divisors = log.Points;
  return trace;
}

std::uint64_t Bits(double x) { return std::bit_cast<std::uint64_t>(x); }
bool SameBits(Complex a, Complex b) { return Bits(a.Re) == Bits(b.Re) && Bits(a.Im) == Bits(b.Im); }

// The one evaluator against the former s/p evaluator with transmission, kept
// as the reference: r, t, R and T bit for bit, the same zero divisors at the
// same points, the same errors, and the same stale values after them.
TEST(StackEvaluator, WithTransmissionIsTheReferenceBitForBit) {
  const Real zero_q_index = std::sin(30 * PI_VALUE / 180);
  const std::vector<Stack> stacks{
      MakeStack(0.63, {{1.5}, {0.2, 3.4, 0.05}, {1}}),  // the example
      MakeStack(0.55, {{1.5}, {1.38, 0, 0.1}, {2.3, 0.01, 0.07}, {1.38, 0, 0.1}, {1}}),
      MakeStack(0.5, {{1.5}, {1.38, 0, 0.1}, {0}}),                              // exit index 0
      MakeStack(0.5, {{0}, {1.5}}),                                              // incident index 0
      MakeStack(0.63, {{1.0}, {zero_q_index, 0, 0.2}, {2.0, 0.1, 0.1}, {1.5}}),  // q = 0 at 30
      MakeStack(0.63, {{1.5}, {1.0, 40, 2}, {1}}),          // overflows at some angles
      MakeStack(0.63, {{1.5}, {1e200, 1e200, 0.05}, {1}}),  // constants not finite
      MakeStack(0, {{1.5}, {1.2, 0, 0.1}, {1}}),            // wavelength 0
      MakeStack(0.63, {{2.0}}),                             // one medium
  };
  const std::vector<Real> angles{0, 10, 30, 30, 44.4, 1e308, 60, 30, 89.9, 90, -20, 75};
  for (std::size_t k = 0; k < stacks.size(); ++k) {
    for (Polarisation pol : {Polarisation::S, Polarisation::P}) {
      ZeroDivisorLog reference_log;
      ZeroDivisorLog log;
      ReferenceAmplitudes reference(stacks[k], pol, reference_log);
      StackEvaluator evaluator(stacks[k], log, pol, Quantities::WithTransmission);
      const Trace expected =
          Sweep(angles, reference_log, [&](Real angle) { return reference.At(angle); });
      const Trace got = Sweep(angles, log, [&](Real angle) {
        const Amplitudes a = evaluator.At(angle);
        return ReferencePoint{a.r, a.t, a.R, a.T};
      });
      const auto where = ::testing::Message()
                         << "stack " << k << (pol == Polarisation::S ? " s" : " p");
      EXPECT_EQ(got.zero_divisors, expected.zero_divisors) << where;
      for (std::size_t i = 0; i < angles.size(); ++i) {
        ASSERT_EQ(got.errors[i].has_value(), expected.errors[i].has_value()) << where << ", " << i;
        if (expected.errors[i]) {
          EXPECT_EQ(got.errors[i]->Number, expected.errors[i]->Number) << where << ", " << i;
          EXPECT_EQ(got.errors[i]->At, expected.errors[i]->At) << where << ", " << i;
          continue;
        }
        const ReferencePoint& a = got.points[i];
        const ReferencePoint& b = expected.points[i];
        EXPECT_TRUE(SameBits(a.r, b.r) && SameBits(a.t, b.t) && Bits(a.R) == Bits(b.R) &&
                    Bits(a.T) == Bits(b.T))
            << where << ", point " << i;
      }
    }
  }
}

// r and R do not depend on whether t and T are wanted: the same bits, zero
// divisors at the same points and the same errors.
TEST(StackEvaluator, ReflectionAloneIsTheReflectionOfTheFullEvaluation) {
  const std::vector<Stack> stacks{
      MakeStack(0.63, {{1.5}, {0.2, 3.4, 0.05}, {1}}),
      MakeStack(0.5, {{1.5}, {1.38, 0, 0.1}, {0}}),
      MakeStack(0.63, {{1.5}, {1.0, 40, 2}, {1}}),
      MakeStack(0.63, {{1.5}, {1e200, 1e200, 0.05}, {1}}),
  };
  std::vector<Real> angles;
  for (Real angle = 0; angle < 90; angle += 0.7) angles.push_back(angle);
  angles.push_back(1e308);
  angles.push_back(12);
  for (const Stack& stack : stacks) {
    for (Polarisation pol : {Polarisation::S, Polarisation::P}) {
      ZeroDivisorLog full_log;
      ZeroDivisorLog log;
      StackEvaluator full(stack, full_log, pol, Quantities::WithTransmission);
      StackEvaluator alone(stack, log, pol);
      const auto as_point = [](const Amplitudes& a) { return ReferencePoint{a.r, {}, a.R, 0}; };
      const Trace expected =
          Sweep(angles, full_log, [&](Real angle) { return as_point(full.At(angle)); });
      const Trace got = Sweep(angles, log, [&](Real angle) { return as_point(alone.At(angle)); });
      for (std::size_t i = 0; i < angles.size(); ++i) {
        ASSERT_EQ(got.errors[i].has_value(), expected.errors[i].has_value()) << i;
        if (expected.errors[i]) {
          EXPECT_EQ(got.errors[i]->At, expected.errors[i]->At) << i;
          continue;
        }
        EXPECT_TRUE(SameBits(got.points[i].r, expected.points[i].r)) << i;
        EXPECT_EQ(Bits(got.points[i].R), Bits(expected.points[i].R)) << i;
      }
      // every point reported alone is reported with the transmission too
      for (std::int32_t point : log.Points)
        EXPECT_NE(std::find(full_log.Points.begin(), full_log.Points.end(), point),
                  full_log.Points.end());
    }
  }
}

TEST(StackEvaluator, GrazingIncidence) {
  // 90 degrees with PI_VALUE is just past grazing: almost nothing enters.
  // An incident index of 0 leaves q_1 = 0 (after its zero divisors): no
  // power enters at all, and T is 0 rather than a division by zero.
  for (Polarisation pol : {Polarisation::S, Polarisation::P}) {
    ZeroDivisorLog sink;
    StackEvaluator glass(MakeStack(0.5, {{1.0}, {1.5}}), sink, pol, Quantities::WithTransmission);
    const Amplitudes a = glass.At(90);
    EXPECT_LT(a.T, 1e-6);
    EXPECT_NEAR(a.R + a.T, 1, 1e-12);
    StackEvaluator nothing(MakeStack(0.5, {{0.0}, {1.5}}), sink, pol, Quantities::WithTransmission);
    EXPECT_EQ(nothing.At(30).T, 0);
  }
}

TEST(StackEvaluator, ErrorsAreTheStackEvaluators) {
  ZeroDivisorLog sink;
  EXPECT_TRUE(FailsWith([&] { StackEvaluator(MakeStack(0.5, {}), sink, Polarisation::S); },
                        ERROR_RANGE_CHECK, STACK_LAYER_COUNT_PLACE));
  StackEvaluator no_wavelength(MakeStack(0, {{1.5}, {1}}), sink, Polarisation::S,
                               Quantities::WithTransmission);
  EXPECT_TRUE(FailsWith([&] { no_wavelength.At(10); }, ERROR_DIVISION_BY_ZERO, PHASE_FACTOR_PLACE));
  EXPECT_EQ(no_wavelength.NextPoint(), 0);
}

}  // namespace
}  // namespace tmstack
