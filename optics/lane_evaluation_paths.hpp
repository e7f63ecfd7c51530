#pragma once
// The two builds of EvaluateInLanes (lane_evaluation.hpp), for the dispatch
// and for tests that compare them: SSE2, which every x86-64 processor has
// (four angles in two registers of two doubles), and AVX2 (four angles in
// one register), present where TMSTACK_AVX2_LANES is defined and to be called
// only when HasAvx2Lanes() is true. The library's physics lanes have a third,
// AVX-512 (eight angles in one register), present where TMSTACK_AVX512_LANES
// is defined and to be called only when HasAvx512Lanes() is true.

#include <span>

#include <tmstack/optics/lane_evaluation.hpp>
#include <tmstack/optics/physics_evaluator.hpp>

namespace tmstack {

bool EvaluateInLanesSse2(const LaneJob& job, std::span<const Real> angles,
                         std::span<Amplitudes> out, std::span<TransmissionSums> sums);

// The same two builds of PhysicsEvaluator::EvaluateBlock.
void EvaluatePhysicsInLanesSse2(const PhysicsJob& job, std::span<const Real> angles,
                                std::span<Amplitudes> out, std::span<Real> absorbed);

// And of PhysicsEvaluator::EvaluatePlanar.
bool EvaluatePhysicsPlanarInLanesSse2(const PhysicsJob& job, std::span<const Real> angles,
                                      const PlanarValues& out);
// And of BothPolarisations::EvaluateBlock: s's values into out, p's r, t,
// R, T as six reals an angle into p_values.
void EvaluatePhysicsBothInLanesSse2(const PhysicsJob& job, std::span<const Real> angles,
                                    std::span<Amplitudes> out, std::span<Real> p_values);

// And of GradientEvaluator::EvaluateBlock: the values and the derivatives
// (GradientEvaluator's order, six reals each) of each angle.
// streamed: the derivatives' stores bypass the caches.
void EvaluatePhysicsGradientInLanesSse2(const PhysicsJob& job, std::span<const Complex> index,
                                        Real wavelength, bool streamed,
                                        std::span<const Real> angles, std::span<Amplitudes> out,
                                        std::span<Real> derivatives);

#if defined(TMSTACK_AVX2_LANES)
void EvaluatePhysicsBothInLanesAvx2(const PhysicsJob& job, std::span<const Real> angles,
                                    std::span<Amplitudes> out, std::span<Real> p_values);
void EvaluatePhysicsGradientInLanesAvx2(const PhysicsJob& job, std::span<const Complex> index,
                                        Real wavelength, bool streamed,
                                        std::span<const Real> angles, std::span<Amplitudes> out,
                                        std::span<Real> derivatives);
bool EvaluateInLanesAvx2(const LaneJob& job, std::span<const Real> angles,
                         std::span<Amplitudes> out, std::span<TransmissionSums> sums);
void EvaluatePhysicsInLanesAvx2(const PhysicsJob& job, std::span<const Real> angles,
                                std::span<Amplitudes> out, std::span<Real> absorbed);
bool EvaluatePhysicsPlanarInLanesAvx2(const PhysicsJob& job, std::span<const Real> angles,
                                      const PlanarValues& out);
#endif

#if defined(TMSTACK_AVX512_LANES)
void EvaluatePhysicsInLanesAvx512(const PhysicsJob& job, std::span<const Real> angles,
                                  std::span<Amplitudes> out, std::span<Real> absorbed);
bool EvaluatePhysicsPlanarInLanesAvx512(const PhysicsJob& job, std::span<const Real> angles,
                                        const PlanarValues& out);
void EvaluatePhysicsBothInLanesAvx512(const PhysicsJob& job, std::span<const Real> angles,
                                      std::span<Amplitudes> out, std::span<Real> p_values);
void EvaluatePhysicsGradientInLanesAvx512(const PhysicsJob& job, std::span<const Complex> index,
                                          Real wavelength, bool streamed,
                                          std::span<const Real> angles, std::span<Amplitudes> out,
                                          std::span<Real> derivatives);
#endif

// True when this build has the AVX2 lanes and the processor (and the
// operating system) can run them.
bool HasAvx2Lanes();
// The same for the AVX-512 physics lanes (avx512f, avx512dq and avx512vl).
bool HasAvx512Lanes();

// The physics lanes' builds, narrowest first.
enum class PhysicsLanes { Sse2, Avx2, Avx512 };

// The widest build the processor can run, or a narrower one that `cap`
// names ("sse2", "avx2", "avx512"; any other text, or none, caps nothing):
// never a build the processor cannot run.
PhysicsLanes ChoosePhysicsLanes(PhysicsLanes widest, const char* cap);

// What the physics evaluators dispatch to: ChoosePhysicsLanes of what this
// build and processor have, capped by the environment's TMSTACK_LANES (for
// tests and benchmarks), chosen at the first call. The program's lanes
// (EvaluateInLanes) take no cap.
PhysicsLanes PhysicsLanesInUse();

}  // namespace tmstack
