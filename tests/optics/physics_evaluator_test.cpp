// The library's evaluation against a second method, the characteristic
// matrix in long double with the true pi, and its own promises: the lanes
// are At's bits, thick absorbers tend to the opaque limit, any number of
// media, unphysical stacks refused in words.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdlib>
#include <numbers>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include <tmstack/optics/lane_evaluation_paths.hpp>
#include <tmstack/optics/physics_evaluator.hpp>
#include <tmstack/optics/physics_kernel.hpp>

namespace tmstack {
namespace {

using LongComplex = std::complex<long double>;

struct Reference {
  LongComplex r;
  LongComplex t;
  long double R;
  long double T;
};

// Born and Wolf's characteristic matrix: M_j = [[cos d, -i sin d / q],
// [-i q sin d, cos d]], d = 2 pi d_j xi_j / lambda, q = xi (s) or xi / N^2
// (p), xi = N cos theta on the decaying branch.
Reference MatrixReference(const OpticalStack& stack, Polarisation pol, double angle) {
  const long double pi = std::numbers::pi_v<long double>;
  const long double theta = static_cast<long double>(angle) * pi / 180;
  const long double n1 = stack.Index.front().Re;
  const long double tangential = n1 * std::sin(theta);
  const std::size_t count = stack.Index.size();
  std::vector<LongComplex> index;
  std::vector<LongComplex> q;
  for (std::size_t j = 0; j < count; ++j) {
    const LongComplex n(stack.Index[j].Re, stack.Index[j].Im);
    LongComplex xi =
        j == 0 ? LongComplex(n1 * std::cos(theta), 0) : std::sqrt(n * n - tangential * tangential);
    if (xi.imag() < 0 || (xi.imag() == 0 && xi.real() < 0)) xi = -xi;
    index.push_back(n);
    q.push_back(pol == Polarisation::S ? xi : xi / (n * n));
  }
  LongComplex m11 = 1, m12 = 0, m21 = 0, m22 = 1;
  const LongComplex i(0, 1);
  for (std::size_t j = 1; j + 1 < count; ++j) {
    const LongComplex xi = pol == Polarisation::S ? q[j] : q[j] * index[j] * index[j];
    const LongComplex delta = 2 * pi * static_cast<long double>(stack.Thickness[j]) * xi /
                              static_cast<long double>(stack.Wavelength);
    const LongComplex c = std::cos(delta), s = std::sin(delta);
    const LongComplex a11 = c, a12 = -i * s / q[j], a21 = -i * q[j] * s, a22 = c;
    const LongComplex n11 = m11 * a11 + m12 * a21, n12 = m11 * a12 + m12 * a22;
    const LongComplex n21 = m21 * a11 + m22 * a21, n22 = m21 * a12 + m22 * a22;
    m11 = n11, m12 = n12, m21 = n21, m22 = n22;
  }
  const LongComplex b = m11 + m12 * q.back();
  const LongComplex c = m21 + m22 * q.back();
  const LongComplex r = (q.front() * b - c) / (q.front() * b + c);
  const LongComplex tau = 2.0L * q.front() / (q.front() * b + c);
  const LongComplex t = pol == Polarisation::S ? tau : tau * index.front() / index.back();
  return {r, t, std::norm(r), q.back().real() * std::norm(tau) / q.front().real()};
}

double Uniform(std::mt19937_64& random, double lo, double hi) {
  return lo + (hi - lo) * static_cast<double>(random() >> 11) * 0x1p-53;
}

// 2 to 40 media: dielectrics, weak absorbers and metal films up to half a
// wavelength thick.
OpticalStack RandomStack(std::mt19937_64& random) {
  const auto count = static_cast<std::size_t>(2 + random() % 39);
  OpticalStack stack{.Wavelength = Uniform(random, 0.3, 1.5), .Index = {}, .Thickness = {}};
  for (std::size_t j = 0; j < count; ++j) {
    Complex n{Uniform(random, 1.0, 3.0), 0};
    if (j > 0 && random() % 4 == 0) n = {Uniform(random, 0.05, 1.0), Uniform(random, 1.0, 5.0)};
    if (j > 0 && random() % 3 == 0) n.Im = Uniform(random, 0.0, 0.3);
    stack.Index.push_back(n);
    stack.Thickness.push_back(Uniform(random, 0.0, 0.5 * stack.Wavelength));
  }
  return stack;
}

double Difference(LongComplex a, Complex b) {
  return static_cast<double>(std::abs(a - LongComplex(b.Re, b.Im)));
}

TEST(PhysicsEvaluator, AgreesWithTheCharacteristicMatrixOnRandomStacks) {
  std::mt19937_64 random(20261225);
  double worst = 0;
  double worst_powers = 0;
  for (int s = 0; s < 300; ++s) {
    const OpticalStack stack = RandomStack(random);
    for (const Polarisation pol : {Polarisation::S, Polarisation::P}) {
      const PhysicsEvaluator evaluator(stack, pol);
      for (int a = 0; a < 6; ++a) {
        const double angle = a == 0 ? 0.0 : Uniform(random, 0.0, 89.0);
        const Amplitudes got = evaluator.At(angle);
        const Reference want = MatrixReference(stack, pol, angle);
        const double scale = std::max(1.0, static_cast<double>(std::abs(want.t)));
        const double error = std::max({Difference(want.r, got.r), Difference(want.t, got.t) / scale,
                                       std::fabs(static_cast<double>(want.R) - got.R),
                                       std::fabs(static_cast<double>(want.T) - got.T) / scale});
        // R and T absolutely: what exp, sin and cos (vector polynomials of a few
        // ulp) may cost.
        const double powers = std::max(std::fabs(static_cast<double>(want.R) - got.R),
                                       std::fabs(static_cast<double>(want.T) - got.T));
        worst = std::max(worst, error);
        worst_powers = std::max(worst_powers, powers);
        ASSERT_LE(error, 1e-10) << "stack " << s << " of " << stack.Index.size() << " media, angle "
                                << angle;
        ASSERT_LE(powers, 1e-12) << "stack " << s << " of " << stack.Index.size()
                                 << " media, angle " << angle;
      }
    }
  }
  std::printf("largest difference from the matrix in long double: %.3g (R and T: %.3g)\n", worst,
              worst_powers);
}

TEST(PhysicsEvaluator, OneInterfaceIsFresnel) {
  const OpticalStack glass{.Wavelength = 0.6, .Index = {{1, 0}, {1.5, 0}}, .Thickness = {0, 0}};
  const Amplitudes s = PhysicsEvaluator(glass, Polarisation::S).At(0);
  const Amplitudes p = PhysicsEvaluator(glass, Polarisation::P).At(0);
  EXPECT_DOUBLE_EQ(s.r.Re, -0.2);
  EXPECT_DOUBLE_EQ(s.t.Re, 0.8);
  EXPECT_DOUBLE_EQ(s.T, 0.96);
  EXPECT_DOUBLE_EQ(p.r.Re, 0.2);
  EXPECT_DOUBLE_EQ(p.R + p.T, 1.0);
  // No interface reflects nothing, up to grazing incidence, where the
  // difference of squares N^2 - (n sin theta)^2 would have lost its digits.
  const OpticalStack same{.Wavelength = 0.6, .Index = {{1.5, 0}, {1.5, 0}}, .Thickness = {0, 0}};
  for (const Polarisation pol : {Polarisation::S, Polarisation::P}) {
    for (const Real angle : {89.999, 89.999999, 90.0}) {
      EXPECT_EQ(PhysicsEvaluator(same, pol).At(angle).R, 0) << angle;
    }
  }
  // Grazing incidence reflects everything.
  for (const Polarisation pol : {Polarisation::S, Polarisation::P}) {
    const Amplitudes grazing = PhysicsEvaluator(glass, pol).At(90);
    EXPECT_NEAR(grazing.R, 1.0, 4e-16);
    EXPECT_EQ(grazing.T, 0.0);
  }
}

// 20 um of gold, 500 um of silicon at 400 nm, and a layer beyond total
// reflection a thousand wavelengths thick: R is that of the first interface
// alone, T is 0, and nothing overflows.
TEST(PhysicsEvaluator, ThickLayersTendToTheOpaqueLimit) {
  struct Case {
    Complex layer;
    Real thickness;
    Real wavelength;
    Real angle;
  };
  for (const Case c : {Case{{0.18, 3.43}, 20, 0.633, 45}, Case{{5.57, 0.387}, 500, 0.4, 30},
                       Case{{1.0, 0}, 633, 0.633, 60}}) {
    for (const Polarisation pol : {Polarisation::S, Polarisation::P}) {
      const OpticalStack thick{.Wavelength = c.wavelength,
                               .Index = {{1.5, 0}, c.layer, {1.33, 0}},
                               .Thickness = {0, c.thickness, 0}};
      const OpticalStack opaque{
          .Wavelength = c.wavelength, .Index = {{1.5, 0}, c.layer}, .Thickness = {0, 0}};
      const Amplitudes got = PhysicsEvaluator(thick, pol).At(c.angle);
      const Amplitudes limit = PhysicsEvaluator(opaque, pol).At(c.angle);
      EXPECT_NEAR(got.R, limit.R, 1e-14) << c.thickness;
      EXPECT_LT(got.T, 1e-300);
      EXPECT_LT(std::hypot(got.t.Re, got.t.Im), 1e-300);
    }
  }
}

using PhysicsLanesBuild = void (*)(const PhysicsJob&, std::span<const Real>, std::span<Amplitudes>,
                                   std::span<Real>);
using PlanarLanesBuild = bool (*)(const PhysicsJob&, std::span<const Real>, const PlanarValues&);

// A build of the lanes (full and short groups, with and without the powers
// absorbed) gives At's bits, and the absorbed powers the SSE2 lanes' bits;
// also where a layer's phase crosses 2^20 radians among the angles of one
// group, beyond which sin and cos are the C library's. The same build's
// planar stores too (every length of a short last group among the stacks'
// angle counts), which say whether R and T are finite.
void ExpectLanesGiveAtsBits(PhysicsLanesBuild lanes, PlanarLanesBuild planar) {
  std::mt19937_64 random(7);
  std::vector<Real> angles;
  for (int i = 0; i < 20003; ++i) angles.push_back(Uniform(random, 0, 90));
  angles[5] = 0, angles[6] = 90;
  // 2 pi d / lambda Re(xi): 1.13e6 at 0 degrees, 8.4e5 at 90.
  const OpticalStack thick{
      .Wavelength = 0.5, .Index = {{1, 0}, {1.5, 0}, {1.2, 0}}, .Thickness = {0, 6e4, 0}};
  for (int s = 0; s < 5; ++s) {
    const OpticalStack stack = s == 4 ? thick : RandomStack(random);
    for (const Polarisation pol : {Polarisation::S, Polarisation::P}) {
      const PhysicsEvaluator evaluator(stack, pol);
      const PhysicsJob job = evaluator.Job();
      const std::size_t media = stack.Index.size();
      std::vector<Amplitudes> plain(angles.size()), with_absorbed(angles.size()),
          sse2(angles.size());
      std::vector<Real> absorbed(angles.size() * media), absorbed_sse2(absorbed.size());
      lanes(job, angles, plain, {});
      lanes(job, angles, with_absorbed, absorbed);
      EvaluatePhysicsInLanesSse2(job, angles, sse2, absorbed_sse2);
      const std::size_t planar_count = angles.size() - 2 * static_cast<std::size_t>(s);
      std::vector<Complex> r(planar_count), t(planar_count);
      std::vector<Real> R(planar_count), T(planar_count);
      ASSERT_TRUE(
          planar(job, {angles.data(), planar_count}, {r.data(), t.data(), R.data(), T.data()}));
      for (std::size_t i = 0; i < angles.size(); ++i) {
        const Amplitudes at = evaluator.At(angles[i]);
        const auto same = [&](const Amplitudes& v) {
          return v.r == at.r && v.t == at.t && v.R == at.R && v.T == at.T;
        };
        ASSERT_TRUE(same(plain[i])) << "angle " << angles[i];
        ASSERT_TRUE(same(with_absorbed[i])) << "with the powers absorbed, angle " << angles[i];
        if (i < planar_count) {
          ASSERT_TRUE(same({r[i], t[i], R[i], T[i]})) << "planar, angle " << angles[i];
        }
        for (std::size_t j = 0; j < media; ++j) {
          const std::size_t k = i * media + j;
          ASSERT_EQ(std::bit_cast<std::uint64_t>(absorbed[k]),
                    std::bit_cast<std::uint64_t>(absorbed_sse2[k]))
              << "absorbed in medium " << j + 1 << ", angle " << angles[i];
        }
      }
    }
  }
}

TEST(PhysicsEvaluator, Sse2LanesGiveAtsBits) {
  ExpectLanesGiveAtsBits(EvaluatePhysicsInLanesSse2, EvaluatePhysicsPlanarInLanesSse2);
}

TEST(PhysicsEvaluator, Avx2LanesGiveAtsBits) {
#if defined(TMSTACK_AVX2_LANES)
  if (!HasAvx2Lanes()) GTEST_SKIP() << "this processor has no AVX2";
  ExpectLanesGiveAtsBits(EvaluatePhysicsInLanesAvx2, EvaluatePhysicsPlanarInLanesAvx2);
#else
  GTEST_SKIP() << "a build without the AVX2 lanes";
#endif
}

TEST(PhysicsEvaluator, Avx512LanesGiveAtsBits) {
#if defined(TMSTACK_AVX512_LANES)
  if (!HasAvx512Lanes()) GTEST_SKIP() << "this processor has no AVX-512 (avx512f, dq and vl)";
  ExpectLanesGiveAtsBits(EvaluatePhysicsInLanesAvx512, EvaluatePhysicsPlanarInLanesAvx512);
#else
  GTEST_SKIP() << "a build without the AVX-512 lanes";
#endif
}

// A lossless medium's root (w real, one square root) is the general root's
// bits, signed zeros too, but where w^2 leaves the doubles' range: there it
// is still sqrt(|w|).
TEST(PhysicsEvaluator, ARealRootIsTheGeneralRoot) {
  physics::PhysicsArithmetic arith;
  const auto bits = [](Real x) { return std::bit_cast<std::uint64_t>(x); };
  for (const Real w : {2.25, 0.5, 1e-3, 1e-150, 3e7, -0.75, -1e-3, -1e-150, -3e7, 0.0, -0.0}) {
    const physics::C<Real> general = physics::DecayingRoot(arith, physics::C<Real>{w, 0.0});
    const physics::C<Real> real = physics::DecayingRoot(arith, physics::C<Real>{w, 0.0}, true);
    EXPECT_EQ(bits(real.Re), bits(general.Re)) << "w = " << w;
    EXPECT_EQ(bits(real.Im), bits(general.Im)) << "w = " << w;
  }
  for (const Real w : {1e200, -1e200, 1e-320, -1e-320}) {
    const physics::C<Real> real = physics::DecayingRoot(arith, physics::C<Real>{w, 0.0}, true);
    EXPECT_EQ(w > 0 ? real.Re : real.Im, std::sqrt(std::abs(w))) << "w = " << w;
    EXPECT_EQ(w > 0 ? real.Im : real.Re, 0.0) << "w = " << w;
  }
}

// The dispatch's planar stores say when a point has no finite R or T (an
// index beyond 1e150, whose square overflows), in a full or a short group.
TEST(PhysicsEvaluator, PlanarValuesSayWhetherTheyAreFinite) {
  const OpticalStack huge{
      .Wavelength = 0.6, .Index = {{1.5, 0}, {1.2, 0}, {1e200, 0}}, .Thickness = {0, 0.1, 0}};
  const OpticalStack glass{
      .Wavelength = 0.6, .Index = {{1.5, 0}, {1.2, 0}, {1, 0}}, .Thickness = {0, 0.1, 0}};
  const PhysicsEvaluator overflows(huge, Polarisation::P);
  const PhysicsEvaluator finite(glass, Polarisation::P);
  ASSERT_FALSE(std::isfinite(overflows.At(30).R) && std::isfinite(overflows.At(30).T));
  for (const std::size_t count : {1, 16, 37}) {
    const std::vector<Real> angles(count, 30.0);
    std::vector<Complex> r(count), t(count);
    std::vector<Real> R(count), T(count);
    const PlanarValues out{r.data(), t.data(), R.data(), T.data()};
    EXPECT_FALSE(overflows.EvaluatePlanar(angles, out)) << count << " angles";
    EXPECT_TRUE(finite.EvaluatePlanar(angles, out)) << count << " angles";
    EXPECT_EQ(R[count - 1], finite.At(30).R);
  }
}

// s and p in one pass (a build of the lanes, and BothPolarisations'
// dispatch): each the bits of its own evaluator.
void ExpectBothAreEachPolarisationsBits(PhysicsLanesBuild lanes) {
  std::mt19937_64 random(11);
  std::vector<Real> angles;
  for (int i = 0; i < 1003; ++i) angles.push_back(Uniform(random, 0, 90));
  angles[3] = 90;
  for (int trial = 0; trial < 4; ++trial) {
    const OpticalStack stack = RandomStack(random);
    const BothPolarisations both(stack);
    const PhysicsEvaluator s_light(stack, Polarisation::S), p_light(stack, Polarisation::P);
    std::vector<Amplitudes> s_values(angles.size()), s_build(angles.size());
    std::vector<Real> p_values(6 * angles.size()), p_build(p_values.size());
    both.EvaluateBlock(angles, s_values, p_values);
    lanes(s_light.Job(), angles, s_build, p_build);
    for (std::size_t i = 0; i < angles.size(); ++i) {
      const Amplitudes s = s_light.At(angles[i]), p = p_light.At(angles[i]);
      for (const auto& [s_got, p_got, what] :
           {std::tuple{&s_values[i], p_values.data() + 6 * i, "the dispatch"},
            std::tuple{&s_build[i], p_build.data() + 6 * i, "the build"}}) {
        ASSERT_TRUE(s_got->r == s.r && s_got->t == s.t && s_got->R == s.R && s_got->T == s.T)
            << what << ", s, angle " << angles[i];
        ASSERT_TRUE(p_got[0] == p.r.Re && p_got[1] == p.r.Im && p_got[2] == p.t.Re &&
                    p_got[3] == p.t.Im && p_got[4] == p.R && p_got[5] == p.T)
            << what << ", p, angle " << angles[i];
      }
    }
  }
}

TEST(PhysicsEvaluator, BothPolarisationsAreEachPolarisationsBitsInSse2Lanes) {
  ExpectBothAreEachPolarisationsBits(EvaluatePhysicsBothInLanesSse2);
}

TEST(PhysicsEvaluator, BothPolarisationsAreEachPolarisationsBitsInAvx2Lanes) {
#if defined(TMSTACK_AVX2_LANES)
  if (!HasAvx2Lanes()) GTEST_SKIP() << "this processor has no AVX2";
  ExpectBothAreEachPolarisationsBits(EvaluatePhysicsBothInLanesAvx2);
#else
  GTEST_SKIP() << "a build without the AVX2 lanes";
#endif
}

TEST(PhysicsEvaluator, BothPolarisationsAreEachPolarisationsBitsInAvx512Lanes) {
#if defined(TMSTACK_AVX512_LANES)
  if (!HasAvx512Lanes()) GTEST_SKIP() << "this processor has no AVX-512 (avx512f, dq and vl)";
  ExpectBothAreEachPolarisationsBits(EvaluatePhysicsBothInLanesAvx512);
#else
  GTEST_SKIP() << "a build without the AVX-512 lanes";
#endif
}

// A cap names a narrower build or none; the dispatch never goes beyond
// what the processor runs.
TEST(PhysicsEvaluator, LanesCapNarrowsOnly) {
  using L = PhysicsLanes;
  const struct {
    L widest;
    const char* cap;
    L chosen;
  } cases[] = {
      {L::Avx512, nullptr, L::Avx512}, {L::Avx512, "sse2", L::Sse2},
      {L::Avx512, "avx2", L::Avx2},    {L::Avx512, "avx512", L::Avx512},
      {L::Avx2, "avx512", L::Avx2},    {L::Sse2, "avx2", L::Sse2},
      {L::Avx512, "", L::Avx512},      {L::Avx512, "AVX2", L::Avx512},
      {L::Avx2, "sse", L::Avx2},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ChoosePhysicsLanes(c.widest, c.cap), c.chosen)
        << "cap " << (c.cap == nullptr ? "(none)" : c.cap);
}

// What the evaluators dispatch to: the widest this build and processor run,
// or TMSTACK_LANES's cap (ctest runs this test also with the cap set).
TEST(PhysicsEvaluator, DispatchTakesTheWidestLanesOrTheCap) {
  PhysicsLanes widest = PhysicsLanes::Sse2;
  if (HasAvx2Lanes()) widest = PhysicsLanes::Avx2;
  if (HasAvx512Lanes()) widest = PhysicsLanes::Avx512;
  const char* cap = std::getenv("TMSTACK_LANES");  // NOLINT(concurrency-mt-unsafe)
  PhysicsLanes want = widest;
  if (cap != nullptr && std::string(cap) == "sse2") want = PhysicsLanes::Sse2;
  if (cap != nullptr && std::string(cap) == "avx2") want = std::min(widest, PhysicsLanes::Avx2);
  EXPECT_EQ(PhysicsLanesInUse(), want) << "TMSTACK_LANES=" << (cap == nullptr ? "(unset)" : cap);
}

// A quarter-wave mirror of 100 pairs (202 media) against the closed form
// R = ((n0 - Y) / (n0 + Y))^2, Y = (nH / nL)^(2N) nS.
TEST(PhysicsEvaluator, QuarterWaveMirrorOfAnyLength) {
  const Real wavelength = 0.55, high = 2.3, low = 1.38, substrate = 1.52;
  for (const int pairs : {4, 100}) {
    OpticalStack mirror{.Wavelength = wavelength, .Index = {{1, 0}}, .Thickness = {0}};
    for (int k = 0; k < pairs; ++k) {
      mirror.Index.push_back({high, 0}), mirror.Thickness.push_back(wavelength / (4 * high));
      mirror.Index.push_back({low, 0}), mirror.Thickness.push_back(wavelength / (4 * low));
    }
    mirror.Index.push_back({substrate, 0}), mirror.Thickness.push_back(0);
    const long double y = std::pow(static_cast<long double>(high) / low, 2 * pairs) * substrate;
    const long double closed = std::pow((1 - y) / (1 + y), 2);
    EXPECT_NEAR(PhysicsEvaluator(mirror, Polarisation::S).At(0).R, closed, 1e-12) << pairs;
  }
}

// The power absorbed in each medium: R + T + its sum is 1, no medium
// absorbs less than nothing, lossless media nothing, and each layer's share
// is the integral of the field's absorption density over its depth
// (Simpson's rule on 2000 intervals).
TEST(PhysicsEvaluator, AbsorbedPerMediumIsTheFieldsAbsorption) {
  std::mt19937_64 random(11);
  for (int s = 0; s < 40; ++s) {
    const OpticalStack stack = RandomStack(random);
    const std::size_t count = stack.Index.size();
    for (const Polarisation pol : {Polarisation::S, Polarisation::P}) {
      const PhysicsEvaluator evaluator(stack, pol);
      const std::vector<Real> angles{0, Uniform(random, 0, 89), 89.5};
      std::vector<Amplitudes> values(angles.size());
      std::vector<Real> absorbed(angles.size() * count);
      evaluator.EvaluateBlock(angles, values, absorbed);
      for (std::size_t i = 0; i < angles.size(); ++i) {
        const std::span<const Real> a(absorbed.data() + i * count, count);
        Real sum = values[i].R + values[i].T;
        for (std::size_t j = 0; j < count; ++j) {
          sum += a[j];
          EXPECT_GE(a[j], -1e-14) << "medium " << j;
          if (stack.Index[j].Im == 0 || j == 0 || j + 1 == count) {
            EXPECT_NEAR(a[j], 0, 1e-13);
          }
        }
        EXPECT_NEAR(sum, 1, 1e-13) << "stack " << s << ", angle " << angles[i];
        // One interior layer's integral.
        if (count < 3) continue;
        const std::size_t j = 1 + static_cast<std::size_t>(random() % (count - 2));
        Real front = 0;
        for (std::size_t k = 1; k < j; ++k) front += stack.Thickness[k];
        const Real d = stack.Thickness[j];
        constexpr int steps = 2000;
        std::vector<Real> depths;
        for (int k = 0; k <= steps; ++k) depths.push_back(front + d * k / steps);
        // The ends exactly inside the layer: an interface belongs to the medium behind it.
        depths.back() = std::nextafter(front + d, 0.0);
        std::vector<FieldPoint> field(depths.size());
        evaluator.Fields(angles[i], depths, field);
        Real integral = 0;
        for (int k = 0; k <= steps; ++k)
          integral += field[k].Absorption * (k == 0 || k == steps ? 1 : (k % 2 == 1 ? 4 : 2));
        integral *= d / steps / 3;
        EXPECT_NEAR(integral, a[j], 1e-9 + 1e-7 * a[j]) << "stack " << s << ", medium " << j;
      }
    }
  }
}

// The fields across each interface: tangential E (E_y for s, E_x for p)
// is continuous; just before the first
// interface, E_y = 1 + r for s.
TEST(PhysicsEvaluator, FieldsAreContinuousAcrossInterfaces) {
  std::mt19937_64 random(5);
  for (int s = 0; s < 30; ++s) {
    const OpticalStack stack = RandomStack(random);
    for (const Polarisation pol : {Polarisation::S, Polarisation::P}) {
      const PhysicsEvaluator evaluator(stack, pol);
      const Real angle = Uniform(random, 0, 89);
      std::vector<Real> depths{-0.0, 0.0};
      Real z = 0;
      for (std::size_t j = 1; j + 1 < stack.Index.size(); ++j) {
        z += stack.Thickness[j];
        depths.push_back(std::nextafter(z, -1.0));
        depths.push_back(z);
      }
      depths[0] = -1e-300;
      std::vector<FieldPoint> field(depths.size());
      evaluator.Fields(angle, depths, field);
      if (pol == Polarisation::S) {
        const Amplitudes at = evaluator.At(angle);
        EXPECT_NEAR(field[0].E[1].Re, 1 + at.r.Re, 1e-12);
        EXPECT_NEAR(field[0].E[1].Im, at.r.Im, 1e-12);
      }
      // Interfaces 0 ... : depths 2k (before) and 2k + 1 (after).
      for (std::size_t k = 0; k + 1 < depths.size(); k += 2) {
        const FieldPoint& before = field[k];
        const FieldPoint& after = field[k + 1];
        const auto near = [&](Complex a, Complex b) {
          const double scale = std::max(1.0, std::hypot(a.Re, a.Im));
          return std::hypot(a.Re - b.Re, a.Im - b.Im) <= 1e-9 * scale;
        };
        EXPECT_TRUE(near(before.E[1], after.E[1])) << "E_y, interface " << k / 2;
        EXPECT_TRUE(near(before.E[0], after.E[0])) << "E_x, interface " << k / 2;
      }
    }
  }
}

TEST(PhysicsEvaluator, RefusesUnphysicalStacksInWords) {
  struct Case {
    OpticalStack stack;
    const char* words;
  };
  const auto two = [](Complex a, Complex b) {
    return OpticalStack{.Wavelength = 0.6, .Index = {a, b}, .Thickness = {0, 0}};
  };
  OpticalStack negative{
      .Wavelength = 0.6, .Index = {{1, 0}, {2, 0}, {1, 0}}, .Thickness = {0, -1, 0}};
  OpticalStack no_wavelength = two({1, 0}, {1.5, 0});
  no_wavelength.Wavelength = 0;
  const std::vector<Case> cases = {
      {two({1, 0}, {1.5, -1e-12}), "medium 2: k < 0"},
      {two({1.5, 1}, {1, 0}), "incident medium, must be lossless"},
      {two({1, 0}, {NAN, 0}), "medium 2: not a finite number"},
      {negative, "medium 2: a thickness below 0"},
      {no_wavelength, "wavelength must be finite and above 0"},
      {OpticalStack{.Wavelength = 0.6, .Index = {}, .Thickness = {}}, "at least one medium"},
  };
  for (const Case& c : cases) {
    try {
      const PhysicsEvaluator evaluator(c.stack, Polarisation::P);
      ADD_FAILURE() << "accepted: " << c.words;
    } catch (const std::invalid_argument& error) {
      EXPECT_NE(std::string(error.what()).find(c.words), std::string::npos) << error.what();
    }
  }
  const PhysicsEvaluator fine(two({1, 0}, {1.5, 0}), Polarisation::S);
  EXPECT_THROW(fine.At(90.5), std::invalid_argument);
  EXPECT_THROW(fine.At(-1), std::invalid_argument);
}

// Every angle checked, two at a time and the odd one after them: one
// outside 0 ... 90 (or NaN) at each position of a short list fails it.
TEST(PhysicsEvaluator, AnglesOfIncidenceAreCheckedEach) {
  EXPECT_TRUE(AreAnglesOfIncidence({}));
  for (const Real bad : std::vector<Real>{-1e-300, 90.000000000000014, NAN, -INFINITY, INFINITY}) {
    for (std::size_t size = 1; size <= 5; ++size) {
      std::vector<Real> angles(size, 45);
      angles.front() = -0.0;
      angles.back() = 90;
      EXPECT_TRUE(AreAnglesOfIncidence(angles)) << size;
      for (std::size_t at = 0; at < size; ++at) {
        std::vector<Real> one_bad = angles;
        one_bad[at] = bad;
        EXPECT_FALSE(AreAnglesOfIncidence(one_bad)) << bad << " at " << at << " of " << size;
      }
    }
  }
}

}  // namespace
}  // namespace tmstack
