#include <tmstack/optics/gradient_evaluator.hpp>

#include <cassert>
#include <stdexcept>

#include <tmstack/optics/lane_evaluation_paths.hpp>

namespace tmstack {

GradientEvaluator::GradientEvaluator(const OpticalStack& stack, tmstack::Polarisation pol,
                                     DerivativeStores stores)
    : values_(stack, pol),
      index_(stack.Index),
      wavelength_(stack.Wavelength),
      media_(stack.Index.size()),
      parameters_(2 * media_ + (media_ > 2 ? media_ - 2 : 0) + 2),
      streamed_(stores == DerivativeStores::Streamed) {
  index_.front().Im = 0;  // as the evaluation takes it
}

Amplitudes GradientEvaluator::At(Real angle, std::span<PointDerivatives> derivatives) const {
  assert(derivatives.size() == parameters_);
  if (!IsAngleOfIncidence(angle))
    throw std::invalid_argument("the angle of incidence must be within 0 ... 90 degrees");
  Amplitudes values;
  std::vector<Real> reals(ExtrasPerPoint());
  EvaluateBlock({&angle, 1}, {&values, 1}, reals);
  for (std::size_t p = 0; p < parameters_; ++p) {
    const Real* d = reals.data() + p * REALS_PER_DERIVATIVE;
    derivatives[p] = {{d[0], d[1]}, {d[2], d[3]}, d[4], d[5]};
  }
  return values;
}

void GradientEvaluator::EvaluateBlock(std::span<const Real> angles, std::span<Amplitudes> out,
                                      std::span<Real> derivatives) const {
  assert(out.size() >= angles.size());
  if (derivatives.empty()) return values_.EvaluateBlock(angles, out);
  assert(derivatives.size() >= angles.size() * ExtrasPerPoint());
  [[maybe_unused]] const PhysicsLanes lanes = PhysicsLanesInUse();
#if defined(TMSTACK_AVX512_LANES)
  if (lanes == PhysicsLanes::Avx512)
    return EvaluatePhysicsGradientInLanesAvx512(values_.Job(), index_, wavelength_, streamed_,
                                                angles, out, derivatives);
#endif
#if defined(TMSTACK_AVX2_LANES)
  if (lanes == PhysicsLanes::Avx2)
    return EvaluatePhysicsGradientInLanesAvx2(values_.Job(), index_, wavelength_, streamed_, angles,
                                              out, derivatives);
#endif
  EvaluatePhysicsGradientInLanesSse2(values_.Job(), index_, wavelength_, streamed_, angles, out,
                                     derivatives);
}

}  // namespace tmstack
