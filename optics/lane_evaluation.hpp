#pragma once
// A stack's values at a block of angles, computed in the lanes of vector
// registers (LaneMode): the evaluator's fast path for blocks.
//
// EvaluateInLanes(job, angles, out) writes At's values for each angle into
// out (r and R, and t and T when wanted, for the job's polarisation) and
// returns true when no angle met a zero divisor or a value that is not
// finite; such angles rewrite every value of the per-angle state, so their
// results do not depend on it. It returns false otherwise, and then (and
// when the constants are not usable) the caller evaluates the block one
// angle at a time with the checked path; what was written is then to be
// ignored.
//
// The lanes are those of AVX2 where the processor has it, else of SSE2
// (lane_evaluation_paths.hpp); the results are the same bits either way.
//
// With `sums` (as long as angles, for Quantities::Reflection), each point's
// q_1, Y + C and Re q_N go there too, and FormTransmissionInLanes later forms
// t and T from them: the values of a sweep with WithTransmission, without
// evaluating the layers a second time.

#include <span>

#include <tmstack/optics/layer_terms.hpp>
#include <tmstack/optics/stack.hpp>
#include <tmstack/optics/stack_evaluator.hpp>

namespace tmstack {

// What the lanes evaluate: an evaluator's stack, constants and choices.
struct LaneJob {
  const Stack& stack;
  const StackConstants& constants;
  Polarisation pol;
  Quantities wanted;
};

bool EvaluateInLanes(const LaneJob& job, std::span<const Real> angles, std::span<Amplitudes> out,
                     std::span<TransmissionSums> sums = {});

// t and T for the stack of indices n_first (incident) ... n_last (exit) from
// the sums a clean evaluation kept; false when a point is not clean (a zero
// or not finite value; Re q_1 = 0), and then what was written is to be
// ignored and the sweep evaluated with WithTransmission instead.
bool FormTransmissionInLanes(Complex n_first, Complex n_last, Polarisation pol,
                             std::span<const TransmissionSums> sums, std::span<Complex> t,
                             std::span<Real> T);

}  // namespace tmstack
