#include <tmstack/optics/physics_evaluator.hpp>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <stdexcept>
#include <string>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include <tmstack/numeric/arithmetic.hpp>
#include <tmstack/optics/lane_evaluation_paths.hpp>
#include <tmstack/optics/physics_kernel.hpp>

namespace tmstack {
namespace {

[[noreturn]] void Refuse(const std::string& what) { throw std::invalid_argument(what); }

std::string MediumName(std::size_t j) { return "medium " + std::to_string(j + 1); }

void CheckAngle(Real angle) {
  if (!IsAngleOfIncidence(angle)) Refuse("the angle of incidence must be within 0 ... 90 degrees");
}

using physics::C;

C<Real> Times(C<Real> a, C<Real> b) { return physics::Mul(a, b); }

// e^(i xi k0 z) for z >= 0 (Im xi >= 0: a modulus of at most 1).
C<Real> Propagation(C<Real> xi, Real k0_z) {
  const Real decay = std::exp(-(xi.Im * k0_z));
  return {decay * std::cos(xi.Re * k0_z), decay * std::sin(xi.Re * k0_z)};
}

}  // namespace

PhysicsLanes ChoosePhysicsLanes(PhysicsLanes widest, const char* cap) {
  if (cap == nullptr) return widest;
  PhysicsLanes named = widest;
  if (std::strcmp(cap, "sse2") == 0) named = PhysicsLanes::Sse2;
  if (std::strcmp(cap, "avx2") == 0) named = PhysicsLanes::Avx2;
  return std::min(named, widest);
}

PhysicsLanes PhysicsLanesInUse() {
  // Asked once: neither the processor nor (for a benchmark's purposes) the
  // environment changes during a run.
  static const PhysicsLanes lanes = [] {
    PhysicsLanes widest = PhysicsLanes::Sse2;
    if (HasAvx2Lanes()) widest = PhysicsLanes::Avx2;
    if (HasAvx512Lanes()) widest = PhysicsLanes::Avx512;
    return ChoosePhysicsLanes(widest,
                              std::getenv("TMSTACK_LANES"));  // NOLINT(concurrency-mt-unsafe)
  }();
  return lanes;
}

PhysicsEvaluator::PhysicsEvaluator(const OpticalStack& stack, tmstack::Polarisation pol)
    : PhysicsEvaluator(stack, pol, false, stack.Index.empty() ? 0 : stack.Index.front().Re) {}

PhysicsEvaluator PhysicsEvaluator::BehindThickLayer(const OpticalStack& stack,
                                                    tmstack::Polarisation pol, Real incident_n) {
  if (!std::isfinite(incident_n) || !(incident_n > 0))
    Refuse("the incident medium's n must be finite and above 0");
  return PhysicsEvaluator(stack, pol, true, incident_n);
}

PhysicsEvaluator::PhysicsEvaluator(const OpticalStack& stack, tmstack::Polarisation pol,
                                   bool absorbing_first, Real incident_n)
    : index_(stack.Index),
      wavelength_(stack.Wavelength),
      incident_n_(incident_n),
      pol_(pol),
      absorbing_first_(absorbing_first) {
  const std::size_t count = stack.Index.size();
  if (count == 0) Refuse("a stack needs at least one medium");
  if (stack.Thickness.size() != count)
    Refuse("one thickness for each medium: " + std::to_string(count) + " media, " +
           std::to_string(stack.Thickness.size()) + " thicknesses");
  if (!std::isfinite(stack.Wavelength) || !(stack.Wavelength > 0))
    Refuse("the wavelength must be finite and above 0");
  media_.reserve(count);
  front_.reserve(count);
  Real depth = 0;
  for (std::size_t j = 0; j < count; ++j) {
    const Complex index = stack.Index[j];
    const bool interior = j != 0 && j + 1 != count;
    const Real thickness = interior ? stack.Thickness[j] : 0;
    if (!std::isfinite(index.Re) || !std::isfinite(index.Im) || !std::isfinite(thickness))
      Refuse(MediumName(j) + ": not a finite number");
    if (index.Im < 0)
      Refuse(MediumName(j) +
             ": k < 0 (N = n + ik with k >= 0 absorbing; conjugate an n - ik value)");
    if (j == 0 && index.Im != 0 && !absorbing_first)
      Refuse("medium 1, the incident medium, must be lossless (k = 0)");
    if (thickness < 0) Refuse(MediumName(j) + ": a thickness below 0");
    const Complex square{index.Re * index.Re - index.Im * index.Im, 2 * index.Re * index.Im};
    const C<Real> contrast =
        Times({index.Re - incident_n, index.Im}, {index.Re + incident_n, index.Im});
    media_.push_back({square, contrast, 2 * std::numbers::pi * thickness / stack.Wavelength});
    front_.push_back(depth);
    depth += thickness;
  }
  if (!absorbing_first) index_.front().Im = 0;
}

bool AreAnglesOfIncidence(std::span<const Real> angles) {
  std::size_t i = 0;
#if defined(__SSE2__)
  // (the compiler keeps the loop below one compare and branch an angle)
  __m128d all = _mm_castsi128_pd(_mm_set1_epi32(-1));
  const __m128d lowest = _mm_setzero_pd();
  const __m128d highest = _mm_set1_pd(90);
  for (; i + 2 <= angles.size(); i += 2) {
    const __m128d two = _mm_loadu_pd(angles.data() + i);
    // false for NaN, as the comparisons below
    all = _mm_and_pd(all, _mm_and_pd(_mm_cmpge_pd(two, lowest), _mm_cmple_pd(two, highest)));
  }
  if (_mm_movemask_pd(all) != 3) return false;
#endif
  for (; i < angles.size(); ++i)
    if (!IsAngleOfIncidence(angles[i])) return false;
  return true;
}

Amplitudes PhysicsEvaluator::At(Real angle) const {
  CheckAngle(angle);
  physics::PhysicsArithmetic arith;
  const auto point = physics::EvaluatePhysicsPoint(arith, Job(), angle);
  return {point.r, point.t, point.Reflectance, point.Transmittance};
}

void PhysicsEvaluator::EvaluateBlock(std::span<const Real> angles, std::span<Amplitudes> out,
                                     std::span<Real> absorbed) const {
  assert(out.size() >= angles.size());
  assert(absorbed.empty() || absorbed.size() >= angles.size() * media_.size());
  [[maybe_unused]] const PhysicsLanes lanes = PhysicsLanesInUse();
#if defined(TMSTACK_AVX512_LANES)
  if (lanes == PhysicsLanes::Avx512)
    return EvaluatePhysicsInLanesAvx512(Job(), angles, out, absorbed);
#endif
#if defined(TMSTACK_AVX2_LANES)
  if (lanes == PhysicsLanes::Avx2) return EvaluatePhysicsInLanesAvx2(Job(), angles, out, absorbed);
#endif
  EvaluatePhysicsInLanesSse2(Job(), angles, out, absorbed);
}

bool PhysicsEvaluator::EvaluatePlanar(std::span<const Real> angles, const PlanarValues& out) const {
  [[maybe_unused]] const PhysicsLanes lanes = PhysicsLanesInUse();
#if defined(TMSTACK_AVX512_LANES)
  if (lanes == PhysicsLanes::Avx512) return EvaluatePhysicsPlanarInLanesAvx512(Job(), angles, out);
#endif
#if defined(TMSTACK_AVX2_LANES)
  if (lanes == PhysicsLanes::Avx2) return EvaluatePhysicsPlanarInLanesAvx2(Job(), angles, out);
#endif
  return EvaluatePhysicsPlanarInLanesSse2(Job(), angles, out);
}

void PhysicsEvaluator::Waves(Real angle, std::span<MediumWaves> out) const {
  assert(out.size() == media_.size());
  std::vector<physics::MediumTerms<Real>> terms(media_.size());
  WavesWithTerms(angle, out, terms);
}

void PhysicsEvaluator::WavesWithTerms(Real angle, std::span<MediumWaves> out,
                                      std::span<physics::MediumTerms<Real>> terms) const {
  CheckAngle(angle);
  if (absorbing_first_) Refuse("the waves need a lossless first medium");
  physics::PhysicsArithmetic arith;
  std::vector<C<Real>> forward(media_.size());
  std::vector<C<Real>> backward(media_.size());
  (void)physics::EvaluatePhysicsPoint(arith, Job(), angle, terms.data());
  physics::FormWaves(arith, Job(), terms.data(), forward.data(), backward.data(), nullptr);
  for (std::size_t j = 0; j < media_.size(); ++j) out[j] = {forward[j], backward[j]};
}

// In medium j, with F its forward wave at its front z_j and B its backward
// wave at its back z_j + d_j (U = E_y for s, H_y for p):
//   U(z) = F e^(i xi k0 (z - z_j)) + B e^(i xi k0 (z_j + d_j - z)),
// each factor of modulus at most 1; the incident medium's back is z = 0. For
// s, E = (0, U, 0). For p, from Maxwell's equations with e^(-i omega t) and
// relative to the incident E (|E| = |H| / n_1 for the incident wave):
//   E_x = n_1 xi / N^2 (forward - backward),  E_z = -n_1 beta / N^2 (forward + backward),
// beta = n_1 sin theta0. The absorbed power per unit depth relative to the
// incident power is k0 Im(N^2) |E|^2 / (n_1 cos theta0) (0 at grazing incidence).
void PhysicsEvaluator::Fields(Real angle, std::span<const Real> depths,
                              std::span<FieldPoint> out) const {
  assert(out.size() >= depths.size());
  std::vector<MediumWaves> waves(media_.size());
  std::vector<physics::MediumTerms<Real>> terms(media_.size());
  WavesWithTerms(angle, waves, terms);
  const Real theta = angle * (std::numbers::pi / 180);
  const Real sin_theta = std::sin(theta);
  const Real cos_theta = std::sin((90 - angle) * (std::numbers::pi / 180));
  const Real beta = incident_n_ * sin_theta;
  const Real k0 = 2 * std::numbers::pi / wavelength_;
  const std::size_t count = media_.size();
  for (std::size_t i = 0; i < depths.size(); ++i) {
    const Real z = depths[i];
    // The medium holding z: the last whose front is at or before it (the
    // incident medium for z < 0; an interface belongs to the medium behind it).
    std::size_t j = 0;
    if (z >= 0 && count > 1) {
      j = static_cast<std::size_t>(std::upper_bound(front_.begin() + 1, front_.end(), z) -
                                   front_.begin()) -
          1;
      j = std::max<std::size_t>(j, 1);
    }
    const Complex square = media_[j].IndexSquared;
    const C<Real> xi = terms[j].Xi;
    // The incident medium's xi is real: its waves keep their modulus.
    const Real front = j == 0 ? 0 : front_[j];
    const Real back = j == 0 || j + 1 == count ? 0 : front_[j + 1];
    const C<Real> f = Times(waves[j].Forward, Propagation(xi, (z - front) * k0));
    C<Real> b{0, 0};
    if (j + 1 < count) b = Times(waves[j].Backward, Propagation(xi, (back - z) * k0));
    FieldPoint& point = out[i];
    if (pol_ == tmstack::Polarisation::S) {
      point.E[0] = {0, 0};
      point.E[1] = physics::Add(f, b);
      point.E[2] = {0, 0};
    } else {
      const C<Real> over_square = physics::Reciprocal(C<Real>{square.Re, square.Im});
      const C<Real> scale = Times(over_square, {incident_n_, 0});
      point.E[0] = Times(Times(scale, xi), physics::Sub(f, b));
      point.E[1] = {0, 0};
      point.E[2] = Times(Times(scale, {-beta, 0}), physics::Add(f, b));
    }
    Real e2 = 0;
    for (const Complex& e : point.E) e2 += e.Re * e.Re + e.Im * e.Im;
    point.Absorption = cos_theta == 0 ? 0 : k0 * square.Im * e2 / (incident_n_ * cos_theta);
  }
}

void BothPolarisations::EvaluateBlock(std::span<const Real> angles, std::span<Amplitudes> s_values,
                                      std::span<Real> p_values) const {
  assert(s_values.size() >= angles.size());
  if (p_values.empty()) return values_.EvaluateBlock(angles, s_values);
  assert(p_values.size() >= 6 * angles.size());
  [[maybe_unused]] const PhysicsLanes lanes = PhysicsLanesInUse();
#if defined(TMSTACK_AVX512_LANES)
  if (lanes == PhysicsLanes::Avx512)
    return EvaluatePhysicsBothInLanesAvx512(values_.Job(), angles, s_values, p_values);
#endif
#if defined(TMSTACK_AVX2_LANES)
  if (lanes == PhysicsLanes::Avx2)
    return EvaluatePhysicsBothInLanesAvx2(values_.Job(), angles, s_values, p_values);
#endif
  EvaluatePhysicsBothInLanesSse2(values_.Job(), angles, s_values, p_values);
}

}  // namespace tmstack
