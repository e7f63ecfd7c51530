// R of two media at normal incidence, computed by the installed core inside
// this shared object.

#include <cstdint>

#include <tmstack/optics/stack.hpp>
#include <tmstack/optics/stack_evaluator.hpp>
#include <tmstack/sweep/span.hpp>

namespace {

struct ZeroDivisorCounter final : tmstack::ZeroDivisorSink {
  int count = 0;
  void ZeroDivisor(std::int32_t) override { ++count; }
};

}  // namespace

// Returns -1 when the evaluation met a zero divisor, -2 when the span call
// disagrees with At.
extern "C" double FresnelReflectance(double n1, double n2) {
  tmstack::Stack stack;
  stack.MediaCount = 2;
  stack.Wavelength = 0.63;
  stack.Index[1] = {n1, 0};
  stack.Index[2] = {n2, 0};
  ZeroDivisorCounter zero_divisors;
  tmstack::StackEvaluator evaluator(stack, zero_divisors);
  const double reflectance = evaluator.At(0).R;
  // The span call (threads and all) gives the same at the same angle.
  const double angles[] = {0};
  tmstack::Amplitudes swept[1];
  tmstack::SweepSpan(evaluator, angles, swept);
  if (swept[0].R != reflectance) return -2;
  return zero_divisors.count == 0 ? reflectance : -1;
}
