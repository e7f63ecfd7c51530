#pragma once
// The two builds of EvaluateInLanes (lane_evaluation.hpp), for the dispatch
// and for tests that compare them: SSE2, which every x86-64 processor has
// (four angles in two registers of two doubles), and AVX2 (four angles in
// one register), present where TMSTACK_AVX2_LANES is defined and to be called
// only when HasAvx2Lanes() is true.

#include <span>

#include <tmstack/optics/lane_evaluation.hpp>
#include <tmstack/optics/physics_evaluator.hpp>

namespace tmstack {

bool EvaluateInLanesSse2(const LaneJob& job, std::span<const Real> angles,
                         std::span<Amplitudes> out, std::span<TransmissionSums> sums);

// The same two builds of PhysicsEvaluator::EvaluateBlock.
void EvaluatePhysicsInLanesSse2(const PhysicsJob& job, std::span<const Real> angles,
                                std::span<Amplitudes> out, std::span<Real> absorbed);

// And of BothPolarisations::EvaluateBlock: s's values into out, p's r, t,
// R, T as six reals an angle into p_values.
void EvaluatePhysicsBothInLanesSse2(const PhysicsJob& job, std::span<const Real> angles,
                                    std::span<Amplitudes> out, std::span<Real> p_values);

// And of GradientEvaluator::EvaluateBlock: the values and the derivatives
// (GradientEvaluator's order, six reals each) of each angle.
void EvaluatePhysicsGradientInLanesSse2(const PhysicsJob& job, std::span<const Complex> index,
                                        Real wavelength, std::span<const Real> angles,
                                        std::span<Amplitudes> out, std::span<Real> derivatives);

#if defined(TMSTACK_AVX2_LANES)
void EvaluatePhysicsBothInLanesAvx2(const PhysicsJob& job, std::span<const Real> angles,
                                    std::span<Amplitudes> out, std::span<Real> p_values);
void EvaluatePhysicsGradientInLanesAvx2(const PhysicsJob& job, std::span<const Complex> index,
                                        Real wavelength, std::span<const Real> angles,
                                        std::span<Amplitudes> out, std::span<Real> derivatives);
bool EvaluateInLanesAvx2(const LaneJob& job, std::span<const Real> angles,
                         std::span<Amplitudes> out, std::span<TransmissionSums> sums);
void EvaluatePhysicsInLanesAvx2(const PhysicsJob& job, std::span<const Real> angles,
                                std::span<Amplitudes> out, std::span<Real> absorbed);
#endif

// True when this build has the AVX2 lanes and the processor (and the
// operating system) can run them.
bool HasAvx2Lanes();

}  // namespace tmstack
