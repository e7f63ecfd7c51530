#pragma once
// The arithmetics a formula is written over, and the mode that evaluates a
// formula with them.
//
// A formula is written once, as a struct with
//   template <class A> static Result Apply(A& arith, Operands... operands);
// doing every real operation through arith (arith.Mul(x, y, place), ...), in
// the order the formula states; arith.SinCos(x) gives the sine and the
// cosine of one argument together. Two arithmetics evaluate it:
//   PlainArithmetic    IEEE operators; places are ignored; GivesUp(x) ends
//                      the formula early, with a result that is not finite,
//                      where a later step could hide that x is not (arctan
//                      of an infinity is finite);
//   CheckedArithmetic  each operation checked at its place (checked_real.hpp):
//                      the first bad one is a RunTimeError with its number.
// Both give the same values wherever nothing fails.
//
// Evaluate<Formula>(operands...) is the mode the program runs: the formula
// with plain operators, its finished results checked once (FiniteResult);
// only when that check fails is it evaluated again with the checked
// arithmetic, out of line, which fails at the first bad operation or, on a
// false alarm (finite results whose sum overflows), gives the same values.
// The operands reach the checked evaluation as values (ColdOperand): a
// lambda capturing them by reference would keep them in memory on the hot
// path.
//
// Another mode (several angles in the lanes of vector registers) adds an
// arithmetic whose Real is a vector, whose Select/Any work on lane masks,
// and whose GivesUp, FiniteResult and LeavesResult fold into one flag per
// block of lanes instead of falling back; the formulas do not change.

#include <cmath>
#include <type_traits>

#include <tmstack/numeric/checked_real.hpp>
#include <tmstack/numeric/place.hpp>
#include <tmstack/numeric/real.hpp>

namespace tmstack {

// + - * and division by a finite non-zero number carry an infinity or NaN
// operand into their result, and so does a sum: the sum of a result's parts
// is finite whenever every step was (or, rarely, finite parts are so large
// that only their sum overflows: a false alarm). Each result type adds its
// own overload.
inline Real SumOfParts(Real x) { return x; }

// What both scalar arithmetics share: branch helpers and the real functions
// that cannot fail on a finite argument.
struct ScalarArithmetic {
  using Real = tmstack::Real;

  static bool Any(bool condition) { return condition; }
  template <class T>
  static T Select(bool condition, T if_true, T if_false) {
    return condition ? if_true : if_false;
  }
  static Real Sin(Real x) { return std::sin(x); }
  static SinCosOf<Real> SinCos(Real x) { return {std::sin(x), std::cos(x)}; }
  static Real Atan(Real x) { return std::atan(x); }

  // A zero divisor: report it and keep the result variable. True when the
  // division must leave its result alone.
  template <class Report>
  static bool LeavesResult(bool zero_divisor, Report report) {
    if (zero_divisor) [[unlikely]] {
      Send(report);
      return true;
    }
    return false;
  }
};

struct PlainArithmetic : ScalarArithmetic {
  static Real Add(Real a, Real b, Place) { return a + b; }
  static Real Sub(Real a, Real b, Place) { return a - b; }
  static Real Mul(Real a, Real b, Place) { return a * b; }
  static Real Div(Real a, Real b, Place) { return a / b; }
  static Real Sqrt(Real x, Place) { return std::sqrt(x); }
  static Real Exp(Real x, Place) { return std::exp(x); }

  // A value that a later step could hide (arctan of an infinity is finite,
  // a quotient by an infinity is 0): the formula gives up at once with a
  // result that is not finite, so that the checked evaluation runs.
  static bool GivesUp(Real x) { return !std::isfinite(x); }
  template <class Result>
  static bool FiniteResult(const Result& result) {
    return std::isfinite(SumOfParts(result));
  }
};

struct CheckedArithmetic : ScalarArithmetic {
  static Real Add(Real a, Real b, Place at) { return tmstack::Add(a, b, at); }
  static Real Sub(Real a, Real b, Place at) { return tmstack::Sub(a, b, at); }
  static Real Mul(Real a, Real b, Place at) { return tmstack::Mul(a, b, at); }
  static Real Div(Real a, Real b, Place at) { return tmstack::Div(a, b, at); }
  static Real Sqrt(Real x, Place at) { return tmstack::Sqrt(x, at); }
  static Real Exp(Real x, Place at) { return tmstack::Exp(x, at); }
  // Every step is checked where it happens.
  static bool GivesUp(Real) { return false; }
};

// How an operand reaches the checked evaluation: reals and complex numbers
// as values, in registers; larger ones (a matrix) by reference to where they
// already are, since a copy for a call that almost never happens would be
// made on the hot path.
template <class T>
using ColdOperand = std::conditional_t<(sizeof(T) > 2 * sizeof(Real)), const T&, T>;

template <class Formula, class... Operands>
[[gnu::noinline, gnu::cold]] auto EvaluateChecked(ColdOperand<Operands>... operands) {
  CheckedArithmetic checked;
  return Formula::Apply(checked, operands...);
}

template <class Formula, class... Operands>
[[gnu::always_inline]] inline auto Evaluate(Operands... operands) {
  PlainArithmetic plain;
  const auto result = Formula::Apply(plain, operands...);
  if (plain.FiniteResult(result)) [[likely]]
    return result;
  return EvaluateChecked<Formula, Operands...>(operands...);
}

// The same for a formula with a larger operand or result (a matrix), into
// the result variable `result`, which may be an operand: every operand by
// reference, so that none is copied, and the checked evaluation writes the
// result itself, so that the plain one's stays in registers.
template <class Formula, class Result, class... Operands>
[[gnu::always_inline]] inline void EvaluateInto(Result& result, const Operands&... operands) {
  PlainArithmetic plain;
  const Result plain_result = Formula::Apply(plain, operands...);
  if (!plain.FiniteResult(plain_result)) [[unlikely]]
    return void(result = EvaluateChecked<Formula, Operands...>(operands...));
  result = plain_result;
}

// The mode as a type, for procedures that string formulas together (the
// layer terms, the reflection): mode.Evaluate<Formula>(operands...), and
// EvaluateInto<Formula>(mode, result, operands...) for a matrix. A mode with
// state of its own (a flag per block of lanes) is passed the same way.
struct DeferredCheckMode {
  using Real = tmstack::Real;
  template <class Formula, class... Operands>
  [[gnu::always_inline]] static auto Evaluate(Operands... operands) {
    return tmstack::Evaluate<Formula>(operands...);
  }
};

template <class Formula, class Result, class... Operands>
[[gnu::always_inline]] inline void EvaluateInto(DeferredCheckMode&, Result& result,
                                                const Operands&... operands) {
  EvaluateInto<Formula>(result, operands...);
}

}  // namespace tmstack
