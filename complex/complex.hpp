#pragma once
// Complex numbers as pairs of reals, and their arithmetic.
//
// Each operation evaluates the formula in its comment operation by operation
// in IEEE double (no fused or reordered terms), so results can be checked
// digit for digit against any other double implementation of the same
// formulas. Operands are taken by value and the result is written through
// the last parameter, which may be the same variable as an operand:
//   ComplexMul({1, 2}, {3, 4}, c)          ->  c = (-5, 10)
//   ComplexDiv({1, 2}, {3, 4}, c, report)  ->  c = (0.44, 0.08)
//   ComplexDiv(a, {0, 0}, c, report)       ->  report.Sink told of a zero divisor, c unchanged
// A result part beyond the double range is fatal error 205 at the
// operation's place below.
//
// Each formula is written once (the ...Formula structs of
// complex_formulas.hpp, over an arithmetic: numeric/arithmetic.hpp) and
// evaluated with plain operators and one check of its results, step by step
// with checks only when that check fails.

#include <tmstack/complex/zero_divisor.hpp>
#include <tmstack/numeric/arithmetic.hpp>
#include <tmstack/numeric/places.hpp>
#include <tmstack/numeric/real.hpp>

namespace tmstack {

// A complex number over a real type R: double, or a vector of doubles for
// several evaluations at once.
template <class R>
struct BasicComplex {
  R Re;
  R Im;
  // Not constexpr: for lanes of reals (a vector type) it is deleted, and
  // clang rejects a deleted constexpr one.
  friend bool operator==(BasicComplex, BasicComplex) = default;
};

using Complex = BasicComplex<Real>;

// The complex numbers of arithmetic A.
template <class A>
using ComplexOf = BasicComplex<typename A::Real>;

inline Real SumOfParts(Complex c) { return c.Re + c.Im; }

}  // namespace tmstack

// The formulas, in tmstack (complex_formulas.hpp says why in a header apart).
#define TMSTACK_FORMULA_NAMESPACE tmstack
#include <tmstack/complex/complex_formulas.hpp>
#undef TMSTACK_FORMULA_NAMESPACE

namespace tmstack {

inline void ComplexAdd(Complex a, Complex b, Complex& c) { c = Evaluate<ComplexAddFormula>(a, b); }
inline void ComplexSub(Complex a, Complex b, Complex& c) { c = Evaluate<ComplexSubFormula>(a, b); }
inline void ComplexMul(Complex a, Complex b, Complex& c) { c = Evaluate<ComplexMulFormula>(a, b); }

// c = a / b; a zero divisor goes to report.Sink with report.Point and leaves
// c as it was.
inline void ComplexDiv(Complex a, Complex b, Complex& c, ZeroDivisorReport report) {
  c = Evaluate<ComplexDivFormula>(a, b, c, report);
}

// The same for a caller that formed the divisor d = b.Im^2 + b.Re^2 itself
// (finite), for instance once for a divisor used many times.
inline void ComplexDivBy(Complex a, Complex b, Real d, Complex& c, ZeroDivisorReport report) {
  c = Evaluate<ComplexQuotientFormula>(a, b, d, c, report);
}

inline void ComplexAbs2(Complex a, Real& y) { y = Evaluate<ComplexAbs2Formula>(a); }

}  // namespace tmstack
