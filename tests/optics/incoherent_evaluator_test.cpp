// Stacks with incoherent layers: the closed forms of a slide, the phase
// average of the coherent evaluation, energy, and thick absorbers.

#include <tmstack/optics/incoherent_evaluator.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <stdexcept>
#include <vector>

namespace tmstack {
namespace {

Amplitudes One(const AngleEvaluator& evaluator, Real angle, std::vector<Real>* absorbed = nullptr) {
  Amplitudes value;
  std::vector<Real> fractions(absorbed ? static_cast<std::size_t>(evaluator.MediaCount()) : 0);
  evaluator.EvaluateBlock({&angle, 1}, {&value, 1}, fractions);
  if (absorbed) *absorbed = fractions;
  return value;
}

const std::vector<int> SECOND{1};

// A 1 mm slide of n = 1.5 in air at normal incidence:
// R = R1 + T1^2 R1 / (1 - R1^2), T = T1^2 / (1 - R1^2), R1 = 0.04.
TEST(IncoherentEvaluator, SlideFollowsItsClosedForm) {
  const OpticalStack slide{
      .Wavelength = 0.6, .Index = {{1, 0}, {1.5, 0}, {1, 0}}, .Thickness = {0, 1000, 0}};
  const Real r1 = 0.04, t1 = 0.96;
  for (const Polarisation pol : {Polarisation::S, Polarisation::P}) {
    const Amplitudes v = One(IncoherentEvaluator(slide, pol, SECOND), 0);
    EXPECT_NEAR(v.R, r1 + t1 * t1 * r1 / (1 - r1 * r1), 1e-15);
    EXPECT_NEAR(v.T, t1 * t1 / (1 - r1 * r1), 1e-15);
    EXPECT_TRUE(std::isnan(v.r.Re) && std::isnan(v.t.Re));
  }
}

// A quarter-wave film on one side of a thick lossless layer, at 35
// degrees: the incoherent values are the coherent ones averaged over the
// thick layer's phase (one fringe period, sampled evenly), and do not
// change with its thickness (no fringes).
TEST(IncoherentEvaluator, IsThePhaseAverageOfTheCoherentStack) {
  const Real wavelength = 0.55, angle = 35;
  const Real n_glass = 1.5, k_glass = 0;
  const auto stack = [&](Real d) {
    return OpticalStack{.Wavelength = wavelength,
                        .Index = {{1, 0}, {1.38, 0}, {n_glass, k_glass}, {1.33, 0}},
                        .Thickness = {0, wavelength / (4 * 1.38), d, 0}};
  };
  const std::vector<int> third{2};
  for (const Polarisation pol : {Polarisation::S, Polarisation::P}) {
    const Real d0 = 200;
    // One period of the phase 2 beta = 4 pi d xi / lambda, and its middle,
    // where the absorption is its average over the period.
    const Real sin_t = std::sin(angle * std::numbers::pi / 180);
    const Real xi = std::sqrt(n_glass * n_glass - sin_t * sin_t);
    const Real period = wavelength / (2 * xi);
    const Amplitudes incoherent =
        One(IncoherentEvaluator(stack(d0 + period / 2), pol, third), angle);
    constexpr int samples = 4000;
    Real R = 0, T = 0;
    for (int k = 0; k < samples; ++k) {
      const Amplitudes coherent =
          One(PhysicsEvaluator(stack(d0 + period * k / samples), pol), angle);
      R += coherent.R / samples;
      T += coherent.T / samples;
    }
    EXPECT_NEAR(incoherent.R, R, 1e-12);
    EXPECT_NEAR(incoherent.T, T, 1e-12);
    for (const Real d : {10.0, 50.5, 123.4}) {
      const Amplitudes other = One(IncoherentEvaluator(stack(d), pol, third), angle);
      EXPECT_NEAR(other.R, incoherent.R, 1e-14) << d;
      EXPECT_NEAR(other.T, incoherent.T, 1e-14) << d;
    }
  }
}

// Energy on a stack with two incoherent layers, one of them a thick
// absorber: R + T + the absorbed fractions is 1, none below 0, lossless
// media absorb nothing; and a 500 um silicon wafer passes nothing, its front
// group alone setting R.
TEST(IncoherentEvaluator, ConservesEnergyAndStopsAtThickAbsorbers) {
  const OpticalStack stack{
      .Wavelength = 0.5,
      .Index = {{1.2, 0}, {2.0, 0.05}, {1.5, 1e-4}, {0.3, 2.8}, {1.46, 0}, {3.9, 0.1}, {1.0, 0}},
      .Thickness = {0, 0.08, 300, 0.02, 0.1, 40, 0}};
  const std::vector<int> layers{2, 5};
  for (const Polarisation pol : {Polarisation::S, Polarisation::P}) {
    const IncoherentEvaluator evaluator(stack, pol, layers);
    for (const Real angle : {0.0, 30.0, 60.0, 85.0}) {
      std::vector<Real> a;
      const Amplitudes v = One(evaluator, angle, &a);
      Real sum = v.R + v.T;
      for (std::size_t j = 0; j < a.size(); ++j) {
        EXPECT_GE(a[j], -1e-15) << j;
        sum += a[j];
      }
      EXPECT_NEAR(sum, 1, 1e-13) << angle;
      EXPECT_EQ(a[0], 0);
      EXPECT_NEAR(a[4], 0, 1e-15);  // lossless
      EXPECT_GT(a[5], 0);           // the 40 um absorber
    }
  }
  const OpticalStack wafer{.Wavelength = 0.4,
                           .Index = {{1, 0}, {1.46, 0}, {5.57, 0.387}, {1, 0}},
                           .Thickness = {0, 0.1, 500, 0}};
  const OpticalStack front{
      .Wavelength = 0.4, .Index = {{1, 0}, {1.46, 0}, {5.57, 0.387}}, .Thickness = {0, 0.1, 0}};
  const std::vector<int> third{2};
  for (const Polarisation pol : {Polarisation::S, Polarisation::P}) {
    const Amplitudes v = One(IncoherentEvaluator(wafer, pol, third), 20);
    EXPECT_EQ(v.T, 0);
    EXPECT_NEAR(v.R, One(PhysicsEvaluator(front, pol), 20).R, 1e-15);
  }
}

TEST(IncoherentEvaluator, WithoutIncoherentLayersIsTheCoherentStack) {
  const OpticalStack stack{
      .Wavelength = 0.63, .Index = {{1.5, 0}, {0.2, 3.4}, {1.33, 0}}, .Thickness = {0, 0.05, 0}};
  for (const Polarisation pol : {Polarisation::S, Polarisation::P}) {
    std::vector<Real> a;
    const Amplitudes v = One(IncoherentEvaluator(stack, pol, {}), 44, &a);
    std::vector<Real> b;
    const Amplitudes w = One(PhysicsEvaluator(stack, pol), 44, &b);
    EXPECT_EQ(v.R, w.R);
    EXPECT_EQ(v.T, w.T);
    EXPECT_EQ(a, b);
  }
}

TEST(IncoherentEvaluator, RefusesWhatIsNotAnInteriorLayer) {
  const OpticalStack slide{
      .Wavelength = 0.6, .Index = {{1, 0}, {1.5, 0}, {1, 0}}, .Thickness = {0, 1000, 0}};
  for (const std::vector<int>& bad : {std::vector<int>{0}, {2}, {1, 1}, {-1}}) {
    EXPECT_THROW(IncoherentEvaluator(slide, Polarisation::S, bad), std::invalid_argument);
  }
}

}  // namespace
}  // namespace tmstack
