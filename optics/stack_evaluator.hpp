#pragma once
// StackEvaluator: the amplitude reflection coefficient r and the reflectance
// R = |r|^2 of a stack for TM light, at one angle of incidence at a time or
// at a span of angles, in sweep order.
//
//   ZeroDivisorCounter zero_divisors;          // the caller's ZeroDivisorSink
//   StackEvaluator evaluator(stack, zero_divisors);
//   const Reflection first = evaluator.At(40.0);   // point 0, angle in degrees
//   evaluator.Span(angles, reflections);           // points 1, 2, ...
//   For two media of indices 1 and 1.5 at 0 degrees: R = 0.04.
//
// Points are numbered from 0 in the order they are evaluated. A complex
// zero divisor (an index of 0, q_j = 0 in a medium j >= 2, or Y + C = 0) is
// reported to the sink with the number of its point, as often as it occurs,
// and leaves the affected value as it was at the previous point (zero before
// the first): so the evaluator keeps that state from call to call, and the
// order of the angles matters.
//
// Fails with a RunTimeError: a LayerCount outside 1 ... MAX_LAYERS is 201 at
// STACK_LAYER_COUNT_PLACE when the evaluator is made; at an angle, a
// wavelength of 0 (with two media or more) is 200 at PHASE_FACTOR_PLACE and
// an overflow is 205 at the place of the failing operation (README,
// "Errors"). Anything the sink throws passes through. After an error, the
// points evaluated before it stand; the failing one has no result.

#include <cstdint>
#include <span>

#include "complex/complex.hpp"
#include "complex/zero_divisor.hpp"
#include "optics/layer_terms.hpp"
#include "optics/stack.hpp"
#include "runtime/places.hpp"
#include "runtime/real.hpp"

namespace tmstack {

struct Reflection {
  Complex r;  // amplitude reflection coefficient
  Real R;     // reflectance |r|^2 = r.Re^2 + r.Im^2
};

class StackEvaluator {
 public:
  // Keeps a copy of stack and a reference to sink, which must outlive it.
  StackEvaluator(const Stack& stack, ZeroDivisorSink& sink);

  // r and R at `angle` degrees: the next point.
  Reflection At(Real angle);

  // At(angles[i]) into reflections[i] for each i in order; reflections must
  // be at least as long as angles. On an error, the elements before the
  // failing angle hold their results (later ones may hold results too).
  //
  // A long span is evaluated in blocks by a pool of threads, one per
  // processor this process may use (blocks.hpp): the results, the reports
  // to the sink (made on the calling thread, in order) and the errors are
  // those of the one-by-one evaluation.
  void Span(std::span<const Real> angles, std::span<Reflection> reflections);

  // The pieces of a sweep cut into blocks, for a caller that computes
  // blocks on threads of its own (the program's sweep does).
  //
  // EvaluateClean: as At for each angle in order, but several angles at once
  // in the lanes of vector registers (optics/lane_evaluation.hpp), without
  // the state and reporting nothing; true when no point met a zero divisor
  // or an error.
  // Such a point rewrites every value of the state, so its results are At's
  // whatever the state before. False as soon as a point meets one: from that
  // point on nothing is written, and the block must be evaluated with At in
  // order. Leaves this evaluator as it was; may be called from several
  // threads at once on an evaluator that no thread changes meanwhile.
  bool EvaluateClean(std::span<const Real> angles, std::span<Reflection> reflections) const;

  // Takes the state that the clean point at `angle` leaves, and numbers the
  // next point next_point: At then continues a sweep whose earlier points
  // EvaluateClean computed. Requires that `angle` is clean.
  void ResumeAfter(Real angle, std::int32_t next_point);

  // The number the next point will have.
  std::int32_t NextPoint() const { return next_point_; }

 private:
  Stack stack_;
  StackConstants constants_;
  LayerTerms terms_;
  Complex r_{0, 0};
  ZeroDivisorSink* sink_;
  std::int32_t next_point_ = 0;
};

}  // namespace tmstack
