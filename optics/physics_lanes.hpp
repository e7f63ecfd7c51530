// The body of PhysicsEvaluator::EvaluateBlock for one width: W angles at once
// in W / C vectors of C doubles. Part of the lane kernel, included with it
// once for each instruction set (lane_kernel.hpp), after this copy's lane
// arithmetic and physics formulas; hence no include guard.

#include <algorithm>
#include <limits>
#include <span>

#include <tmstack/optics/physics_gradient_kernel.hpp>
#include <tmstack/optics/physics_kernel.hpp>

namespace tmstack::TMSTACK_LANES_TARGET {

template <int W, int C>
[[gnu::always_inline]] inline void EvaluatePhysicsInLanesOf(const PhysicsJob& job,
                                                            std::span<const Real> angles,
                                                            std::span<Amplitudes> out,
                                                            std::span<Real> absorbed) {
  using Lanes = LaneReal<W, C>;
  LaneArithmetic<W, C> arith;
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

// The values and, for each angle, the derivatives with respect to every
// parameter (GradientEvaluator's order), in passes of up to K tangents
// (physics_gradient_formulas.hpp); the values from the first pass.
template <int W, int C, int K>
[[gnu::always_inline]] inline void EvaluatePhysicsGradientInLanesOf(
    const PhysicsJob& job, const physics::GradientJob& gradient, std::span<const Real> angles,
    std::span<Amplitudes> out, std::span<Real> derivatives) {
  using Lanes = LaneReal<W, C>;
  using Dual = physics::Dual<Lanes, K>;
  constexpr std::size_t PARTS = 6;  // r, t, R, T
  LaneArithmetic<W, C> base;
  const std::size_t media = job.Media.size();
  const std::size_t layers = media > 2 ? media - 2 : 0;
  const std::size_t tangents = 2 + media + layers;  // angle, wavelength, each n, each d
  const std::size_t parameters = 2 * media + layers + 2;
  const std::size_t angle_parameter = parameters - 2;
  LaneBuffer<int> n_slots(media);
  LaneBuffer<int> d_slots(media);
  const auto put = [&](std::size_t first, std::size_t parameter,
                       const physics::PointGradientOf<Lanes>& d) {
    for (int lane = 0; lane < W && first + lane < angles.size(); ++lane) {
      Real* at = derivatives.data() + ((first + lane) * parameters + parameter) * PARTS;
      at[0] = d.r.Re[lane];
      at[1] = d.r.Im[lane];
      at[2] = d.t.Re[lane];
      at[3] = d.t.Im[lane];
      at[4] = d.Reflectance[lane];
      at[5] = d.Transmittance[lane];
    }
  };
  for (std::size_t pass = 0; pass < tangents; pass += K) {
    const auto slot = [&](std::size_t tangent) {
      return tangent >= pass && tangent < pass + K ? static_cast<int>(tangent - pass) : -1;
    };
    for (std::size_t j = 0; j < media; ++j) {
      n_slots[j] = slot(2 + j);
      d_slots[j] = j >= 1 && j + 1 < media ? slot(1 + media + j) : -1;
    }
    const physics::TangentSlots slots{
        slot(0), slot(1), {n_slots.data(), media}, {d_slots.data(), media}};
    physics::DualArithmetic<LaneArithmetic<W, C>, K> arith(base, gradient, slots);
    for (std::size_t first = 0; first < angles.size(); first += W) {
      Dual angle(0.0);
      // A short last group repeats its last angle in the spare lanes.
      for (int lane = 0; lane < W; ++lane)
        angle.V.Set(lane, angles[std::min(first + lane, angles.size() - 1)]);
      if (slots.Angle >= 0) angle.D[slots.Angle] = Lanes(1.0);
      const auto point = physics::EvaluatePhysicsPoint(arith, job, angle);
      if (pass == 0) {
        for (int lane = 0; lane < W && first + lane < angles.size(); ++lane)
          out[first + lane] = {{point.r.Re.V[lane], point.r.Im.V[lane]},
                               {point.t.Re.V[lane], point.t.Im.V[lane]},
                               point.Reflectance.V[lane],
                               point.Transmittance.V[lane]};
      }
      for (int k = 0; k < K && pass + k < tangents; ++k) {
        const std::size_t tangent = pass + k;
        if (tangent < 2) {
          put(first, angle_parameter + tangent, physics::TangentOf(point, k));
        } else if (tangent < 2 + media) {
          const std::size_t j = tangent - 2;
          put(first, j, physics::TangentOf(point, k));
          // The incident medium is lossless: no derivative with respect to its k.
          const Lanes nan(std::numeric_limits<double>::quiet_NaN());
          put(first, media + j,
              j == 0 ? physics::PointGradientOf<Lanes>{{nan, nan}, {nan, nan}, nan, nan}
                     : physics::KTangentOf<LaneArithmetic<W, C>, K>(base, point, k));
        } else {
          put(first, 2 * media + (tangent - 2 - media), physics::TangentOf(point, k));
        }
      }
    }
  }
}

// Passes of 8 tangents where the stack's fit (2 + media + layers: 6 for 3
// media), else of 24. Each width costs the lanes' build about a minute.
template <int W, int C>
[[gnu::always_inline]] inline void EvaluatePhysicsGradientOf(const PhysicsJob& job,
                                                             const physics::GradientJob& gradient,
                                                             std::span<const Real> angles,
                                                             std::span<Amplitudes> out,
                                                             std::span<Real> derivatives) {
  const std::size_t media = job.Media.size();
  const std::size_t tangents = 2 + media + (media > 2 ? media - 2 : 0);
  if (tangents <= 8)
    return EvaluatePhysicsGradientInLanesOf<W, C, 8>(job, gradient, angles, out, derivatives);
  EvaluatePhysicsGradientInLanesOf<W, C, 24>(job, gradient, angles, out, derivatives);
}

}  // namespace tmstack::TMSTACK_LANES_TARGET
