#include "optics/lane_evaluation.hpp"

#include <algorithm>
#include <cassert>

#include "optics/lane_mode.hpp"
#include "optics/reflection.hpp"

namespace tmstack {
namespace {

// Two doubles: one SSE2 register, which every x86-64 processor has.
constexpr int LANES = 2;
using Lanes = LaneReal<LANES>;

}  // namespace

bool EvaluateInLanes(const Stack& stack, const StackConstants& constants,
                     std::span<const Real> angles, std::span<Reflection> reflections) {
  assert(reflections.size() >= angles.size());
  assert(stack.LayerCount >= 1 && stack.LayerCount <= MAX_LAYERS);
  if (!constants.Usable || angles.empty()) return false;
  LaneMode<LANES> mode;
  // Zero, so that no value is read before it is written; a clean angle
  // rewrites all of them.
  BasicLayerTerms<BasicComplex<Lanes>> terms{};
  BasicComplex<Lanes> r{0.0, 0.0};
  const ZeroDivisorReport no_report{nullptr, 0};
  const MediaFormedOncePerRun media{stack, constants};
  for (std::size_t first = 0; first < angles.size(); first += LANES) {
    Lanes angle;
    // A short last group repeats its last angle in the spare lanes.
    for (int lane = 0; lane < LANES; ++lane)
      angle.Lanes[lane] = angles[std::min(first + lane, angles.size() - 1)];
    FormLayerTerms<TransverseMagnetic>(mode, media, stack.LayerCount, angle, terms, no_report);
    const auto sums =
        FormCharacteristicSums(mode, stack.LayerCount, terms.CosThetaOverN, terms.LayerMatrix);
    r = FormReflectionCoefficient(mode, sums, r, no_report);
    const Lanes reflectance = mode.Evaluate<ComplexAbs2Formula>(r);
    if (!mode.Clean()) return false;
    for (int lane = 0; lane < LANES && first + lane < angles.size(); ++lane)
      reflections[first + lane] = {{r.Re[lane], r.Im[lane]}, reflectance[lane]};
  }
  return true;
}

}  // namespace tmstack
