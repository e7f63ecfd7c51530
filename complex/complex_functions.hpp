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
// Evaluated with plain operators and checked at the end, like the
// arithmetic of complex.hpp; ComplexSqrtChecked is the checked evaluation.
void ComplexSqrtChecked(Complex a, Complex& c);
inline void ComplexSqrt(Complex a, Complex& c) {
  // A sum of squares is never negative, so both roots are of finite,
  // non-negative numbers once the sum is finite.
  const Real sum = a.Im * a.Im + a.Re * a.Re;
  if (!SumIsFinite(sum)) [[unlikely]]
    return ComplexSqrtChecked(a, c);
  const Real m = std::sqrt(sum);
  const Real root_m = std::sqrt(m);

  Complex root = c;
  if (a.Re == 0) {
    if (a.Im == 0) {
      root = {0, 0};
    } else {
      const Real quarter_pi = PI_VALUE / 4;
      root.Re = root_m * Cos(quarter_pi);
      root.Im = root_m * Sin(quarter_pi);
    }
  }
  // Tested after the case above whatever it did; for a = 0 both give (0, 0).
  if (a.Im == 0) {
    if (a.Re > 0) {
      root = {root_m, 0};
    } else {
      root = {0, root_m};
    }
  }
  if (a.Re != 0 && a.Im != 0) {
    const Real q = a.Im / a.Re;
    // Checked before arctan, which turns an infinity into a finite angle.
    if (!SumIsFinite(q)) [[unlikely]]
      return ComplexSqrtChecked(a, c);
    Real theta = Atan(q);
    if (q < 0) theta = theta + PI_VALUE;
    const Real half_theta = theta / 2;
    root.Re = root_m * Cos(half_theta);
    root.Im = root_m * Sin(half_theta);
  }
  if (!SumIsFinite(root.Re, root.Im)) [[unlikely]]
    return ComplexSqrtChecked(a, c);
  c = root;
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
void ComplexCosSinChecked(Complex a, Complex& cosine, Complex& sine);
inline void ComplexCosSin(Complex a, Complex& cosine, Complex& sine) {
  // Evaluated with plain operators and checked at the end, like the
  // arithmetic of complex.hpp: e^x never gives NaN, and an overflowing one
  // is carried into the results by + - * and the halving.
  //
  // e^(+-0) = 1, sin(+-0) = +-0 and cos(+-0) = 1 exactly (IEC 60559 maths),
  // so zero parts, as in the phase of a lossless layer below its critical
  // angle or of the exit medium, need no calls.
  const bool real = a.Im == 0;
  const Real e_minus = real ? 1 : std::exp(-a.Im);
  const Real e_plus = real ? 1 : std::exp(a.Im);
  const Real cosh_im = (e_plus + e_minus) / 2;
  const Real sinh_im = (e_plus - e_minus) / 2;
  const bool imaginary = a.Re == 0;
  const Real sin_re = imaginary ? a.Re : Sin(a.Re);
  const Real cos_re = imaginary ? 1 : Cos(a.Re);
  const Complex c{cos_re * cosh_im, -sin_re * sinh_im};
  const Complex s{sin_re * cosh_im, cos_re * sinh_im};
  if (!SumIsFinite(c.Re, c.Im, s.Re, s.Im)) [[unlikely]]
    return ComplexCosSinChecked(a, cosine, sine);
  cosine = c;
  sine = s;
}

}  // namespace tmstack
