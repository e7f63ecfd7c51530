#pragma once
// The body of EvaluateInLanes (lane_evaluation.hpp) for one width: W angles
// at once in W / C vectors of C doubles. Included by the translation units
// that instantiate it, each compiled for its instruction set.

#include <algorithm>
#include <cassert>
#include <span>

#include "optics/lane_mode.hpp"
#include "optics/layer_terms.hpp"
#include "optics/reflection.hpp"
#include "optics/stack.hpp"
#include "optics/stack_evaluator.hpp"

namespace tmstack {

template <int W, int C>
[[gnu::always_inline]] inline bool EvaluateInLanesOf(const Stack& stack,
                                                     const StackConstants& constants,
                                                     std::span<const Real> angles,
                                                     std::span<Reflection> reflections) {
  using Lanes = LaneReal<W, C>;
  assert(reflections.size() >= angles.size());
  assert(stack.LayerCount >= 1 && stack.LayerCount <= MAX_LAYERS);
  if (!constants.Usable || angles.empty()) return false;
  LaneMode<W, C> mode;
  // Zero, so that no value is read before it is written; a clean angle
  // rewrites all of them.
  BasicLayerTerms<BasicComplex<Lanes>> terms{};
  BasicComplex<Lanes> r{0.0, 0.0};
  const ZeroDivisorReport no_report{nullptr, 0};
  const MediaFormedOncePerRun media{stack, constants};
  for (std::size_t first = 0; first < angles.size(); first += W) {
    Lanes angle;
    // A short last group repeats its last angle in the spare lanes.
    for (int lane = 0; lane < W; ++lane)
      angle.Set(lane, angles[std::min(first + lane, angles.size() - 1)]);
    FormLayerTerms<TransverseMagnetic>(mode, media, stack.LayerCount, angle, terms, no_report);
    const auto sums =
        FormCharacteristicSums(mode, stack.LayerCount, terms.CosThetaOverN, terms.LayerMatrix);
    r = FormReflectionCoefficient(mode, sums, r, no_report);
    const Lanes reflectance = mode.template Evaluate<ComplexAbs2Formula>(r);
    if (!mode.Clean()) return false;
    for (int lane = 0; lane < W && first + lane < angles.size(); ++lane)
      reflections[first + lane] = {{r.Re[lane], r.Im[lane]}, reflectance[lane]};
  }
  return true;
}

}  // namespace tmstack
