#pragma once
// SweepSpan: an evaluator's sweep over a span of angles, on threads.
//
//   StackEvaluator evaluator(stack, zero_divisors);
//   SweepSpan(evaluator, angles, out);   // out[i] = evaluator.At(angles[i]), in order
//
// The values, the reports to the sink (made on the calling thread, in
// order), the error and the evaluator's state afterwards are those of the
// loop of At (sweep_engine.hpp says why). out must be at least as long as
// angles. On an error (which propagates) the elements before the failing
// angle hold their results; later ones may hold results too. threads: at
// most this many, the calling one included; 0, one per processor the process
// may use.

#include <span>

#include <tmstack/numeric/real.hpp>
#include <tmstack/optics/physics_evaluator.hpp>
#include <tmstack/optics/stack_evaluator.hpp>

namespace tmstack {

void SweepSpan(StackEvaluator& evaluator, std::span<const Real> angles, std::span<Amplitudes> out,
               int threads = 0);

// out[i] = the evaluator's values at angles[i] for every i (for a
// PhysicsEvaluator, its At), on threads; with `extras` (ExtrasPerPoint()
// values an angle), what the evaluator gives beyond the Amplitudes too (a
// PhysicsEvaluator's absorbed fractions). An angle outside 0 ... 90 degrees
// is std::invalid_argument before anything is evaluated.
void SweepSpan(const AngleEvaluator& evaluator, std::span<const Real> angles,
               std::span<Amplitudes> out, int threads = 0, std::span<Real> extras = {});

}  // namespace tmstack
