#include "optics/stack_evaluator.hpp"

#include <cassert>

#include "optics/reflection.hpp"
#include "runtime/run_time_error.hpp"

namespace tmstack {
namespace {

const Stack& Checked(const Stack& stack) {
  // The per-medium arrays hold MAX_LAYERS media.
  if (stack.LayerCount < 1 || stack.LayerCount > MAX_LAYERS)
    Fail(ERROR_RANGE_CHECK, STACK_LAYER_COUNT_PLACE);
  return stack;
}

}  // namespace

StackEvaluator::StackEvaluator(const Stack& stack, ZeroDivisorSink& sink)
    : stack_(Checked(stack)), constants_(ComputeStackConstants(stack_)), sink_(&sink) {}

Reflection StackEvaluator::At(Real angle) {
  const ZeroDivisorReport report{sink_, next_point_};
  ComputeLayerTerms(stack_, constants_, angle, terms_.LayerMatrix, terms_.NCosTheta, terms_.Phase,
                    terms_.CosThetaOverN, report);
  ComputeReflection(stack_, terms_.CosThetaOverN, terms_.LayerMatrix, r_, report);
  Real reflectance = 0;
  ComplexAbs2(r_, reflectance);
  ++next_point_;
  return {r_, reflectance};
}

// Span and the block entries: stack_evaluator_blocks.cpp.

}  // namespace tmstack
