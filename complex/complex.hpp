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
// Each formula is written once (the ...Formula structs, over an arithmetic:
// numeric/arithmetic.hpp) and evaluated with plain operators and one check
// of its results, step by step with checks only when that check fails.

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

// c = a + b:  c.Re = a.Re + b.Re;  c.Im = a.Im + b.Im
struct ComplexAddFormula {
  template <class A>
  static ComplexOf<A> Apply(A& arith, const ComplexOf<A>& a, const ComplexOf<A>& b) {
    constexpr Place at = COMPLEX_ADD_PLACE;
    const auto re = arith.Add(a.Re, b.Re, at);
    return {re, arith.Add(a.Im, b.Im, at)};
  }
};

// c = a - b:  c.Re = a.Re - b.Re;  c.Im = a.Im - b.Im
struct ComplexSubFormula {
  template <class A>
  static ComplexOf<A> Apply(A& arith, ComplexOf<A> a, ComplexOf<A> b) {
    constexpr Place at = COMPLEX_SUB_PLACE;
    const auto re = arith.Sub(a.Re, b.Re, at);
    return {re, arith.Sub(a.Im, b.Im, at)};
  }
};

// c = a * b:  c.Re = a.Re*b.Re - a.Im*b.Im;  c.Im = a.Im*b.Re + a.Re*b.Im
struct ComplexMulFormula {
  template <class A>
  static ComplexOf<A> Apply(A& arith, const ComplexOf<A>& a, const ComplexOf<A>& b) {
    constexpr Place at = COMPLEX_MUL_PLACE;
    // Part by part, in this order: it keeps the fewest values live.
    const auto re_re = arith.Mul(a.Re, b.Re, at);
    const auto im_im = arith.Mul(a.Im, b.Im, at);
    const auto re = arith.Sub(re_re, im_im, at);
    const auto im_re = arith.Mul(a.Im, b.Re, at);
    const auto re_im = arith.Mul(a.Re, b.Im, at);
    return {re, arith.Add(im_re, re_im, at)};
  }
};

// d = b.Im^2 + b.Re^2, the divisor of a division by b.
struct ComplexDivisorFormula {
  template <class A>
  static typename A::Real Apply(A& arith, ComplexOf<A> b) {
    constexpr Place at = COMPLEX_DIV_PLACE;
    return arith.Add(arith.Mul(b.Im, b.Im, at), arith.Mul(b.Re, b.Re, at), at);
  }
};

// c = a / b with the divisor d of b (ComplexDivisorFormula), or `kept` when
// d = 0 (b zero, or so small that its squares underflow), which is reported:
//   c.Re = (a.Re*b.Re + a.Im*b.Im) / d;  c.Im = (a.Im*b.Re - a.Re*b.Im) / d
struct ComplexQuotientFormula {
  template <class A>
  static ComplexOf<A> Apply(A& arith, ComplexOf<A> a, ComplexOf<A> b, typename A::Real d,
                            ComplexOf<A> kept, ZeroDivisorReport report) {
    constexpr Place at = COMPLEX_DIV_PLACE;
    if (arith.LeavesResult(d == 0, report)) return kept;
    const auto re = arith.Add(arith.Mul(a.Re, b.Re, at), arith.Mul(a.Im, b.Im, at), at);
    const auto im = arith.Sub(arith.Mul(a.Im, b.Re, at), arith.Mul(a.Re, b.Im, at), at);
    const auto quotient_re = arith.Div(re, d, at);
    return {quotient_re, arith.Div(im, d, at)};
  }
};

// The whole division: its divisor, then the quotient.
struct ComplexDivFormula {
  template <class A>
  static ComplexOf<A> Apply(A& arith, ComplexOf<A> a, ComplexOf<A> b, ComplexOf<A> kept,
                            ZeroDivisorReport report) {
    const auto d = ComplexDivisorFormula::Apply(arith, b);
    // An overflowing divisor makes a quotient of 0 or NaN, not infinity.
    if (arith.GivesUp(d)) return {d, d};
    return ComplexQuotientFormula::Apply(arith, a, b, d, kept, report);
  }
};

// y = a.Re*a.Re + a.Im*a.Im, the squared modulus.
struct ComplexAbs2Formula {
  template <class A>
  static typename A::Real Apply(A& arith, ComplexOf<A> a) {
    constexpr Place at = COMPLEX_ABS2_PLACE;
    return arith.Add(arith.Mul(a.Re, a.Re, at), arith.Mul(a.Im, a.Im, at), at);
  }
};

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
