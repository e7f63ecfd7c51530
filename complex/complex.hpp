#pragma once
// Complex numbers as pairs of reals, and their arithmetic.
//
// Each operation evaluates the formula in its comment operation by operation
// in IEEE double (no fused or reordered terms), so results can be checked
// digit for digit against any other double implementation of the same
// formulas. Operands are taken by value and the result is written through
// the last parameter, which may be the same variable as an operand:
//   ComplexMul({1, 2}, {3, 4}, c)  ->  c = (-5, 10)
//   ComplexDiv({1, 2}, {3, 4}, c)  ->  c = (0.44, 0.08)
//   ComplexDiv(a, {0, 0}, c, report) ->  report.Sink told of a zero divisor, c unchanged
// A result part beyond the double range is fatal error 205 at the
// operation's place below.

#include "complex/zero_divisor.hpp"
#include "runtime/checked_real.hpp"
#include "runtime/place.hpp"
#include "runtime/real.hpp"

namespace tmstack {

struct Complex {
  Real Re;
  Real Im;
  friend constexpr bool operator==(Complex, Complex) = default;
};

inline constexpr Place COMPLEX_ADD_PLACE{0x0003, 0x0001};
inline constexpr Place COMPLEX_SUB_PLACE{0x0003, 0x0002};
inline constexpr Place COMPLEX_MUL_PLACE{0x0003, 0x0003};
inline constexpr Place COMPLEX_DIV_PLACE{0x0003, 0x0004};
inline constexpr Place COMPLEX_ABS2_PLACE{0x0003, 0x0005};

// The formulas below are evaluated with plain operators and their results
// checked once (SumIsFinite); only when that test fails are they evaluated
// again operation by operation with the checked arithmetic (the ...Checked
// functions, kept out of line), which fails at the first bad operation. The
// values are the same either way.
Complex ComplexAddChecked(Complex a, Complex b);
Complex ComplexSubChecked(Complex a, Complex b);
Complex ComplexMulChecked(Complex a, Complex b);
void ComplexDivChecked(Complex a, Complex b, Complex& c, ZeroDivisorReport report);
Real ComplexAbs2Checked(Complex a);

// The formulas of ComplexAdd and ComplexMul without checks, for callers that
// check their own finished results.
inline Complex UncheckedAdd(Complex a, Complex b) { return {a.Re + b.Re, a.Im + b.Im}; }
inline Complex UncheckedMul(Complex a, Complex b) {
  return {a.Re * b.Re - a.Im * b.Im, a.Im * b.Re + a.Re * b.Im};
}

// c = a + b:  c.Re = a.Re + b.Re;  c.Im = a.Im + b.Im
inline void ComplexAdd(Complex a, Complex b, Complex& c) {
  const Complex sum = UncheckedAdd(a, b);
  c = SumIsFinite(sum.Re, sum.Im) ? sum : ComplexAddChecked(a, b);
}

// c = a - b:  c.Re = a.Re - b.Re;  c.Im = a.Im - b.Im
inline void ComplexSub(Complex a, Complex b, Complex& c) {
  const Complex difference{a.Re - b.Re, a.Im - b.Im};
  c = SumIsFinite(difference.Re, difference.Im) ? difference : ComplexSubChecked(a, b);
}

// c = a * b:  c.Re = a.Re*b.Re - a.Im*b.Im;  c.Im = a.Im*b.Re + a.Re*b.Im
inline void ComplexMul(Complex a, Complex b, Complex& c) {
  const Complex product = UncheckedMul(a, b);
  c = SumIsFinite(product.Re, product.Im) ? product : ComplexMulChecked(a, b);
}

// ComplexDiv(a, b, c) for a caller that formed d = b.Im^2 + b.Re^2 itself
// (finite), for instance once for a divisor used many times.
inline void ComplexDivBy(Complex a, Complex b, Real d, Complex& c, ZeroDivisorReport report) {
  if (d == 0) {
    ReportZeroDivisor(report);
    return;
  }
  const Real re = a.Re * b.Re + a.Im * b.Im;
  const Real im = a.Im * b.Re - a.Re * b.Im;
  const Complex quotient{re / d, im / d};
  if (SumIsFinite(quotient.Re, quotient.Im)) [[likely]] {
    c = quotient;
  } else {
    ComplexDivChecked(a, b, c, report);
  }
}

// c = a / b with d = b.Im^2 + b.Re^2:
//   c.Re = (a.Re*b.Re + a.Im*b.Im) / d;  c.Im = (a.Im*b.Re - a.Re*b.Im) / d.
// d = 0 (b zero, or so small that its squares underflow) prints
// report.Sink->ZeroDivisor(report.Point) and leaves c as it was.
inline void ComplexDiv(Complex a, Complex b, Complex& c, ZeroDivisorReport report) {
  const Real d = b.Im * b.Im + b.Re * b.Re;
  if (SumIsFinite(d)) [[likely]] {
    ComplexDivBy(a, b, d, c, report);
  } else {
    ComplexDivChecked(a, b, c, report);
  }
}

// y = a.Re*a.Re + a.Im*a.Im, the squared modulus.
inline void ComplexAbs2(Complex a, Real& y) {
  const Real abs2 = a.Re * a.Re + a.Im * a.Im;
  y = SumIsFinite(abs2) ? abs2 : ComplexAbs2Checked(a);
}

}  // namespace tmstack
