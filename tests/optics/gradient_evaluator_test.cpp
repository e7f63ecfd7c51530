// The derivatives against central differences of the values
// (PhysicsEvaluator) on random stacks, against the single interface's
// closed form, and the wide builds of the lanes against the SSE2 one.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <random>
#include <span>
#include <string>
#include <vector>

#include <tmstack/optics/gradient_evaluator.hpp>
#include <tmstack/optics/lane_evaluation_paths.hpp>
#include <tmstack/optics/physics_evaluator.hpp>

namespace tmstack {
namespace {

// Media 1 ... count: a lossless incident medium, then layers that absorb a
// little or a lot (k >= 0.02, so that k - h stays physical), of up to a
// wavelength, and an exit medium.
OpticalStack RandomStack(std::mt19937_64& random, std::size_t count) {
  std::uniform_real_distribution<double> n(1.0, 3.0), k(0.02, 2.0), d(0.01, 0.5);
  OpticalStack stack{.Wavelength = 0.6, .Index = {{n(random) * 0.6, 0}}, .Thickness = {0}};
  for (std::size_t j = 1; j < count; ++j) {
    stack.Index.push_back({n(random), k(random)});
    stack.Thickness.push_back(j + 1 < count ? d(random) : 0);
  }
  return stack;
}

std::vector<Real> Parts(const Amplitudes& a) { return {a.r.Re, a.r.Im, a.t.Re, a.t.Im, a.R, a.T}; }
std::vector<Real> Parts(const PointDerivatives& d) {
  return {d.r.Re, d.r.Im, d.t.Re, d.t.Im, d.R, d.T};
}

// The central difference of every value with respect to parameter p of
// GradientEvaluator's order.
std::vector<Real> CentralDifference(const OpticalStack& stack, Polarisation pol, Real angle,
                                    const GradientEvaluator& g, std::size_t p) {
  const std::size_t media = stack.Index.size();
  const auto moved = [&](Real by) {
    OpticalStack s = stack;
    Real a = angle;
    if (p < media) {
      s.Index[p].Re += by;
    } else if (p < 2 * media) {
      s.Index[p - media].Im += by;
    } else if (p == g.AngleParameter()) {
      a += by;
    } else if (p == g.WavelengthParameter()) {
      s.Wavelength += by;
    } else {
      s.Thickness[p - 2 * media + 1] += by;
    }
    return Parts(PhysicsEvaluator(s, pol).At(a));
  };
  const Real h = 1e-5;
  const std::vector<Real> up = moved(h), down = moved(-h);
  std::vector<Real> d(up.size());
  for (std::size_t i = 0; i < d.size(); ++i) d[i] = (up[i] - down[i]) / (2 * h);
  return d;
}

TEST(GradientEvaluator, DerivativesAreTheValuesCentralDifferencesOnRandomStacks) {
  std::mt19937_64 random(2026);
  std::uniform_real_distribution<double> angle_of(0.0, 85.0);
  int compared = 0;
  for (int trial = 0; trial < 60; ++trial) {
    // 2 ... 14 media: passes of 8 and of 24 tangents, and two passes (13, 14).
    const std::size_t media = 2 + static_cast<std::size_t>(trial % 13);
    const OpticalStack stack = RandomStack(random, media);
    const Polarisation pol = trial % 2 == 0 ? Polarisation::P : Polarisation::S;
    const Real angle = angle_of(random);
    const GradientEvaluator g(stack, pol);
    std::vector<PointDerivatives> d(g.ParameterCount());
    const Amplitudes values = g.At(angle, d);
    const std::vector<Real> expected_values = Parts(PhysicsEvaluator(stack, pol).At(angle));
    EXPECT_EQ(Parts(values), expected_values) << "the values are the evaluator's bits";
    for (std::size_t p = 0; p < g.ParameterCount(); ++p) {
      const std::vector<Real> got = Parts(d[p]);
      if (p == g.KParameter(0)) {
        EXPECT_TRUE(std::all_of(got.begin(), got.end(), [](Real x) { return std::isnan(x); }));
        continue;
      }
      const std::vector<Real> want = CentralDifference(stack, pol, angle, g, p);
      for (std::size_t i = 0; i < got.size(); ++i) {
        // Relative to the size of the values' derivatives, and absolute
        // where they are tiny.
        const Real scale = std::max(1.0, std::abs(want[i]));
        EXPECT_NEAR(got[i], want[i], 1e-6 * scale)
            << "trial " << trial << ", " << media << " media, parameter " << p << ", part " << i;
        ++compared;
      }
    }
  }
  EXPECT_GT(compared, 1000);
}

// r_s = (n_1 cos theta - xi) / (n_1 cos theta + xi), xi = sqrt(N^2 - n_1^2 sin^2 theta):
// dr/dN = -2 n_1 cos theta N / (xi (n_1 cos theta + xi)^2), d/dk = i d/dN, and
// d/dtheta by the quotient rule.
TEST(GradientEvaluator, SingleInterfaceMatchesTheFresnelDerivative) {
  const std::complex<double> n2(1.5, 0.1);
  const double n1 = 1.0, theta = 30.0 * std::numbers::pi / 180;
  const double c = n1 * std::cos(theta);
  const std::complex<double> xi = std::sqrt(n2 * n2 - n1 * n1 * std::sin(theta) * std::sin(theta));
  const std::complex<double> r = (c - xi) / (c + xi);
  const std::complex<double> dr_dn = -2.0 * c * n2 / (xi * (c + xi) * (c + xi));
  // d/dtheta: dc = -n1 sin theta, dxi = -n1^2 sin theta cos theta / xi (per radian).
  const double dc = -n1 * std::sin(theta);
  const std::complex<double> dxi = -n1 * n1 * std::sin(theta) * std::cos(theta) / xi;
  const std::complex<double> dr_dtheta = ((dc - dxi) * (c + xi) - (c - xi) * (dc + dxi)) /
                                         ((c + xi) * (c + xi)) * (std::numbers::pi / 180);
  const OpticalStack stack{
      .Wavelength = 0.6, .Index = {{n1, 0}, {n2.real(), n2.imag()}}, .Thickness = {0, 0}};
  const GradientEvaluator g(stack, Polarisation::S);
  std::vector<PointDerivatives> d(g.ParameterCount());
  const Amplitudes values = g.At(30.0, d);
  EXPECT_NEAR(values.r.Re, r.real(), 1e-15);
  const auto expect = [](Complex got, std::complex<double> want, const char* what) {
    EXPECT_NEAR(got.Re, want.real(), 1e-14) << what;
    EXPECT_NEAR(got.Im, want.imag(), 1e-14) << what;
  };
  expect(d[g.NParameter(1)].r, dr_dn, "dr/dn");
  expect(d[g.KParameter(1)].r, std::complex<double>(0, 1) * dr_dn, "dr/dk");
  expect(d[g.AngleParameter()].r, dr_dtheta, "dr/dtheta");
  // R = |r|^2: dR/dk = 2 Re(conj(r) i dr/dN); no wavelength in a single interface.
  EXPECT_NEAR(d[g.KParameter(1)].R, 2 * (std::conj(r) * std::complex<double>(0, 1) * dr_dn).real(),
              1e-14);
  EXPECT_EQ(d[g.WavelengthParameter()].R, 0.0);
  EXPECT_EQ(g.ParameterCount(), 6U);  // n, k of both media; angle, wavelength
}

using GradientLanesBuild = void (*)(const PhysicsJob&, std::span<const Complex>, Real, bool,
                                    std::span<const Real>, std::span<Amplitudes>, std::span<Real>);

// A wide build of the lanes gives the SSE2 lanes' bits, values and
// derivatives (full and short groups), with the derivatives' stores cached
// or streamed past the caches.
void ExpectSse2LanesBits(GradientLanesBuild lanes) {
  std::mt19937_64 random(7);
  for (const std::size_t media : {3U, 10U, 14U}) {
    const OpticalStack stack = RandomStack(random, media);
    const PhysicsEvaluator values(stack, Polarisation::P);
    const GradientEvaluator g(stack, Polarisation::P);
    std::vector<Complex> index = stack.Index;
    std::vector<Real> angles;
    for (int i = 0; i < 13; ++i) angles.push_back(6.5 * i);
    std::vector<Amplitudes> out_sse2(angles.size());
    std::vector<Real> d_sse2(angles.size() * g.ExtrasPerPoint());
    EvaluatePhysicsGradientInLanesSse2(values.Job(), index, stack.Wavelength, false, angles,
                                       out_sse2, d_sse2);
    for (const bool streamed : {false, true}) {
      std::vector<Amplitudes> out_wide(angles.size());
      std::vector<Real> d_wide(d_sse2.size(), -1.0);
      lanes(values.Job(), index, stack.Wavelength, streamed, angles, out_wide, d_wide);
      for (std::size_t i = 0; i < angles.size(); ++i)
        ASSERT_TRUE(out_sse2[i].r == out_wide[i].r && out_sse2[i].t == out_wide[i].t &&
                    out_sse2[i].R == out_wide[i].R && out_sse2[i].T == out_wide[i].T)
            << media << " media, angle " << angles[i];
      for (std::size_t i = 0; i < d_sse2.size(); ++i)
        ASSERT_TRUE(d_sse2[i] == d_wide[i] || (std::isnan(d_sse2[i]) && std::isnan(d_wide[i])))
            << media << " media, real " << i << (streamed ? ", streamed" : "");
    }
  }
}

TEST(GradientEvaluator, Avx2LanesGiveTheSse2LanesBits) {
#if defined(TMSTACK_AVX2_LANES)
  if (!HasAvx2Lanes()) GTEST_SKIP() << "no AVX2 on this processor";
  ExpectSse2LanesBits(EvaluatePhysicsGradientInLanesAvx2);
#else
  GTEST_SKIP() << "a build without the AVX2 lanes";
#endif
}

TEST(GradientEvaluator, Avx512LanesGiveTheSse2LanesBits) {
#if defined(TMSTACK_AVX512_LANES)
  if (!HasAvx512Lanes()) GTEST_SKIP() << "no AVX-512 (avx512f, dq and vl) on this processor";
  ExpectSse2LanesBits(EvaluatePhysicsGradientInLanesAvx512);
#else
  GTEST_SKIP() << "a build without the AVX-512 lanes";
#endif
}

}  // namespace
}  // namespace tmstack
