// Uses the installed reflectance core: a two-media stack evaluated at normal
// incidence must give the Fresnel reflectance ((n1 - n2) / (n1 + n2))^2.
// Exits 0 when every case agrees, 1 otherwise.

#include <cmath>
#include <cstdio>

#include "optics/stack.hpp"
#include "optics/stack_evaluator.hpp"

namespace {

struct ZeroDivisorCounter final : tmstack::ZeroDivisorSink {
  int count = 0;
  void ZeroDivisor(std::int32_t) override { ++count; }
};

}  // namespace

int main() {
  struct Case {
    double n1, n2;
  };
  constexpr Case cases[] = {{1.5, 1.0}, {1.0, 1.5}, {1.0, 3.4}, {2.2, 1.33}};
  int failures = 0;
  for (const Case& c : cases) {
    tmstack::Stack stack;
    stack.LayerCount = 2;
    stack.Wavelength = 0.63;
    stack.Index[1] = {c.n1, 0};
    stack.Index[2] = {c.n2, 0};
    ZeroDivisorCounter zero_divisors;
    tmstack::StackEvaluator evaluator(stack, zero_divisors);
    const double expected = std::pow((c.n1 - c.n2) / (c.n1 + c.n2), 2);
    const double actual = evaluator.At(0).R;
    const bool ok = std::fabs(actual - expected) <= 1e-14 && zero_divisors.count == 0;
    std::printf("n1 %.2f  n2 %.2f  R(0) %.17g  Fresnel %.17g  %s\n", c.n1, c.n2, actual, expected,
                ok ? "ok" : "DIFFERS");
    if (!ok) ++failures;
  }
  return failures == 0 ? 0 : 1;
}
