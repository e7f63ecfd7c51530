// The lanes as four doubles in one AVX register, for processors that have
// AVX2; compiled with -mavx2, and called only where the processor has it.
//
// Everything this file instantiates is its own (LaneReal<4, 4> and the
// formulas over it): an inline function it shared with the rest of the
// library could otherwise be linked in as its AVX copy. A test lists the
// symbols of its object file to keep it so.

#include <tmstack/optics/lane_evaluation_paths.hpp>
#include <tmstack/optics/lane_kernel.hpp>
#include <tmstack/optics/physics_lanes.hpp>

namespace tmstack {

[[gnu::flatten]] bool EvaluateInLanesAvx2(const LaneJob& job, std::span<const Real> angles,
                                          std::span<Amplitudes> out,
                                          std::span<TransmissionSums> sums) {
  return EvaluateInLanesOf<4, 4>(job, angles, out, sums);
}

[[gnu::flatten]] void EvaluatePhysicsInLanesAvx2(const PhysicsJob& job,
                                                 std::span<const Real> angles,
                                                 std::span<Amplitudes> out,
                                                 std::span<Real> absorbed) {
  EvaluatePhysicsInLanesOf<4, 4>(job, angles, out, absorbed);
}

}  // namespace tmstack
