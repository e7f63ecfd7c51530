// The body of PhysicsEvaluator::EvaluateBlock for one width: W angles at once
// in W / C vectors of C doubles. Part of the lane kernel, included with it
// once for each instruction set (lane_kernel.hpp), after this copy's lane
// arithmetic and physics formulas; hence no include guard.

#include <algorithm>
#include <span>

#include <tmstack/optics/physics_kernel.hpp>

namespace tmstack::TMSTACK_LANES_TARGET {

template <int W, int C>
[[gnu::always_inline]] inline void EvaluatePhysicsInLanesOf(const PhysicsJob& job,
                                                            std::span<const Real> angles,
                                                            std::span<Amplitudes> out,
                                                            std::span<Real> absorbed) {
  using Lanes = LaneReal<W, C>;
  PhysicsLaneArithmetic<W, C> arith;
  const std::size_t media = job.Media.size();
  LaneBuffer<physics::MediumTerms<Lanes>> terms(absorbed.empty() ? 0 : media);
  LaneBuffer<Lanes> absorbed_lanes(terms.size());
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

}  // namespace tmstack::TMSTACK_LANES_TARGET
