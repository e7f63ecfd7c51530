#include <tmstack/optics/lane_evaluation.hpp>

#include <tmstack/optics/lane_evaluation_paths.hpp>
#include <tmstack/optics/lane_kernel.hpp>
#include <tmstack/optics/physics_lanes.hpp>

namespace tmstack {

// Four angles in two SSE2 registers: two independent vectors at every step
// keep the processor busier than one; more than two are spilled to memory
// around every library call and cost more than they gain.
[[gnu::flatten]] bool EvaluateInLanesSse2(const LaneJob& job, std::span<const Real> angles,
                                          std::span<Amplitudes> out,
                                          std::span<TransmissionSums> sums) {
  return EvaluateInLanesOf<4, 2>(job, angles, out, sums);
}

[[gnu::flatten]] void EvaluatePhysicsInLanesSse2(const PhysicsJob& job,
                                                 std::span<const Real> angles,
                                                 std::span<Amplitudes> out,
                                                 std::span<Real> absorbed) {
  EvaluatePhysicsInLanesOf<4, 2>(job, angles, out, absorbed);
}

// A few operations per point, no library calls: SSE2 everywhere suffices.
[[gnu::flatten]] bool FormTransmissionInLanes(Complex n_first, Complex n_last, Polarisation pol,
                                              std::span<const TransmissionSums> sums,
                                              std::span<Complex> t, std::span<Real> T) {
  return FormTransmissionOf<4, 2>(n_first, n_last, pol, sums, t, T);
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

bool EvaluateInLanes(const LaneJob& job, std::span<const Real> angles, std::span<Amplitudes> out,
                     std::span<TransmissionSums> sums) {
#if defined(TMSTACK_AVX2_LANES)
  if (HasAvx2Lanes()) return EvaluateInLanesAvx2(job, angles, out, sums);
#endif
  return EvaluateInLanesSse2(job, angles, out, sums);
}

}  // namespace tmstack
