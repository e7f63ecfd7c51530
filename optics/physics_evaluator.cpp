#include <tmstack/optics/physics_evaluator.hpp>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>

#include <tmstack/numeric/arithmetic.hpp>
#include <tmstack/optics/lane_evaluation_paths.hpp>
#include <tmstack/optics/physics_kernel.hpp>

namespace tmstack {
namespace {

[[noreturn]] void Refuse(const std::string& what) { throw std::invalid_argument(what); }

std::string MediumName(std::size_t j) { return "medium " + std::to_string(j + 1); }

}  // namespace

PhysicsEvaluator::PhysicsEvaluator(const OpticalStack& stack, tmstack::Polarisation pol)
    : incident_n_(0), exit_index_{0, 0}, pol_(pol) {
  const std::size_t count = stack.Index.size();
  if (count == 0) Refuse("a stack needs at least one medium");
  if (stack.Thickness.size() != count)
    Refuse("one thickness for each medium: " + std::to_string(count) + " media, " +
           std::to_string(stack.Thickness.size()) + " thicknesses");
  if (!std::isfinite(stack.Wavelength) || !(stack.Wavelength > 0))
    Refuse("the wavelength must be finite and above 0");
  media_.reserve(count);
  for (std::size_t j = 0; j < count; ++j) {
    const Complex index = stack.Index[j];
    const bool interior = j != 0 && j + 1 != count;
    const Real thickness = interior ? stack.Thickness[j] : 0;
    if (!std::isfinite(index.Re) || !std::isfinite(index.Im) || !std::isfinite(thickness))
      Refuse(MediumName(j) + ": not a finite number");
    if (index.Im < 0)
      Refuse(MediumName(j) +
             ": k < 0 (N = n + ik with k >= 0 absorbing; conjugate an n - ik value)");
    if (j == 0 && index.Im != 0) Refuse("medium 1, the incident medium, must be lossless (k = 0)");
    if (thickness < 0) Refuse(MediumName(j) + ": a thickness below 0");
    const Complex square{index.Re * index.Re - index.Im * index.Im, 2 * index.Re * index.Im};
    media_.push_back({square, 2 * std::numbers::pi * thickness / stack.Wavelength});
  }
  incident_n_ = stack.Index.front().Re;
  exit_index_ = stack.Index.back();
}

Amplitudes PhysicsEvaluator::At(Real angle) const {
  if (!(angle >= 0 && angle <= 90))
    Refuse("the angle of incidence must be within 0 ... 90 degrees");
  PlainArithmetic plain;
  const auto point = physics::EvaluatePhysicsPoint(plain, Job(), angle);
  return {point.r, point.t, point.Reflectance, point.Transmittance};
}

void PhysicsEvaluator::EvaluateBlock(std::span<const Real> angles,
                                     std::span<Amplitudes> out) const {
  assert(out.size() >= angles.size());
#if defined(TMSTACK_AVX2_LANES)
  if (HasAvx2Lanes()) return EvaluatePhysicsInLanesAvx2(Job(), angles, out);
#endif
  EvaluatePhysicsInLanesSse2(Job(), angles, out);
}

}  // namespace tmstack
