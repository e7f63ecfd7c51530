#pragma once
// Square root, sine and cosine of a complex number, and the real hyperbolic
// functions they are built on.
//
//   ComplexSqrt({3, 4}, c)   -> c = (2, 1)
//   ComplexSqrt({-4, 0}, c)  -> c = (0, 2)
//   ComplexSqrt({3, -4}, c)  -> c = (1, 2), the root of -a: the result always
//                               lies in the closed first quadrant
//   ComplexCos({0, 1}, c)    -> c = (cosh 1, 0)
// RealCosh and RealSinh compute both e^x and e^-x, so |x| beyond about 709.78
// is fatal error 205 whatever the sign of x.

#include "complex/complex.hpp"

namespace tmstack {

inline constexpr Place COMPLEX_SQRT_PLACE{0x0003, 0x0006};
inline constexpr Place REAL_COSH_PLACE{0x0003, 0x0007};
inline constexpr Place REAL_SINH_PLACE{0x0003, 0x0008};
inline constexpr Place COMPLEX_SIN_PLACE{0x0003, 0x0009};
inline constexpr Place COMPLEX_COS_PLACE{0x0003, 0x000A};

// Kept inline: the sweep calls these for every medium at every angle, and
// calls the compiler cannot see through would cost more than the arithmetic.

// y = (e^x + e^-x) / 2, with e^-x computed first.
inline void RealCosh(Real x, Real& y) {
  constexpr Place at = REAL_COSH_PLACE;
  const Real e_minus = Exp(-x, at);
  const Real e_plus = Exp(x, at);
  y = Div(Add(e_plus, e_minus, at), 2, at);
}

// y = (e^x - e^-x) / 2
inline void RealSinh(Real x, Real& y) {
  constexpr Place at = REAL_SINH_PLACE;
  const Real e_minus = Exp(-x, at);
  const Real e_plus = Exp(x, at);
  y = Div(Sub(e_plus, e_minus, at), 2, at);
}

// With m = sqrt(a.Im^2 + a.Re^2):
//   a.Re = 0:  c = (0, 0) if a.Im = 0, else (sqrt m cos(PI_VALUE/4), sqrt m sin(PI_VALUE/4));
//   a.Im = 0:  c = (sqrt m, 0) if a.Re > 0, else (0, sqrt m);
//   otherwise: q = a.Im / a.Re, theta = arctan q (+ PI_VALUE when q < 0),
//              c = (sqrt m cos(theta/2), sqrt m sin(theta/2)).
// For a.Im >= 0 this is the principal root; for a.Im < 0 it is the root of -a.
inline void ComplexSqrt(Complex a, Complex& c) {
  constexpr Place at = COMPLEX_SQRT_PLACE;
  const Real m = Sqrt(Add(Mul(a.Im, a.Im, at), Mul(a.Re, a.Re, at), at), at);
  const Real root_m = Sqrt(m, at);

  if (a.Re == 0) {
    if (a.Im == 0) {
      c = {0, 0};
    } else {
      const Real quarter_pi = Div(PI_VALUE, 4, at);
      c.Re = Mul(root_m, Cos(quarter_pi), at);
      c.Im = Mul(root_m, Sin(quarter_pi), at);
    }
  }
  // Tested after the case above whatever it did; for a = 0 both give (0, 0).
  if (a.Im == 0) {
    if (a.Re > 0) {
      c = {root_m, 0};
    } else {
      c = {0, root_m};
    }
  }
  if (a.Re != 0 && a.Im != 0) {
    const Real q = Div(a.Im, a.Re, at);
    Real theta = Atan(q);
    if (q < 0) theta = Add(theta, PI_VALUE, at);
    const Real half_theta = Div(theta, 2, at);
    c.Re = Mul(root_m, Cos(half_theta), at);
    c.Im = Mul(root_m, Sin(half_theta), at);
  }
}

// c.Re = sin(a.Re) cosh(a.Im);  c.Im = cos(a.Re) sinh(a.Im)
inline void ComplexSin(Complex a, Complex& c) {
  constexpr Place at = COMPLEX_SIN_PLACE;
  Real cosh_im;
  Real sinh_im;
  RealCosh(a.Im, cosh_im);
  RealSinh(a.Im, sinh_im);
  c.Re = Mul(Sin(a.Re), cosh_im, at);
  c.Im = Mul(Cos(a.Re), sinh_im, at);
}

// c.Re = cos(a.Re) cosh(a.Im);  c.Im = (-sin(a.Re)) sinh(a.Im)
inline void ComplexCos(Complex a, Complex& c) {
  constexpr Place at = COMPLEX_COS_PLACE;
  Real cosh_im;
  Real sinh_im;
  RealCosh(a.Im, cosh_im);
  RealSinh(a.Im, sinh_im);
  c.Re = Mul(Cos(a.Re), cosh_im, at);
  c.Im = Mul(-Sin(a.Re), sinh_im, at);
}

// ComplexCos(a, cosine) followed by ComplexSin(a, sine), with the same
// results, errors and places, but each real function of a.Re and a.Im
// evaluated once instead of twice: both need sin(a.Re), cos(a.Re), e^a.Im and
// e^-a.Im. An overflow of e^+-a.Im is 205 at RealCosh's place, where
// ComplexCos would have failed first.
inline void ComplexCosSin(Complex a, Complex& cosine, Complex& sine) {
  const Real e_minus = Exp(-a.Im, REAL_COSH_PLACE);
  const Real e_plus = Exp(a.Im, REAL_COSH_PLACE);
  const Real cosh_im = Div(Add(e_plus, e_minus, REAL_COSH_PLACE), 2, REAL_COSH_PLACE);
  const Real sinh_im = Div(Sub(e_plus, e_minus, REAL_SINH_PLACE), 2, REAL_SINH_PLACE);
  const Real sin_re = Sin(a.Re);
  const Real cos_re = Cos(a.Re);
  cosine.Re = Mul(cos_re, cosh_im, COMPLEX_COS_PLACE);
  cosine.Im = Mul(-sin_re, sinh_im, COMPLEX_COS_PLACE);
  sine.Re = Mul(sin_re, cosh_im, COMPLEX_SIN_PLACE);
  sine.Im = Mul(cos_re, sinh_im, COMPLEX_SIN_PLACE);
}

}  // namespace tmstack
