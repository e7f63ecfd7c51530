// R of two media at normal incidence, computed by the installed core inside
// this shared object.

#include <cstdint>

#include "optics/stack.hpp"
#include "optics/stack_evaluator.hpp"

namespace {

struct ZeroDivisorCounter final : tmstack::ZeroDivisorSink {
  int count = 0;
  void ZeroDivisor(std::int32_t) override { ++count; }
};

}  // namespace

// Returns -1 when the evaluation met a zero divisor.
extern "C" double FresnelReflectance(double n1, double n2) {
  tmstack::Stack stack;
  stack.LayerCount = 2;
  stack.Wavelength = 0.63;
  stack.Index[1] = {n1, 0};
  stack.Index[2] = {n2, 0};
  ZeroDivisorCounter zero_divisors;
  tmstack::StackEvaluator evaluator(stack, zero_divisors);
  const double reflectance = evaluator.At(0).R;
  return zero_divisors.count == 0 ? reflectance : -1;
}
