#pragma once
// The body of PhysicsEvaluator::EvaluateBlock for one width: W angles at once
// in W / C vectors of C doubles. Included by the translation units that
// instantiate it, each compiled for its instruction set.

#include <algorithm>
#include <span>
#include <vector>

#include <tmstack/optics/lane_arithmetic.hpp>
#include <tmstack/optics/physics_kernel.hpp>

namespace tmstack {

template <int W, int C>
[[gnu::always_inline]] inline void EvaluatePhysicsInLanesOf(const PhysicsJob& job,
                                                            std::span<const Real> angles,
                                                            std::span<Amplitudes> out,
                                                            std::span<Real> absorbed) {
  using Lanes = LaneReal<W, C>;
  LaneArithmetic<W, C> arith;
  const std::size_t media = job.Media.size();
  std::vector<physics::MediumTerms<Lanes>> terms(absorbed.empty() ? 0 : media);
  std::vector<Lanes> absorbed_lanes(terms.size());
  for (std::size_t first = 0; first < angles.size(); first += W) {
    Lanes angle;
    // A short last group repeats its last angle in the spare lanes.
    for (int lane = 0; lane < W; ++lane)
      angle.Set(lane, angles[std::min(first + lane, angles.size() - 1)]);
    const auto point = terms.empty()
                           ? physics::EvaluatePhysicsPoint(arith, job, angle)
                           : physics::EvaluatePhysicsPoint(arith, job, angle, terms.data());
    if (!terms.empty())
      physics::FormWaves(arith, job, terms.data(), nullptr, nullptr, absorbed_lanes.data());
    for (int lane = 0; lane < W && first + lane < angles.size(); ++lane) {
      out[first + lane] = {{point.r.Re[lane], point.r.Im[lane]},
                           {point.t.Re[lane], point.t.Im[lane]},
                           point.Reflectance[lane],
                           point.Transmittance[lane]};
      for (std::size_t j = 0; j < absorbed_lanes.size(); ++j)
        absorbed[(first + lane) * media + j] = absorbed_lanes[j][lane];
    }
  }
}

}  // namespace tmstack
