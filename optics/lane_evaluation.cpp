#include <tmstack/optics/lane_evaluation.hpp>

#include <tmstack/optics/lane_evaluation_paths.hpp>

// The kernel twice, each copy in its own namespace with its own lane headers
// and its own formulas (lane_kernel.hpp): once for SSE2, which every x86-64
// processor has, and once inside a region whose functions are built for
// AVX2, called only where the processor has it. The file itself is built for
// the baseline instruction set, so that nothing outside the region uses an
// AVX instruction. What the region must hold: every function instantiated
// over its lanes is defined in it (GCC and Clang build a function for the
// instruction set where it is written, not where it is instantiated), or is
// inlined into one that is; a test (tests/optics/avx2_symbols.cmake) reads
// the object file to keep it so.

#define TMSTACK_LANES_TARGET lanes_sse2
#include <tmstack/optics/lane_kernel.hpp>
#undef TMSTACK_LANES_TARGET

#if defined(TMSTACK_AVX2_LANES)
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
#define TMSTACK_LANES_TARGET lanes_avx2
#define TMSTACK_LANES_AVX2 1
#include <tmstack/optics/lane_kernel.hpp>

namespace tmstack::lanes_avx2 {

// The lane types completed here, inside the region: GCC gives a class the
// registers (the machine mode) of the instruction set where it is first
// completed, and the templates that use them are instantiated at the end of
// the file, outside the region, where a vector of four doubles has none;
// every copy of one would then go through memory (1.7 times the time).
static_assert(sizeof(LaneReal<4, 4>) == 32 && sizeof(LaneMask<4, 4>) == 32);

// Four angles in one AVX register.
[[gnu::flatten]] bool Evaluate(const LaneJob& job, std::span<const Real> angles,
                               std::span<Amplitudes> out, std::span<TransmissionSums> sums) {
  return EvaluateInLanesOf<4, 4>(job, angles, out, sums);
}

[[gnu::flatten]] void EvaluatePhysics(const PhysicsJob& job, std::span<const Real> angles,
                                      std::span<Amplitudes> out, std::span<Real> absorbed) {
  EvaluatePhysicsInLanesOf<4, 4>(job, angles, out, absorbed);
}

// The planar values eight angles (two registers) at a time, as the AVX-512
// lanes take two (W1's 400 angles x 3 media 12.3 -> 10.5 us, W2's 32767 x
// 10 media 2.75 -> 2.50 ms on one thread, with the lanes capped at AVX2).
[[gnu::flatten]] bool EvaluatePhysicsPlanar(const PhysicsJob& job, std::span<const Real> angles,
                                            const PlanarValues& out) {
  return EvaluatePhysicsPlanarOf<8, 4>(job, angles, out);
}

[[gnu::flatten]] void EvaluatePhysicsBoth(const PhysicsJob& job, std::span<const Real> angles,
                                          std::span<Amplitudes> out, std::span<Real> p_values) {
  EvaluatePhysicsBothOf<4, 4>(job, angles, out, p_values);
}

[[gnu::flatten]] void EvaluatePhysicsGradient(const PhysicsJob& job,
                                              const physics::GradientJob& gradient,
                                              std::span<const Real> angles,
                                              std::span<Amplitudes> out,
                                              std::span<Real> derivatives) {
  EvaluatePhysicsGradientOf<4, 4>(job, gradient, angles, out, derivatives);
}

}  // namespace tmstack::lanes_avx2

#undef TMSTACK_LANES_AVX2
#undef TMSTACK_LANES_TARGET
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif

#if defined(TMSTACK_AVX512_LANES)
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f,avx512dq,avx512vl"))), \
                             apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,avx512dq,avx512vl")
#endif
#define TMSTACK_LANES_TARGET lanes_avx512
#define TMSTACK_LANES_AVX512 1
#include <tmstack/optics/lane_kernel.hpp>

namespace tmstack::lanes_avx512 {

// Completed inside the region, as the AVX2 lanes are (above).
static_assert(sizeof(LaneReal<8, 8>) == 64 && sizeof(LaneMask<8, 8>) == 64);

// Eight angles in one AVX-512 register. Only the library's physics lanes:
// the program's keep theirs (SSE2 or AVX2). The plain values take sixteen
// angles, two registers, at a time: one angle's chain of roots, divisions
// and exponentials is long, and two independent ones fill the gaps (256
// angles, 3 media 5.0 -> 3.8 us, 10 media 19.1 -> 13.1 us; 24 or 32 angles
// run out of registers and are slower again; so do the derivatives' lanes
// at sixteen, each step's partials kept for the join: 256 angles x 3 media
// 8.6 -> 16.8 us).
[[gnu::flatten]] void EvaluatePhysics(const PhysicsJob& job, std::span<const Real> angles,
                                      std::span<Amplitudes> out, std::span<Real> absorbed) {
  EvaluatePhysicsInLanesOf<16, 8>(job, angles, out, absorbed);
}

[[gnu::flatten]] bool EvaluatePhysicsPlanar(const PhysicsJob& job, std::span<const Real> angles,
                                            const PlanarValues& out) {
  return EvaluatePhysicsPlanarOf<16, 8>(job, angles, out);
}

[[gnu::flatten]] void EvaluatePhysicsBoth(const PhysicsJob& job, std::span<const Real> angles,
                                          std::span<Amplitudes> out, std::span<Real> p_values) {
  EvaluatePhysicsBothOf<8, 8>(job, angles, out, p_values);
}

[[gnu::flatten]] void EvaluatePhysicsGradient(const PhysicsJob& job,
                                              const physics::GradientJob& gradient,
                                              std::span<const Real> angles,
                                              std::span<Amplitudes> out,
                                              std::span<Real> derivatives) {
  EvaluatePhysicsGradientOf<8, 8>(job, gradient, angles, out, derivatives);
}

}  // namespace tmstack::lanes_avx512

#undef TMSTACK_LANES_AVX512
#undef TMSTACK_LANES_TARGET
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif

namespace tmstack {

// Four angles in two SSE2 registers: two independent vectors at every step
// keep the processor busier than one; more than two are spilled to memory
// around every library call and cost more than they gain.
[[gnu::flatten]] bool EvaluateInLanesSse2(const LaneJob& job, std::span<const Real> angles,
                                          std::span<Amplitudes> out,
                                          std::span<TransmissionSums> sums) {
  return lanes_sse2::EvaluateInLanesOf<4, 2>(job, angles, out, sums);
}

[[gnu::flatten]] void EvaluatePhysicsInLanesSse2(const PhysicsJob& job,
                                                 std::span<const Real> angles,
                                                 std::span<Amplitudes> out,
                                                 std::span<Real> absorbed) {
  lanes_sse2::EvaluatePhysicsInLanesOf<4, 2>(job, angles, out, absorbed);
}

[[gnu::flatten]] bool EvaluatePhysicsPlanarInLanesSse2(const PhysicsJob& job,
                                                       std::span<const Real> angles,
                                                       const PlanarValues& out) {
  return lanes_sse2::EvaluatePhysicsPlanarOf<4, 2>(job, angles, out);
}

[[gnu::flatten]] void EvaluatePhysicsBothInLanesSse2(const PhysicsJob& job,
                                                     std::span<const Real> angles,
                                                     std::span<Amplitudes> out,
                                                     std::span<Real> p_values) {
  lanes_sse2::EvaluatePhysicsBothOf<4, 2>(job, angles, out, p_values);
}

[[gnu::flatten]] void EvaluatePhysicsGradientInLanesSse2(
    const PhysicsJob& job, std::span<const Complex> index, Real wavelength, bool streamed,
    std::span<const Real> angles, std::span<Amplitudes> out, std::span<Real> derivatives) {
  const lanes_sse2::physics::GradientJob gradient{index, wavelength, streamed};
  lanes_sse2::EvaluatePhysicsGradientOf<4, 2>(job, gradient, angles, out, derivatives);
}

#if defined(TMSTACK_AVX2_LANES)
// Outside the region: their callers are built for the baseline, and the
// calls cross into the AVX2 code only here.
bool EvaluateInLanesAvx2(const LaneJob& job, std::span<const Real> angles,
                         std::span<Amplitudes> out, std::span<TransmissionSums> sums) {
  return lanes_avx2::Evaluate(job, angles, out, sums);
}

void EvaluatePhysicsInLanesAvx2(const PhysicsJob& job, std::span<const Real> angles,
                                std::span<Amplitudes> out, std::span<Real> absorbed) {
  lanes_avx2::EvaluatePhysics(job, angles, out, absorbed);
}

bool EvaluatePhysicsPlanarInLanesAvx2(const PhysicsJob& job, std::span<const Real> angles,
                                      const PlanarValues& out) {
  return lanes_avx2::EvaluatePhysicsPlanar(job, angles, out);
}

void EvaluatePhysicsBothInLanesAvx2(const PhysicsJob& job, std::span<const Real> angles,
                                    std::span<Amplitudes> out, std::span<Real> p_values) {
  lanes_avx2::EvaluatePhysicsBoth(job, angles, out, p_values);
}

void EvaluatePhysicsGradientInLanesAvx2(const PhysicsJob& job, std::span<const Complex> index,
                                        Real wavelength, bool streamed,
                                        std::span<const Real> angles, std::span<Amplitudes> out,
                                        std::span<Real> derivatives) {
  const lanes_avx2::physics::GradientJob gradient{index, wavelength, streamed};
  lanes_avx2::EvaluatePhysicsGradient(job, gradient, angles, out, derivatives);
}
#endif

#if defined(TMSTACK_AVX512_LANES)
void EvaluatePhysicsInLanesAvx512(const PhysicsJob& job, std::span<const Real> angles,
                                  std::span<Amplitudes> out, std::span<Real> absorbed) {
  lanes_avx512::EvaluatePhysics(job, angles, out, absorbed);
}

bool EvaluatePhysicsPlanarInLanesAvx512(const PhysicsJob& job, std::span<const Real> angles,
                                        const PlanarValues& out) {
  return lanes_avx512::EvaluatePhysicsPlanar(job, angles, out);
}

void EvaluatePhysicsBothInLanesAvx512(const PhysicsJob& job, std::span<const Real> angles,
                                      std::span<Amplitudes> out, std::span<Real> p_values) {
  lanes_avx512::EvaluatePhysicsBoth(job, angles, out, p_values);
}

void EvaluatePhysicsGradientInLanesAvx512(const PhysicsJob& job, std::span<const Complex> index,
                                          Real wavelength, bool streamed,
                                          std::span<const Real> angles, std::span<Amplitudes> out,
                                          std::span<Real> derivatives) {
  const lanes_avx512::physics::GradientJob gradient{index, wavelength, streamed};
  lanes_avx512::EvaluatePhysicsGradient(job, gradient, angles, out, derivatives);
}
#endif

// A few operations per point, no library calls: SSE2 everywhere suffices.
[[gnu::flatten]] bool FormTransmissionInLanes(Complex n_first, Complex n_last, Polarisation pol,
                                              std::span<const TransmissionSums> sums,
                                              std::span<Complex> t, std::span<Real> T) {
  return lanes_sse2::FormTransmissionOf<4, 2>(n_first, n_last, pol, sums, t, T);
}

bool HasAvx2Lanes() {
#if defined(TMSTACK_AVX2_LANES)
  // Asked once; the answer (which includes the system's saving of the AVX
  // registers) does not change during a run.
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return has;
#else
  return false;
#endif
}

bool HasAvx512Lanes() {
#if defined(TMSTACK_AVX512_LANES)
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512dq") != 0 &&
           __builtin_cpu_supports("avx512vl") != 0;
  }();
  return has;
#else
  return false;
#endif
}

bool EvaluateInLanes(const LaneJob& job, std::span<const Real> angles, std::span<Amplitudes> out,
                     std::span<TransmissionSums> sums) {
#if defined(TMSTACK_AVX2_LANES)
  if (HasAvx2Lanes()) return EvaluateInLanesAvx2(job, angles, out, sums);
#endif
  return EvaluateInLanesSse2(job, angles, out, sums);
}

}  // namespace tmstack
