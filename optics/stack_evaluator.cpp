#include "optics/stack_evaluator.hpp"

#include <cassert>

#include "optics/reflection.hpp"
#include "runtime/arithmetic.hpp"
#include "runtime/run_time_error.hpp"

namespace tmstack {
namespace {

// Stacks whose constants are not all finite: rare, and kept out of the hot
// loop's way.
[[gnu::noinline]] void FormLayerTermsAtEachAngle(const Stack& stack, Real angle, LayerTerms& terms,
                                                 ZeroDivisorReport report) {
  DeferredCheckMode mode;
  FormLayerTerms<TransverseMagnetic>(mode, MediaFormedAtEachAngle{stack}, stack.LayerCount, angle,
                                     terms, report);
}

}  // namespace

StackEvaluator::StackEvaluator(const Stack& stack, ZeroDivisorSink& sink)
    : stack_(CheckedStack(stack)), constants_(ComputeStackConstants(stack_)), sink_(&sink) {}

Reflection StackEvaluator::At(Real angle) {
  const ZeroDivisorReport report{sink_, next_point_};
  DeferredCheckMode mode;
  if (constants_.Usable) [[likely]] {
    FormLayerTerms<TransverseMagnetic>(mode, MediaFormedOncePerRun{stack_, constants_},
                                       stack_.LayerCount, angle, terms_, report);
  } else {
    FormLayerTermsAtEachAngle(stack_, angle, terms_, report);
  }
  const CharacteristicSums<Complex> sums =
      FormCharacteristicSums(mode, stack_.LayerCount, terms_.CosThetaOverN, terms_.LayerMatrix);
  r_ = FormReflectionCoefficient(mode, sums, r_, report);
  const Real reflectance = Evaluate<ComplexAbs2Formula>(r_);
  ++next_point_;
  return {r_, reflectance};
}

// Span and the block entries: stack_evaluator_blocks.cpp.

}  // namespace tmstack
