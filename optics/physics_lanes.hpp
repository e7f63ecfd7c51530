// The body of PhysicsEvaluator::EvaluateBlock for one width: W angles at once
// in W / C vectors of C doubles. Part of the lane kernel, included with it
// once for each instruction set (lane_kernel.hpp), after this copy's lane
// arithmetic and physics formulas; hence no include guard.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <span>
#include <type_traits>

#include <tmstack/optics/physics_gradient_kernel.hpp>
#include <tmstack/optics/physics_kernel.hpp>

namespace tmstack::TMSTACK_LANES_TARGET {

// The angles first ... first + W - 1 in W lanes; a short last group
// repeats its last angle in the spare lanes.
template <int W, int C>
[[gnu::always_inline]] inline LaneReal<W, C> AnglesFrom(std::span<const Real> angles,
                                                        std::size_t first) {
  // A whole group straight from the angles (lanes stored one by one and
  // read back as vectors wait for each store).
  if (first + W <= angles.size()) {
    LaneReal<W, C> whole;
    std::memcpy(static_cast<void*>(whole.Lanes), angles.data() + first, sizeof whole.Lanes);
    return whole;
  }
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
  for (std::ptrdiff_t k = 0; k < W / C; ++k) {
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

// Memory a thread keeps from one block of derivatives to the next, grown
// as needed: fresh lane buffers for each block (a short sweep's blocks are
// 64 points) cost the allocator's work and the zeroing, several percent of
// the block.
class KeptLaneMemory {
 public:
  static constexpr std::size_t ALIGN = 64;  // that of any vector of doubles

  KeptLaneMemory() = default;
  KeptLaneMemory(const KeptLaneMemory&) = delete;
  KeptLaneMemory& operator=(const KeptLaneMemory&) = delete;
  ~KeptLaneMemory() { Release(); }

  // At least `bytes`, aligned to ALIGN; what it held before is gone.
  void* Get(std::size_t bytes) {
    if (bytes > size_) {
      Release();
      data_ = ::operator new (bytes, std::align_val_t{ALIGN});
      size_ = bytes;
    }
    return data_;
  }

 private:
  void Release() {
    if (data_ != nullptr) ::operator delete (data_, std::align_val_t{ALIGN});
    data_ = nullptr;
    size_ = 0;
  }
  void* data_ = nullptr;
  std::size_t size_ = 0;
};

// The bytes of n objects of T, rounded up to KeptLaneMemory::ALIGN.
template <class T>
constexpr std::size_t LaneBytes(std::size_t n) {
  constexpr std::size_t align = KeptLaneMemory::ALIGN;
  return (n * sizeof(T) + align - 1) / align * align;
}

// n objects of the trivial T (left uninitialised) from `memory`, advanced
// past them (LaneBytes).
template <class T>
[[gnu::always_inline]] inline T* CarveLanes(std::byte*& memory, std::size_t n) {
  static_assert(std::is_trivially_default_constructible_v<T> &&
                std::is_trivially_destructible_v<T> && alignof(T) <= KeptLaneMemory::ALIGN);
  T* const first = reinterpret_cast<T*>(memory);
  for (std::size_t i = 0; i < n; ++i) ::new (static_cast<void*>(memory + i * sizeof(T))) T;
  memory += LaneBytes<T>(n);
  return first;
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
[[gnu::always_inline]] inline void PutRuns(
    const LaneReal<W, C>* rows, std::size_t count, std::size_t lanes, Real* out, bool streamed,
    Real* staging) {  // NOLINT(readability-non-const-parameter): AVX-512 writes it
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
  // Each step's terms (written before they are read), the join's sums, a
  // group's derivatives, six lane reals a parameter, before they are
  // turned into each point's run (PutRuns), and the runs themselves for
  // streamed stores.
  using Steps = physics::StepTerms<Lanes>;
  using LaneComplex = BasicComplex<Lanes>;
  const std::size_t row_count = parameters * PARTS;
  thread_local KeptLaneMemory kept;
  auto* memory =
      static_cast<std::byte*>(kept.Get(LaneBytes<Steps>(media) + LaneBytes<LaneComplex>(4 * media) +
                                       (gradient.Streamed ? 2 : 1) * LaneBytes<Lanes>(row_count)));
  Steps* const steps = CarveLanes<Steps>(memory, media);
  LaneComplex* const scratch = CarveLanes<LaneComplex>(memory, 4 * media);
  Lanes* const rows = CarveLanes<Lanes>(memory, row_count);
  Lanes* const staging = gradient.Streamed ? CarveLanes<Lanes>(memory, row_count) : nullptr;
  physics::PartialsArithmetic<PhysicsLaneArithmetic<W, C>> arith(gradient, steps);
  for (std::size_t first = 0; first < angles.size(); first += W) {
    const auto points =
        physics::EvaluatePhysicsPoints<false>(arith, job, AnglesFrom<W, C>(angles, first));
    const auto& point = points[0];
    const std::size_t lanes = std::min<std::size_t>(W, angles.size() - first);
    for (std::size_t lane = 0; lane < lanes; ++lane)
      out[first + lane] = LaneAmplitudes(point, static_cast<int>(lane));
    physics::JoinSteps(arith, job, point, steps, scratch,
                       [&](std::size_t parameter, const physics::PointGradientOf<Lanes>& d) {
                         Lanes* const at = rows + parameter * PARTS;
                         at[0] = d.r.Re;
                         at[1] = d.r.Im;
                         at[2] = d.t.Re;
                         at[3] = d.t.Im;
                         at[4] = d.Reflectance;
                         at[5] = d.Transmittance;
                       });
    PutRuns<W, C>(rows, row_count, lanes, derivatives.data() + first * row_count, gradient.Streamed,
                  reinterpret_cast<Real*>(staging));
  }
  if (gradient.Streamed) _mm_sfence();
}

}  // namespace tmstack::TMSTACK_LANES_TARGET
