// The body of PhysicsEvaluator::EvaluateBlock for one width: W angles at once
// in W / C vectors of C doubles. Part of the lane kernel, included with it
// once for each instruction set (lane_kernel.hpp), after this copy's lane
// arithmetic and physics formulas; hence no include guard.

#include <algorithm>
#include <bit>
#include <cstdint>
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
    const Lanes angle = AnglesFrom<W, C>(angles, first);
    const auto point = terms.empty()
                           ? physics::EvaluatePhysicsPoint(arith, job, angle)
                           : physics::EvaluatePhysicsPoint(arith, job, angle, terms.data());
    if (!terms.empty())
      physics::FormWaves(arith, job, terms.data(), nullptr, nullptr, absorbed_lanes.data());
    for (int lane = 0; lane < W && first + lane < angles.size(); ++lane) {
      out[first + lane] = LaneAmplitudes(point, lane);
      for (std::size_t j = 0; j < absorbed_lanes.size(); ++j)
        absorbed[(first + lane) * media + j] = absorbed_lanes[j][lane];
    }
  }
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

// `rows` lane reals (rows[k], lane l) into the first `lanes` of W runs of
// `rows` reals (run l at l * rows): out[l * rows + k] = rows[k][l]. Each
// run's reals are one point's derivatives, as GradientEvaluator lays them
// out. With AVX-512, eight rows at a time turned into eight runs in the
// registers (a transposition), then stored whole: one vector store in
// place of eight lane extractions and stores. `streamed`: through stores
// that bypass the caches, by way of one aligned copy of the runs: a sweep's
// derivatives are tens of megabytes written once, and ordinary stores read
// every line before they write it. The caller fences them (_mm_sfence)
// before they are read elsewhere.
template <int W, int C>
[[gnu::always_inline]] inline void PutRuns(const LaneReal<W, C>* rows, std::size_t count,
                                           std::size_t lanes, Real* out, bool streamed,
                                           Real* staging) {
#if defined(TMSTACK_LANES_AVX512)
  if constexpr (C == 8) {
    Real* const to = streamed ? staging : out;
    // Each vector of a row: eight lanes.
    for (std::size_t v = 0; v < W / C && 8 * v < lanes; ++v) {
      const auto row = [&](std::size_t k) { return __builtin_bit_cast(__m512d, rows[k].Lanes[v]); };
      const std::size_t lanes_here = std::min<std::size_t>(8, lanes - 8 * v);
      Real* const runs = to + 8 * v * count;
      for (std::size_t k = 0; k < count; k += 8) {
        const std::size_t taken = std::min<std::size_t>(8, count - k);
        __m512d r[8];
        for (std::size_t i = 0; i < 8; ++i) r[i] = i < taken ? row(k + i) : _mm512_setzero_pd();
        // Pairs, then fours, then eights of rows, lane by lane. Masked with
        // every lane taken: GCC 12's unmasked forms start from an undefined
        // vector, which it then warns is read (-Wmaybe-uninitialized).
        constexpr __mmask8 all = 0xff;
        __m512d t[8];
        for (int i = 0; i < 8; i += 2) {
          t[i] = _mm512_mask_unpacklo_pd(r[i], all, r[i], r[i + 1]);
          t[i + 1] = _mm512_mask_unpackhi_pd(r[i], all, r[i], r[i + 1]);
        }
        const __m512i low = _mm512_set_epi64(13, 12, 5, 4, 9, 8, 1, 0);
        const __m512i high = _mm512_set_epi64(15, 14, 7, 6, 11, 10, 3, 2);
        __m512d u[8];
        for (int i = 0; i < 8; i += 4) {
          u[i] = _mm512_permutex2var_pd(t[i], low, t[i + 2]);
          u[i + 1] = _mm512_permutex2var_pd(t[i + 1], low, t[i + 3]);
          u[i + 2] = _mm512_permutex2var_pd(t[i], high, t[i + 2]);
          u[i + 3] = _mm512_permutex2var_pd(t[i + 1], high, t[i + 3]);
        }
        __m512d lane_runs[8];
        for (int i = 0; i < 4; ++i) {
          lane_runs[i] = _mm512_mask_shuffle_f64x2(u[i], all, u[i], u[i + 4], 0x44);
          lane_runs[i + 4] = _mm512_mask_shuffle_f64x2(u[i], all, u[i], u[i + 4], 0xee);
        }
        const auto mask = static_cast<__mmask8>((1u << taken) - 1);
        for (std::size_t l = 0; l < lanes_here; ++l)
          _mm512_mask_storeu_pd(runs + l * count + k, mask, lane_runs[l]);
      }
    }
    if (!streamed) return;
    // The runs are contiguous: whole aligned vectors between a few reals
    // at either end.
    const std::size_t total = lanes * count;
    std::size_t i = 0;
    const auto stream_one = [&](std::size_t at) {
      _mm_stream_si64(reinterpret_cast<long long*>(out + at),
                      std::bit_cast<long long>(staging[at]));
    };
    for (; i < total && reinterpret_cast<std::uintptr_t>(out + i) % 64 != 0; ++i) stream_one(i);
    for (; i + 8 <= total; i += 8) _mm512_stream_pd(out + i, _mm512_loadu_pd(staging + i));
    for (; i < total; ++i) stream_one(i);
    return;
  }
#endif
  (void)staging;
  for (std::size_t l = 0; l < lanes; ++l) {
    Real* const run = out + l * count;
    for (std::size_t k = 0; k < count; ++k) {
      if (streamed)
        _mm_stream_si64(reinterpret_cast<long long*>(run + k),
                        std::bit_cast<long long>(rows[k][static_cast<int>(l)]));
      else
        run[k] = rows[k][static_cast<int>(l)];
    }
  }
}

// The values and, for each angle, the derivatives with respect to every
// parameter (GradientEvaluator's order, six reals each), from each step's
// partial derivatives joined by the chain rule
// (physics_gradient_formulas.hpp).
template <int W, int C>
[[gnu::always_inline]] inline void EvaluatePhysicsGradientOf(const PhysicsJob& job,
                                                             const physics::GradientJob& gradient,
                                                             std::span<const Real> angles,
                                                             std::span<Amplitudes> out,
                                                             std::span<Real> derivatives) {
  using Lanes = LaneReal<W, C>;
  constexpr std::size_t PARTS = 6;  // r, t, R, T
  const std::size_t media = job.Media.size();
  const std::size_t parameters = 2 * media + (media > 2 ? media - 2 : 0) + 2;
  LaneBuffer<physics::StepTerms<Lanes>> steps(media);
  LaneBuffer<BasicComplex<Lanes>> scratch(4 * media);
  // A group's derivatives, six lane reals a parameter, before they are
  // turned into each point's run (PutRuns), and the runs themselves for
  // streamed stores.
  LaneBuffer<Lanes> rows(parameters * PARTS);
  LaneBuffer<Lanes> staging(gradient.Streamed ? parameters * PARTS : 0);
  physics::PartialsArithmetic<PhysicsLaneArithmetic<W, C>> arith(gradient, steps.data());
  for (std::size_t first = 0; first < angles.size(); first += W) {
    const auto points =
        physics::EvaluatePhysicsPoints<false>(arith, job, AnglesFrom<W, C>(angles, first));
    const auto& point = points[0];
    const std::size_t lanes = std::min<std::size_t>(W, angles.size() - first);
    for (std::size_t lane = 0; lane < lanes; ++lane)
      out[first + lane] = LaneAmplitudes(point, static_cast<int>(lane));
    physics::JoinSteps(arith, job, point, steps.data(), scratch.data(),
                       [&](std::size_t parameter, const physics::PointGradientOf<Lanes>& d) {
                         Lanes* const at = rows.data() + parameter * PARTS;
                         at[0] = d.r.Re;
                         at[1] = d.r.Im;
                         at[2] = d.t.Re;
                         at[3] = d.t.Im;
                         at[4] = d.Reflectance;
                         at[5] = d.Transmittance;
                       });
    PutRuns<W, C>(rows.data(), parameters * PARTS, lanes,
                  derivatives.data() + first * parameters * PARTS, gradient.Streamed,
                  reinterpret_cast<Real*>(staging.data()));
  }
  if (gradient.Streamed) _mm_sfence();
}

}  // namespace tmstack::TMSTACK_LANES_TARGET
