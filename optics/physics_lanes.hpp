// The body of PhysicsEvaluator::EvaluateBlock for one width: W angles at once
// in W / C vectors of C doubles. Part of the lane kernel, included with it
// once for each instruction set (lane_kernel.hpp), after this copy's lane
// arithmetic and physics formulas; hence no include guard.

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <span>

#include <tmstack/optics/physics_gradient_kernel.hpp>
#include <tmstack/optics/physics_kernel.hpp>

namespace tmstack::TMSTACK_LANES_TARGET {

// The angles first ... first + W - 1 in W lanes; a short last group
// repeats its last angle in the spare lanes.
template <int W, int C>
[[gnu::always_inline]] inline LaneReal<W, C> AnglesFrom(std::span<const Real> angles,
                                                        std::size_t first) {
  double lanes[W];
  for (int lane = 0; lane < W; ++lane)
    lanes[lane] = angles[std::min(first + lane, angles.size() - 1)];
  return LaneReal<W, C>::Load(lanes);
}

// One lane of a point's r, t, R and T.
template <class Point>
[[gnu::always_inline]] inline Amplitudes LaneAmplitudes(const Point& point, int lane) {
  return {{point.r.Re[lane], point.r.Im[lane]},
          {point.t.Re[lane], point.t.Im[lane]},
          point.Reflectance[lane],
          point.Transmittance[lane]};
}

// The same as six reals: r and t as real and imaginary parts, R, T.
template <class Point>
[[gnu::always_inline]] inline void PutSixReals(const Point& point, int lane, Real* at) {
  at[0] = point.r.Re[lane];
  at[1] = point.r.Im[lane];
  at[2] = point.t.Re[lane];
  at[3] = point.t.Im[lane];
  at[4] = point.Reflectance[lane];
  at[5] = point.Transmittance[lane];
}

// PutSixReals with stores that bypass the caches: a sweep's derivatives are
// tens of megabytes written once, and ordinary stores read every line
// before they write it. The caller fences them (_mm_sfence) before they are
// read elsewhere.
template <class Point>
[[gnu::always_inline]] inline void StreamSixReals(const Point& point, int lane, Real* at) {
  const Real values[6] = {point.r.Re[lane], point.r.Im[lane],        point.t.Re[lane],
                          point.t.Im[lane], point.Reflectance[lane], point.Transmittance[lane]};
  for (int k = 0; k < 6; ++k)
    _mm_stream_si64(reinterpret_cast<long long*>(at + k), std::bit_cast<long long>(values[k]));
}

template <int W, int C>
[[gnu::always_inline]] inline void EvaluatePhysicsInLanesOf(const PhysicsJob& job,
                                                            std::span<const Real> angles,
                                                            std::span<Amplitudes> out,
                                                            std::span<Real> absorbed) {
  using Lanes = LaneReal<W, C>;
  PhysicsLaneArithmetic<W, C> arith;
  // The plain values in a loop of their own: with the absorbed fractions'
  // branch beside it the loop spilled twice as much.
  if (absorbed.empty()) {
    for (std::size_t first = 0; first < angles.size(); first += W) {
      const auto point = physics::EvaluatePhysicsPoint(arith, job, AnglesFrom<W, C>(angles, first));
      for (int lane = 0; lane < W && first + lane < angles.size(); ++lane)
        out[first + lane] = LaneAmplitudes(point, lane);
    }
    return;
  }
  const std::size_t media = job.Media.size();
  LaneBuffer<physics::MediumTerms<Lanes>> terms(media);
  LaneBuffer<Lanes> absorbed_lanes(terms.size());
  for (std::size_t first = 0; first < angles.size(); first += W) {
    const Lanes angle = AnglesFrom<W, C>(angles, first);
    const auto point = physics::EvaluatePhysicsPoint(arith, job, angle, terms.data());
    physics::FormWaves(arith, job, terms.data(), nullptr, nullptr, absorbed_lanes.data());
    for (int lane = 0; lane < W && first + lane < angles.size(); ++lane) {
      out[first + lane] = LaneAmplitudes(point, lane);
      for (std::size_t j = 0; j < absorbed_lanes.size(); ++j)
        absorbed[(first + lane) * media + j] = absorbed_lanes[j][lane];
    }
  }
}

// The lanes of `values` at at[0] ... at[W - 1], whole vectors.
template <int W, int C>
[[gnu::always_inline]] inline void StoreLanes(const LaneReal<W, C>& values, Real* at) {
  std::memcpy(at, values.Lanes, sizeof values.Lanes);
}
// The lanes of z as W complex numbers at `at`, whole vectors.
template <int W, int C>
[[gnu::always_inline]] inline void StoreComplexLanes(const BasicComplex<LaneReal<W, C>>& z,
                                                     Complex* at) {
  static_assert(sizeof(Complex) == 2 * sizeof(Real));
  using Vector = typename LaneVectors<C>::Reals;
  for (int k = 0; k < W / C; ++k) {
    Vector low;
    Vector high;
    LaneVectors<C>::Interleave(z.Re.Lanes[k], z.Im.Lanes[k], low, high);
    std::memcpy(static_cast<void*>(at + k * C), &low, sizeof low);
    std::memcpy(static_cast<void*>(at + k * C + C / 2), &high, sizeof high);
  }
}

// The plain values straight into the results' own arrays, whole vectors at
// a time (the lanes' values went lane by lane into Amplitudes, and from
// there into the arrays: two thirds of a short sweep's stores). Whether
// every R and T is finite.
template <int W, int C>
[[gnu::always_inline]] inline bool EvaluatePhysicsPlanarOf(const PhysicsJob& job,
                                                           std::span<const Real> angles,
                                                           const PlanarValues& out) {
  using Lanes = LaneReal<W, C>;
  PhysicsLaneArithmetic<W, C> arith;
  // x * 0 is 0 for a finite x, NaN for any other: the sum stays 0 in a lane
  // while its R and T are finite.
  Lanes unfinite(0.0);
  const std::size_t count = angles.size();
  for (std::size_t first = 0; first < count; first += W) {
    const auto point = physics::EvaluatePhysicsPoint(arith, job, AnglesFrom<W, C>(angles, first));
    unfinite = unfinite + point.Reflectance * Lanes(0.0) + point.Transmittance * Lanes(0.0);
    if (first + W <= count) {
      StoreComplexLanes(point.r, out.r + first);
      StoreComplexLanes(point.t, out.t + first);
      StoreLanes(point.Reflectance, out.R + first);
      StoreLanes(point.Transmittance, out.T + first);
      continue;
    }
    for (int lane = 0; first + lane < count; ++lane) {
      const Amplitudes value = LaneAmplitudes(point, lane);
      out.r[first + lane] = value.r;
      out.t[first + lane] = value.t;
      out.R[first + lane] = value.R;
      out.T[first + lane] = value.T;
    }
  }
  bool finite = true;
  for (int lane = 0; lane < W; ++lane) finite = finite && unfinite[lane] == 0;
  return finite;
}

// s and p at once, from the shared xi and phases (EvaluatePhysicsPoints):
// s's values into out, p's r, t, R, T as six reals an angle into p_values.
template <int W, int C>
[[gnu::always_inline]] inline void EvaluatePhysicsBothOf(const PhysicsJob& job,
                                                         std::span<const Real> angles,
                                                         std::span<Amplitudes> out,
                                                         std::span<Real> p_values) {
  using Lanes = LaneReal<W, C>;
  PhysicsLaneArithmetic<W, C> arith;
  for (std::size_t first = 0; first < angles.size(); first += W) {
    const Lanes angle = AnglesFrom<W, C>(angles, first);
    const auto points = physics::EvaluatePhysicsPoints<true>(arith, job, angle);
    const auto& s = points[0];
    const auto& p = points[1];
    for (int lane = 0; lane < W && first + lane < angles.size(); ++lane) {
      out[first + lane] = LaneAmplitudes(s, lane);
      PutSixReals(p, lane, p_values.data() + (first + lane) * 6);
    }
  }
}

// The values and, for each angle, the derivatives with respect to every
// parameter (GradientEvaluator's order, six reals each), from the formulas
// over dual numbers (physics_gradient_formulas.hpp).
template <int W, int C>
[[gnu::always_inline]] inline void EvaluatePhysicsGradientOf(const PhysicsJob& job,
                                                             const physics::GradientJob& gradient,
                                                             std::span<const Real> angles,
                                                             std::span<Amplitudes> out,
                                                             std::span<Real> derivatives) {
  using Lanes = LaneReal<W, C>;
  using Dual = physics::Dual<Lanes, physics::TANGENTS>;
  constexpr std::size_t PARTS = 6;  // r, t, R, T
  PhysicsLaneArithmetic<W, C> base;
  const std::size_t media = job.Media.size();
  const std::size_t parameters = 2 * media + (media > 2 ? media - 2 : 0) + 2;
  LaneBuffer<physics::StepTangents<Lanes>> steps(media);
  LaneBuffer<BasicComplex<Lanes>> scratch(4 * media);
  physics::DualArithmetic<PhysicsLaneArithmetic<W, C>> arith(base, gradient, steps.data());
  for (std::size_t first = 0; first < angles.size(); first += W) {
    Dual angle(0.0);
    angle.V = AnglesFrom<W, C>(angles, first);
    angle.D[physics::ANGLE] = Lanes(1.0);
    // The point by reference: a copy of its dual numbers costs kilobytes.
    const auto points = physics::EvaluatePhysicsPoints<false>(arith, job, angle);
    const auto& point = points[0];
    for (int lane = 0; lane < W && first + lane < angles.size(); ++lane)
      out[first + lane] = {{point.r.Re.V[lane], point.r.Im.V[lane]},
                           {point.t.Re.V[lane], point.t.Im.V[lane]},
                           point.Reflectance.V[lane],
                           point.Transmittance.V[lane]};
    physics::JoinSteps(base, job, point, steps.data(), scratch.data(),
                       [&](std::size_t parameter, const physics::PointGradientOf<Lanes>& d) {
                         Real* const at =
                             derivatives.data() + (first * parameters + parameter) * PARTS;
                         for (int lane = 0; lane < W && first + lane < angles.size(); ++lane) {
                           if (gradient.Streamed)
                             StreamSixReals(d, lane, at + lane * parameters * PARTS);
                           else
                             PutSixReals(d, lane, at + lane * parameters * PARTS);
                         }
                       });
  }
  if (gradient.Streamed) _mm_sfence();
}

}  // namespace tmstack::TMSTACK_LANES_TARGET
