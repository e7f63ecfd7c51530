#pragma once
// The body of PhysicsEvaluator::EvaluateBlock for one width: W angles at once
// in W / C vectors of C doubles. Included by the translation units that
// instantiate it, each compiled for its instruction set.

#include <algorithm>
#include <span>

#include <tmstack/optics/lane_arithmetic.hpp>
#include <tmstack/optics/physics_kernel.hpp>

namespace tmstack {

template <int W, int C>
[[gnu::always_inline]] inline void EvaluatePhysicsInLanesOf(const PhysicsJob& job,
                                                            std::span<const Real> angles,
                                                            std::span<Amplitudes> out) {
  using Lanes = LaneReal<W, C>;
  LaneArithmetic<W, C> arith;
  for (std::size_t first = 0; first < angles.size(); first += W) {
    Lanes angle;
    // A short last group repeats its last angle in the spare lanes.
    for (int lane = 0; lane < W; ++lane)
      angle.Set(lane, angles[std::min(first + lane, angles.size() - 1)]);
    const auto point = physics::EvaluatePhysicsPoint(arith, job, angle);
    for (int lane = 0; lane < W && first + lane < angles.size(); ++lane)
      out[first + lane] = {{point.r.Re[lane], point.r.Im[lane]},
                           {point.t.Re[lane], point.t.Im[lane]},
                           point.Reflectance[lane],
                           point.Transmittance[lane]};
  }
}

}  // namespace tmstack
