#pragma once
// Checked real arithmetic: one IEEE double operation each, with the result
// checked before anything else can use it.
//
//   Mul(1e200, 1e200, at)  -> RunTimeError 205 (floating-point overflow) at `at`
//   Div(1.0, 0.0, at)      -> RunTimeError 200 (division by zero), whatever the numerator
//   Sqrt(-1.0, at)         -> RunTimeError 207 (invalid floating-point operation)
//   Mul(1e-200, 1e-200, at) -> 0 (underflow is silent)
//
// Operands are always finite (every Real the program holds went through one
// of these), so a non-finite result means the operation itself overflowed
// (infinity) or was invalid (NaN). Each function evaluates exactly the one
// operation its name says; callers spell formulas out operation by
// operation so that nothing is fused or reordered.

#include <cmath>
#include <cstdint>

#include "runtime/place.hpp"
#include "runtime/real.hpp"
#include "runtime/run_time_error.hpp"

namespace tmstack {

[[noreturn]] void FailNonFinite(Real value, Place at);

inline Real Checked(Real value, Place at) {
  if (!std::isfinite(value)) [[unlikely]]
    FailNonFinite(value, at);
  return value;
}

inline Real Add(Real a, Real b, Place at) { return Checked(a + b, at); }
inline Real Sub(Real a, Real b, Place at) { return Checked(a - b, at); }
inline Real Mul(Real a, Real b, Place at) { return Checked(a * b, at); }

inline Real Div(Real a, Real b, Place at) {
  if (b == 0) [[unlikely]]
    Fail(ERROR_DIVISION_BY_ZERO, at);
  return Checked(a / b, at);
}

inline Real Sqrt(Real x, Place at) {
  if (x < 0) [[unlikely]]
    Fail(ERROR_INVALID_FLOATING_POINT_OPERATION, at);
  return std::sqrt(x);
}

// sin, cos and arctan of a finite argument are finite; exp can overflow.
inline Real Sin(Real x) { return std::sin(x); }
inline Real Cos(Real x) { return std::cos(x); }
inline Real Atan(Real x) { return std::atan(x); }
inline Real Exp(Real x, Place at) { return Checked(std::exp(x), at); }

// The quick test of a formula evaluated with plain operators, checked once
// at the end instead of at every step. + - * and division by a finite
// non-zero number carry an infinity or NaN operand into their result, and so
// does a sum, so the sum of the results is finite whenever every step was.
// False therefore means that some step failed or, rarely, that finite
// results are so large that only their sum overflows; either way the caller
// then evaluates the formula again with the checked operations above, which
// fail at the first bad step with its number and place, or give the same
// values on a false alarm.
template <class... Reals>
inline bool SumIsFinite(Reals... values) {
  return std::isfinite((... + values));
}

// Rounds to the nearest integer, halves away from zero. A result outside the
// 32-bit signed range is an invalid operation (207).
std::int32_t RoundToInt32(Real x, Place at);

}  // namespace tmstack
