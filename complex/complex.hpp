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
//   ComplexDiv(a, {0, 0}, c)       ->  console line "YOU CANNOT DIVIDE BY ZERO", c unchanged
// A result part beyond the double range is fatal error 205 at the
// operation's place below.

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
inline constexpr Place ZERO_DIVISOR_LINE_PLACE{0x0003, 0x000B};

// c = a + b:  c.Re = a.Re + b.Re;  c.Im = a.Im + b.Im
inline void ComplexAdd(Complex a, Complex b, Complex& c) {
  constexpr Place at = COMPLEX_ADD_PLACE;
  c.Re = Add(a.Re, b.Re, at);
  c.Im = Add(a.Im, b.Im, at);
}

// c = a - b:  c.Re = a.Re - b.Re;  c.Im = a.Im - b.Im
inline void ComplexSub(Complex a, Complex b, Complex& c) {
  constexpr Place at = COMPLEX_SUB_PLACE;
  c.Re = Sub(a.Re, b.Re, at);
  c.Im = Sub(a.Im, b.Im, at);
}

// c = a * b:  c.Re = a.Re*b.Re - a.Im*b.Im;  c.Im = a.Im*b.Re + a.Re*b.Im
inline void ComplexMul(Complex a, Complex b, Complex& c) {
  constexpr Place at = COMPLEX_MUL_PLACE;
  const Real re_re = Mul(a.Re, b.Re, at);
  const Real im_im = Mul(a.Im, b.Im, at);
  const Real im_re = Mul(a.Im, b.Re, at);
  const Real re_im = Mul(a.Re, b.Im, at);
  c.Re = Sub(re_re, im_im, at);
  c.Im = Add(im_re, re_im, at);
}

// Writes the zero-divisor line; the caller's computation goes on.
void ReportZeroDivisor();

// c = a / b with d = b.Im^2 + b.Re^2:
//   c.Re = (a.Re*b.Re + a.Im*b.Im) / d;  c.Im = (a.Im*b.Re - a.Re*b.Im) / d.
// d = 0 (b zero, or so small that its squares underflow) prints
// "YOU CANNOT DIVIDE BY ZERO" and leaves c as it was.
inline void ComplexDiv(Complex a, Complex b, Complex& c) {
  constexpr Place at = COMPLEX_DIV_PLACE;
  const Real d = Add(Mul(b.Im, b.Im, at), Mul(b.Re, b.Re, at), at);
  if (d == 0) {
    ReportZeroDivisor();
    return;
  }
  const Real re = Add(Mul(a.Re, b.Re, at), Mul(a.Im, b.Im, at), at);
  const Real im = Sub(Mul(a.Im, b.Re, at), Mul(a.Re, b.Im, at), at);
  c.Re = Div(re, d, at);
  c.Im = Div(im, d, at);
}

// y = a.Re*a.Re + a.Im*a.Im, the squared modulus.
inline void ComplexAbs2(Complex a, Real& y) {
  constexpr Place at = COMPLEX_ABS2_PLACE;
  y = Add(Mul(a.Re, a.Re, at), Mul(a.Im, a.Im, at), at);
}

}  // namespace tmstack
