#include <tmstack/optics/lane_evaluation.hpp>

#include <tmstack/optics/lane_evaluation_paths.hpp>
#include <tmstack/optics/lane_kernel.hpp>

namespace tmstack {

// Four angles in two SSE2 registers: two independent vectors at every step
// keep the processor busier than one; more than two are spilled to memory
// around every library call and cost more than they gain.
[[gnu::flatten]] bool EvaluateInLanesSse2(const LaneJob& job, std::span<const Real> angles,
                                          std::span<Amplitudes> out) {
  return EvaluateInLanesOf<4, 2>(job, angles, out);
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

bool EvaluateInLanes(const LaneJob& job, std::span<const Real> angles, std::span<Amplitudes> out) {
#if defined(TMSTACK_AVX2_LANES)
  if (HasAvx2Lanes()) return EvaluateInLanesAvx2(job, angles, out);
#endif
  return EvaluateInLanesSse2(job, angles, out);
}

}  // namespace tmstack
