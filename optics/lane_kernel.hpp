#pragma once
// The body of EvaluateInLanes (lane_evaluation.hpp) for one width: W angles
// at once in W / C vectors of C doubles. Included by the translation units
// that instantiate it, each compiled for its instruction set.

#include <algorithm>
#include <cassert>
#include <span>

#include <tmstack/optics/lane_evaluation.hpp>
#include <tmstack/optics/lane_mode.hpp>
#include <tmstack/optics/layer_terms.hpp>
#include <tmstack/optics/reflection.hpp>
#include <tmstack/optics/stack.hpp>
#include <tmstack/optics/stack_evaluator.hpp>

namespace tmstack {

template <int W, int C, class Factor, bool WithTransmission>
[[gnu::always_inline]] inline bool EvaluateInLanesOf(const LaneJob& job,
                                                     std::span<const Real> angles,
                                                     std::span<Amplitudes> out) {
  using Lanes = LaneReal<W, C>;
  const Stack& stack = job.stack;
  assert(out.size() >= angles.size());
  assert(stack.LayerCount >= 1 && stack.LayerCount <= MAX_LAYERS);
  if (!job.constants.Usable || angles.empty()) return false;
  LaneMode<W, C> mode;
  // Zero, so that no value is read before it is written; a clean angle
  // rewrites all of them.
  BasicPointState<BasicComplex<Lanes>> state{};
  state.r = state.tau = state.t = {0.0, 0.0};
  const ZeroDivisorReport no_report{nullptr, 0};
  const MediaFormedOncePerRun media{stack, job.constants};
  const bool pol_is_s = job.pol == Polarisation::S;
  for (std::size_t first = 0; first < angles.size(); first += W) {
    Lanes angle;
    // A short last group repeats its last angle in the spare lanes.
    for (int lane = 0; lane < W; ++lane)
      angle.Set(lane, angles[std::min(first + lane, angles.size() - 1)]);
    FormLayerTerms<Factor>(mode, media, stack.LayerCount, angle, state.Terms, no_report);
    const auto powers = FormPointValues<WithTransmission>(mode, stack, pol_is_s, state, no_report);
    if (!mode.Clean()) return false;
    for (int lane = 0; lane < W && first + lane < angles.size(); ++lane) {
      Amplitudes& point = out[first + lane];
      point.r = {state.r.Re[lane], state.r.Im[lane]};
      point.R = powers.R[lane];
      if constexpr (WithTransmission) {
        point.t = {state.t.Re[lane], state.t.Im[lane]};
        point.T = powers.T[lane];
      }
    }
  }
  return true;
}

// The four kinds of evaluator, each its own instantiation, so that none
// pays for a choice at each step.
template <int W, int C>
[[gnu::always_inline]] inline bool EvaluateInLanesOf(const LaneJob& job,
                                                     std::span<const Real> angles,
                                                     std::span<Amplitudes> out) {
  const bool all = job.wanted == Quantities::WithTransmission;
  if (job.pol == Polarisation::P) {
    return all ? EvaluateInLanesOf<W, C, TransverseMagnetic, true>(job, angles, out)
               : EvaluateInLanesOf<W, C, TransverseMagnetic, false>(job, angles, out);
  }
  return all ? EvaluateInLanesOf<W, C, TransverseElectric, true>(job, angles, out)
             : EvaluateInLanesOf<W, C, TransverseElectric, false>(job, angles, out);
}

}  // namespace tmstack
