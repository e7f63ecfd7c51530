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

// y = (e^x + e^-x) / 2, with e^-x computed first.
void RealCosh(Real x, Real& y);

// y = (e^x - e^-x) / 2
void RealSinh(Real x, Real& y);

// With m = sqrt(a.Im^2 + a.Re^2):
//   a.Re = 0:  c = (0, 0) if a.Im = 0, else (sqrt m cos(PI_VALUE/4), sqrt m sin(PI_VALUE/4));
//   a.Im = 0:  c = (sqrt m, 0) if a.Re > 0, else (0, sqrt m);
//   otherwise: q = a.Im / a.Re, theta = arctan q (+ PI_VALUE when q < 0),
//              c = (sqrt m cos(theta/2), sqrt m sin(theta/2)).
// For a.Im >= 0 this is the principal root; for a.Im < 0 it is the root of -a.
void ComplexSqrt(Complex a, Complex& c);

// c.Re = sin(a.Re) cosh(a.Im);  c.Im = cos(a.Re) sinh(a.Im)
void ComplexSin(Complex a, Complex& c);

// c.Re = cos(a.Re) cosh(a.Im);  c.Im = (-sin(a.Re)) sinh(a.Im)
void ComplexCos(Complex a, Complex& c);

}  // namespace tmstack
