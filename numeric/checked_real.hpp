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

#include <tmstack/numeric/place.hpp>
#include <tmstack/numeric/real.hpp>
#include <tmstack/numeric/run_time_error.hpp>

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

// exp can overflow.
inline Real Exp(Real x, Place at) { return Checked(std::exp(x), at); }

// Rounds to the nearest integer, halves away from zero. A result outside the
// 32-bit signed range is an invalid operation (207).
std::int32_t RoundToInt32(Real x, Place at);

}  // namespace tmstack
